/*
 * Builds the form for automatic play and keeps it in step with the companion's settings.
 * buildContent() makes the rest row and one checkbox row per manual action of every species, and
 * refresh() shows the rows of the current species and copies the stored values into the widgets.
 * User input goes the other way, through toggle() and changeRestInterval(), which edit the
 * settings and then read the stored result back into the widgets. The refreshing flag makes both
 * ignore signals raised while refresh() is writing.
 */
#include "app/ui/SettingsActivitiesPane.h"

#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/ui/NativeMenuBuilder.h"

#include <QCheckBox>
#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tumbletoe {

SettingsActivitiesPane::SettingsActivitiesPane(CompanionSettingsEdits& companion) : SettingsPaneController(companion) {}

// Trims the text and then accepts plain digits alone: " 90 " gives 90, while an empty text, "-5"
// and "1.5" give none.
std::optional<double> SettingsActivitiesPane::restSeconds(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
    if (!whole.match(text.trimmed()).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // A run of digits too long for a double passes the pattern above, so it is turned away here.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

void SettingsActivitiesPane::buildContent() {
    std::vector<QWidget*> views{restIntervalRow()};
    QCollator collator;
    for (std::string_view species : CompanionCatalog::speciesIDs) {
        std::vector<CompanionAction> actions = CompanionCatalog::manualActions(species);
        // Sorts by caption in the collator's language order; the stable sort keeps the catalogue's
        // order for captions that compare equal.
        std::stable_sort(actions.begin(), actions.end(), [&](const CompanionAction& a, const CompanionAction& b) {
            return collator.compare(QString::fromUtf8(a.caption.data(), static_cast<qsizetype>(a.caption.size())),
                                    QString::fromUtf8(b.caption.data(), static_cast<qsizetype>(b.caption.size()))) < 0;
        });
        for (const CompanionAction& action : actions) {
            const QString caption =
                QString::fromUtf8(action.caption.data(), static_cast<qsizetype>(action.caption.size()));
            auto* checkbox = new QCheckBox(caption);
            checkbox->setAccessibleName(caption);
            auto* icon = new QLabel;
            // The fixed width keeps the checkboxes in one column, even for an action without an
            // image.
            icon->setFixedWidth(20);
            if (const auto image = NativeMenuBuilder::symbolImage(action.symbol, action.caption, 16))
                icon->setPixmap(image->icon(icon->palette()).pixmap(16, 16));
            auto* stack = new QWidget;
            auto* layout = new QHBoxLayout(stack);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            layout->addWidget(icon, 0, Qt::AlignVCenter);
            layout->addWidget(checkbox, 1, Qt::AlignVCenter);
            // The click handler below captures its own copy of the row, because a reference into
            // rows_ would dangle once the vector grows.
            ActivityRow row{std::string(species), action, checkbox, stack};
            rows_.push_back(row);
            // clicked: the user's ticks only; refresh() sets the boxes without it.
            QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [this, row] { toggle(row); });
            views.push_back(stack);
        }
    }
    add(SettingsFormSection(QStringLiteral("Automatic Play"), views));
}

QWidget* SettingsActivitiesPane::restIntervalRow() {
    restField_ = new QLineEdit;
    // The pattern also admits an empty field, so the user can clear it before typing. Finishing
    // with it empty changes no setting, as restSeconds() gives none.
    restField_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), restField_));
    restField_->setAlignment(Qt::AlignRight);
    restField_->setFixedWidth(68);
    restField_->setAccessibleName(QStringLiteral("Rest between automatic activities in seconds"));
    QObject::connect(restField_, &QLineEdit::editingFinished, restField_, [this] {
        if (const auto seconds = restSeconds(restField_->text())) changeRestInterval(*seconds);
    });
    stepUp_ = new QToolButton;
    stepUp_->setArrowType(Qt::UpArrow);
    stepDown_ = new QToolButton;
    stepDown_->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {stepUp_, stepDown_}) arrow->setFixedSize(18, 12);
    stepUp_->setAccessibleName(QStringLiteral("Adjust rest between automatic activities in seconds"));
    stepDown_->setAccessibleName(QStringLiteral("Adjust rest between automatic activities in seconds"));
    // The stepper's value stays a double: it steps by 1 from whatever is stored, up to the largest
    // finite double, and never below 0.
    QObject::connect(stepUp_, &QToolButton::clicked, stepUp_,
                     [this] { changeRestInterval(std::min(stepperValue_ + 1, std::numeric_limits<double>::max())); });
    QObject::connect(stepDown_, &QToolButton::clicked, stepDown_,
                     [this] { changeRestInterval(std::max(stepperValue_ - 1, 0.0)); });
    auto* stepper = new QWidget;
    auto* arrows = new QVBoxLayout(stepper);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(stepUp_);
    arrows->addWidget(stepDown_);
    auto* unit = new QLabel(QStringLiteral("seconds"));
    auto* controls = new QWidget;
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(restField_, 0, Qt::AlignVCenter);
    layout->addWidget(stepper, 0, Qt::AlignVCenter);
    layout->addWidget(unit, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return settingsLabelledRow(QStringLiteral("Rest between activities"), controls);
}

