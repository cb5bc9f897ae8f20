/*
 * Turns the companion's settings and care state into a tray icon and a popup menu, and carries out
 * what the user picks there. A tray click or showCareMenu() posts openMenu() to the main loop;
 * openMenu() advances care, builds a fresh MenuModel, pops it up and hands the chosen row to
 * execute(), which passes it on to the care, settings or service object or to a callback. No menu
 * opens before start(), because a null tray_ means stopped. tracking_ keeps a second menu from
 * opening over the first, while session_ and self_ let late callbacks notice that stop() or the
 * destructor came first.
 */
#include "app/ui/StatusMenuController.h"

#include "app/care/CompanionCareStore.h"
#include "app/core/CompanionCatalog.h"
#include "app/core/controller/CompanionCare.h"
#include "app/core/controller/CompanionRuntime.h"
#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/stage/AppResources.h"
#include "app/ui/CaptionCollation.h"
#include "app/ui/CareIndicator.h"
#include "app/ui/CareJournalWindow.h"
#include "app/ui/CareMeterRows.h"
#include "app/ui/NativeMenuBuilder.h"
#include "app/ui/WebsiteMenuRows.h"
#include "framework/imageresources/ApplicationIcon.h"
#include "framework/online/VantryMenuActions.h"
#include "platform/qt/QtHighContrast.h"
#include "platform/qt/QtStatusTray.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace tumbletoe {

namespace {

using Kind = CompanionMenuCommand::Kind;

// Leaves the other fields at their defaults; rows that need an action, a mode or a destination
// fill it in before the command is added.
CompanionMenuCommand command(Kind kind) {
    CompanionMenuCommand made;
    made.kind = kind;
    return made;
}

// Prefers the drawn symbol, coloured by the palette of the moment. Without it, whichever of the
// three bitmap sizes exist are put into one icon, so the result can be empty if none do.
QIcon pawIcon() {
    if (const auto paw = NativeMenuBuilder::symbolImage("pawprint.fill", "Pemberfold Tumbletoe", 18))
        return paw->icon(QApplication::palette());
    QIcon icon;
    for (const int size : {22, 32, 48})
        if (const auto file = ApplicationIcon::bitmapFile(size)) icon.addFile(QString::fromStdString(file->string()));
    return icon;
}

// Holds the same warning at scale factors 1 and 2 in one icon, which leaves Qt to choose between
// them for the screen.
QIcon warningIcon(const QColor& color) {
    QIcon icon;
    for (double ratio : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(CareStatusIndicator::warningImage(color, ratio)));
    return icon;
}

// Captions ascending as the user's language sorts them; equal captions keep the catalogue's order.
std::vector<CompanionAction> sortedByCaption(std::vector<CompanionAction> actions) {
    const CaptionCollation& collation = CaptionCollation::user();
    std::stable_sort(actions.begin(), actions.end(), [&](const CompanionAction& a, const CompanionAction& b) {
        return collation.precedes(a.caption, b.caption);
    });
    return actions;
}

} // namespace

// The indicator's images and tooltip on the tray.
class StatusMenuController::TrayButton final : public CareIndicatorButton {
public:
    // Builds the three icons once, so a change of indicator image only swaps finished ones. The
    // tray is borrowed, not owned: this object must not be used once tray_ has been reset.
    explicit TrayButton(platform::StatusTray& tray)
        : tray_(tray), paw_(pawIcon()), soon_(warningIcon(QColor(255, 149, 0))),
          urgent_(warningIcon(QColor(255, 59, 48))) {}
    void show(CareIndicatorImage image) override {
        tray_.setIcon(image == CareIndicatorImage::paw ? paw_ : image == CareIndicatorImage::soon ? soon_ : urgent_);
    }
    std::string toolTip() const override { return tray_.toolTip(); }
    void setToolTip(const std::string& text) override { tray_.setToolTip(text); }

private:
    platform::StatusTray& tray_;
    QIcon paw_, soon_, urgent_;
};

// The menu while it is open.
struct StatusMenuController::Tracked {
    // A QPointer turns null by itself when Qt deletes the menu, so stop() can test it without
    // knowing who deleted it.
    QPointer<QMenu> menu;
};

