/*
 * Carries out the framework's menu commands: opens documents and pages, checks for updates and
 * crash reports, and makes its windows when they are first needed. The constructor builds the
 * services and wires their callbacks, start() sets them going, and their results then come back
 * through those callbacks to present or refresh windows. Callbacks and delayed work reach the hub
 * through self_, a shared cell holding its address; the destructor clears it, so late calls find
 * null and do nothing. A counter raised by stop() drops a manual update check that is still
 * queued.
 */
#include "framework/online/VantryMenuActions.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantryLogWindow.h"
#include "framework/foundation/windows/VantrySymbols.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/online/VantryAboutDialog.h"
#include "framework/online/VantryAnnouncementWindow.h"
#include "framework/online/VantryModernUpdateWindow.h"
#include "framework/online/VantrySettingsPanes.h"
#include "platform/core/BundleInformation.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

platform::DesktopOpener& desktopOpener() {
    // Made at the first use and kept for the rest of the process, so the hub can hold a plain
    // pointer to it.
    static platform::QtDesktopOpener desktop;
    return desktop;
}

void bringToFront(QWidget* window) {
    if (!window) return;
    // Shown first, because a hidden window cannot become the active one.
    window->show();
    window->raise();
    window->activateWindow();
}

// The scheme of an absolute address as written ("https" of "https://..."); empty without one.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(url[0])) return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    return url.substr(0, colon);
}

