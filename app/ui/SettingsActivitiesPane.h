#pragma once

#include "app/core/CompanionCatalog.h"
#include "app/ui/SettingsPaneKit.h"

#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace tumbletoe {

// The "Activities" pane: which of the species' actions the pet starts by itself, and how many
// seconds it rests between them. Every species' rows exist; those of the others are hidden.
class SettingsActivitiesPane final : public SettingsPaneController {
public:
    struct ActivityRow {
        std::string species;
        CompanionAction action;
        QCheckBox* checkbox = nullptr;
        QWidget* view = nullptr;
    };

    // The pane over the companion's settings edits.
    explicit SettingsActivitiesPane(CompanionSettingsEdits& companion);

    const std::vector<ActivityRow>& rows() const { return rows_; }
    QLineEdit* restField() const { return restField_; }
    QToolButton* stepUp() const { return stepUp_; }
    QToolButton* stepDown() const { return stepDown_; }
    double stepperValue() const { return stepperValue_; }

    // Whole seconds from 0 as the rest field takes them; none for anything else.
    static std::optional<double> restSeconds(const QString& text);

protected:
    void buildContent() override;
    void refresh() override;

private:
    QWidget* restIntervalRow();
    void toggle(const ActivityRow& row);
    void changeRestInterval(double seconds);
    void showRest(double seconds);

    std::vector<ActivityRow> rows_;
    QLineEdit* restField_ = nullptr;
    QToolButton* stepUp_ = nullptr;
    QToolButton* stepDown_ = nullptr;
    double stepperValue_ = 0;
};

} // namespace tumbletoe