// self_ is a shared cell holding this; callbacks keep a weak reference to the cell and check both
// that it exists and that it is not null. The number in session_ means nothing, only its lifetime
// counts.
StatusMenuController::StatusMenuController(CompanionRuntime& runtime, CompanionCareActions& care,
                                           CompanionSettingsEdits& edits, VantryMenuActions& services)
    : runtime_(runtime), care_(care), edits_(edits), services_(services), tracked_(std::make_unique<Tracked>()),
      session_(std::make_shared<int>(0)), self_(std::make_shared<StatusMenuController*>(this)) {}

StatusMenuController::~StatusMenuController() {
    // Runs while self_ still points here. Nulling the cell afterwards covers a callback that has
    // already locked it: its shared pointer keeps the cell alive, so expiry alone would not tell
    // it that the controller is gone.
    stop();
    *self_ = nullptr;
}

QMenu* StatusMenuController::trackedMenu() const { return tracked_->menu.data(); }

// A second call returns at once because tray_ is set. After stop() it may be called again, and
// then reuses highContrast_ but makes a new tray, button and indicator.
void StatusMenuController::start() {
    if (tray_) return;
    if (!highContrast_) highContrast_ = std::make_unique<platform::QtHighContrast>();
    tray_ = makeTray ? makeTray() : std::make_unique<platform::QtStatusTray>();
    // The order follows the references: the button draws on the tray, and the indicator drives the
    // button.
    button_ = std::make_unique<TrayButton>(*tray_);
    indicator_ = std::make_unique<CareStatusIndicator>(*button_, runtime_.mainLoop());
    // The menu opens on a later turn, outside the tray's event handling; a click while one is open
    // opens nothing more.
    tray_->onClicked = [this, weak = std::weak_ptr<StatusMenuController*>(self_)] {
        // Using this directly is fine here because stop() clears onClicked and the destructor
        // calls stop(). The posted call below can outlive the controller, so it goes through weak
        // instead.
        if (tracking_) return;
        runtime_.mainLoop().post([weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->openMenu();
        });
    };
    tray_->show();
    // Needs indicator_ to exist, and gives the new icon its warning and tooltip without waiting
    // for the next care change.
    refreshCarePresentation();
}

// Takes things down in the reverse of the order start() built them where they depend on each
// other: the indicator works through the button and the tray, so it is updated and released while
// both still exist. tracking_ stays as it is, since openMenu() clears it when the popup returns.
void StatusMenuController::stop() {
    if (indicator_) indicator_->update(std::nullopt, "");
    indicator_.reset();
    if (journal_) journal_->close();
    // The menu may be running its loop right now: closing ends it, and the menu itself goes once
    // that loop has returned. What was chosen in it finds the session expired.
    if (tracked_->menu) tracked_->menu->close();
    // Dropping the old object expires the weak reference given to popUp(). A new one takes its
    // place so that menus opened after another start() have a live session.
    session_ = std::make_shared<int>(0);
    // tray_ is null if start() never ran or stop() already did. The click handler goes before the
    // icon is hidden, so no click can reach the controller from here on.
    if (tray_) {
        tray_->onClicked = nullptr;
        tray_->hide();
    }
    tray_.reset();
    button_.reset();
}

const CompanionCareStore& StatusMenuController::activeStore() const { return care_.activeCareStore(); }

// A dog is looked up by breed and dog coat; the other species, human included, go by catCoatID
// with no breed. A combination the catalogue does not know gives an empty string.
std::string StatusMenuController::currentAppearance() const {
    const CompanionSettings& settings = edits_.settings();
    const bool dog = settings.species() == CompanionSpecies::dog;
    const auto appearance = CompanionCatalog::appearance(settings.speciesID, dog ? settings.dogBreedID : "",
                                                         dog ? settings.dogCoatID : settings.catCoatID);
    return appearance ? std::string(appearance->identifier) : std::string();
}

std::string StatusMenuController::currentChannel() const { return channel ? channel() : AppDistribution::channel(); }

