#pragma once

#include "framework/foundation/VantryCrashReports.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/foundation/VantryUsageReporting.h"
#include "framework/foundation/windows/VantrySupportWindow.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryUpdateService.h"
#include "framework/online/VantryWebsiteDestination.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/MainLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VantryAboutDialog;
class VantryAnnouncementWindow;
class VantryLogWindow;
class VantryPreferences;
class VantrySettingsHostView;
class VantrySettingsModel;
struct VantrySettingsConfiguration;

// The software update window as the hub drives it: made at the first need, kept, and shown again.
class VantryUpdateWindowHost {
public:
    // What the window's buttons ask of the hub.
    struct Actions {
        std::function<void()> checkForUpdates;
        std::function<void()> showReleaseNotes;
    };
    using Make =
        std::function<std::unique_ptr<VantryUpdateWindowHost>(const VantryProduct&, VantryUpdateService&, Actions)>;

    virtual ~VantryUpdateWindowHost() = default;
    // Builds the window's content again from the update service's state.
    virtual void refresh() = 0;
    // Shows the window in front of the others (the hub has brought the program forward).
    virtual void present() = 0;
};

// The framework's hub: the one object the program's menus hand the framework's commands to. It
// owns the crash recorder (unless the program gives its own), usage reporting, the update and
// announcement services, and the windows of the framework: crash review, support, debug log,
// software update, announcement and About. The commands are plain member functions; menus call
// them from closures. The services reach the hub through callbacks that hold it weakly.
//
// Documents open only from file addresses or "https" addresses; every refusal is an alert with one
// button. Main thread only.
class VantryMenuActions {
public:
    struct Services {
        platform::MainLoop* loop = nullptr;
        platform::BackgroundWork* work = nullptr;
        // Where pages and documents open; none: the desktop's.
        platform::DesktopOpener* opener = nullptr;
        // The way to the maker's service for the support window and the online services; none: an
        // HTTPS client of each one's own.
        std::shared_ptr<VantryHTTPTransport> transport;
        // False: no recorder is made when none is given (tests, which keep the process's signals).
        bool makesCrashReports = true;
        // Brings the program to the front, whatever else is active (the application's hook).
        std::function<void()> activateApplication;
        // The online services' uptime; none: the system clock. Must outlive the hub.
        const platform::Clock* clock = nullptr;
        // Where the version history is looked for; none: the program's resource folder.
        std::optional<std::filesystem::path> resourceFolder = std::nullopt;
        // Makes the software update window; none: the framework's, whose "Quit for Update" runs
        // quitForUpdate.
        VantryUpdateWindowHost::Make makeUpdateWindow = nullptr;
        // The application's quit path (the framework's update window's "Quit for Update"); none
        // quits the event loop.
        std::function<void()> quitForUpdate = nullptr;
    };

    static constexpr const char* releaseNotesName = "versionhistory.html";
    static constexpr const char* releaseNotesFolder = "Documentation";
    // The About dialog's line where the product names no copyright of its own.
    static constexpr const char* defaultCopyright = "Copyright \u00a9 Vantry. All rights reserved.";

    // crashReports may be null: a recorder is then made from the product (none when the user has
    // no data folder, or the services say not to). The one that is given must outlive the hub.
    // "ShowDebugMenu" is read once. usesPublicFeeds: the services read the public feeds' dialect.
    // Nothing starts here.
    VantryMenuActions(VantryProduct product, VantryPreferences& preferences, bool usesPublicFeeds,
                      VantryCrashReports* crashReports, Services services);
    ~VantryMenuActions();
    VantryMenuActions(const VantryMenuActions&) = delete;
    VantryMenuActions& operator=(const VantryMenuActions&) = delete;

    // Crash recording (once per recorder), usage reporting, then the update and announcement
    // services. May follow a stop().
    void start();
    // Usage reporting and the services stop; work queued before it is dropped. Windows stay.
    void stop();
    // After the stored preferences were reloaded: usage reporting and announcements read them again.
    void preferencesDidReload();
    // Crash recording only.
    void startLocalCrashReporting();

    // The product's help page.
    void showHelp();
    // The bundled version history: at the resource folder's top, else in its "Documentation".
    void showReleaseNotes();
    // The contact form, made at the first call and kept.
    void showSupport();
    // The About dialog: name, version, build, icon and the copyright line.
    void showAbout();
    // Shows the crash window reviewing `report`; a crash window that is still reviewing an
    // incident is brought to the front instead.
    void showCrashReport(const VantryPendingCrashReport& report);
    // The debug log window, made at the first call and kept.
    void showDebugLog();
    // "Check for Crash Reports…": the newest pending record for review, or an alert saying why
    // there is none (on the log window when it exists).
    void checkForCrashReports();
    // "Check for Updates…": a manual check on the next turn of the main loop (a stop() before then
    // drops it), which puts the update window up at once; in store builds, the store instead.
    void checkForUpdates();
    // One of the maker's pages in the browser; products and e-mail subscriptions only where the
    // product may recommend others.
    void showWebsite(VantryWebsiteDestination destination);

