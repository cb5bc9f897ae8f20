// Pemberfold Tumbletoe: the desktop companion. One instance runs per user: a second start asks the
// running one to open its settings window, and leaves.
//
//   pemberfold-tumbletoe               starts the companion (or opens Settings in the running one)
//   pemberfold-tumbletoe --action ID   asks the running companion to play one of its pet's actions
//                                      ("nap", "stroll", ...), as its menus would; exit status 1
//                                      when none runs

#include "app/baby/BabyRigFactory.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRigFactory.h"
#include "app/desktop/DesktopCompanionAlerts.h"
#include "app/desktop/DesktopCompanionStage.h"
#include "app/main/AppDelegate.h"
#include "app/main/PlatformChoice.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/modelkit/PetRigServices.h"
#include "app/stage/AppResources.h"
#include "app/ui/BabyPreview.h"
#include "app/seasonal/coordinator/SeasonalSantaSleigh.h"
#include "app/ui/SeasonalDecorations.h"
#include "framework/foundation/VantryDiagnostics.h"
#include "platform/audio/QtSoundOutput.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/Clock.h"
#include "platform/core/MemoryRetention.h"
#include "platform/gl/RenderThread.h"
#include "platform/notify/DBusNotificationCenter.h"
#include "platform/qt/QtDesktopOpener.h"
#include "platform/qt/QtDisplayList.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"
#include "platform/qt/QtSingleInstance.h"
#include "platform/qt/QtTerminationSignals.h"
#include "platform/session/QtSessionEvents.h"

#include <QApplication>
#include <QSessionManager>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <random>
#include <string>

namespace {

constexpr char reopenMessage[] = "reopen";
constexpr char actionPrefix[] = "action ";
// A later start waits this long for the running one to answer: that one may still be starting up
// on a busy machine.
constexpr double handOverSeconds = 30;

// The companion from start to quit; its objects, the application's among them, are gone when it
// returns.
int runCompanion(int argc, char** argv) {
    platform::retainFreedMemory();
    // X11 even in a Wayland session (through XWayland), unless the user chose a platform.
    const auto platformAsked = tumbletoe::askForQtPlatform();
    QApplication application(argc, argv);
    platformAsked();
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        std::fprintf(stderr, "pemberfold-tumbletoe: not on X11 (no X display?): the pet's windows cannot let clicks "
                             "through or keep their levels\n");
    const std::string bundleIdentifier = platform::BundleInformation::bundleIdentifier();
    QApplication::setApplicationName(QString::fromStdString(bundleIdentifier));
    // No application display name: Qt would append it to every window's title on X11.
    QGuiApplication::setDesktopFileName(QString::fromStdString(bundleIdentifier));
    // An accessory program: its windows come and go, the program stays until it is told to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // Another start while one runs: that one opens its settings window.
    const auto socket = platform::QtSingleInstance::socketPath(bundleIdentifier + ".instance");
    if (socket.empty()) {
        // A second instance would share the diary and the reminders with this one: refuse.
        std::fprintf(stderr, "pemberfold-tumbletoe: no folder that only this user can write for the instance socket "
                             "($XDG_RUNTIME_DIR or the cache folder)\n");
        return 1;
    }
    platform::QtSingleInstance instance(socket);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--action")) {
        const std::string action = arguments[2].toStdString();
        if (action.find('\n') != std::string::npos) return 2;
        return instance.sendToRunning(actionPrefix + action, handOverSeconds) ? 0 : 1;
    }
    if (arguments.size() > 1) {
        std::fprintf(stderr, "usage: pemberfold-tumbletoe [--action ID]\n");
        return 2;
    }
    std::unique_ptr<tumbletoe::AppDelegate> delegate;
    const auto start = instance.start(
        reopenMessage,
        [&delegate](const std::string& message) {
            if (!delegate || !delegate->companion()) return;
            if (message == reopenMessage) {
                delegate->applicationShouldHandleReopen();
            } else if (message.rfind(actionPrefix, 0) == 0) {
                delegate->companion()->care().requestAction(message.substr(sizeof actionPrefix - 1), false);
            }
        },
        handOverSeconds);
    if (start == platform::QtSingleInstance::Start::HandedOver) return 0;
    if (start == platform::QtSingleInstance::Start::Unanswered) {
        std::fprintf(stderr, "pemberfold-tumbletoe: another instance runs but does not answer on %s\n",
                     instance.socket().c_str());
        return 1;
    }
    if (!instance.isListening())
        std::fprintf(stderr, "pemberfold-tumbletoe: cannot listen on %s; running without it\n",
                     instance.socket().c_str());

    platform::QtMainLoop loop;
    platform::ThreadPoolWork work(loop, 2);
    // What a species, coat or theme let go of goes back to the system, on the background work.
    platform::setFreedMemoryGiveBack([&loop, &work] {
        loop.post([&work] {
            work.run(
                [] {
                    platform::freedMemoryGiveBackStarted();
                    platform::giveBackFreedMemory();
                },
                [] {}, [](std::exception_ptr) {});
        });
    });
    platform::QtDisplayList displays;
    platform::QtSessionEvents session([](std::string_view line) { VantryDiagnostics::shared().record(line); });
    platform::DBusNotificationCenter notifications;
    platform::QtDesktopOpener opener;
    platform::QtPointerService pointer;