// Works in any state: before start() there is no indicator and that half is skipped, and a journal
// that was never opened or is not visible is left alone.
void StatusMenuController::refreshCarePresentation() {
    const CompanionSettings& settings = edits_.settings();
    const CompanionCareStore& store = activeStore();
    if (indicator_) {
        std::optional<CompanionCareSummary::MenuPriority> priority;
        // The raw identifier may name no known species, which gives no value here and therefore no
        // warning.
        const auto species = companionSpeciesFromRawValue(settings.speciesID);
        if (species && runtime_.desktopPresentationRunning() && care_.isVaviVezActive() && !store.engine().state.left &&
            store.readable())
            priority = store.reminderSummary(settings.speciesID, runtime_.currentTime()).menuPriority(*species);
        // Called even without a priority, so that a warning from an earlier state is replaced when
        // care is switched off, the companion leaves or the store becomes unreadable.
        indicator_->update(priority, settings.name);
    }
    if (journal_ && journal_->window() && journal_->window()->isVisible()) {
        if (settings.hidden)
            journal_->close();
        else
            journal_->refresh(store.engine().state);
    }
}

// Reports whether the request was accepted, not whether a menu appeared, since the opening happens
// on a later turn.
bool StatusMenuController::showCareMenu() {
    if (tracking_ || !tray_) return false;
    if (edits_.settings().hidden) return true;
    runtime_.mainLoop().post([weak = std::weak_ptr<StatusMenuController*>(self_)] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        StatusMenuController& controller = **self;
        // The companion may have been hidden between the post and this turn. openMenu() itself
        // does not test this, because a tray click must still open the menu of a hidden pet, where
        // the "Show" row is.
        if (!controller.edits_.settings().hidden) controller.openMenu();
    });
    return true;
}

void StatusMenuController::openMenu() {
    // Checked again because several requests can be queued before the first one runs: with two
    // quick clicks, the first turn sets tracking_ and the second returns here.
    if (tracking_ || !tray_) return;
    const QPoint position = pointer ? pointer() : QCursor::pos();
    // screenAt() gives null for a point outside the screens, hence the fallback to the primary
    // one. The QPointer turns null if the screen is removed while the menu is open, and execute()
    // then receives a null screen.
    QPointer<QScreen> screen = QGuiApplication::screenAt(position);
    if (!screen) screen = QGuiApplication::primaryScreen();

    // Comes before buildMenu(), so that scores, meters and warnings are computed from care that
    // has been brought up to the present.
    care_.advanceCare(false);
    if (care_.notifications().isStarted()) care_.notifications().querySettings(false);

    const MenuModel model = buildMenu();
    const std::weak_ptr<StatusMenuController*> weak = self_;
    // Set before popUp(), which does not return until the menu has closed; clicks handled in the
    // meantime see it and open nothing.
    tracking_ = true;
    ++menusOpened_;
    NativeMenuBuilder::popUp(
        model, position, runtime_.mainLoop(),
        [weak, screen](const MenuItem& item) {
            // The choice arrives late, so the controller may have been destroyed (null cell) or
            // stopped (null tray_). In both cases the command is dropped.
            const auto self = weak.lock();
            if (!self || !*self || !(*self)->tray_) return;
            if (const auto* chosen = item.commandAs<CompanionMenuCommand>()) (*self)->execute(*chosen, screen.data());
        },
        std::weak_ptr<const void>(session_),
        [weak](QMenu* menu) {
            // Records the live menu so that stop() can close it from inside the menu's own loop.
            if (const auto self = weak.lock(); self && *self) (*self)->tracked_->menu = menu;
        });
    // stop() or the controller's end may have come while the menu ran.
    const auto self = weak.lock();
    // No member may be touched after popUp() until this check has passed, because the controller
    // may have been destroyed meanwhile.
    if (!self || !*self) return;
    tracking_ = false;
    tracked_->menu = nullptr;
}

// Callers set state, key or enabled on the returned item before they add another row, so the
// reference need not stay valid any longer than that.
MenuItem& StatusMenuController::addCommand(MenuModel& menu, std::string title, CompanionMenuCommand chosen,
                                           std::string symbol) const {
    return menu.addCommand(std::move(title), std::move(chosen), std::move(symbol));
}

