/*
 * Owns the app's long-lived controllers and carries them from launch to quit. Launching starts
 * crash reports if they are wanted, then builds preferences, services, companion and menus,
 * connects their callbacks and starts them; the Settings and welcome windows are made when first
 * shown. Callbacks reach the delegate through a weak handle that the destructor empties. A quit
 * first settles unsaved care and then goes through the environment, while applicationWillTerminate
 * does the last save and the teardown, with shuttingDown_ keeping windows and new quit requests
 * out from then on.
 */
#include "app/main/AppDelegate.h"

#include "app/stage/AppResources.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/stage/PetRenderer.h"
#include "framework/foundation/VantryDiagnostics.h"
#include "platform/core/BuildConstants.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/SystemLog.h"
#include "platform/qt/QtStatusTray.h"

#include <QWidget>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

namespace tumbletoe {

namespace {

// A missing key and a value that is not text both give nothing, so callers need one fallback for
// the two cases.
std::optional<std::string> text(const char* key) {
    const auto value = platform::BundleInformation::object(key);
    if (value && value->isText()) return value->asText();
    return std::nullopt;
}

// "YYYY-MM-DDTHH:MM:SSZ" in seconds since 1970; nothing for any other form.
std::optional<double> parseBuildDate(const std::string& value) {
    std::tm parts{};
    char zone = 0;
    int consumed = 0;
    // The %n does not count towards sscanf's result, so 7 means that six numbers and the zone
    // letter were read. Comparing consumed with the length turns away text after the Z.
    if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone, &consumed) != 7 ||
        zone != 'Z' || consumed != static_cast<int>(value.size())) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the fields as UTC, as the Z demands; mktime would shift the result by the
    // machine's time zone.
    return static_cast<double>(timegm(&parts));
}

// The shortest decimal form that reads back as the same number, with ".0" for a whole one.
std::string shortestDecimal(double value) {
    char buffer[64];
    // to_chars writes no terminating zero, so the string is built up to result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, result.ptr);
    // 90 becomes "90.0", while 0.5 and 1e+30 stay as they are. The letter n keeps "inf" and "nan"
    // from getting a decimal part.
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

} // namespace

// self_ is a shared cell holding this object's address. Callbacks keep a weak reference to the
// cell, so they neither keep the delegate alive nor call into it once it is gone.
AppDelegate::AppDelegate(AppDelegateEnvironment environment)
    : environment_(std::move(environment)), self_(std::make_shared<AppDelegate*>(this)) {}

// The cell is emptied before anything is released, so a callback fired by a member on its way out
// finds no delegate and does nothing.
AppDelegate::~AppDelegate() {
    *self_ = nullptr;
    // Released in the reverse order of their making; the windows before what they show.
    welcomeWindow_.reset();
    settingsWindow_.reset();
    statusMenu_.reset();
    applicationMenu_.reset();
    companion_.reset();
    // The services were lent the preferences and the crash reports, so they go here, while both
    // still exist.
    services_.reset();
}

VantryProduct AppDelegate::makeProduct() {
    const std::string site = std::string("https://") + platform::BuildConstants::serviceHost + "/pemberfoldtumbletoe/";
    const auto prerelease = platform::BundleInformation::object("VantryPrerelease");
    const auto buildDate = text("VantryBuildDate");
    // Missing version texts fall back to "1.0" and "1". The prerelease flag needs a real Boolean
    // true, so a text value counts as false, and a build date that cannot be parsed is passed on
    // as no date.
    return VantryProduct(platform::BundleInformation::bundleIdentifier(), "Pemberfold Tumbletoe",
                         "Pemberfold Tumbletoe", "pemberfoldtumbletoe",
                         text("CFBundleShortVersionString").value_or("1.0"), text("CFBundleVersion").value_or("1"),
                         site + "help/", site, prerelease && prerelease->isBool() && prerelease->asBool(),
                         buildDate ? parseBuildDate(*buildDate) : std::nullopt, AppDistribution::channel(),
                         std::nullopt, false);
}

// Crash reporting starts ahead of startCompanion so that the building of the controllers is
// covered too. crashReports_ may remain empty, which is why its users check it.
void AppDelegate::applicationWillFinishLaunching() {
    if (!environment_.recordsCrashes) return;
    crashReports_ = VantryCrashReports::create(makeProduct());
    if (crashReports_) {
        crashReports_->start();
        crashReports_->recordAction("Starting the app");
    }
}

void AppDelegate::applicationDidFinishLaunching() { startCompanion(); }

// Opening the app again while it runs brings up Settings, with no particular pane or screen asked
// for.
bool AppDelegate::applicationShouldHandleReopen() {
    showSettings(std::nullopt, nullptr);
    return true;
}

bool AppDelegate::applicationShouldTerminate() { return confirmCareBeforeQuitting(); }

