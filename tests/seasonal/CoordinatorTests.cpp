// The seasonal coordinator over a manual loop and clock, fake displays, session and windows, and a
// fake Santa scene: leases, the environment, timers and their caps, errors, layout and
// renumbering, and when the sleigh is prepared, shown and announced.
#include "app/seasonal/coordinator/SeasonalCoordinator.h"
#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "platform/core/MemoryRetention.h"

#include "platform/core/testing/FakeSessionEvents.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualDisplayList.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using platform::DisplayRect;
using platform::SessionEvent;

struct WindowLog {
    std::vector<std::string> lines;
};

// What a window was told; kept by the factory, so it outlives the window the coordinator frees.
class FakeWindow {
public:
    FakeWindow(int number, DisplayRect frame, WindowLog& log) : number(number), frame(frame), log_(log) {}

    void order(const char* where) {
        visible = true;
        note(where);
    }
    void note(const std::string& what) { log_.lines.push_back(std::to_string(number) + " " + what); }

    int number;
    DisplayRect frame;
    std::int64_t level = 0;
    std::uint64_t behavior = 0;
    bool visible = false;
    std::shared_ptr<platform::layers::Layer> content;
    int commits = 0;
    bool closed = false;

private:
    WindowLog& log_;
};

class WindowProxy final : public SeasonalSurfaceWindow {
public:
    explicit WindowProxy(FakeWindow& window) : window(window) {}

    DisplayRect frame() const override { return window.frame; }
    void setFrame(const DisplayRect& frame) override { window.frame = frame; }
    std::int64_t level() const override { return window.level; }
    void setLevel(std::int64_t level) override { window.level = level; }
    void setCollectionBehavior(std::uint64_t behavior) override { window.behavior = behavior; }
    bool isVisible() const override { return window.visible; }
    void orderFront() override { window.order("front"); }
    void orderBack() override { window.order("back"); }
    void orderOut() override {
        window.visible = false;
        window.note("out");
    }
    void setContent(std::shared_ptr<platform::layers::Layer> root) override {
        window.content = std::move(root);
        window.note(window.content ? "content" : "no content");
    }
    void commit() override { ++window.commits; }
    void close() override {
        window.closed = true;
        window.note("close");
    }

    FakeWindow& window;
};

class FakeWindows final : public SeasonalWindowFactory {
public:
    std::unique_ptr<SeasonalSurfaceWindow> makeWindow(const DisplayRect& frame) override {
        made.push_back(std::make_unique<FakeWindow>(static_cast<int>(made.size()), frame, log));
        return std::make_unique<WindowProxy>(*made.back());
    }
    std::vector<FakeWindow*> open() const {
        std::vector<FakeWindow*> result;
        for (const auto& window : made)
            if (!window->closed) result.push_back(window.get());
        return result;
    }
    std::vector<std::unique_ptr<FakeWindow>> made;
    WindowLog log;
};

// What a sleigh was told, kept beyond its presentation.
struct SantaRecord {
    std::vector<SeasonalFlight> updates;
    std::vector<std::optional<double>> intervals;
    bool destroyed = false;
    bool hidden = true;
};

class FakeSanta final : public SeasonalSantaPresentation {
public:
    explicit FakeSanta(std::shared_ptr<SantaRecord> record, bool paced) : record(std::move(record)), paced(paced) {}

    bool isPaced() const override { return paced; }
    bool isHidden() const override { return record->hidden; }
    SeasonalRect frame() const override { return rect; }
    void setInterval(std::optional<double> interval) override { record->intervals.push_back(interval); }
    void update(const SeasonalFlight& flight, SeasonalSize viewport) override {
        record->updates.push_back(flight);
        rect = flight.frame(viewport, 5);
        record->hidden = !(rect.x < viewport.width && rect.x + rect.width > 0);
    }
    void destroy() override { record->destroyed = true; }

    std::shared_ptr<SantaRecord> record;
    bool paced;
    SeasonalRect rect{};
};

class FakeScene final : public SeasonalSantaScene {
public:
    bool prepared = false;
    int preparations = 0;
    int releases = 0;
    std::function<void(std::optional<std::string>)> pending;
    std::stop_token token;
    std::optional<std::string> presentError;
    bool paced = false;
    std::shared_ptr<SantaRecord> last;
    SeasonalSantaPlacement placement;