// A hidden companion gets no meters, modes, activities or sound row, only the care submenu and the
// general rows. Nothing is changed here, so it can be called without opening a menu.
MenuModel StatusMenuController::buildMenu() const {
    const CompanionSettings& settings = edits_.settings();
    const bool human = settings.species() == CompanionSpecies::human;
    MenuModel menu;
    menu.title = "Pemberfold Tumbletoe";
    if (settings.hidden) {
        addCareMenu(menu, {});
    } else {
        addPetItems(menu);
        menu.addSeparator();
        addCommand(menu, "Sound", command(Kind::sound), "speaker.wave.2").state =
            settings.audioEnabled ? MenuItem::State::on : MenuItem::State::off;
    }
    // Two choices make four titles: a hidden human gives "Show Baby", a visible cat "Hide Pet".
    const std::string hideTitle = std::string(settings.hidden ? "Show " : "Hide ") + (human ? "Baby" : "Pet");
    addCommand(menu, hideTitle, command(Kind::hide), settings.hidden ? "eye" : "eye.slash");
    menu.addSeparator();
    addCommand(menu, "Settings…", command(Kind::settings), "gearshape").key = MenuKey{","};
    menu.addSeparator();
    addServiceMenus(menu);
    menu.addSeparator();
    addCommand(menu, "Quit Pemberfold Tumbletoe", command(Kind::quit), "power").key = MenuKey{"q"};
    return menu;
}

void StatusMenuController::addPetItems(MenuModel& menu) const {
    const CompanionSettings& settings = edits_.settings();
    const CompanionCareStore& store = activeStore();
    const CompanionCareState& state = store.engine().state;
    const auto species = settings.species();
    const bool human = species == CompanionSpecies::human;

    // During a meltdown the score, a notice and the care submenu are all there is; returning here
    // leaves out modes and activities.
    if (care_.babyMeltdown()) {
        menu.addCustom(std::make_shared<CareScoreMenuRow>(careScorePresentation(settings.name, state))).title =
            settings.name;
        menu.addInformation("Baby is in a meltdown", "exclamationmark.triangle.fill");
        addCareMenu(menu, {});
        return;
    }
    // Stays empty unless care is active and the companion is present. The identifiers collected
    // here put a warning symbol on matching rows, both under Activities and in the care submenu.
    Attention attention;
    if (care_.isVaviVezActive() && !state.left) {
        menu.addCustom(std::make_shared<CareScoreMenuRow>(careScorePresentation(settings.name, state))).title =
            settings.name;
        const CompanionCareSummary summary = store.reminderSummary(settings.speciesID, runtime_.currentTime());
        attention.insert(summary.attentionActions.begin(), summary.attentionActions.end());
        // highContrast_ is null until start(), and a menu built before then has plain meters.
        const bool outlined = highContrast_ && highContrast_->isOn();
        menu.addCustom(std::make_shared<CareMetersMenuRow>(state, summary, species, outlined)).title =
            "Real Tumbletoe needs";
    } else {
        menu.addInformation(settings.name, "pawprint");
    }

    menu.addSeparator();
    // A departed companion keeps its mode rows, with the current one still ticked, but they are
    // disabled.
    const bool departed = state.enabled && state.left && store.readable();
    struct Mode {
        PetInteractionMode mode;
        const char* animal;
        const char* baby;
        const char* symbol;
    };
    for (const Mode& mode : {Mode{PetInteractionMode::automatic, "Automatic", "Automatic", "shuffle"},
                             Mode{PetInteractionMode::cursor, "Keep Chasing Cursor", "Follow Cursor", "cursorarrow"},
                             Mode{PetInteractionMode::stay, "Sit Pretty & Stay Put", "Sit & Stay Put", "pawprint"}}) {
        CompanionMenuCommand chosen = command(Kind::mode);
        chosen.mode = mode.mode;
        MenuItem& item = addCommand(menu, human ? mode.baby : mode.animal, chosen, mode.symbol);
        item.state = settings.interactionMode == mode.mode ? MenuItem::State::on : MenuItem::State::off;
        item.enabled = !departed;
    }

    menu.addSeparator();
    MenuModel activities;
    activities.title = "Activities";
    // Read once and stored in each activity command. execute() compares it with the appearance at
    // that moment and drops the command if breed, coat or species has changed in between.
    const std::string appearance = currentAppearance();
    const bool activitiesAllowed = !care_.hasDepartedInVaviVezMode() && !care_.babyMeltdown();
    for (const CompanionAction& action : sortedByCaption(CompanionCatalog::manualActions(settings.speciesID))) {
        CompanionMenuCommand chosen = command(Kind::activity);
        chosen.identifier = std::string(action.identifier);
        chosen.appearance = appearance;
        const std::string symbol =
            attention.count(chosen.identifier) ? "exclamationmark.triangle.fill" : std::string(action.symbol);
        MenuItem& item = addCommand(activities, std::string(action.caption), chosen, symbol);
        item.enabled = activitiesAllowed && care_.canRequestActivity(action);
    }
    menu.addSubmenu("Activities", std::move(activities), "sparkles");

    addCareMenu(menu, attention);
}