    // Opens a file address or an "https" address; an alert for any other, and when the desktop
    // refuses it or its program fails to open it later. Returns whether the desktop took it.
    bool open(const std::string& url);
    // This edition's store: the product's store page in the browser; an alert at once without one
    // (there is no store program to fall back on).
    void openAppStore(bool updates);

    // The updates pane's model, shared by every pane the hub builds; made at the first call and
    // refreshed whenever the services change.
    VantrySettingsModel& settingsPresentationModel();
    // The "Updates" pane (its "Check for Updates…" is the hub's) and the "Debug" pane (its button
    // opens the debug log) in their host views, 560 by 480 and 560 by 160 points. The caller owns
    // them and lets them go before the hub.
    std::unique_ptr<VantrySettingsHostView> makeUpdatesSettingsView(const VantrySettingsConfiguration& configuration);
    std::unique_ptr<VantrySettingsHostView> makeDebugSettingsView();

    const VantryProduct& product() const { return product_; }
    VantryPreferences& preferences() const { return preferences_; }
    bool debugMode() const { return debugMode_; }
    bool usesPublicFeeds() const { return usesPublicFeeds_; }
    bool isStarted() const { return started_; }
    std::int64_t menuLifecycleGeneration() const { return menuLifecycleGeneration_; }
    VantryCrashReports* crashReports() const { return crashReports_; }
    VantryUsageReporting& usageReporting() const { return *usageReporting_; }
    VantryUpdateService& updates() const { return *updates_; }
    VantryAnnouncementService& announcements() const { return *announcements_; }
    VantrySupportWindow* crashWindow() const { return crashWindow_.get(); }
    VantrySupportWindow* supportWindow() const { return supportWindow_.get(); }
    VantryLogWindow* logWindow() const { return logWindow_.get(); }
    VantryUpdateWindowHost* updateWindow() const { return updateWindow_.get(); }
    VantryAnnouncementWindow* announcementWindow() const { return announcementWindow_.get(); }
    VantryAboutDialog* aboutDialog() const { return about_.get(); }
    // The request generation whose manual check put the update window up.
    const std::optional<std::int64_t>& manuallyPresentedUpdate() const { return manuallyPresentedUpdate_; }
    // The address the user replies from; empty until the user gave one.
    const std::string& replyAddress() const { return replyAddress_; }
    // The version history that showReleaseNotes() opens; none when neither place has it.
    std::optional<std::filesystem::path> releaseNotesFile() const;

private:
    void wireServices();
    void presentUpdateWindow();
    void updateResult(const std::optional<VantryUpdate>& update, bool manual);
    void announcementArrived(const VantryAnnouncement& announcement);
    void dismissAnnouncementWindow();
    void refreshSettings();
    void record(const std::string& line) const;
    void activate() const;
    // `work`, for a later turn: nothing once the hub has gone.
    std::function<void()> whileAlive(std::function<void()> work) const;
    VantrySupportWindow::Services windowServices() const;

    VantryProduct product_;
    VantryPreferences& preferences_;
    bool usesPublicFeeds_;
    std::unique_ptr<VantryCrashReports> ownCrashReports_;
    VantryCrashReports* crashReports_;
    Services services_;
    platform::DesktopOpener* opener_;
    bool debugMode_;
    bool started_ = false;
    std::int64_t menuLifecycleGeneration_ = 0;
    std::unique_ptr<VantryUsageReporting> usageReporting_;
    std::unique_ptr<VantryUpdateService> updates_;
    std::unique_ptr<VantryAnnouncementService> announcements_;
    std::optional<std::int64_t> manuallyPresentedUpdate_;
    std::string replyAddress_;
    std::unique_ptr<VantrySupportWindow> crashWindow_;
    std::unique_ptr<VantrySupportWindow> supportWindow_;
    std::unique_ptr<VantryLogWindow> logWindow_;
    std::unique_ptr<VantryUpdateWindowHost> updateWindow_;
    std::unique_ptr<VantryAnnouncementWindow> announcementWindow_;
    std::unique_ptr<VantryAboutDialog> about_;
    std::unique_ptr<VantrySettingsModel> settingsModel_;
    // The callbacks of services and windows hold the hub weakly.
    std::shared_ptr<VantryMenuActions*> self_;
};
