/*
 * Builds the desktop form and keeps its popups, checkboxes and status lines in step with the
 * settings, the connected displays, the login item and the icon reader. buildContent() creates the
 * widgets once and wires each to an edit or a request; refresh() then fills in the current state,
 * and has nothing to do before that. While refresh() writes, the refreshing flag stops the popup
 * and checkbox handlers from storing its changes as the user's. The icon widgets exist in two
 * distribution channels and stay null elsewhere.
 */
#include "app/ui/SettingsDesktopPane.h"

#include "app/core/controller/CompanionDesktopIcons.h"
#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/stage/AppResources.h"
#include "app/stage/CompanionDisplay.h"
#include "app/ui/SettingsLayout.h"
#include "app/ui/SettingsMenuTracking.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tumbletoe {

namespace {

// The desktop's own font, a point smaller: the status lines under the checkboxes.
QFont smallFont() {
    QFont font;
    // A font sized in pixels reports a point size of -1, and Qt wants one above 0, so the result
    // is held at 1 or more. A 10 point font becomes 9.
    font.setPointSizeF(std::max(1.0, font.pointSizeF() - 1));
    return font;
}

QLabel* statusLabel() {
    QLabel* label = SettingsLayout::label(QString(), smallFont());
    // A palette role instead of a fixed colour lets the text follow the desktop's colour scheme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

std::string themeTitle(std::string_view identifier) {
    if (identifier == "christmas") return "Christmas";
    if (identifier == "easter") return "Easter";
    if (identifier == "halloween") return "Halloween";
    if (identifier == "new-year") return "New Year\u2019s";
    if (identifier == "st-patricks-day") return "St. Patrick\u2019s Day";
    if (identifier == "thanksgiving") return "Thanksgiving";
    // Also the answer for an identifier without a title above, so a theme added to
    // seasonalThemeIDs needs a line here or it shows up as a second "Off".
    return "Off";
}

// Runs an edit of one text setting with the popup's chosen value, unless it carries none.
void editWithChoice(CompanionSettingsEdits& companion, const QComboBox& popup, std::string CompanionSettings::*field) {
    const auto value = SettingsLayout::value(popup);
    if (!value) return;
    companion.editSettings([&](CompanionSettings& settings) { settings.*field = *value; });
}

} // namespace

SettingsDesktopPane::SettingsDesktopPane(CompanionSettingsEdits& companion, CompanionIconAccess& icons,
                                         platform::DisplayList& displays)
    : SettingsPaneController(companion), icons_(icons), displayList_(displays) {}

bool SettingsDesktopPane::readsIcons() {
    const std::string channel = AppDistribution::channel();
    return channel == "development" || channel == "retail";
}

std::vector<std::pair<std::string, std::string>>
SettingsDesktopPane::displayChoices(const std::vector<CompanionDisplay>& connected, const std::string& setting) {
    std::vector<std::pair<std::string, std::string>> choices{{"primary", "Primary display"}, {"all", "Every display"}};
    // A display without a persistent identity is left out, as there would be nothing lasting to
    // store for it.
    for (const CompanionDisplay& display : connected)
        if (display.persistentIdentity) choices.emplace_back(*display.persistentIdentity, display.name);
    const bool offered =
        std::any_of(choices.begin(), choices.end(), [&](const auto& choice) { return choice.first == setting; });
    // Keeps a stored choice selectable while its display is unplugged. With only display "a"
    // connected and "b" stored, the list is primary, all, "a" and then "b" as the disconnected
    // one.
    if (!offered) choices.emplace_back(setting, "Selected display (disconnected)");
    return choices;
}

void SettingsDesktopPane::buildContent() {
    // Left without entries here: they depend on the connected displays, so refresh() fills them
    // in.
    displays_ = new SettingsPopup;
    placement_ = new SettingsPopup;
    theme_ = new SettingsPopup;
    // The first text of each pair is the value stored in windowLevel and matched again by
    // refresh(); the second is just the wording shown.
    SettingsLayout::fill(*placement_, {{"desktop", "Behind desktop icons"},
                                       {"above-icons", "Above desktop icons"},
                                       {"above-windows", "Above app windows"}});
    std::vector<std::pair<std::string, std::string>> themes;
    for (std::string_view identifier : CompanionSettings::seasonalThemeIDs)
        themes.emplace_back(std::string(identifier), themeTitle(identifier));
    SettingsLayout::fill(*theme_, themes);
    theme_->setToolTip(QStringLiteral("Decorate every connected display at the selected on-screen level."));
    // activated: the user's choices only, never the selections refresh() makes.
    QObject::connect(displays_, &QComboBox::activated, displays_, [this] {
        if (!refreshing) editWithChoice(companion, *displays_, &CompanionSettings::displayID);
    });
    QObject::connect(placement_, &QComboBox::activated, placement_, [this] {
        if (!refreshing) editWithChoice(companion, *placement_, &CompanionSettings::windowLevel);
    });
    QObject::connect(theme_, &QComboBox::activated, theme_, [this] {
        if (!refreshing) editWithChoice(companion, *theme_, &CompanionSettings::seasonalTheme);
    });

    startAtLogin_ = new QCheckBox(QStringLiteral("Open Pemberfold Tumbletoe at login"));
    QObject::connect(startAtLogin_, &QCheckBox::clicked, startAtLogin_, [this] {
        // Goes to the login item rather than through editSettings(); refresh() later takes the
        // tick from the login item's status, not from the settings.
        if (!refreshing) companion.setStartOnLogin(startAtLogin_->isChecked());
    });
    loginStatus_ = statusLabel();
    loginApproval_ = SettingsLayout::button(QStringLiteral("Open Login Items\u2026"), nullptr,
                                            [this] { companion.login().openSystemSettings(); });

    std::vector<QWidget*> rows{settingsLabelledRow(QStringLiteral("Show pet on"), displays_),
                               settingsLabelledRow(QStringLiteral("Window level"), placement_),
                               settingsLabelledRow(QStringLiteral("Seasonal theme"), theme_),
                               SettingsLayout::checkboxWithDetails(startAtLogin_, {loginStatus_, loginApproval_})};
    if (readsIcons()) {
        curiosity_ = new QCheckBox(QStringLiteral("Explore desktop icon positions"));
        curiosity_->setToolTip(QStringLiteral("Read icon positions from the desktop without opening or moving files."));
        QObject::connect(curiosity_, &QCheckBox::clicked, curiosity_, [this] {
            if (refreshing || !readsIcons()) return;
            const bool on = curiosity_->isChecked();
            companion.editSettings([on](CompanionSettings& settings) { settings.iconCuriosity = on; });
            // Icons are read only on ticking, and after the setting has been stored.
            if (on) icons_.readDesktopIcons();
        });
        iconStatus_ = statusLabel();
        iconAccess_ = SettingsLayout::button(QStringLiteral("Allow Desktop Access\u2026"), nullptr,
                                             [this] { icons_.requestIconAccess(); });
        rows.push_back(SettingsLayout::checkboxWithDetails(curiosity_, {iconStatus_, iconAccess_}));
    }
    add(SettingsFormSection(QStringLiteral("Desktop"), rows));
}

void SettingsDesktopPane::refresh() {
    if (!displays_) return;
    refreshing = true;
    // A copy, so one set of values serves the whole refresh.
    const CompanionSettings settings = companion.settings();

    const auto connected = CompanionDisplay::connected(displayList_);
    std::string signature;
    for (const CompanionDisplay& display : connected) {
        if (!signature.empty()) signature += "|";
        signature += display.identity + ":" + display.name;
    }
    // The stored setting is part of the signature because displayChoices() may add an entry for
    // it. Displays "a" (Left) and "b" (Right) with "primary" stored give "a:Left|b:Rightprimary".
    signature += settings.displayID;
    // Refilling only on a change leaves the popup's entries alone during ordinary refreshes. The
    // selection is made afterwards in either case, since it needs the entries in place.
    if (signature != displaySignature_) {
        displaySignature_ = signature;
        SettingsLayout::fill(*displays_, displayChoices(connected, settings.displayID));
    }
    SettingsLayout::select(settings.displayID, *displays_);
    SettingsLayout::select(settings.windowLevel, *placement_);
    SettingsLayout::select(settings.seasonalTheme, *theme_);

    using Status = VantryLoginItemController::Status;
    const Status status = companion.login().status();
    // An item still waiting for approval counts as on, so the box stays ticked while the status
    // line and the button below ask for the approval.
    const bool on = status == Status::enabled || status == Status::needsApproval;
    if (startAtLogin_->isChecked() != on) startAtLogin_->setChecked(on);
    startAtLogin_->setEnabled(status != Status::unavailable && status != Status::debugBuild);
    // The remembered status starts empty, so the first refresh sets the text and visibility
    // whatever the status is. Later ones touch them only when it changes.
    if (previousLoginStatus_ != status) {
        previousLoginStatus_ = status;
        // Three statuses get a text. A debug build disables the checkbox too, but without an
        // explanation.
        const bool explained =
            status == Status::needsApproval || status == Status::notFound || status == Status::unavailable;
        loginStatus_->setText(explained ? QString::fromStdString(companion.login().statusText()) : QString());
        loginStatus_->setVisible(explained);
        loginApproval_->setVisible(status == Status::needsApproval);
    }

    // The widgets are null where buildContent() left the icon row out, so this check has to come
    // before they are used.
    if (curiosity_ && readsIcons()) {
        if (curiosity_->isChecked() != settings.iconCuriosity) curiosity_->setChecked(settings.iconCuriosity);
        const QString text = QString::fromStdString(icons_.iconStatus());
        if (iconStatus_->text() != text) iconStatus_->setText(text);
        iconStatus_->setVisible(settings.iconCuriosity);
        const DesktopIconReader& reader = icons_.iconReader();
        // Order matters when both flags are set: a read that can be retried is offered before the
        // way to the settings.
        const QString access = reader.canRetryRead          ? QStringLiteral("Retry Reading Icon Positions")
                               : reader.permissionWasDenied ? QStringLiteral("Open Desktop Settings\u2026")
                                                            : QStringLiteral("Allow Desktop Access\u2026");
        if (iconAccess_->text() != access) iconAccess_->setText(access);
        iconAccess_->setVisible(icons_.canRequestIconAccess());
    }
    // Nothing above returns once the flag is set. An early return added there would leave it on,
    // and the handlers would then ignore the user's choices.
    refreshing = false;
}

} // namespace tumbletoe
