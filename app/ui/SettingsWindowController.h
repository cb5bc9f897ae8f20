#pragma once

#include "app/ui/SettingsPaneIdentifier.h"

#include <memory>
#include <optional>
#include <string>

class QLabel;
class QMainWindow;
class QScreen;
class VantryMenuActions;

namespace tumbletoe {

class CompanionController;

// The settings window, small for now: what the pet is, whether care mode is on, and the commands
// to hide or show the pet and to turn care mode on or off. Each change goes through the
// controller. Closing only hides the window. Main thread only.
class SettingsWindowController {
public:
    SettingsWindowController(CompanionController& companion, VantryMenuActions& services);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Selects the pane (none: the one selected), and shows the window in front and active on the
    // screen given (none: the screen under the pointer), unless it is already visible.
    void show(std::optional<SettingsPaneIdentifier> pane, QScreen* screen);
    // Refreshes once on the next turn while visible; requests meanwhile are one.
    void scheduleRefresh();
    void artworkLoaded(const std::string& appearanceID);
    // Closes the window for good.
    void shutdown();

    QMainWindow& window() { return *window_; }
    SettingsPaneIdentifier pane() const { return pane_; }
    // How often the panes were refreshed (tests).
    int refreshes() const { return refreshes_; }

private:
    void refresh();

    CompanionController& companion_;
    VantryMenuActions& services_;
    std::unique_ptr<QMainWindow> window_;
    QLabel* summary_ = nullptr;
    SettingsPaneIdentifier pane_ = SettingsPaneIdentifier::pet;
    bool refreshPending_ = false;
    bool closed_ = false;
    int refreshes_ = 0;
    std::shared_ptr<SettingsWindowController*> self_;
};

} // namespace tumbletoe
