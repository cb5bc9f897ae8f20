#pragma once

#include "framework/foundation/VantryCrashReports.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/foundation/windows/VantrySupportWindow.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/MainLoop.h"

#include <functional>
#include <memory>
#include <string>

class VantryLogWindow;
class VantryPreferences;

// The framework's hub: the one object the program's menus hand the framework's commands to. It
// keeps the crash window and the debug log window. Updates, announcements and usage reporting are
// not part of it yet: start() and stop() then only concern crash recording. Main thread only.
class VantryMenuActions {
public:
    struct Services {
        platform::MainLoop* loop = nullptr;
        platform::BackgroundWork* work = nullptr;
        platform::DesktopOpener* opener = nullptr;
        // The support window's way to the service; none: an HTTPS client of its own.
        std::shared_ptr<VantryHTTPTransport> transport;
        // False: no recorder is made when none is given (tests, which keep the process's signals).
        bool makesCrashReports = true;
        // Brings the program to the front, whatever else is active (the application's hook).
        std::function<void()> activateApplication;
    };

    // crashReports may be null: a recorder is then made from the product (none when the user has
    // no data folder, or the services say not to). The one that is given must outlive the hub. "ShowDebugMenu" is read once.
    VantryMenuActions(VantryProduct product, VantryPreferences& preferences, bool usesPublicFeeds,
                      VantryCrashReports* crashReports, Services services);
    ~VantryMenuActions();
    VantryMenuActions(const VantryMenuActions&) = delete;
    VantryMenuActions& operator=(const VantryMenuActions&) = delete;

    // Starts crash recording (once).
    void start();
    void stop();

    // Shows the crash window reviewing `report`; a crash window that is still reviewing an
    // incident is brought to the front instead.
    void showCrashReport(const VantryPendingCrashReport& report);
    // The debug log window, made at the first call and kept.
    void showDebugLog();
    // "Check for Crash Reports…": the newest pending record for review, or an alert saying why
    // there is none (on the log window when it exists).
    void checkForCrashReports();

    const VantryProduct& product() const { return product_; }
    bool debugMode() const { return debugMode_; }
    bool usesPublicFeeds() const { return usesPublicFeeds_; }
    bool isStarted() const { return started_; }
    VantryCrashReports* crashReports() const { return crashReports_; }
    VantrySupportWindow* crashWindow() const { return crashWindow_.get(); }
    VantryLogWindow* logWindow() const { return logWindow_.get(); }
    // The address the user replies from; empty until the user gave one.
    const std::string& replyAddress() const { return replyAddress_; }

private:
    VantryProduct product_;
    VantryPreferences& preferences_;
    bool usesPublicFeeds_;
    std::unique_ptr<VantryCrashReports> ownCrashReports_;
    VantryCrashReports* crashReports_;
    Services services_;
    bool debugMode_;
    bool started_ = false;
    std::string replyAddress_;
    std::unique_ptr<VantrySupportWindow> crashWindow_;
    std::unique_ptr<VantryLogWindow> logWindow_;
    // The log window's callback holds the hub weakly.
    std::shared_ptr<VantryMenuActions*> self_;
};