    bool isPrepared() const override { return prepared; }
    void prepare(std::stop_token stop, std::function<void(std::optional<std::string>)> done) override {
        ++preparations;
        token = stop;
        pending = std::move(done);
    }
    void release() override {
        ++releases;
        prepared = false;
    }
    std::unique_ptr<SeasonalSantaPresentation> present(SeasonalSantaPlacement where) override {
        if (presentError) throw std::runtime_error(*presentError);
        last = std::make_shared<SantaRecord>();
        auto santa = std::make_unique<FakeSanta>(last, paced);
        santa->displayID = where.displayID;
        placement = std::move(where);
        return santa;
    }
    // Finishes the pending preparation as the background work would.
    void finish(std::optional<std::string> error = std::nullopt) {
        if (!error) prepared = true;
        auto done = std::move(pending);
        pending = nullptr;
        if (done) done(std::move(error));
    }
};

platform::DisplayDescription screen(std::uint32_t number, DisplayRect frame, std::string identity = {}) {
    platform::DisplayDescription description;
    description.number = number;
    description.frame = frame;
    description.visibleFrame = {frame.x, frame.y, frame.width, frame.height - 24};
    if (!identity.empty()) description.persistentIdentifier = identity;
    return description;
}

PetModelValues values(const char* theme, const char* placement = "above-icons") {
    return {{"seasonalTheme", theme}, {"seasonalPlacement", placement}};
}

// Whoever owns the services makes the coordinator over them: there is no process-wide one that
// would keep the services of whichever caller came first.
template <typename T>
concept HasProcessWideInstance = requires {
    T::shared();
}
|| requires(SeasonalCoordinatorServices* services) { T::shared(services); };
static_assert(!HasProcessWideInstance<SeasonalCoordinator>);

class SeasonalCoordinatorTest : public ::testing::Test {
protected:
    SeasonalCoordinatorTest() {
        loop.onTimeChange([this](double now) {
            clock.advance(now - loopTime);
            loopTime = now;
        });
        displays.screens = {screen(1, {0, 0, 1440, 900}, "UUID-1"), screen(2, {1440, 0, 1920, 1080}, "UUID-2")};
        scene = std::make_shared<FakeScene>();
        coordinator = make();
    }

    std::unique_ptr<SeasonalCoordinator> make() {
        SeasonalCoordinatorServices services;
        services.loop = &loop;
        services.clock = &clock;
        services.displays = &displays;
        services.session = &session;
        services.windows = &windows;
        services.santa = scene;
        services.seed = [] { return std::uint64_t{42}; };
        return std::make_unique<SeasonalCoordinator>(std::move(services));
    }

    void show(const char* theme, const char* placement = "above-icons", bool paused = false) {
        coordinator->configure(owner, values(theme, placement),
                               [this](const std::string& text) { errors.push_back(text); });
        coordinator->setState(owner, true, paused);
    }
    void send(SessionEvent event) {
        session.send(event);
        loop.runPending();
    }
    SeasonalSurface& surface(std::uint32_t id) { return *coordinator->surfaces().at(id); }
    FakeWindow& background(std::uint32_t id) {
        return static_cast<WindowProxy&>(surface(id).backgroundWindow()).window;
    }
    FakeWindow& foreground(std::uint32_t id) {
        return static_cast<WindowProxy&>(surface(id).foregroundWindow()).window;
    }

    platform::ManualMainLoop loop;
    double loopTime = 0;
    platform::ManualClock clock;
    platform::ManualDisplayList displays;
    platform::FakeSessionEvents session{loop};
    FakeWindows windows;
    std::shared_ptr<FakeScene> scene;
    std::unique_ptr<SeasonalCoordinator> coordinator;
    platform::Uuid owner = *platform::Uuid::parse("00000000-0000-4000-8000-000000000001");
    platform::Uuid other = *platform::Uuid::parse("00000000-0000-4000-8000-000000000002");
    std::vector<std::string> errors;
};