// Asks about unsaved care and, if the quit may go on, hands over to the environment. Nothing is
// torn down here; that is left to applicationWillTerminate.
void AppDelegate::requestQuit() {
    if (shuttingDown_) return;
    if (!applicationShouldTerminate()) return;
    if (environment_.terminate) environment_.terminate();
}

// Quits without a question. Clearing the flag drops an earlier "Quit Without Saving" answer, so
// the save in applicationWillTerminate is still attempted.
void AppDelegate::terminateNow() {
    discardUnsavedCareOnQuit_ = false;
    if (environment_.terminate) environment_.terminate();
}

void AppDelegate::activateApplication() {
    if (environment_.companion.alerts) environment_.companion.alerts->activateApplication();
}

void AppDelegate::tellWhenNoTray() {
    // No notice is due when the tray icon is embedded, or when there is no status menu or tray
    // object to judge by.
    if (shuttingDown_ || !statusMenu_ || !statusMenu_->tray() || statusMenu_->tray()->embedded()) return;
    VantryDiagnostics::shared().record("No system tray shows the status icon");
    platform::NotificationCenter* notifications = environment_.companion.notifications;
    if (!notifications) return;
    // The handler captures nothing, so it does not matter whether the delegate still exists when
    // the answer arrives.
    notifications->add({noTrayIdentifier, noTrayTitle, noTrayBody, {}}, [](const auto& error) {
        if (error) VantryDiagnostics::shared().record("The notice that no system tray is there could not be shown");
    });
}

void AppDelegate::startCompanion() {
    // An existing companion means the app is already started, and a second call must not replace
    // controllers that others refer to.
    if (companion_) return;
    const VantryProduct product = makeProduct();
    preferences_ = environment_.makePreferences ? environment_.makePreferences(product.bundleIdentifier())
                                                : std::make_unique<VantryPreferences>(product.bundleIdentifier());
    VantryMenuActions::Services framework = environment_.framework;
    // The framework may make crash reports when both its own setting and the environment agree,
    // the same environment switch that applicationWillFinishLaunching obeys.
    framework.makesCrashReports = framework.makesCrashReports && environment_.recordsCrashes;
    const std::weak_ptr<AppDelegate*> weak = self_;
    framework.activateApplication = [weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->activateApplication();
    };
    framework.quitForUpdate = [weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->requestQuit();
    };
    services_ = std::make_unique<VantryMenuActions>(product, *preferences_, false, crashReports_.get(), framework);
    companion_ = std::make_unique<CompanionController>(*preferences_, environment_.companion);

    // Wraps a function so that it runs with the live delegate as its first argument and is skipped
    // once the delegate is gone. A call of onShowSettings(pane, screen) thus becomes
    // work(delegate, pane, screen). The wrapper returns nothing, so it does not suit callbacks
    // that need an answer.
    const auto with = [weak](auto work) {
        return [weak, work](auto&&... arguments) {
            if (const auto self = weak.lock(); self && *self) work(**self, arguments...);
        };
    };

    // The menu is handed the companion, its care and editor, and the services, so those have to be
    // built first.
    statusMenu_ =
        std::make_unique<StatusMenuController>(*companion_, companion_->care(), companion_->editor(), *services_);
    statusMenu_->makeTray = environment_.makeTray;
    statusMenu_->onShowSettings = with([](AppDelegate& self, std::optional<SettingsPaneIdentifier> pane,
                                          QScreen* screen) { self.showSettings(pane, screen); });
    statusMenu_->onQuit = with([](AppDelegate& self) { self.requestQuit(); });
    applicationMenu_ = std::make_unique<ApplicationMenuController>(*services_, companion_->mainLoop());
    applicationMenu_->onShowSettings =
        with([](AppDelegate& self, std::optional<SettingsPaneIdentifier> pane) { self.showSettings(pane, nullptr); });
    applicationMenu_->onQuit = with([](AppDelegate& self) { self.requestQuit(); });
    // Read once during startup. Without the setting the two recording callbacks stay unset, and
    // changing it later does not alter them in this run.
    if (preferences_->boolValue("ShowDebugMenu", false)) {
        statusMenu_->onRecordPerformance = with([](AppDelegate& self) { self.recordPerformance(); });
        applicationMenu_->onRecordPerformance = with([](AppDelegate& self) { self.recordPerformance(); });
    }
    applicationMenu_->install();

    // The callbacks are connected before companion_->start(), so changes and images that arrive
    // during the start are not missed.
    companion_->setOnChange(with([](AppDelegate& self) { self.companionChanged(); }));
    companion_->artwork().setOnImageLoaded(
        with([](AppDelegate& self, const std::string& appearanceID) { self.artworkLoaded(appearanceID); }));
    // Written out by hand instead of using the wrapper above because the caller needs a result:
    // false says that no care menu was opened.
    companion_->setOnOpenCareSettings([weak] {
        const auto self = weak.lock();
        if (!self || !*self) return false;
        AppDelegate& delegate = **self;
        if (delegate.shuttingDown_ || !delegate.statusMenu_) return false;
        return delegate.statusMenu_->showCareMenu();
    });

    companion_->start();
    statusMenu_->start();
    services_->start();
    // The check waits because a tray icon may not be embedded yet right after the start.
    companion_->mainLoop().scheduleOnce(trayWaitSeconds, with([](AppDelegate& self) { self.tellWhenNoTray(); }));

    if (crashReports_) {
        crashReports_->recordAction("Desktop pet started");
        // A report left from an earlier crash takes precedence, and the welcome window is skipped
        // for this launch.
        if (const auto report = crashReports_->pendingReport()) {
            services_->showCrashReport(*report);
            return;
        }
    }
    // With no stored choice the welcome window appears, unless the pet is hidden.
    if (!companion_->editor().settings().hidden &&
        preferences_->boolValue(WelcomeWindowController::showAtStartupKey, true))
        showWelcome();
}