// Writes the field even while it has focus, unlike refresh(), so that an arrow click or a finished
// entry shows the stored number. The 'f' format with no decimals avoids exponents: a million shows
// as 1000000.
void SettingsActivitiesPane::showRest(double seconds) {
    const QString text = QString::number(seconds, 'f', 0);
    if (restField_->text() != text) restField_->setText(text);
    stepperValue_ = seconds;
}

void SettingsActivitiesPane::refresh() {
    // The widgets don't exist until buildContent() has run.
    if (!restField_) return;
    refreshing = true;
    const CompanionSettings& settings = companion.settings();
    const double rest = settings.activityRestSeconds;
    // A focused field is left alone, so a refresh can't overwrite a number being typed.
    if (!restField_->hasFocus()) {
        // Compared as numbers, not texts: "007" stays as it is when 7 is stored, and an empty
        // field is filled again.
        const auto shown = restSeconds(restField_->text());
        if (!shown || *shown != rest) restField_->setText(QString::number(rest, 'f', 0));
    }
    if (stepperValue_ != rest) stepperValue_ = rest;
    const auto enabled = settings.automaticActivities(settings.speciesID);
    for (const ActivityRow& row : rows_) {
        const bool current = row.species == settings.speciesID;
        // isHidden() tells the row's own flag, whereas isVisible() would also be false while the
        // whole pane is off screen. The two sides are equal exactly when the row needs changing.
        if (row.view->isHidden() == current) row.view->setHidden(!current);
        const bool on = std::find(enabled.begin(), enabled.end(), row.action.identifier) != enabled.end();
        // Rows of other species keep their old tick until their species becomes current, since the
        // enabled list belongs to the current one.
        if (current && row.checkbox->isChecked() != on) row.checkbox->setChecked(on);
    }
    refreshing = false;
}

void SettingsActivitiesPane::toggle(const ActivityRow& row) {
    if (refreshing || row.species != companion.settings().speciesID) return;
    const bool on = row.checkbox->isChecked();
    const std::string identifier(row.action.identifier);
    const std::string species = row.species;
    // The edit captures locals by reference, so it has to run before editSettings() returns.
    companion.editSettings(
        [&](CompanionSettings& settings) { settings.setAutomaticActivity(identifier, species, on); });
    // Sets the box from what was stored, should that differ from the click.
    refresh();
}

void SettingsActivitiesPane::changeRestInterval(double seconds) {
    if (refreshing || !std::isfinite(seconds) || seconds < 0) return;
    // The arrows step from an unrounded value, so the rounding happens here: 7.4 stepped up
    // becomes 8.4 and is stored as 8.
    const double whole = std::round(seconds);
    companion.editSettings([whole](CompanionSettings& settings) { settings.activityRestSeconds = whole; });
    showRest(companion.settings().activityRestSeconds);
}

} // namespace tumbletoe