// Builds the submenu for each state of care. The caller passes an empty attention set when nothing
// should be marked, as for a hidden companion or a meltdown.
void StatusMenuController::addCareMenu(MenuModel& parent, const Attention& attention) const {
    const CompanionSettings& settings = edits_.settings();
    const CompanionCareStore& store = activeStore();
    const CompanionCareState& state = store.engine().state;
    const bool readable = store.readable();
    const bool active = care_.isVaviVezActive();
    const bool meltdown = care_.babyMeltdown();
    const bool departed = care_.hasDepartedInVaviVezMode();

    MenuModel menu;
    menu.title = "Real Tumbletoe";
    MenuItem& care = addCommand(menu, "Real Tumbletoe mode", command(Kind::careEnabled), "heart");
    // An unreadable store shows the switch off and disabled, whatever its state says, which leaves
    // the recovery row below as the way to start care again.
    care.state = state.enabled && readable ? MenuItem::State::on : MenuItem::State::off;
    care.enabled = readable;

    // A hidden companion gets just the mode switch.
    if (!settings.hidden) {
        // Old entries are enough to show the journal, so it stays reachable after care has been
        // switched off.
        if ((state.enabled && readable) || (state.left && readable) || !state.journal.empty())
            addCommand(menu, "Care Journal…", command(Kind::journal), "book");

        const auto recovery = care_.careRecoveryTitle();
        // Shown for an unreadable diary or a meltdown, and only if care_ supplies a title. The
        // message about the diary belongs to the first case; a meltdown with a readable store adds
        // the command alone.
        if ((!readable || state.babyMeltdown.value_or(false)) && recovery) {
            if (!readable) menu.addInformation("The saved care diary could not be read.");
            addCommand(menu, *recovery, command(Kind::recoverCare), "arrow.counterclockwise");
        }

        const CompanionCareStore& animals = care_.animalCare();
        // Messes are read from the animals' store, not the active one, so they can be cleaned up
        // under another species or with care switched off.
        const bool mess = !animals.engine().state.dogAccidents.empty() && animals.readable();
        if (!meltdown && (active || mess)) {
            menu.addSeparator();
            std::vector<CompanionAction> actions;
            if (active) actions = CompanionCatalog::careActions(settings.speciesID);
            const bool hasCleanup = std::any_of(actions.begin(), actions.end(),
                                                [](const CompanionAction& a) { return a.identifier == "cleanup"; });
            // Adds cleanup when the list lacks it: with care off, actions is empty and cleanup
            // becomes its one entry. The hasCleanup test prevents a second row where the species
            // already lists it.
            if (mess && !hasCleanup)
                if (const auto cleanup = CompanionCatalog::action("dog", "cleanup", true)) actions.push_back(*cleanup);
            const std::string appearance = currentAppearance();
            for (const CompanionAction& action : sortedByCaption(std::move(actions))) {
                const std::string identifier(action.identifier);
                // The reverse case: a species that lists cleanup does not show it while there is
                // no mess.
                if (identifier == "cleanup" && !mess) continue;
                // Medicine appears below 40 only: health 39 shows it, health 40 does not.
                if (identifier == "medicine" && !(state.health < 40)) continue;
                const std::string symbol =
                    attention.count(identifier) ? "exclamationmark.triangle.fill" : std::string(action.symbol);
                // Cleanup has its own command kind because it concerns the desktop and not the
                // current companion. It therefore carries no appearance and skips the enabled test
                // applied to the other actions.
                if (identifier == "cleanup") {
                    addCommand(menu, std::string(action.caption), command(Kind::cleanDesktop), symbol);
                    continue;
                }
                CompanionMenuCommand chosen = command(Kind::activity);
                chosen.identifier = identifier;
                // Passed on to requestAction(), and tells this request apart from the same
                // identifier chosen under Activities, where it stays false.
                chosen.careOnly = true;
                chosen.appearance = appearance;
                MenuItem& item = addCommand(menu, std::string(action.caption), chosen, symbol);
                item.enabled = !departed && !meltdown && readable && care_.canRequestActivity(action);
            }
        }

        if (active && !meltdown) {
            menu.addSeparator();
            MenuItem& holiday = addCommand(menu, "Holiday care", command(Kind::holiday), "sun.max");
            holiday.state = state.holiday ? MenuItem::State::on : MenuItem::State::off;
            // After a departure the row remains visible but cannot be used, unlike the reminders
            // row, which is left out.
            holiday.enabled = !state.left;
        }
        if (active && !departed && !meltdown) {
            addCommand(menu, "Care Reminders", command(Kind::reminders), "bell").state =
                settings.notificationsEnabled ? MenuItem::State::on : MenuItem::State::off;
            if (const auto problem = care_.notifications().deliveryProblemText()) menu.addInformation(*problem);
        }
        if (state.left && readable) {
            menu.addSeparator();
            addCommand(menu, "Read farewell note…", command(Kind::farewell), "note.text");
        }
    }
    // The "Enabled" note follows whether care is active, so it can be seen without opening the
    // submenu.
    parent.addSubmenu("Real Tumbletoe", std::move(menu), "heart",
                      active ? std::optional<std::string>("Enabled") : std::nullopt);
}