// Passes a change on to whichever parts exist. It can be called before the windows have been made,
// so each one is checked.
void AppDelegate::companionChanged() {
    if (settingsWindow_) settingsWindow_->scheduleRefresh();
    if (statusMenu_) statusMenu_->refreshCarePresentation();
    // A welcome window still open when the pet becomes hidden is closed, matching the startup rule
    // that does not show it for a hidden pet.
    if (companion_ && companion_->editor().settings().hidden && welcomeWindow_ && welcomeWindow_->window().isVisible())
        welcomeWindow_->close();
}

void AppDelegate::artworkLoaded(const std::string& appearanceID) {
    if (settingsWindow_) settingsWindow_->artworkLoaded(appearanceID);
    if (!companion_ || !welcomeWindow_ || !welcomeWindow_->window().isVisible()) return;
    const CompanionSettings& settings = companion_->editor().settings();
    const bool dog = settings.species() == CompanionSpecies::dog;
    // Works out which appearance is selected now. A dog is looked up by breed and dog coat,
    // another species by an empty breed and the cat coat.
    const auto appearance = CompanionCatalog::appearance(settings.speciesID, dog ? settings.dogBreedID : "",
                                                         dog ? settings.dogCoatID : settings.catCoatID);
    // Images for other appearances also arrive here, and they do not affect the picture in the
    // welcome window.
    if (appearance && appearance->identifier == appearanceID) welcomeWindow_->refreshArtwork();
}

void AppDelegate::showSettings(std::optional<SettingsPaneIdentifier> pane, QScreen* screen) {
    // Refusing during shutdown keeps a late click or callback from making a window while the
    // controllers behind it are being stopped.
    if (shuttingDown_ || !companion_ || !services_) return;
    if (crashReports_) crashReports_->recordAction("Opening Settings");
    // The window is made at the first request and reused afterwards, so the application menu is
    // attached to it a single time.
    if (!settingsWindow_) {
        settingsWindow_ = std::make_unique<SettingsWindowController>(
            *companion_, companion_->care(), companion_->editor(), companion_->icons(), *services_);
        if (applicationMenu_) applicationMenu_->attach(settingsWindow_->window());
    }
    settingsWindow_->show(pane, screen);
    if (crashReports_) crashReports_->recordAction("Settings opened");
}

void AppDelegate::showWelcome() {
    if (!companion_ || shuttingDown_) return;
    if (!welcomeWindow_) {
        const std::weak_ptr<AppDelegate*> weak = self_;
        welcomeWindow_ = std::make_unique<WelcomeWindowController>(*companion_, companion_->editor(), *preferences_,
                                                                   [weak](QScreen* screen) {
                                                                       if (const auto self = weak.lock(); self && *self)
                                                                           (*self)->showSettings(std::nullopt, screen);
                                                                   });
    }
    welcomeWindow_->present();
}

// Describes the settings and each display's scene in one line of text and adds up their scene
// events. companion_ must exist; the callback in recordPerformance checks that before calling.
PetPerformanceCapture::SceneSnapshot AppDelegate::sceneSnapshot(bool keepCounting) {
    PetPerformanceCapture::SceneSnapshot snapshot;
    const CompanionSettings& settings = companion_->editor().settings();
    std::string description = "mode=" + std::string(rawValue(settings.interactionMode)) +
                              " rest=" + shortestDecimal(settings.activityRestSeconds) + "s";
    description +=
        " season=" + settings.seasonalTheme + " displays=" + std::to_string(companion_->surfaces().list().size());
    int number = 0;
    for (const auto& surface : companion_->surfaces().list()) {
        std::string text;
        PetRenderer* renderer = surface->renderer() ? surface->renderer()->petRenderer() : nullptr;
        // While a surface has no current pet renderer, its candidate is sampled instead, if there
        // is one.
        if (!renderer && surface->candidateRenderer()) renderer = surface->candidateRenderer()->petRenderer();
        if (renderer) {
            const auto part = renderer->performanceSnapshot(keepCounting);
            snapshot.sceneEvents += part.sceneEvents;
            text = part.description;
        } else {
            text = surface->isLoading() ? "loading" : "no renderer";
        }
        // Displays are numbered from 1 in list order, for example " display1=[loading]
        // display2=[no renderer]". Such displays add no scene events.
        description += " display" + std::to_string(++number) + "=[" + text + "]";
    }
    snapshot.description = std::move(description);
    return snapshot;
}

