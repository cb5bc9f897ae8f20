#pragma once

#include "app/care/CompanionCareState.h"
#include "app/care/CompanionCareSummary.h"
#include "app/core/CompanionCatalog.h"
#include "app/ui/MenuModel.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QRectF;
class QPainter;

namespace tumbletoe {

// One meter as the menu shows it.
struct CareMeterPresentation {
    std::string identifier; // the diary's meter name
    std::string title;      // "Bottle" for the baby's water
    int value = 0;          // 0 ... 100
    bool flagged = false;   // shows the warning mark
    std::string text;       // "Food  80%", "Bladder  75% full"
    std::string accessibleName;
    std::string barAccessibleName; // the meter's own title, whatever the species
    bool operator==(const CareMeterPresentation&) const = default;
};

// The care line and the meters, in display order (a dog's two fullness meters first).
struct CareMetersPresentation {
    std::string careLine; // empty: hidden
    std::vector<CareMeterPresentation> meters;
    bool operator==(const CareMetersPresentation&) const = default;
};

CareMetersPresentation careMetersPresentation(const CompanionCareState& state, const CompanionCareSummary& summary,
                                              CompanionSpecies species);

// The colours and direction a bar is drawn with.
struct CareMeterBarLook {
    QColor label = Qt::black;            // the track (at 19 %) and the high-contrast outline
    QColor accent = QColor(0, 122, 255); // the fill
    bool rightToLeft = false;
    bool highContrast = false;
};

// Draws a bar of `percentage` (limited to 0 ... 100) over `bounds`: the rounded track, the fill from
// the leading edge, and in high contrast a one-point outline.
void paintCareMeterBar(QPainter& painter, const QRectF& bounds, int percentage, const CareMeterBarLook& look);

// One percentage bar, 6 points high; clicks pass through it.
class CareMeterBar final : public QWidget {
public:
    explicit CareMeterBar(const QString& title, QWidget* parent = nullptr);
    int percentage() const { return percentage_; }
    // False when the value is unchanged (nothing is redrawn then).
    bool setPercentage(int percentage);
    void setHighContrast(bool on);
    QSize sizeHint() const override { return QSize(120, 6); }
    int repaints() const { return repaints_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int percentage_ = 0;
    bool highContrast_ = false;
    int repaints_ = 0;
};

// The care line and the labelled bars of the meters, two to a row. Labels are plain text; a
// flagged meter has the warning mark, a separate image, after its label.
class CareMetersView final : public QWidget {
public:
    CareMetersView(bool compact, bool dog, QWidget* parent = nullptr);
    void refresh(const CompanionCareState& state, const CompanionCareSummary& summary, CompanionSpecies species);
    void setHighContrast(bool on);

    QLabel* careLine() const { return careLine_; }
    struct Meter {
        std::string identifier;
        QLabel* label = nullptr;
        QLabel* mark = nullptr;
        CareMeterBar* bar = nullptr;
    };
    const std::vector<Meter>& meters() const { return meters_; }
    // The compact view's box around the care line and the meters, in the view's coordinates.
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool compact_ = false;
    QLabel* careLine_ = nullptr;
    std::vector<Meter> meters_;
};

// The score row: the paw, the pet's name, its Family Love points and a red heart.
struct CareScorePresentation {
    std::string name;
    std::string points; // grouped for the user's locale
    std::string accessibleName;
    bool operator==(const CareScorePresentation&) const = default;
};

CareScorePresentation careScorePresentation(const std::string& name, const CompanionCareState& state);

class CareScoreRow final : public QWidget {
public:
    explicit CareScoreRow(const CareScorePresentation& presentation, QWidget* parent = nullptr);
};

// The two rows as a menu's custom rows: values the presenter makes widgets of.
class CareScoreMenuRow final : public MenuCustomRow {
public:
    explicit CareScoreMenuRow(CareScorePresentation presentation) : presentation(std::move(presentation)) {}
    QWidget* makeWidget() const override;
    CareScorePresentation presentation;
};

class CareMetersMenuRow final : public MenuCustomRow {
public:
    // `highContrast`: the desktop's preference when the menu is built (the bars get an outline).
    CareMetersMenuRow(CompanionCareState state, CompanionCareSummary summary, CompanionSpecies species,
                      bool highContrast = false)
        : state(std::move(state)), summary(std::move(summary)), species(species), highContrast(highContrast),
          presentation(careMetersPresentation(this->state, this->summary, species)) {}
    QWidget* makeWidget() const override;
    CompanionCareState state;
    CompanionCareSummary summary;
    CompanionSpecies species;
    bool highContrast;
    CareMetersPresentation presentation;
};

} // namespace tumbletoe