void StatusMenuController::addServiceMenus(MenuModel& parent) const {
    MenuModel help;
    help.title = "Help & About";
    addCommand(help, "About Pemberfold Tumbletoe", command(Kind::about), "info.circle");
    addCommand(help, "Pemberfold Tumbletoe Help", command(Kind::help), "questionmark.circle");
    addCommand(help, "Contact Support…", command(Kind::support), "bubble.left.and.bubble.right");
    // Without a callback the row would do nothing, so it is left out.
    if (onRecordPerformance)
        addCommand(help, "Record Performance for 60 Seconds", command(Kind::recordPerformance), "waveform.path.ecg");
    addCommand(help, "Debug Log…", command(Kind::debug), "terminal");
    help.addSeparator();
    addCommand(help, "Release Notes", command(Kind::releaseNotes), "doc.text");
    const std::string channelName = currentChannel();
    // Other channels get no update row.
    if (channelName == "development" || channelName == "retail" || channelName == "appstore")
        addCommand(help, "Check for Updates…", command(Kind::updates), "arrow.triangle.2.circlepath");
    help.addSeparator();

    MenuModel websites;
    websites.title = "Vantry";
    for (const WebsiteMenuRow& entry : websiteMenuRows(services_.product())) {
        if (entry.separatorBefore) websites.addSeparator();
        CompanionMenuCommand chosen = command(Kind::website);
        chosen.destination = entry.destination;
        addCommand(websites, entry.title, chosen, entry.symbol);
    }
    help.addSubmenu("Vantry", std::move(websites), "globe");
    parent.addSubmenu("Help & About", std::move(help), "questionmark.circle");
}

