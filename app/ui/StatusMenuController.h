#pragma once

#include "app/core/CompanionSettings.h"
#include "app/ui/MenuModel.h"
#include "app/ui/SettingsPaneIdentifier.h"
#include "framework/online/VantryWebsiteDestination.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

class QMenu;
class QScreen;
class VantryMenuActions;

namespace platform {
class QtHighContrast;
class StatusTray;
} // namespace platform

namespace tumbletoe {

class CareJournalWindowController;
class CareStatusIndicator;
class CompanionCareStore;
class CompanionCareActions;
class CompanionRuntime;
class CompanionSettingsEdits;

// What a row of the status menu does; run only once the menu has closed.
struct CompanionMenuCommand {
    enum class Kind {
        activity,
        settings,
        mode,
        website,
        careEnabled,
        holiday,
        farewell,
        recoverCare,
        journal,
        reminders,
        hide,
        sound,
        cleanDesktop,
        help,
        support,
        releaseNotes,
        updates,
        debug,
        recordPerformance,
        about,
        quit,
    };
    Kind kind = Kind::quit;
    // activity: the action, whether it is a care action, and the appearance the menu was built for
    std::string identifier;
    bool careOnly = false;
    std::string appearance;
    std::optional<SettingsPaneIdentifier> pane;
    PetInteractionMode mode = PetInteractionMode::automatic;
    VantryWebsiteDestination destination = VantryWebsiteDestination::website;
    bool operator==(const CompanionMenuCommand&) const = default;
};

// The paw in the system tray and its menu. The menu is built afresh from the companion's state at
// every click (left and right alike): the care score and meters, the play modes and activities,
// the care submenu, sound, hiding, settings and the services. A command chosen in it waits until
// the menu has closed and runs on a later turn with the screen that was under the pointer when the
// menu opened. The paw blinks a warning while care is due. Main thread only.
class StatusMenuController {
public:
    // A menu over the companion's runtime, care and settings edits; the tray shows from start() on.
    StatusMenuController(CompanionRuntime& runtime, CompanionCareActions& care, CompanionSettingsEdits& edits,
                         VantryMenuActions& services);
    ~StatusMenuController();
    StatusMenuController(const StatusMenuController&) = delete;
    StatusMenuController& operator=(const StatusMenuController&) = delete;

    // The user asks for the settings window (a pane, and the screen to open it on).
    std::function<void(std::optional<SettingsPaneIdentifier> pane, QScreen* screen)> onShowSettings;
    // The debug command; offered only when set.
    std::function<void()> onRecordPerformance;
    // "Quit Pemberfold Tumbletoe": the delegate's terminate path.
    std::function<void()> onQuit;
    // Where the icon lives; none: the system tray. Set before start().
    std::function<std::unique_ptr<platform::StatusTray>()> makeTray;
    // The pointer in global coordinates; none: the cursor's.
    std::function<QPoint()> pointer;
    // The edition's distribution channel; none: the build's.
    std::function<std::string()> channel;

    // Shows the icon in the tray (once); without a tray host it waits for one.
    void start();
    // Closes an open menu, drops the commands chosen in it, closes the journal, removes the icon.
    void stop();
    // The paw's warning and tooltip from the current care state; closes the journal of a hidden pet.
    void refreshCarePresentation();
    // False while a menu is open or without an icon; true when the pet is hidden (nothing opens),
    // or once the menu is asked to open at the pointer on the next turn.
    bool showCareMenu();

    // Builds the menu and pops it up at the pointer; returns once it has closed.
    void openMenu();
    // The menu of the current state.
    MenuModel buildMenu() const;
    // Runs a command now (what a chosen row does once its menu has closed).
    void execute(const CompanionMenuCommand& command, QScreen* screen);

    platform::StatusTray* tray() const { return tray_.get(); }
    CareStatusIndicator* indicator() const { return indicator_.get(); }
    CareJournalWindowController* journal() const { return journal_.get(); }
    bool isTracking() const { return tracking_; }
    QMenu* trackedMenu() const;
    // How many menus were popped up.
    int menusOpened() const { return menusOpened_; }

private:
    class TrayButton;
    using Attention = std::unordered_set<std::string>;

    void addPetItems(MenuModel& menu) const;
    void addCareMenu(MenuModel& menu, const Attention& attention) const;
    void addServiceMenus(MenuModel& menu) const;
    MenuItem& addCommand(MenuModel& menu, std::string title, CompanionMenuCommand command, std::string symbol) const;
    const CompanionCareStore& activeStore() const;
    std::string currentAppearance() const;
    std::string currentChannel() const;
    void toggleCare();
    void showJournal();

    CompanionRuntime& runtime_;
    CompanionCareActions& care_;
    CompanionSettingsEdits& edits_;
    VantryMenuActions& services_;
    std::unique_ptr<platform::StatusTray> tray_;
    std::unique_ptr<TrayButton> button_;
    std::unique_ptr<CareStatusIndicator> indicator_;
    std::unique_ptr<CareJournalWindowController> journal_;
    // The desktop's high-contrast preference, read from start() on; the meters are outlined by it.
    std::unique_ptr<platform::QtHighContrast> highContrast_;
    struct Tracked;
    std::unique_ptr<Tracked> tracked_;
    bool tracking_ = false;
    int menusOpened_ = 0;
    // Replaced by stop(): the commands of a menu opened before then find it expired.
    std::shared_ptr<int> session_;
    std::shared_ptr<StatusMenuController*> self_;
};

} // namespace tumbletoe
