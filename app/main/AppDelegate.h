#pragma once

#include "app/core/controller/CompanionController.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/ui/ApplicationMenuController.h"
#include "app/ui/SettingsWindowController.h"
#include "app/ui/StatusMenuController.h"
#include "app/ui/WelcomeWindowController.h"
#include "framework/foundation/VantryCrashReports.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryMenuActions.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QScreen;

namespace tumbletoe {

// What the delegate builds the program on.
struct AppDelegateEnvironment {
    // The preference store for a bundle identifier; none: the user's own.
    std::function<std::unique_ptr<VantryPreferences>(const std::string& bundleIdentifier)> makePreferences;
    // The companion controller's services; their alerts also ask the quit question.
    CompanionControllerServices companion;
    // The framework hub's services.
    VantryMenuActions::Services framework;
    // False: no crash recorder (tests keep their process's signal handlers).
    bool recordsCrashes = true;
    // Ends the event loop; the will-terminate step then follows (QApplication::quit).
    std::function<void()> terminate;
    // Where the status menu's icon lives; none: the system tray.
    std::function<std::unique_ptr<platform::StatusTray>()> makeTray;
};

// The program's application delegate: it starts the companion, owns the long-lived objects (crash
// recorder, preference store, controller, framework hub, status menu, application menu, settings
// and welcome windows), answers the program's events (another start, quitting, the session's end)
// and tears everything down once, in order. Main thread only.
class AppDelegate {
public:
    explicit AppDelegate(AppDelegateEnvironment environment);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The product record from the build's bundle information.
    static VantryProduct makeProduct();

    // Launching begins: the product record and the crash recorder.
    void applicationWillFinishLaunching();
    // Launching has finished: startCompanion().
    void applicationDidFinishLaunching();
    // The program was started again: the settings window.
    bool applicationShouldHandleReopen();
    // Whether a quit may go ahead now (it asks when the latest care could not be saved).
    bool applicationShouldTerminate();
    // The shutdown, once.
    void applicationWillTerminate();

    // "Quit": ends the program unless the user chose to stay.
    void requestQuit();
    // A quit that cannot be refused (SIGTERM, SIGINT): ends the program without asking.
    void terminateNow();
    // Brings the program's windows to the front (for the framework's windows and alerts).
    void activateApplication();

    void startCompanion();
    void showSettings(std::optional<SettingsPaneIdentifier> pane, QScreen* screen);
    void showWelcome();
    void recordPerformance();
    bool confirmCareBeforeQuitting();

    CompanionController* companion() const { return companion_.get(); }
    VantryMenuActions* services() const { return services_.get(); }
    VantryPreferences* preferences() const { return preferences_.get(); }
    VantryCrashReports* crashReports() const { return crashReports_.get(); }
    StatusMenuController* statusMenu() const { return statusMenu_.get(); }
    ApplicationMenuController* applicationMenu() const { return applicationMenu_.get(); }
    SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }
    WelcomeWindowController* welcomeWindow() const { return welcomeWindow_.get(); }
    bool shuttingDown() const { return shuttingDown_; }
    bool discardUnsavedCareOnQuit() const { return discardUnsavedCareOnQuit_; }
    // The care changes could not be saved when the program ended, and were lost.
    bool finalSaveFailed() const { return finalSaveFailed_; }

    // How long after launching a tray host may take to show the icon before the user is told how
    // to reach Settings without it, and the notification that tells it.
    static constexpr double trayWaitSeconds = 5;
    static constexpr const char* noTrayIdentifier = "no-status-tray";
    static constexpr const char* noTrayTitle = "Pemberfold Tumbletoe is running";
    static constexpr const char* noTrayBody =
        "This desktop shows no system tray, so the paw and its menu are not there. To open Settings, start "
        "Pemberfold Tumbletoe again.";

    static constexpr const char* unsavedCareMessage = "Your latest care changes could not be saved.";
    static constexpr const char* unsavedCareInformative =
        "Stay open to keep these changes and try again after checking disk space. Quitting without saving "
        "discards the pending changes.";

private:
    void companionChanged();
    // Tells the user once how to reach Settings when no tray host shows the icon.
    void tellWhenNoTray();
    void artworkLoaded(const std::string& appearanceID);
    PetPerformanceCapture::SceneSnapshot sceneSnapshot(bool keepCounting);

    AppDelegateEnvironment environment_;
    std::unique_ptr<VantryCrashReports> crashReports_;
    std::unique_ptr<VantryPreferences> preferences_;
    std::unique_ptr<VantryMenuActions> services_;
    std::unique_ptr<CompanionController> companion_;
    std::unique_ptr<StatusMenuController> statusMenu_;
    std::unique_ptr<ApplicationMenuController> applicationMenu_;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    std::unique_ptr<WelcomeWindowController> welcomeWindow_;
    bool shuttingDown_ = false;
    bool discardUnsavedCareOnQuit_ = false;
    bool finalSaveFailed_ = false;
    // Closures handed out hold the delegate weakly.
    std::shared_ptr<AppDelegate*> self_;
};

} // namespace tumbletoe
