#pragma once

#include "app/ui/SettingsPaneIdentifier.h"
#include "platform/core/MainLoop.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QActionGroup;
class QMainWindow;
class QObject;
class QScreen;
class QStackedWidget;
class QToolBar;
class VantryMenuActions;

namespace tumbletoe {

class CompanionCareActions;
class CompanionIconAccess;
class CompanionRuntime;
class CompanionSettingsEdits;
class SettingsMenuTracking;
class SettingsPaneHost;

// The one settings window: a toolbar of panes (made when first shown and kept), the selected pane
// remembered across launches, refreshed from the settings every second while shown, and sized to
// the pane's content on its screen. It changes no setting itself: the panes go through the
// controller, the framework's panes through the hub. Closing only hides it. Main thread only.
class SettingsWindowController {
public:
    static constexpr double refreshInterval = 1.0;
    static constexpr double refreshTolerance = 0.2;

    // The window over the companion's runtime and the interfaces its panes call; nothing is shown
    // until show().
    SettingsWindowController(CompanionRuntime& runtime, CompanionCareActions& care, CompanionSettingsEdits& edits,
                             CompanionIconAccess& icons, VantryMenuActions& services);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Selects the pane (none: the one selected), and shows the window in front and active, placed
    // on the screen given (none: the active window's, else the one under the pointer) unless it is
    // already visible.
    void show(std::optional<SettingsPaneIdentifier> pane, QScreen* screen);
    // Refreshes once on the next turn while visible; requests meanwhile are one.
    void scheduleRefresh();
    void artworkLoaded(const std::string& appearanceID);
    // Stops the timer and the tracking of popups, and closes the window for good.
    void shutdown();

    QMainWindow& window() { return *window_; }
    QToolBar* toolbar() const { return toolbar_; }
    SettingsPaneIdentifier pane() const { return selectedPane_; }
    const std::vector<SettingsPaneIdentifier>& visiblePanes() const { return visiblePanes_; }
    SettingsPaneHost* host(SettingsPaneIdentifier pane) const;
    SettingsMenuTracking& menuTracking() const { return *menuTracking_; }
    std::optional<SettingsPaneIdentifier> pendingPane() const { return pendingPane_; }
    bool refreshTimerRunning() const { return refreshTimer_.isActive(); }
    // A toolbar click on a pane's item.
    void selectToolbarItem(std::int64_t tag);
    // How often the window was refreshed (tests).
    int refreshes() const { return refreshes_; }

private:
    void updateToolbar();
    void showPane(SettingsPaneIdentifier pane, QScreen* screen);
    void refresh();
    void startRefreshTimer();
    SettingsPaneHost& controller(SettingsPaneIdentifier pane);
    void fitWindow(SettingsPaneHost& host, bool startingPane, QScreen* screen);
    void scheduleFit();
    void windowDidBecomeKey();
    void windowWillClose();
    void storePane();
    SettingsPaneHost* shownHost() const;

    CompanionRuntime& runtime_;
    CompanionCareActions& care_;
    CompanionSettingsEdits& edits_;
    CompanionIconAccess& icons_;
    VantryMenuActions& services_;
    std::unique_ptr<QMainWindow> window_;
    QStackedWidget* stack_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QActionGroup* toolbarGroup_ = nullptr;
    std::map<SettingsPaneIdentifier, SettingsPaneHost*> panes_;
    std::vector<SettingsPaneIdentifier> visiblePanes_;
    SettingsPaneIdentifier selectedPane_ = SettingsPaneIdentifier::pet;
    platform::ScopedTimer refreshTimer_;
    bool refreshScheduled_ = false;
    bool fitScheduled_ = false;
    std::unique_ptr<SettingsMenuTracking> menuTracking_;
    std::optional<SettingsPaneIdentifier> pendingPane_;
    bool closed_ = false;
    bool screenWatched_ = false;
    int refreshes_ = 0;
    std::unique_ptr<QObject> events_;
    std::shared_ptr<SettingsWindowController*> self_;
};

} // namespace tumbletoe