    tumbletoe::PetRendererServices rendererServices;
    rendererServices.tasks = {&loop, &work};
    rendererServices.clock = &platform::SystemClock::shared();
    rendererServices.pointer = &pointer;
    // Every rig is built from the process-wide mesh and material libraries, each made when the
    // first rig asks for it.
    const tumbletoe::PetRigServices rigServices = tumbletoe::programRigServices();
    rendererServices.rigs = tumbletoe::catRigFactory(rigServices);
    tumbletoe::addDogRig(rendererServices.rigs, rigServices);
    tumbletoe::addBabyRig(rendererServices.rigs, rigServices);
    rendererServices.preparation = tumbletoe::petRendererPreparation();
    tumbletoe::DesktopCompanionStage stage({platform::gl::RenderThread::shared(), &loop, rendererServices});
    // The settings window's baby preview draws with the same renderers on the same thread.
    tumbletoe::installPreviewRenderers(
        tumbletoe::petPreviewRenderers({platform::gl::RenderThread::shared(), &loop, rendererServices}));
    tumbletoe::DesktopCompanionAlerts alerts;
    // The seasonal decorations' one coordinator, over the desktop's displays, session and windows.
    tumbletoe::SeasonalDesktopWindows seasonalWindows(loop, platform::SystemClock::shared());
    tumbletoe::SeasonalCoordinatorServices seasonalServices;
    seasonalServices.loop = &loop;
    seasonalServices.clock = &platform::SystemClock::shared();
    seasonalServices.displays = &displays;
    seasonalServices.session = &session;
    seasonalServices.windows = &seasonalWindows;
    seasonalServices.santa = std::make_shared<tumbletoe::SeasonalSantaScenes>(
        platform::TaskEnvironment{&loop, &work},
        tumbletoe::SeasonalSleighServices{&loop, &platform::SystemClock::shared(), platform::gl::RenderThread::shared(),
                                          true});
    // Ends before the services it runs on; made once here and handed to its owners.
    std::optional<tumbletoe::SeasonalCoordinator> seasonalCoordinator;
    seasonalCoordinator.emplace(std::move(seasonalServices));
    // Held so that it lets go of the coordinator before the coordinator ends.
    std::optional<tumbletoe::SeasonalDecorations> seasonal;
    seasonal.emplace(*seasonalCoordinator);

    std::mt19937_64 random{std::random_device{}()};
    tumbletoe::AppDelegateEnvironment environment;
    environment.companion.loop = &loop;
    environment.companion.clock = &platform::SystemClock::shared();
    environment.companion.work = &work;
    environment.companion.displays = &displays;
    environment.companion.session = &session;
    environment.companion.notifications = &notifications;
    environment.companion.opener = &opener;
    environment.companion.stage = &stage;
    environment.companion.alerts = &alerts;
    environment.companion.seasonal = &*seasonal;
    environment.companion.audio.loader = std::make_shared<platform::QtSoundLoader>();
    environment.companion.audio.resourceURL = [](std::string_view directory, std::string_view filename) {
        return tumbletoe::AppResources::url(directory, filename);
    };
    environment.companion.audio.uptime = [] { return platform::SystemClock::shared().uptime(); };
    environment.companion.audio.randomIndex = [&random] { return static_cast<std::int64_t>(random() >> 1); };
    environment.framework.loop = &loop;
    environment.framework.work = &work;
    environment.framework.opener = &opener;
    environment.terminate = [] { QCoreApplication::quit(); };
    delegate = std::make_unique<tumbletoe::AppDelegate>(std::move(environment));

    // Quitting: "Quit" asks through the delegate first; the session's end may be refused the same
    // way while the session manager lets the program ask; SIGTERM and SIGINT are not refused.
    QObject::connect(&application, &QCoreApplication::aboutToQuit,
                     [&delegate] { delegate->applicationWillTerminate(); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, [&delegate](QSessionManager& manager) {
        if (!manager.allowsInteraction()) return;
        const bool mayQuit = delegate->applicationShouldTerminate();
        manager.release();
        if (!mayQuit) manager.cancel();
    });
    platform::QtTerminationSignals terminationSignals([&delegate](int) { delegate->terminateNow(); });
    if (!terminationSignals.installed())
        std::fprintf(stderr, "pemberfold-tumbletoe: SIGTERM and SIGINT stay as they were\n");

    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    application.exec();
    const bool lost = delegate->finalSaveFailed();
    delegate.reset();
    tumbletoe::installPreviewRenderers({});
    seasonal.reset();
    seasonalCoordinator.reset();
    platform::setFreedMemoryGiveBack({});
    if (lost) {
        std::fprintf(stderr, "pemberfold-tumbletoe: %s\n", tumbletoe::AppDelegate::unsavedCareMessage);
        return 1;
    }
    return 0;
}

} // namespace

// The libraries' own teardown is skipped (QtSoundOutput.h says why): everything of the companion's
// was saved and let go by then.
int main(int argc, char** argv) { platform::exitSkippingLibraryTeardown(runCompanion(argc, argv)); }