TEST_F(SeasonalCoordinatorTest, AnOwnerIsHiddenUntilItSaysItIsVisible) {
    coordinator->configure(owner, values("easter"), nullptr);
    EXPECT_TRUE(coordinator->hasObservers());
    EXPECT_EQ(displays.observerCount(), 1u);
    EXPECT_EQ(session.observerCount(), 1u);
    EXPECT_TRUE(windows.made.empty());
    EXPECT_FALSE(coordinator->hasLayoutTimer());

    // Visible but not paused is not the same as hidden and running: hidden never shows or moves.
    coordinator->setState(owner, false, false);
    EXPECT_TRUE(windows.made.empty());
    loop.advance(5);
    EXPECT_EQ(coordinator->sceneTime(), 0);

    coordinator->setState(owner, true, false);
    // Two windows per display over the usable frame (the 24-point top strip gone), at the placement's
    // levels around the pet's, with their views sized and seeded by the display.
    ASSERT_EQ(coordinator->surfaces().size(), 2u);
    EXPECT_EQ(coordinator->activeDisplayIDs(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(background(1).frame, (DisplayRect{0, 0, 1440, 876}));
    EXPECT_EQ(foreground(2).frame, (DisplayRect{1440, 0, 1920, 1056}));
    const std::int64_t icons = SeasonalWindowLevels::standard().desktopIcon;
    for (std::uint32_t id : {1u, 2u}) {
        EXPECT_EQ(background(id).level, icons + 1);
        EXPECT_EQ(foreground(id).level, icons + 3);
        EXPECT_TRUE(background(id).visible && foreground(id).visible);
        EXPECT_EQ(background(id).behavior, SeasonalSurfaceLevels::onEveryWorkspace);
        EXPECT_EQ(surface(id).background().seed(), id);
        EXPECT_EQ(surface(id).particles().seed(), id);
        EXPECT_EQ(surface(id).background().theme(), SeasonalTheme::easter);
        EXPECT_EQ(surface(id).particles().theme(), SeasonalTheme::easter);
        EXPECT_GT(background(id).commits, 0);
    }
    EXPECT_EQ(surface(2).particles().size(), (SeasonalSize{1920, 1056}));
    EXPECT_TRUE(coordinator->hasLayoutTimer());
    EXPECT_TRUE(coordinator->hasAnimationTimer());
    EXPECT_DOUBLE_EQ(coordinator->animationInterval(), 1.0 / 24.0);
}

TEST_F(SeasonalCoordinatorTest, APausedOwnerKeepsTheWindowsButStopsTheScene) {
    show("halloween");
    loop.advance(1.0);
    const double running = coordinator->sceneTime();
    EXPECT_NEAR(running, 1.0, 1.0 / 24.0);
    clock.advance(0.02); // between two ticks: setState brings the scene up to the change
    coordinator->setState(owner, true, true);
    EXPECT_NEAR(coordinator->sceneTime(), running + 0.02, 1e-9);
    EXPECT_EQ(coordinator->surfaces().size(), 2u);
    EXPECT_FALSE(coordinator->hasAnimationTimer());
    EXPECT_TRUE(coordinator->hasLayoutTimer());
    const double paused = coordinator->sceneTime();
    loop.advance(10);
    EXPECT_EQ(coordinator->sceneTime(), paused);
    EXPECT_EQ(coordinator->lastTick(), 0);

    // Two owners: one visible and paused, one hidden and running: shown, not live.
    coordinator->configure(other, {}, nullptr);
    coordinator->setState(other, false, false);
    EXPECT_TRUE(coordinator->shown());
    EXPECT_FALSE(coordinator->live());
    coordinator->setState(other, true, false);
    EXPECT_TRUE(coordinator->live());
    // The first step after resuming is measured from the resumption, not from the pause.
    loop.advance(0.5);
    EXPECT_NEAR(coordinator->sceneTime(), paused + 0.5, 1.0 / 24.0);
}

TEST_F(SeasonalCoordinatorTest, SleepTearsDownAndWakeContinuesTheClock) {
    show("new-year");
    EXPECT_DOUBLE_EQ(coordinator->animationInterval(), 1.0 / 30.0);
    loop.advance(2);
    const std::size_t made = windows.made.size();
    send(SessionEvent::willSleep);
    const double before = coordinator->sceneTime(); // brought up to the notice first
    EXPECT_TRUE(coordinator->sleeping());
    EXPECT_TRUE(coordinator->surfaces().empty());
    EXPECT_TRUE(windows.open().empty());
    EXPECT_FALSE(coordinator->hasLayoutTimer() || coordinator->hasAnimationTimer());
    EXPECT_TRUE(coordinator->hasObservers());
    clock.advance(3600); // asleep
    send(SessionEvent::didWake);
    EXPECT_EQ(coordinator->surfaces().size(), 2u);
    EXPECT_EQ(windows.made.size(), made + 4);
    EXPECT_EQ(coordinator->sceneTime(), before);
    loop.advance(0.1);
    EXPECT_NEAR(coordinator->sceneTime(), before + 0.1, 1.0 / 30.0);

    // The screens' sleep and the session's absence hide them the same way; the workspace changes
    // nothing but re-lays the windows.
    for (const auto& [away, back] :
         {std::pair{SessionEvent::displaysDidSleep, SessionEvent::displaysDidWake},
          std::pair{SessionEvent::sessionDidResignActive, SessionEvent::sessionDidBecomeActive}}) {
        send(away);
        EXPECT_TRUE(coordinator->surfaces().empty());
        send(back);
        EXPECT_EQ(coordinator->surfaces().size(), 2u);
    }
    background(1).visible = false; // as a workspace change may do
    send(SessionEvent::workspaceDidChange);
    EXPECT_TRUE(background(1).visible);

    // The last owner leaving: dormant, observers gone and flags clear, the scene reset.
    send(SessionEvent::willSleep);
    coordinator->remove(owner);
    EXPECT_FALSE(coordinator->hasObservers());
    EXPECT_FALSE(coordinator->sleeping());
    EXPECT_EQ(displays.observerCount(), 0u);
    EXPECT_EQ(coordinator->sceneTime(), 0);
}

TEST_F(SeasonalCoordinatorTest, ANoticeAfterTheCoordinatorIsGoneDoesNothing) {
    show("easter");
    session.send(SessionEvent::willSleep);
    displays.changed(); // posted, not yet run
    coordinator.reset();
    EXPECT_TRUE(windows.open().empty());
    loop.runPending(); // would crash if the posted work reached the freed coordinator
}

TEST_F(SeasonalCoordinatorTest, ScenePacesItsStepsAndCapsThem) {
    show("easter");
    // A stalled loop: the next step covers at most 1/15 s while the animation timer is the clock.
    loop.advance(1.0 / 24.0);
    double before = coordinator->sceneTime();
    loop.stall(10);
    loop.runPending();
    EXPECT_NEAR(coordinator->sceneTime() - before, 1.0 / 15.0, 1e-9);
    // A Christmas scene with no flight ticks once a second from the layout timer, by at most 1.5 s.
    coordinator->configure(owner, values("christmas"), nullptr);
    scene->finish();
    EXPECT_FALSE(coordinator->hasAnimationTimer());
    EXPECT_EQ(coordinator->sceneTime(), 0);
    loop.advance(3.0);
    EXPECT_NEAR(coordinator->sceneTime(), 3.0, 1e-9);
    before = coordinator->sceneTime();
    loop.stall(20);
    loop.runPending();
    EXPECT_NEAR(coordinator->sceneTime() - before, 1.5, 1e-9);
}

TEST_F(SeasonalCoordinatorTest, ParticlesFollowTheSceneAndTimelinesTheLiveState) {
    show("christmas", "above-icons", true);
    SeasonalAnimationLayer* snow = surface(1).particles().snowTimeline();
    ASSERT_NE(snow, nullptr);
    ASSERT_NE(surface(1).background().lightPresentation(), nullptr);
    EXPECT_EQ(snow->isRunning(), false);
    coordinator->setState(owner, true, false);
    EXPECT_EQ(snow->isRunning(), true);
    EXPECT_EQ(surface(1).background().lightPresentation()->timeline().isRunning(), true);

    coordinator->configure(owner, values("halloween"), nullptr);
    loop.advance(1.0);
    EXPECT_EQ(surface(2).lastTime, coordinator->sceneTime());
    EXPECT_EQ(surface(2).particles().time(), coordinator->sceneTime());
    EXPECT_EQ(surface(2).particles().driftTime(), coordinator->particleTime());
}

TEST_F(SeasonalCoordinatorTest, APlacementChangeReLevelsAndKeepsTheScene) {
    show("easter");
    loop.advance(2);
    const double time = coordinator->sceneTime();
    const std::uint64_t paints = surface(1).background().paintCount();
    windows.log.lines.clear();
    coordinator->configure(owner, values("easter", "desktop"), nullptr);
    const std::int64_t desktop = SeasonalWindowLevels::standard().desktop;
    EXPECT_EQ(background(1).level, desktop + 1);
    EXPECT_EQ(foreground(1).level, desktop + 3);
    EXPECT_GE(coordinator->sceneTime(), time);
    EXPECT_EQ(surface(1).background().paintCount(), paints);
    // The background goes to the back of its level, the foreground to the front.
    EXPECT_EQ(windows.log.lines, (std::vector<std::string>{"0 back", "1 front", "2 back", "3 front"}));

    coordinator->configure(owner, values("easter", "above-windows"), nullptr);
    EXPECT_EQ(background(2).level, 2);
    EXPECT_EQ(foreground(2).level, 4);
    EXPECT_EQ(foreground(2).behavior, SeasonalSurfaceLevels::besideFullScreen);

    // The same settings again change nothing.
    windows.log.lines.clear();
    coordinator->configure(owner, values("easter", "above-windows"), nullptr);
    EXPECT_TRUE(windows.log.lines.empty());
}

TEST_F(SeasonalCoordinatorTest, DisplaysComeGoAndResize) {
    show("easter");
    FakeWindow& gone = background(2);
    // Unusable screens: infinitely wide, or less than a point high once the top strip is gone.
    platform::DisplayDescription flat = screen(4, {0, 0, 800, 24.5});
    platform::DisplayDescription sharp = screen(1, {0, 0, 1280, 800}, "UUID-1");
    sharp.scale = 2;
    displays.screens = {sharp, screen(3, {0, 0, std::numeric_limits<double>::infinity(), 600}), flat};
    displays.changed();
    loop.runPending();
    EXPECT_EQ(coordinator->activeDisplayIDs(), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(gone.closed);
    EXPECT_EQ(windows.log.lines.back(), "3 close");
    EXPECT_EQ(background(1).frame, (DisplayRect{0, 0, 1280, 776}));
    EXPECT_EQ(surface(1).particles().size(), (SeasonalSize{1280, 776}));
    // The still picture at the display's two pixels a point.
    EXPECT_EQ(surface(1).background().contentsScale(), 2);
    EXPECT_FALSE(surface(1).lastTime.has_value() && *surface(1).lastTime != coordinator->sceneTime());

    // No usable display at all: no surface and no timers, the observers stay.
    displays.screens = {flat};
    displays.changed();
    loop.runPending();
    EXPECT_TRUE(coordinator->surfaces().empty());
    EXPECT_FALSE(coordinator->hasLayoutTimer() || coordinator->hasAnimationTimer());
    EXPECT_TRUE(coordinator->hasObservers());
}

TEST_F(SeasonalCoordinatorTest, ARenumberedDisplayKeepsItsSurfaceSleighAndFlight) {
    show("christmas");
    scene->finish();
    coordinator->scheduler().remaining = 0.01;
    loop.advance(1.0);
    ASSERT_TRUE(coordinator->scheduler().flight.has_value());
    const std::uint32_t flown = coordinator->scheduler().flight->displayID;
    ASSERT_NE(coordinator->santa(), nullptr);
    SeasonalSurface* kept = &surface(flown);
    // The display comes back as number 7 with the same identity.
    const std::string identity = flown == 1 ? "UUID-1" : "UUID-2";
    displays.screens = {screen(flown == 1 ? 2 : 1, {0, 0, 1440, 900}, flown == 1 ? "UUID-2" : "UUID-1"),
                        screen(7, {1440, 0, 1920, 1080}, identity)};
    displays.changed();
    loop.runPending();
    ASSERT_TRUE(coordinator->surfaces().count(7));
    EXPECT_EQ(&surface(7), kept);
    EXPECT_EQ(surface(7).identifier(), flown); // and so its seed
    EXPECT_EQ(coordinator->scheduler().flight->displayID, 7u);
    ASSERT_NE(coordinator->santa(), nullptr);
    EXPECT_EQ(coordinator->santa()->displayID, 7u);
    EXPECT_EQ(coordinator->displayUUIDs().at(7), identity);

    // Unplugging the sleigh's display destroys the sleigh at once; the flight is dropped.
    const std::shared_ptr<SantaRecord> santa = scene->last;
    displays.screens = {screen(flown == 1 ? 2 : 1, {0, 0, 1440, 900})};
    displays.changed();
    loop.runPending();
    EXPECT_TRUE(santa->destroyed);
    EXPECT_EQ(coordinator->santa(), nullptr);
    EXPECT_FALSE(coordinator->scheduler().flight.has_value());
}

TEST_F(SeasonalCoordinatorTest, ASurfaceAlreadyUnderTheNewNumberIsClosedWhenAnotherMovesThere) {
    // Display 2 had no identity at the last layout and has a surface; display 1 (UUID-1) comes
    // back as number 2 while the old display 2 goes.
    displays.screens = {screen(1, {0, 0, 1440, 900}, "UUID-1"), screen(2, {1440, 0, 1920, 1080})};
    show("easter");
    FakeWindow& stale = background(2);
    FakeWindow& staleForeground = foreground(2);
    SeasonalSurface* moved = &surface(1);
    displays.screens = {screen(2, {0, 0, 1440, 900}, "UUID-1")};
    displays.changed();
    loop.runPending();
    ASSERT_EQ(coordinator->surfaces().size(), 1u);
    EXPECT_EQ(&surface(2), moved);
    EXPECT_TRUE(stale.closed);
    EXPECT_TRUE(staleForeground.closed);
    EXPECT_FALSE(stale.visible);
    EXPECT_EQ(windows.open().size(), 2u);
}

TEST_F(SeasonalCoordinatorTest, ErrorsReachEachOwnerOncePerText) {
    std::vector<std::string> others;
    show("easter");
    coordinator->configure(other, {}, [&](const std::string& text) { others.push_back(text); });
    coordinator->report("first");
    coordinator->report("first");
    coordinator->report("second");
    EXPECT_EQ(errors, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(others, errors);
    // The same configuration again reconciles nothing but is told nothing new either.
    coordinator->configure(owner, values("easter"), nullptr);
    EXPECT_EQ(errors.size(), 2u);
    // A late owner learns of the last error once; one removed and back again is told again.
    std::vector<std::string> late;
    const platform::Uuid third = platform::Uuid::random();
    coordinator->configure(third, {}, [&](const std::string& text) { late.push_back(text); });
    coordinator->configure(third, {}, nullptr);
    EXPECT_EQ(late, (std::vector<std::string>{"second"}));
    coordinator->remove(other);
    coordinator->configure(other, {}, [&](const std::string& text) { others.push_back(text); });
    EXPECT_EQ(others, (std::vector<std::string>{"first", "second", "second"}));
    // An owner without a callback gets nothing and nothing is recorded for it; with one later it
    // is told.
    const platform::Uuid silent = platform::Uuid::random();
    coordinator->configure(silent, {}, nullptr);
    std::vector<std::string> heard;
    coordinator->configure(silent, {}, [&](const std::string& text) { heard.push_back(text); });
    EXPECT_EQ(heard, (std::vector<std::string>{"second"}));
}

TEST_F(SeasonalCoordinatorTest, ALongErrorIsCutToWholeCharacters) {
    show("easter");
    // 1,023 letters, then "é" written as e and a combining acute (one character of three bytes),
    // then more: the cut keeps the whole accented letter as the 1,024th character.
    const std::string accented = "e\xCC\x81";
    coordinator->report(std::string(1023, 'a') + accented + "zzz");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string(1023, 'a') + accented);
    // Two-byte letters: 1,024 of them, 2,048 bytes.
    std::string umlauts;
    for (int i = 0; i < 1100; ++i) umlauts += "\xC3\xBC";
    coordinator->report(umlauts);
    EXPECT_EQ(errors.back().size(), 2048u);
    EXPECT_EQ(*coordinator->lastError(), errors.back());
    EXPECT_EQ(SeasonalCoordinator::cutError("short"), "short");
}

TEST_F(SeasonalCoordinatorTest, ANewThemeResetsTheSceneAndCancelsThePreparation) {
    show("christmas");
    ASSERT_EQ(scene->preparations, 1);
    const int releases = scene->releases;
    EXPECT_TRUE(coordinator->isPreparingSanta());
    loop.advance(3);
    coordinator->report("broken");
    const std::size_t open = windows.open().size();
    EXPECT_EQ(open, 4u);
    coordinator->configure(owner, values("easter"), nullptr);
    EXPECT_TRUE(scene->token.stop_requested());
    EXPECT_FALSE(coordinator->isPreparingSanta());
    EXPECT_EQ(scene->releases, releases + 1);
    EXPECT_EQ(coordinator->sceneTime(), 0);
    EXPECT_EQ(coordinator->particleTime(), 0);
    EXPECT_FALSE(coordinator->lastError().has_value());
    EXPECT_EQ(windows.open().size(), 4u); // four new ones
    EXPECT_EQ(windows.made.size(), 8u);
    // The cancelled preparation finishing afterwards changes nothing.
    scene->finish("too late");
    EXPECT_FALSE(coordinator->santaFailed());
    EXPECT_EQ(errors, (std::vector<std::string>{"broken"}));
    // Back to Christmas: prepared again.
    coordinator->configure(owner, values("christmas"), nullptr);
    EXPECT_EQ(scene->preparations, 2);
}

TEST_F(SeasonalCoordinatorTest, ASleighThatCannotBePreparedIsReportedOnceAndNothingTicks) {
    std::vector<std::string> others;
    coordinator->configure(other, values("christmas"), [&](const std::string& text) { others.push_back(text); });
    show("christmas");
    scene->finish("OpenGL graphics is unavailable.");
    const std::string text = "The Christmas sleigh could not be displayed. OpenGL graphics is unavailable.";
    EXPECT_EQ(errors, (std::vector<std::string>{text}));
    EXPECT_EQ(others, errors);
    EXPECT_TRUE(coordinator->santaFailed());
    loop.advance(60);
    EXPECT_FALSE(coordinator->hasAnimationTimer());
    EXPECT_EQ(coordinator->santa(), nullptr);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(scene->preparations, 1);
    // The decorations go on.
    EXPECT_EQ(coordinator->surfaces().size(), 2u);
    // The last owner leaving clears the failure; the next Christmas tries again.
    coordinator->remove(owner);
    coordinator->remove(other);
    EXPECT_FALSE(coordinator->santaFailed());
    show("christmas");
    EXPECT_EQ(scene->preparations, 2);
}

TEST_F(SeasonalCoordinatorTest, APresentationThatCannotBeMadeFailsTheSleigh) {
    scene->presentError = "the Santa flight could not load: the scene file is missing.";
    show("christmas");
    scene->finish();
    coordinator->scheduler().remaining = 0.01;
    loop.advance(1.0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The Christmas sleigh could not be displayed. " + *scene->presentError);
    EXPECT_TRUE(coordinator->santaFailed());
    EXPECT_FALSE(coordinator->hasAnimationTimer());
}

TEST_F(SeasonalCoordinatorTest, ASleighThatCannotBeDrawnFailsOnce) {
    show("christmas");
    scene->finish();
    coordinator->scheduler().remaining = 0.01;
    loop.advance(1.0);
    ASSERT_NE(coordinator->santa(), nullptr);
    const std::shared_ptr<SantaRecord> santa = scene->last;
    // Told from inside the sleigh's own frame: handled on a later turn of the loop.
    scene->placement.failed("OpenGL graphics is unavailable.");
    EXPECT_NE(coordinator->santa(), nullptr);
    scene->placement.failed("OpenGL graphics is unavailable.");
    loop.runPending();
    EXPECT_TRUE(santa->destroyed);
    EXPECT_EQ(coordinator->santa(), nullptr);
    EXPECT_TRUE(coordinator->santaFailed());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "The Christmas sleigh could not be displayed. OpenGL graphics is unavailable."}));
    EXPECT_FALSE(coordinator->hasAnimationTimer());
    loop.advance(30);
    EXPECT_EQ(coordinator->santa(), nullptr);
}

TEST_F(SeasonalCoordinatorTest, AFailureToldByAReplacedSleighChangesNothing) {
    show("christmas");
    scene->finish();
    coordinator->scheduler().remaining = 0.01;
    loop.advance(1.0);
    ASSERT_NE(coordinator->santa(), nullptr);
    const SeasonalSantaPlacement first = scene->placement;
    // Hidden and shown again mid-flight: the first sleigh goes, a second one takes the flight on.
    coordinator->setState(owner, false, false);
    EXPECT_EQ(coordinator->santa(), nullptr);
    show("christmas");
    loop.advance(0.2);
    ASSERT_NE(coordinator->santa(), nullptr);
    const std::shared_ptr<SantaRecord> second = scene->last;
    first.failed("OpenGL graphics is unavailable.");
    loop.runPending();
    EXPECT_FALSE(second->destroyed);
    EXPECT_FALSE(coordinator->santaFailed());
    EXPECT_TRUE(errors.empty());
    scene->placement.failed("OpenGL graphics is unavailable.");
    loop.runPending();
    EXPECT_TRUE(second->destroyed);
    EXPECT_TRUE(coordinator->santaFailed());
}

TEST_F(SeasonalCoordinatorTest, EachFlightIsAnnouncedOnceWhenItsSleighComesIntoView) {
    int announced = 0;
    coordinator->setOnSantaFlightStarted([&] { ++announced; });
    show("christmas");
    // The schedule stands still until the scene is prepared.
    loop.advance(30);
    EXPECT_FALSE(coordinator->scheduler().flight.has_value());
    scene->finish();
    coordinator->scheduler().remaining = 0.01;
    loop.advance(1.0);
    ASSERT_TRUE(coordinator->scheduler().flight.has_value());
    ASSERT_NE(scene->last, nullptr);
    // Outside the display at progress 0: not announced yet. The coordinator's own timer drives the
    // fallback kind at 1/30 s.
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(coordinator->hasAnimationTimer());
    EXPECT_DOUBLE_EQ(coordinator->animationInterval(), 1.0 / 30.0);
    EXPECT_TRUE(coordinator->santa()->running);
    // The sleigh goes beneath the display's particle layer in its foreground.
    const std::uint32_t id = coordinator->scheduler().flight->displayID;
    EXPECT_EQ(scene->placement.parent, surface(id).foreground());
    EXPECT_EQ(scene->placement.below, surface(id).particles().layer());
    const std::uint64_t first = coordinator->scheduler().flight->identifier;
    loop.advance(5);
    EXPECT_EQ(announced, 1);
    loop.advance(5);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(coordinator->announcedFlight(), first);
    // Paused mid-flight: not running, no more poses.
    coordinator->setState(owner, true, true);
    EXPECT_FALSE(coordinator->santa()->running);
    const double elapsed = coordinator->scheduler().flight->elapsed;
    loop.advance(5);
    EXPECT_EQ(coordinator->scheduler().flight->elapsed, elapsed);
    EXPECT_EQ(scene->last->updates.back().elapsed, elapsed);
    coordinator->setState(owner, true, false);
    // The flight ends, the pause passes, the next flight is announced once.
    loop.advance(200);
    EXPECT_GT(coordinator->scheduler().nextIdentifier, first);
    EXPECT_EQ(announced, static_cast<int>(coordinator->scheduler().nextIdentifier) -
                             (coordinator->scheduler().flight &&
                                      coordinator->announcedFlight() != coordinator->scheduler().flight->identifier
                                  ? 1
                                  : 0));
}

TEST_F(SeasonalCoordinatorTest, AVisiblePacedSleighIsTheFrameClock) {
    scene->paced = true;
    show("christmas");
    scene->finish();
    coordinator->scheduler().remaining = 0.01;
    loop.advance(1.0);
    ASSERT_NE(scene->last, nullptr);
    SantaRecord& santa = *scene->last;
    // Hidden outside the display: the coordinator's timer runs, the sleigh's interval is none.
    ASSERT_TRUE(santa.hidden);
    EXPECT_TRUE(coordinator->hasAnimationTimer());
    EXPECT_EQ(santa.intervals.back(), std::nullopt);
    loop.advance(4);
    ASSERT_FALSE(santa.hidden);
    // Visible and running: the sleigh paces itself at 1/30 s and the timer goes.
    EXPECT_EQ(santa.intervals.back(), 1.0 / 30.0);
    EXPECT_TRUE(coordinator->hasFrameClock());
    EXPECT_FALSE(coordinator->hasAnimationTimer());
    // Its steps advance the scene through the advance callback, by at most 1/15 s.
    const double before = coordinator->sceneTime();
    clock.advance(0.5);
    scene->placement.advance(0.5);
    EXPECT_NEAR(coordinator->sceneTime() - before, 1.0 / 15.0, 1e-9);
    // A stalled sleigh is caught up by the layout timer, by at most 1.5 s.
    const double stalled = coordinator->sceneTime();
    clock.advance(10);
    loop.advance(1.0);
    EXPECT_NEAR(coordinator->sceneTime() - stalled, 1.5, 1e-9);
    // Paused: the interval is none.
    coordinator->setState(owner, true, true);
    EXPECT_EQ(santa.intervals.back(), std::nullopt);
}

} // namespace
// What a theme painted goes when the theme ends, and so does the memory it held.
TEST_F(SeasonalCoordinatorTest, AThemeThatEndsLetsGoOfItsPicturesAndTheirMemory) {
    int givenBack = 0;
    platform::setFreedMemoryGiveBack([&givenBack] {
        ++givenBack;
        platform::freedMemoryGiveBackStarted();
    });
    show("halloween");
    loop.advance(1);
    std::weak_ptr<const platform::RGBA8Image> bat =
        SeasonalSpriteImages::character(SeasonalSpriteImages::Character::bat, 0);
    ASSERT_FALSE(bat.expired());
    const int before = givenBack;
    coordinator->configure(owner, values("easter"), nullptr);
    EXPECT_TRUE(bat.expired());
    EXPECT_EQ(givenBack, before + 1);
    coordinator->remove(owner);
    EXPECT_EQ(SeasonalSpriteImages::cachedCount(), 0u);
    EXPECT_EQ(givenBack, before + 2);
    platform::setFreedMemoryGiveBack({});
}

} // namespace tumbletoe