// Reads settings and care again instead of relying on the menu, since both may have changed while
// it was open. Toggles therefore flip the present value, not the one that was shown.
void StatusMenuController::execute(const CompanionMenuCommand& chosen, QScreen* screen) {
    if (!tray_) return;
    const CompanionSettings& settings = edits_.settings();
    const CompanionCareStore& store = activeStore();
    const CompanionCareState& state = store.engine().state;
    switch (chosen.kind) {
    case Kind::activity:
        // A menu built for another look offers actions that may not fit this one.
        if (currentAppearance() != chosen.appearance) return;
        care_.requestAction(chosen.identifier, chosen.careOnly);
        return;
    case Kind::settings:
        // The Settings row leaves the pane unset, so the callback receives no particular pane. The
        // screen may be null.
        if (onShowSettings) onShowSettings(chosen.pane, screen);
        return;
    case Kind::mode: edits_.setInteractionMode(chosen.mode); return;
    case Kind::website: services_.showWebsite(chosen.destination); return;
    case Kind::careEnabled: toggleCare(); return;
    // Holiday counts as on only with care enabled and a readable store. If all three hold, this
    // asks for off; if any one fails, it asks for on.
    case Kind::holiday: care_.setHolidayCare(!(state.enabled && state.holiday && store.readable())); return;
    case Kind::farewell: care_.showFarewell(); return;
    case Kind::recoverCare: care_.askToAdopt(); return;
    case Kind::journal: showJournal(); return;
    case Kind::reminders:
        if (!settings.hidden) edits_.setNotificationsFromUser(!settings.notificationsEnabled);
        return;
    case Kind::hide: edits_.toggleHidden(); return;
    case Kind::sound:
        // The flip happens inside the edit, on the settings being edited, and not on a value read
        // beforehand.
        edits_.editSettings([](CompanionSettings& edited) { edited.audioEnabled = !edited.audioEnabled; });
        return;
    case Kind::cleanDesktop: care_.cleanDesktopMess(); return;
    case Kind::help: services_.showHelp(); return;
    case Kind::support: services_.showSupport(); return;
    case Kind::releaseNotes: services_.showReleaseNotes(); return;
    case Kind::updates: services_.checkForUpdates(); return;
    case Kind::debug: services_.showDebugLog(); return;
    case Kind::recordPerformance:
        if (onRecordPerformance) onRecordPerformance();
        return;
    case Kind::about: services_.showAbout(); return;
    case Kind::quit:
        // The callback may lead to this controller being destroyed, so nothing is read after it.
        if (onQuit) onQuit();
        return;
    }
}

// Asks first when care would start anew, that is, with an unreadable store or with care off and no
// stored diary. Switching off, or resuming a stored diary, happens at once.
void StatusMenuController::toggleCare() {
    const CompanionSettings& settings = edits_.settings();
    const CompanionCareStore& store = activeStore();
    const bool enabled = store.engine().state.enabled;
    const bool confirm = !store.readable() || (!enabled && !store.hasStoredDiary());
    if (!confirm) {
        // A readable store is certain at this point, so the call simply inverts enabled: on gives
        // false, off with a diary gives true.
        care_.setCareEnabled(!(enabled && store.readable()));
        return;
    }
    CompanionAlerts* alerts = runtime_.alerts();
    // Without a way to ask, care stays as it was; it is not started unconfirmed.
    if (!alerts) return;
    const std::string informative =
        settings.species() == CompanionSpecies::human
            ? "Your baby needs meals, bottles, fresh diapers, play and cuddles. Long neglect can lead to a meltdown. "
              "Turn off Real Tumbletoe to pause and keep your progress."
            : "Your pet needs meals, water, play and affection, even while the app is closed. Hide Pet or Holiday "
              "Care pauses those needs. A long-neglected pet may leave.";
    // Brings the application forward before the question, which could otherwise open behind other
    // windows.
    alerts->activateApplication();
    const int answer = alerts->ask(CompanionAlerts::Style::informational, "Start daily care for " + settings.name + "?",
                                   informative, {"Start Care", "Cancel"});
    // Answers are indexes into the button list, so 0 is "Start Care"; any other answer changes
    // nothing.
    if (answer == 0) care_.setCareEnabled(true);
}

// The window controller is made on first use and kept, even through stop(), which only closes it.
// Its contents are refreshed before it is shown, so that old entries do not appear first.
void StatusMenuController::showJournal() {
    if (edits_.settings().hidden) return;
    if (!journal_) journal_ = std::make_unique<CareJournalWindowController>(&services_.preferences());
    journal_->refresh(activeStore().engine().state);
    if (CompanionAlerts* alerts = runtime_.alerts()) alerts->activateApplication();
    journal_->showWindow();
}

} // namespace tumbletoe
