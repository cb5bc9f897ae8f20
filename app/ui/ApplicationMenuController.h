#pragma once

#include "app/ui/SettingsPaneIdentifier.h"

#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QMenu;
class QShortcut;
class VantryMenuActions;

namespace tumbletoe {

// The application menu, small for now: Settings… (Ctrl+,), the debug log, Record Performance
// when set, and Quit (Ctrl+Q). X11 has no menu bar of the program's own: install() builds the
// menu once, and each window of ours shows it in its menu bar through attach(). Main thread only.
class ApplicationMenuController {
public:
    explicit ApplicationMenuController(VantryMenuActions& services);
    ~ApplicationMenuController();
    ApplicationMenuController(const ApplicationMenuController&) = delete;
    ApplicationMenuController& operator=(const ApplicationMenuController&) = delete;

    std::function<void(std::optional<SettingsPaneIdentifier> pane)> onShowSettings;
    std::function<void()> onRecordPerformance;
    std::function<void()> onQuit;

    void install();
    // Shows the menu in the window's menu bar, with its shortcuts working in that window.
    void attach(QMainWindow& window);

    QMenu* menu() const { return menu_.get(); }

private:
    VantryMenuActions& services_;
    std::unique_ptr<QMenu> menu_;
};

} // namespace tumbletoe
