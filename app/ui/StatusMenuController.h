#pragma once

#include "app/ui/SettingsPaneIdentifier.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QPoint;
class QScreen;
class QSystemTrayIcon;
class VantryMenuActions;

namespace tumbletoe {

class CompanionController;

// The status menu behind the paw in the system tray, small for now: the care actions of the
// current state (or care mode's switch), Hide or Show, Settings, Quit. Either click on the icon
// opens the menu at the pointer. The commands chosen while the menu is open wait until it has
// closed, and then run with the screen under the pointer. Main thread only.
class StatusMenuController {
public:
    using Command = std::function<void(QScreen* screen)>;

    StatusMenuController(CompanionController& companion, VantryMenuActions& services);
    ~StatusMenuController();
    StatusMenuController(const StatusMenuController&) = delete;
    StatusMenuController& operator=(const StatusMenuController&) = delete;

    // The user asks for the settings window (a pane, and the screen to open it on).
    std::function<void(std::optional<SettingsPaneIdentifier> pane, QScreen* screen)> onShowSettings;
    // The debug command; offered only when set.
    std::function<void()> onRecordPerformance;
    // "Quit".
    std::function<void()> onQuit;

    // Shows the icon in the tray (once); without a tray host it waits for one.
    void start();
    // Closes an open menu, drops queued commands and removes the icon.
    void stop();
    // The icon's tooltip from the current care state.
    void refreshCarePresentation();
    // False while a menu is open or without an icon; true when the pet is hidden (nothing opens)
    // or once the menu is queued to open at the pointer on the next turn.
    bool showCareMenu();

    // Fills `menu` with the commands of the current state; each chosen one is queued.
    void populate(QMenu& menu);
    // Opens the menu at `position` (global, Qt's points) and returns once it has closed and the
    // commands chosen in it have run.
    void openMenu(const QPoint& position);
    // Runs the queued commands now.
    void runQueuedCommands();

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    bool isTracking() const { return menu_ != nullptr; }
    QMenu* trackedMenu() const { return menu_; }
    std::size_t queuedCommands() const { return queued_.size(); }

private:
    void queue(Command command);

    CompanionController& companion_;
    VantryMenuActions& services_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QMenu* menu_ = nullptr;
    bool openPending_ = false;
    std::vector<Command> queued_;
    std::shared_ptr<StatusMenuController*> self_;
};

} // namespace tumbletoe