void AppDelegate::recordPerformance() {
    if (!companion_ || !services_) return;
    const std::weak_ptr<AppDelegate*> weak = self_;
    // The loop and clock are dereferenced here, so the environment must supply both. The sampling
    // callback may run after the companion is gone and then returns an empty snapshot.
    const bool started = PetPerformanceCapture::start(
        {*environment_.companion.loop, *environment_.companion.clock},
        [weak](bool keepCounting) {
            const auto self = weak.lock();
            if (!self || !*self || !(*self)->companion_) return PetPerformanceCapture::SceneSnapshot{};
            return (*self)->sceneSnapshot(keepCounting);
        },
        [](const std::string& line) { VantryDiagnostics::shared().record(line); },
        [weak] {
            if (const auto self = weak.lock(); self && *self && (*self)->services_) (*self)->services_->showDebugLog();
        });
    // If the capture does not start, the log is opened at once, since the finishing callback above
    // is not relied on for that.
    if (!started) services_->showDebugLog();
}

bool AppDelegate::confirmCareBeforeQuitting() {
    // An answer from an earlier quit attempt must not carry over, because care may have changed
    // since.
    discardUnsavedCareOnQuit_ = false;
    if (!companion_) return true;
    CompanionCareStore& store = companion_->care().activeCareStore();
    if (!store.hasUnsavedOwnerCare()) return true;
    if (store.save(environment_.companion.clock->now())) return true;
    // Even after a failed save, a question is needed just while the owner's own care is still
    // unsaved.
    if (!store.hasUnsavedOwnerCare()) return true;
    CompanionAlerts* alerts = environment_.companion.alerts;
    // With no way to ask, the quit is refused rather than dropping the care silently.
    if (!alerts) return false;
    alerts->activateApplication();
    const int answer = alerts->ask(CompanionAlerts::Style::warning, unsavedCareMessage, unsavedCareInformative,
                                   {"Stay Open", "Quit Without Saving"});
    // The answer is the button's index: 0 is "Stay Open", 1 is "Quit Without Saving". A result
    // other than 1 keeps the app open.
    if (answer == 1) {
        discardUnsavedCareOnQuit_ = true;
        return true;
    }
    return false;
}

void AppDelegate::applicationWillTerminate() {
    // A second call returns here, so saving and teardown run once.
    if (shuttingDown_) return;
    // Set before the first teardown step, so callbacks that fire during it cannot open windows or
    // ask to quit again.
    shuttingDown_ = true;
    // The care diary is saved before anything is torn down, whichever way the quit came (a signal
    // or the session's end asked nothing).
    const bool keepCare = companion_ && !discardUnsavedCareOnQuit_;
    // An owner who chose to quit without saving has keepCare false, which skips this save and also
    // the failure message at the end.
    if (keepCare && companion_->care().activeCareStore().hasUnsavedOwnerCare())
        companion_->care().activeCareStore().save(environment_.companion.clock->now());
    // A capture still running would sample the surfaces being torn down, on a loop about to go.
    if (PetPerformanceCapture::isActive()) PetPerformanceCapture::abandon();
    // The windows and the status menu go first because they show the companion's state; the
    // companion and then the services are stopped after them.
    if (welcomeWindow_) welcomeWindow_->close();
    if (settingsWindow_) settingsWindow_->shutdown();
    if (statusMenu_) statusMenu_->stop();
    // The companion is told of the discard choice, so that its own stop can respect it.
    if (companion_) companion_->stop(discardUnsavedCareOnQuit_);
    if (services_) services_->stop();
    // The stop saved once more; care that is still unsaved now is lost, and that is said.
    if (keepCare && companion_->care().activeCareStore().hasUnsavedOwnerCare()) {
        finalSaveFailed_ = true;
        const std::string line =
            std::string(unsavedCareMessage) + " The program ended, and the pending care changes are lost.";
        // At this late stage the loss is written to the diagnostics and the system log, and no
        // alert is shown.
        VantryDiagnostics::shared().record(line);
        platform::SystemLog::write(platform::SystemLog::Level::error, "AppDelegate", line);
    }
}

} // namespace tumbletoe