bool isRegularFile(const std::filesystem::path& path) {
    // With an error_code the test does not throw; a path that is missing or cannot be examined is
    // simply not a file.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

// Members are initialised in the order of their declaration, and this list depends on it: product_
// is set before a recorder is made from it, the parameter services is read for makesCrashReports
// before it is moved into services_, and opener_ and debugMode_ come after the members they read.
VantryMenuActions::VantryMenuActions(VantryProduct product, VantryPreferences& preferences, bool usesPublicFeeds,
                                     VantryCrashReports* crashReports, Services services)
    : product_(std::move(product)), preferences_(preferences), usesPublicFeeds_(usesPublicFeeds),
      ownCrashReports_(crashReports || !services.makesCrashReports ? nullptr : VantryCrashReports::create(product_)),
      crashReports_(crashReports ? crashReports : ownCrashReports_.get()), services_(std::move(services)),
      opener_(services_.opener ? services_.opener : &desktopOpener()),
      debugMode_(preferences_.boolValue(VantryLogWindow::debugModeKey, false)),
      self_(std::make_shared<VantryMenuActions*>(this)) {
    // The loop is required and used without a test; the clock, the transport and the opener have
    // fallbacks.
    platform::MainLoop& loop = *services_.loop;
    const platform::Clock& clock = services_.clock ? *services_.clock : platform::SystemClock::shared();
    const VantryFeedPolicy policy = usesPublicFeeds_ ? VantryFeedPolicy::publicApp : VantryFeedPolicy::legacyDesktop;
    usageReporting_ = std::make_unique<VantryUsageReporting>(loop, product_, preferences_);
    updates_ = std::make_unique<VantryUpdateService>(loop, product_, preferences_, policy, services_.transport, clock);
    // The fallback client stays local to the announcement service. services_.transport is left
    // empty, so the support windows are later handed the empty pointer and not this client.
    std::shared_ptr<VantryHTTPTransport> noticeTransport = services_.transport;
    if (!noticeTransport) noticeTransport = std::make_shared<VantryHTTPClient>(loop);
    announcements_ =
        std::make_unique<VantryAnnouncementService>(loop, product_, preferences_, policy, noticeTransport, clock);
    // Comes last, because the callbacks are set on the service objects made above.
    wireServices();
}

VantryMenuActions::~VantryMenuActions() {
    *self_ = nullptr;
    // The services may still call back while they go; nothing reaches the hub then.
    settingsModel_.reset();
    // Both windows were given references to the services below, so they go first.
    updateWindow_.reset();
    announcementWindow_.reset();
    announcements_.reset();
    updates_.reset();
}

void VantryMenuActions::wireServices() {
    std::weak_ptr<VantryMenuActions*> weak = self_;
    // Turns a function taking the hub into a service callback. Both tests are needed: while the
    // hub is being destroyed the cell still exists but holds null, and afterwards the lock itself
    // fails.
    const auto with = [weak](auto work) {
        return [weak, work](auto&&... arguments) {
            if (const auto self = weak.lock(); self && *self) work(**self, arguments...);
        };
    };
    announcements_->onAnnouncement = with(
        [](VantryMenuActions& hub, const VantryAnnouncement& announcement) { hub.announcementArrived(announcement); });
    announcements_->onPresentationDismissed = with([](VantryMenuActions& hub) { hub.dismissAnnouncementWindow(); });
    announcements_->onChange = with([](VantryMenuActions& hub) { hub.refreshSettings(); });
    updates_->onChange = with([](VantryMenuActions& hub) { hub.refreshSettings(); });
    // The result's text is not used here; updateResult() decides from the update and from who
    // asked.
    updates_->onResult = with([](VantryMenuActions& hub, const std::optional<VantryUpdate>& update, const std::string&,
                                 bool manual) { hub.updateResult(update, manual); });
}

void VantryMenuActions::start() {
    if (started_) return;
    // Set before anything starts, so a call of start() from within one of the services returns at
    // once.
    started_ = true;
    if (crashReports_) crashReports_->start();
    if (debugMode_)
        record("Debug Mode started for " + product_.displayName() + " " + product_.version() + " on " +
               VantrySystemDescription::systemLine() + ".");
    usageReporting_->start();
    updates_->start();
    announcements_->start();
}

void VantryMenuActions::stop() {
    record("Shared services are stopping.");
    // A check posted earlier compares its number with this one and gives up. start() does not set
    // the number back, so a stop() followed quickly by a start() still drops it.
    ++menuLifecycleGeneration_;
    // Lets start() run again. The crash recorder is not stopped here.
    started_ = false;
    usageReporting_->stop();
    updates_->stop();
    announcements_->stop();
}

void VantryMenuActions::preferencesDidReload() {
    usageReporting_->preferencesDidReload();
    announcements_->preferencesDidReload();
    // Comes last, so that windows and panes are refreshed after both services have taken up the
    // reloaded values.
    refreshSettings();
}

void VantryMenuActions::startLocalCrashReporting() {
    if (crashReports_) crashReports_->start();
}

void VantryMenuActions::record(const std::string& line) const {
    // Callers need not ask for debug mode themselves; without it the line is dropped.
    if (debugMode_) VantryDiagnostics::shared().record(line);
}

void VantryMenuActions::activate() const {
    if (services_.activateApplication) services_.activateApplication();
}

// The contact form and the crash window both get their services from here, so they use the same
// loop, opener and transport as the hub.
VantrySupportWindow::Services VantryMenuActions::windowServices() const {
    VantrySupportWindow::Services windowServices;
    windowServices.environment = {services_.loop, services_.work};
    windowServices.opener = opener_;
    windowServices.transport = services_.transport;
    return windowServices;
}

bool VantryMenuActions::open(const std::string& url) {
    // A file address is allowed however its scheme is written; the web's is compared exactly.
    const std::string scheme = schemeOf(url);
    std::string folded = scheme;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (folded != "file" && scheme != "https") {
        vantryAlert(QStringLiteral("Link Is Unavailable"),
                    QStringLiteral("The requested document has an unsupported address."), nullptr);
        return false;
    }
    // Whether it is refused now or the desktop's program fails later, the alert comes once.
    const auto notOpened = [] {
        vantryAlert(QStringLiteral("Document Could Not Be Opened"),
                    QStringLiteral("Check that a browser is installed and that the document is available."), nullptr);
    };
    // True means only that the desktop took the address. A failure reported later runs the wrapped
    // alert, which does nothing if the hub has gone by then.
    if (opener_->openURL(url, whileAlive(notOpened))) return true;
    notOpened();
    return false;
}

std::function<void()> VantryMenuActions::whileAlive(std::function<void()> work) const {
    // The cell is examined when the work runs, not when it is wrapped. Work may therefore capture
    // this, as in showWebsite(), provided it is delayed only through this wrapper.
    return [weak = std::weak_ptr<VantryMenuActions*>(self_), work = std::move(work)] {
        if (const auto self = weak.lock(); self && *self) work();
    };
}

void VantryMenuActions::showHelp() { open(product_.helpURL()); }

std::optional<std::filesystem::path> VantryMenuActions::releaseNotesFile() const {
    const auto folder =
        services_.resourceFolder ? services_.resourceFolder : platform::BundleInformation::resourceFolder();
    if (!folder) return std::nullopt;
    // The file at the folder's top wins when both places have one.
    for (const auto& candidate : {*folder / releaseNotesName, *folder / releaseNotesFolder / releaseNotesName})
        if (isRegularFile(candidate)) return candidate;
    return std::nullopt;
}

void VantryMenuActions::showReleaseNotes() {
    const auto file = releaseNotesFile();
    if (!file) {
        vantryAlert(QStringLiteral("Release Notes Are Unavailable"),
                    QStringLiteral("The bundled version history could not be found. Check for updates or visit the "
                                   "product page for the current release."),
                    nullptr);
        return;
    }
    open(QUrl::fromLocalFile(QString::fromStdString(file->string())).toString(QUrl::FullyEncoded).toStdString());
}

void VantryMenuActions::showSupport() {
    record("The support window was requested.");
    // The window class is the one that reviews crashes; without a report and with an empty address
    // it serves as the contact form.
    if (!supportWindow_)
        supportWindow_ = std::make_unique<VantrySupportWindow>(product_, std::string(), std::nullopt, windowServices());
    supportWindow_->present();
}

void VantryMenuActions::showAbout() {
    if (!about_) about_ = std::make_unique<VantryAboutDialog>(product_, vantryApplicationIcon(), defaultCopyright);
    activate();
    bringToFront(about_.get());
}

void VantryMenuActions::showCrashReport(const VantryPendingCrashReport& report) {
    // While a review is open the new report is not shown. Otherwise the line further down makes a
    // new window and destroys the previous one.
    if (crashWindow_ && crashWindow_->isReviewingIncident()) {
        activate();
        bringToFront(crashWindow_->window());
        return;
    }
    crashWindow_ = std::make_unique<VantrySupportWindow>(product_, replyAddress_, report, windowServices());
    crashWindow_->present();
}

void VantryMenuActions::showDebugLog() {
    if (!logWindow_) {
        std::weak_ptr<VantryMenuActions*> weak = self_;
        logWindow_ = std::make_unique<VantryLogWindow>(
            preferences_,
            [weak] {
                if (const auto self = weak.lock(); self && *self) (*self)->checkForCrashReports();
            },
            *services_.loop);
    }
    logWindow_->present();
}

void VantryMenuActions::checkForCrashReports() {
    // The parent of the alerts; null when the debug log was never opened, and the alerts then have
    // no parent.
    QWidget* window = logWindow_ ? logWindow_->window() : nullptr;
    const QString failed = QStringLiteral("Crash Reports Could Not Be Checked");
    if (!crashReports_) {
        vantryAlert(failed, QStringLiteral("The application support folder is unavailable."), window);
        return;
    }
    std::optional<VantryPendingCrashReport> report;
    // Only file system errors become an alert; any other exception passes to the caller.
    try {
        report = crashReports_->pendingReportForManualCheck();
    } catch (const std::filesystem::filesystem_error& error) {
        vantryAlert(failed, QString::fromLocal8Bit(error.code().message().c_str()), window);
        return;
    }
    if (!report) {
        vantryAlert(QStringLiteral("Check for Crash Reports"),
                    QStringLiteral("No pending crash reports were found for ") + qt(product_.displayName()) +
                        QStringLiteral("."),
                    window);
        return;
    }
    showCrashReport(*report);
}

void VantryMenuActions::checkForUpdates() {
    record("A manual update check was requested.");
    // Store builds end here: the update service is not asked and no update window is made.
    if (product_.isAppStoreDistribution()) {
        openAppStore(true);
        return;
    }
    // Taken now and compared when the loop gets to the closure. If it is 3 here and stop() makes
    // it 4 in between, the check is not begun.
    const std::int64_t generation = menuLifecycleGeneration_;
    std::weak_ptr<VantryMenuActions*> weak = self_;
    services_.loop->post([weak, generation] {
        const auto self = weak.lock();
        if (!self || !*self || (*self)->menuLifecycleGeneration_ != generation) return;
        (*self)->updates_->check(true, [weak] {
            // The request's number is stored before the window is shown, so that updateResult()
            // can tell that this request already has its window.
            const auto hub = weak.lock();
            if (!hub || !*hub) return;
            (*hub)->manuallyPresentedUpdate_ = (*hub)->updates_->requestGeneration();
            (*hub)->presentUpdateWindow();
        });
    });
}

void VantryMenuActions::updateResult(const std::optional<VantryUpdate>& update, bool manual) {
    // A background check that brings no update stays silent. With 7 stored by a manual check, a
    // result arriving while the service is still at 7 shows nothing again; a background find at 8
    // gets past both tests and presents the window.
    if (!update && !manual) return;
    // A manual check put the window up when it began; the window follows the service from there.
    if (manuallyPresentedUpdate_ && *manuallyPresentedUpdate_ == updates_->requestGeneration()) return;
    presentUpdateWindow();
}

void VantryMenuActions::presentUpdateWindow() {
    if (!updateWindow_) {
        // The window's buttons hold the cell weakly, like the service callbacks, so neither
        // closure depends on the hub's lifetime.
        std::weak_ptr<VantryMenuActions*> weak = self_;
        VantryUpdateWindowHost::Actions actions;
        actions.checkForUpdates = [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->checkForUpdates();
        };
        actions.showReleaseNotes = [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->showReleaseNotes();
        };
        // A maker given by the application comes first; the framework's own is prepared only when
        // there is none.
        VantryUpdateWindowHost::Make make = services_.makeUpdateWindow;
        if (!make) {
            VantrySoftwareUpdatePane::Services paneServices;
            paneServices.opener = opener_;
            paneServices.quitForUpdate = services_.quitForUpdate;
            make = vantryModernUpdateWindowMaker(std::move(paneServices));
        }
        updateWindow_ = make(product_, *updates_, std::move(actions));
        // A maker may return null: nothing is shown then, and the next request tries again.
        if (!updateWindow_) return;
    }
    // The content is built anew before the window appears, so one kept from an earlier check does
    // not come up with old results.
    updateWindow_->refresh();
    activate();
    updateWindow_->present();
}

void VantryMenuActions::refreshSettings() {
    // Only what exists is refreshed; a change in the services creates neither a window nor a
    // model.
    if (updateWindow_) updateWindow_->refresh();
    if (settingsModel_) settingsModel_->refresh();
}

VantrySettingsModel& VantryMenuActions::settingsPresentationModel() {
    // Made from both services, so panes built later show the same state as those already open.
    if (!settingsModel_) settingsModel_ = std::make_unique<VantrySettingsModel>(product_, *updates_, *announcements_);
    return *settingsModel_;
}

std::unique_ptr<VantrySettingsHostView>
VantryMenuActions::makeUpdatesSettingsView(const VantrySettingsConfiguration& configuration) {
    std::weak_ptr<VantryMenuActions*> weak = self_;
    auto* pane = new VantrySettingsPane(
        settingsPresentationModel(), configuration, usageReporting_.get(),
        [weak] {
            if (const auto self = weak.lock(); self && *self) (*self)->checkForUpdates();
        },
        opener_);
    // The number is the host view's height in points; the debug pane below uses 160.
    return std::make_unique<VantrySettingsHostView>(pane, 480);
}

std::unique_ptr<VantrySettingsHostView> VantryMenuActions::makeDebugSettingsView() {
    std::weak_ptr<VantryMenuActions*> weak = self_;
    auto* pane = new VantryDebugSettingsPane([weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->showDebugLog();
    });
    return std::make_unique<VantrySettingsHostView>(pane, 160);
}

void VantryMenuActions::announcementArrived(const VantryAnnouncement& announcement) {
    // One announcement window at a time: the one still open goes before its successor is made.
    dismissAnnouncementWindow();
    announcementWindow_ = std::make_unique<VantryAnnouncementWindow>(announcement, *announcements_, opener_);
    activate();
    announcementWindow_->showWindow();
}

void VantryMenuActions::dismissAnnouncementWindow() {
    // Closed through its own method first, so that taking the window away does not acknowledge the
    // announcement for the user. Without a window both steps do nothing.
    if (announcementWindow_) announcementWindow_->closeWithoutAcknowledgement();
    announcementWindow_.reset();
}

void VantryMenuActions::showWebsite(VantryWebsiteDestination destination) {
    // A page the product may not show is passed over without an alert.
    if (!VantryWebsiteDestinations::isAvailable(destination, product_)) return;
    // Capturing this is allowed because the delayed call goes through whileAlive() and the direct
    // one below runs while the hub exists. The program is brought forward first, since a late
    // failure may find another one in front.
    const auto notOpened = [this] {
        activate();
        vantryAlert(QStringLiteral("Website Could Not Be Opened"),
                    QStringLiteral("Check that a web browser is installed, then try again."), nullptr);
    };
    if (opener_->openURL(VantryWebsiteDestinations::url(destination), whileAlive(notOpened))) return;
    notOpened();
}

void VantryMenuActions::openAppStore(bool updates) {
    // This edition's store has one page for the product, for updates and purchases alike.
    static_cast<void>(updates);
    const auto notOpened = [] {
        vantryAlert(QStringLiteral("This Edition's Store Could Not Be Opened"),
                    QStringLiteral("Open this edition's store to update this edition, or open your account there to "
                                   "find the purchased app."),
                    nullptr);
    };
    // Without a page the opener is not called. A missing page and a refusal by the desktop both
    // fall through to the alert below; a later failure shows the same alert through the callback.
    if (const auto page = product_.appStoreProductURL(); page && opener_->openURL(*page, whileAlive(notOpened))) return;
    notOpened();
}
