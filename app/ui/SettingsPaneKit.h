#pragma once

// What the settings window's own panes are made of: the pane base class, its sections, the grouped
// form that lays them out (a scroll area of titled groups, one row per control) with the model
// that measures the rows, and the host that puts a pane above the help button and answers how tall
// it wants to be. Main thread only.
#include "app/ui/SettingsWindowRules.h"

#include <QScrollArea>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QGroupBox;
class QToolButton;
class QVBoxLayout;

namespace tumbletoe {

class CompanionSettingsEdits;

// The appearance gallery takes this on, so the form measures it by its pictures and fitting never
// takes its scroll area for the form's.
class SettingsGalleryRow {
public:
    virtual ~SettingsGalleryRow() = default;
    virtual int appearanceCount() const = 0;
};

// The measured size of one row of the form.
struct SettingsFormRowSize {
    enum class Kind { control, appearances };
    Kind kind = Kind::control;
    double height = 0; // a control's fitting height
    int count = 0;     // the gallery's pictures

    static SettingsFormRowSize control(double height) { return {Kind::control, height, 0}; }
    static SettingsFormRowSize appearances(int count) { return {Kind::appearances, 0, count}; }
    bool operator==(const SettingsFormRowSize&) const = default;

    // The row's width for a proposal: 576 without one (or a non-finite one), else 1 ... 640.
    static double rowWidth(std::optional<double> width);
    // The row's size for a proposed width.
    QSizeF fittingSize(std::optional<double> width) const;
};

// What the form reports of its scrolling: the visible part and the whole content with its margins.
struct SettingsScrollExtent {
    QSizeF viewport;
    double documentHeight = 0;
    bool operator==(const SettingsScrollExtent&) const = default;
};

struct SettingsFormSection {
    SettingsFormSection(QString title, std::vector<QWidget*> views)
        : title(std::move(title)), views(std::move(views)) {}
    QString title;
    std::vector<QWidget*> views;
    bool isHidden = false;
};

// The rows' sizes of a pane's sections. A view without a size is not shown.
class SettingsGroupedFormModel {
public:
    using RowSizes = std::map<const QWidget*, SettingsFormRowSize>;

    explicit SettingsGroupedFormModel(const std::vector<SettingsFormSection>& sections) : sections_(sections) {}

    // Measures every shown row of every shown section; true (and onChange) only when a size changed.
    bool refresh();
    // The height the form needs in a window whose content is `windowWidth` wide.
    double preferredHeight(double windowWidth) const;
    static double preferredHeight(const std::vector<SettingsFormSection>& sections, const RowSizes& rowSizes,
                                  double windowWidth);

    const std::vector<SettingsFormSection>& sections() const { return sections_; }
    const RowSizes& rowSizes() const { return rowSizes_; }
    std::function<void()> onChange;

private:
    const std::vector<SettingsFormSection>& sections_;
    RowSizes rowSizes_;
};

// The grouped form: a scroll area of one titled group per section with a size. It reports its
// extent whenever it changes (resizes, a re-measure, content growing).
class SettingsGroupedForm : public QScrollArea {
public:
    SettingsGroupedForm(SettingsGroupedFormModel& model, std::function<void(const SettingsScrollExtent&)> report);

    void showSizes();
    void reportExtent();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sizeGalleries();

    SettingsGroupedFormModel& model_;
    std::function<void(const SettingsScrollExtent&)> report_;
    std::vector<QGroupBox*> groups_;
    QWidget* document_ = nullptr;
    std::optional<SettingsScrollExtent> reported_;
};

// A row of the form with a title: the title right-aligned in a 128-point column, the control
// taking the rest; an empty title leaves the column out.
QWidget* settingsLabelledRow(const QString& title, QWidget* control);

// A pane of the program's own. Subclasses build their controls in buildContent() and show the
// settings in refresh(); their controls react to the user's signals only (activated, clicked,
// textEdited), and to others only while `refreshing` is false.
class SettingsPaneController {
public:
    // A pane over the companion's settings edits; its view is built at the first view().
    explicit SettingsPaneController(CompanionSettingsEdits& companion);
    virtual ~SettingsPaneController();
    SettingsPaneController(const SettingsPaneController&) = delete;
    SettingsPaneController& operator=(const SettingsPaneController&) = delete;

    // The pane's view, built at the first call.
    QWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // refresh(), then the rows are measured again.
    void refreshForForm();
    // The form's preferred height for a content width; 360 before the view exists.
    double groupedPreferredHeight(double width) const;
    // A picture of an appearance has arrived (the pet pane's gallery shows it).
    virtual void artworkLoaded(const std::string& appearanceID);

    SettingsGroupedFormModel* formModel() const { return formModel_.get(); }
    SettingsGroupedForm* form() const { return form_; }
    const std::optional<SettingsScrollExtent>& scrollExtent() const { return scrollExtent_; }
    const std::vector<SettingsFormSection>& sections() const { return sections_; }
    std::function<void()> scrollExtentDidChange;

protected:
    virtual void buildContent() {}
    virtual void refresh() {}
    void add(SettingsFormSection section) { sections_.push_back(std::move(section)); }
    std::vector<SettingsFormSection>& mutableSections() { return sections_; }

    CompanionSettingsEdits& companion;
    bool refreshing = false;

private:
    std::vector<SettingsFormSection> sections_;
    std::unique_ptr<SettingsGroupedFormModel> formModel_;
    std::unique_ptr<QWidget> view_;
    SettingsGroupedForm* form_ = nullptr;
    std::optional<SettingsScrollExtent> scrollExtent_;
    std::shared_ptr<SettingsPaneController*> self_;
};

// A pane in the settings window: its view above the round help button at the bottom right; says
// when its layout changed and how tall its content is for a width.
class SettingsPaneHost : public QWidget {
public:
    // A pane of the program's own.
    SettingsPaneHost(std::unique_ptr<SettingsPaneController> pane, std::function<void()> helpAction);
    // Any other widget (the framework's panes) with the height it prefers.
    SettingsPaneHost(std::unique_ptr<QWidget> content, double preferredHeight, std::function<void()> helpAction);
    ~SettingsPaneHost() override;

    SettingsContentFitting::Answer fittingContentSize(double width, bool startingPane);
    std::optional<SettingsContentFitting::ScrollMeasurement> scrollMeasurement();
    // The first scroll area in `view`, depth first, that is not a gallery (nor inside one).
    static QAbstractScrollArea* formScrollView(QWidget* view);
    void openHelp();

    SettingsPaneController* pane() const { return pane_.get(); }
    QWidget* content() const { return content_; }
    QToolButton* helpButton() const { return help_; }
    std::function<void()> layoutDidChange;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();

    std::unique_ptr<SettingsPaneController> pane_;
    QWidget* content_ = nullptr;
    double preferredHeight_ = 360;
    std::function<void()> helpAction_;
    QToolButton* help_ = nullptr;
    std::optional<std::pair<double, double>> lastEstimate_;
};

} // namespace tumbletoe
