#pragma once

#include "app/ui/MenuModel.h"
#include "app/ui/SettingsPaneIdentifier.h"
#include "framework/online/VantryWebsiteDestination.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMainWindow;
class QWidget;
class VantryMenuActions;

namespace platform {
class MainLoop;
}

namespace tumbletoe {

// What a row of the main menu does.
struct ApplicationMenuCommand {
    enum class Kind {
        // the program's own, through the hub or the delegate
        about,
        settings,
        updates,
        help,
        support,
        notes,
        debug,
        recordPerformance,
        website,
        // on our windows
        hide,
        quit,
        closeWindow,
        minimize,
        zoom,
        // on the focus widget
        undo,
        redo,
        cut,
        copy,
        paste,
        deleteSelection,
        selectAll,
    };
    Kind kind = Kind::about;
    VantryWebsiteDestination destination = VantryWebsiteDestination::website;
    bool operator==(const ApplicationMenuCommand&) const = default;
};

// The main menu: the program's menu, File, Edit, Window and Help, built once by install(). X11 has
// no menu bar of the program's own: the settings window shows the menus in its menu bar, and every
// other window of ours gets their keys as shortcuts ("Command" is Ctrl) as it is first shown, from
// install() on. Close Window, Minimize and Zoom act on the window the key was pressed in (the
// menu bar's rows on the active window), when it has that button in its title bar; Edit rows act on the focus widget, whose own keys win.
// Menus, tooltips, modal dialogs and windows the window manager does not manage get none. The
// desktop gives a program no way to hide or show the others, so Services, Hide Others and Show
// All are left out; Hide hides our own windows. A command runs on a later turn, once no menu is
// open. Main thread only.
class ApplicationMenuController {
public:
    ApplicationMenuController(VantryMenuActions& services, platform::MainLoop& loop);
    ~ApplicationMenuController();
    ApplicationMenuController(const ApplicationMenuController&) = delete;
    ApplicationMenuController& operator=(const ApplicationMenuController&) = delete;

    std::function<void(std::optional<SettingsPaneIdentifier> pane)> onShowSettings;
    // Offered only when set before install().
    std::function<void()> onRecordPerformance;
    // "Quit Pemberfold Tumbletoe": the delegate's terminate path.
    std::function<void()> onQuit;
    // The edition's distribution channel; none: the build's.
    std::function<std::string()> channel;

    // Builds the menus (once), and from then on gives every window of ours its keys as it is shown.
    void install();
    // The menus in the window's menu bar, their keys working in it.
    void attach(QMainWindow& window);
    // The menus' keys as shortcuts of a window without the menu bar (once per window).
    void addShortcuts(QWidget& window);

    const std::vector<MenuModel>& menus() const { return menus_; }
    // Runs a command now; the window commands act on `window`, none: the active window.
    void execute(const ApplicationMenuCommand& command, QWidget* window = nullptr);
    // Runs the command of a chosen row once no menu is open any more.
    void choose(const MenuItem& item, QWidget* window = nullptr);

private:
    class WindowWatcher;
    bool wantsShortcuts(const QWidget& window) const;

    VantryMenuActions& services_;
    platform::MainLoop& loop_;
    std::vector<MenuModel> menus_;
    std::unique_ptr<WindowWatcher> watcher_;
    std::shared_ptr<ApplicationMenuController*> self_;
};

} // namespace tumbletoe
