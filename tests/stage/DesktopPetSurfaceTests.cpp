/*
 * Drives DesktopPetSurface through its public calls, with a fake window, fake renderers and a
 * hand-moved loop and clock in place of the real ones. The surface asks the window for a renderer,
 * holds it as a hidden candidate, and makes it the live one when its ready report arrives. A test
 * plays the renderer by sending events through a RendererLog; the surface reacts and passes its
 * own reports to the fixture's events list. Retries and the late freeing of renderers happen only
 * when a test runs the loop, so the order of send, advance and runPending matters. The placement
 * rules are checked apart from this, as plain arithmetic on window levels.
 */
#include "app/stage/DesktopPetSurface.h"

#include "app/stage/DesktopWindowPlacement.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe {
namespace {

// ---- Placement ------------------------------------------------------------------------------

TEST(DesktopWindowPlacementTests, LevelsAndWorkspaceBehaviourPerPlacement) {
    const DesktopWindowLevels standard = DesktopWindowLevels::standard();
    struct Case {
        const char* placement;
        DesktopWindowLevels levels;
        // Wider than the 32-bit levels it is derived from, so the last row can expect INT32_MIN +
        // 2 without wrapping.
        std::int64_t level;
        std::uint64_t behaviour;
    };
    // The three numbers in a levels literal are the desktop, icon and dock levels, in that order.
    // With {-100, -50, -47} the icon sum is -48, just under the dock, so -100 + 2 = -98 is
    // expected. With {-100, -2, 20} the icon sum is 0, the level of ordinary windows, and the
    // answer is -98 again. A dock at 2 brings the floating level from 3 down to 1.
    const Case cases[] = {
        // Just above the desktop picture, just above the icons, and the floating level.
        {"desktop", standard, standard.desktop + 2, 81},
        {"above-icons", standard, standard.desktopIcon + 2, 81},
        {"above-windows", standard, 3, 337},
        // Any other text places as "above-icons".
        {"", standard, standard.desktopIcon + 2, 81},
        {"Above-Icons", standard, standard.desktopIcon + 2, 81},
        // No room between the desktop and the icons: the desktop level itself.
        {"desktop", {-100, -97, 20}, -100, 81},
        {"desktop", {-3, 10, 20}, -3, 81},
        // The icons too close to the dock: the desktop rule instead.
        {"above-icons", {-100, -50, -47}, -98, 81},
        {"above-icons", {-100, -2, 20}, -98, 81},
        // A dock below 4 lowers the floating level with it.
        {"above-windows", {-100, -50, 2}, 1, 337},
        // Integer sums that would overflow 32 bits.
        {"desktop", {INT32_MIN, INT32_MIN + 10, INT32_MAX}, std::int64_t{INT32_MIN} + 2, 81},
    };
    for (const Case& c : cases) {
        const DesktopWindowPlacement placement = DesktopWindowPlacement::forPlacement(c.placement, c.levels);
        EXPECT_EQ(placement.level, c.level) << c.placement;
        EXPECT_EQ(placement.collectionBehavior, c.behaviour) << c.placement;
    }
    // The standard levels keep the stage's order: desktop < above-icons < ordinary windows (0) <
    // above-windows.
    EXPECT_LT(DesktopWindowPlacement::forPlacement("desktop").level,
              DesktopWindowPlacement::forPlacement("above-icons").level);
    EXPECT_LT(DesktopWindowPlacement::forPlacement("above-icons").level, 0);
    EXPECT_GT(DesktopWindowPlacement::forPlacement("above-windows").level, 0);
}

// ---- Fakes ----------------------------------------------------------------------------------

// What a fake renderer was asked and what state it is in; outlives the renderer.
struct RendererLog {
    // Turns false in FakeRenderer's destructor and nowhere else, which keeps being freed apart
    // from being told to destroy(), recorded in destroyed.
    bool alive = true;
    // Starts true so that a test expecting a hidden renderer passes only if the surface really
    // called setVisible(false).
    bool visible = true;
    bool paused = true;
    bool configured = false;
    // Set by hand in a test. Sending an error event does not change it, so the two ways of
    // learning about a failure can be tried separately.
    bool failed = false;
    bool destroyed = false;
    bool loading = false;
    // load() accounts for the first one, so a pet from showPet() stands at 1 and the next full
    // configuration makes it 2.
    int configures = 0;
    int retainedConfigures = 0;
    std::optional<PetRendererConfiguration> configuration;
    std::vector<std::string> actions;
    glm::dvec2 size{0, 0};
    PetModelValues status;
    // Stays here after the renderer is destroyed, which is how a test sends reports from a
    // renderer the surface has already let go of.
    DesktopSurfaceRenderer::EventSink sink;
    // Sends its report from configure().
    std::optional<PetRendererEvent> reportOnConfigure;
    // Sends its report the first time it is shown.
    std::optional<PetRendererEvent> reportOnShow;

    // Reports as a renderer does, from inside one of its own calls, and then looks at itself again.
    void send(const PetRendererEvent& event) {
        // The local copy keeps the callable alive until it returns, even if handling the event
        // replaces or clears the stored sink.
        const DesktopSurfaceRenderer::EventSink copy = sink;
        if (copy) copy(event);
        // Looked at after the handler has returned, so a surface that frees the reporting renderer
        // straight away fails here. It also means that late reports have to be sent before the
        // loop runs, because the renderer may be freed on that turn.
        EXPECT_TRUE(alive) << "the renderer was freed inside its own report";
    }
};

// Writes what it is told into the shared log and answers each query from it, so a test changes the
// renderer's apparent state by changing the log. It has no behaviour of its own beyond the two
// scripted reports.
class FakeRenderer final : public DesktopSurfaceRenderer {
public:
    explicit FakeRenderer(std::shared_ptr<RendererLog> log) : log_(std::move(log)) {}
    ~FakeRenderer() override { log_->alive = false; }

    void setVisible(bool visible) override {
        log_->visible = visible;
        // The slot is emptied before the event goes out, so a handler that shows the renderer
        // again does not set off a second report. The temporary returned by exchange holds the
        // event until send() is done.
        if (visible && log_->reportOnShow) log_->send(*std::exchange(log_->reportOnShow, std::nullopt));
    }
    void setPaused(bool paused) override { log_->paused = paused; }
    void resize(double width, double height) override { log_->size = {width, height}; }
    void configure(const PetRendererConfiguration& configuration) override {
        ++log_->configures;
        log_->configuration = configuration;
        // Set before the scripted report, so a surface that asks isConfigured() while handling
        // that report gets true.
        log_->configured = true;
        // Not cleared after use, unlike reportOnShow: each further configure() sends the report
        // again.
        if (log_->reportOnConfigure) log_->send(*log_->reportOnConfigure);
    }
    void configureRetainedAppearance(const PetRendererConfiguration& configuration) override {
        // Counted separately from configures, because tests need to see whether the surface asked
        // for a new look or for the present one to be kept.
        ++log_->retainedConfigures;
        log_->configuration = configuration;
    }
    void requestAction(const std::string& action) override { log_->actions.push_back(action); }
    // Marks the log and no more. The object itself lives until its unique_ptr is dropped, which
    // shows up as alive turning false.
    void destroy() override { log_->destroyed = true; }
    bool isLoading() const override { return log_->loading; }
    bool isConfigured() const override { return log_->configured; }
    bool isFailed() const override { return log_->failed; }
    bool isDestroyed() const override { return log_->destroyed; }
    PetModelValues sceneStatus() const override { return log_->status; }

private:
    std::shared_ptr<RendererLog> log_;
};

// The fake window's state, kept by the test. FakeWindow holds a plain reference to it, so a
// WindowLog has to be declared before the surface that owns the window.
struct WindowLog {
    DisplayRect frame;
    std::string placement;
    // A value no test expects, so that alpha 0 after construction proves the surface set it.
    double alpha = -1;
    bool visible = false;
    bool closed = false;
    // Gets an entry for each ordering call even when visibility stays the same, so a needless
    // reordering shows as an extra element.
    std::vector<std::string> orders; // "front", "back", "out"
    int accidentRedraws = 0;
    // One log per renderer successfully made, oldest first. Logs stay after their renderers are
    // freed, so an index keeps meaning the same renderer for the whole test.
    std::vector<std::shared_ptr<RendererLog>> renderers;
    // While set, each attempt to make a renderer throws. It is not used up by the first attempt;
    // the test resets it to let a retry succeed.
    std::optional<std::string> creationFailure;
    // Handed to the next renderer made and then cleared, because a test has no log to write to
    // until makeRenderer() has run, and load() configures the renderer before returning.
    std::optional<PetRendererEvent> nextReportOnConfigure;
};

class FakeWindow final : public DesktopSurfaceWindow {
public:
    explicit FakeWindow(WindowLog& log) : log_(log) {}

    DisplayRect frame() const override { return log_.frame; }
    void setFrame(const DisplayRect& frame) override { log_.frame = frame; }
    void applyPlacement(const std::string& placement) override { log_.placement = placement; }
    void setAlpha(double alpha) override { log_.alpha = alpha; }
    bool isVisible() const override { return log_.visible; }
    void orderFront() override { order("front", true); }
    void orderBack() override { order("back", true); }
    void orderOut() override { order("out", false); }
    void close() override { log_.closed = true; }
    void redrawAccidents(const DogAccidentView&) override { ++log_.accidentRedraws; }
    std::unique_ptr<DesktopSurfaceRenderer> makeRenderer(glm::dvec2 viewport,
                                                         DesktopSurfaceRenderer::EventSink onEvent) override {
        // Thrown before a log is added, so failed attempts do not count in createdCount().
        if (log_.creationFailure) throw std::runtime_error(*log_.creationFailure);
        auto renderer = std::make_shared<RendererLog>();
        renderer->size = viewport;
        renderer->sink = std::move(onEvent);
        renderer->reportOnConfigure = std::exchange(log_.nextReportOnConfigure, std::nullopt);
        // Shares the log with the test before the renderer is handed over; from here the log no
        // longer depends on the renderer's lifetime.
        log_.renderers.push_back(renderer);
        return std::make_unique<FakeRenderer>(renderer);
    }

private:
    void order(const char* what, bool visible) {
        log_.orders.emplace_back(what);
        log_.visible = visible;
    }
    WindowLog& log_;
};

PetRendererEvent ready() { return {PetRendererEvent::Ready{}}; }
PetRendererEvent error(std::string message) { return {PetRendererEvent::Error{std::move(message)}}; }
PetRendererEvent appearanceError(std::string message) {
    return {PetRendererEvent::AppearanceError{std::move(message)}};
}
PetRendererEvent loading(bool on) { return {PetRendererEvent::Loading{on}}; }

// The visible frame is 30 shorter than the full frame, so a surface that used the wrong one would
// give the window a height of 1080 instead of 1050.
CompanionDisplay leftDisplay() {
    CompanionDisplay display;
    display.identity = "session:1";
    display.displayID = 1;
    display.name = "left";
    display.frame = {0, 0, 960, 1080};
    display.visibleFrame = {0, 0, 960, 1050};
    return display;
}

// Leaves the species at its default, which the fixture's identifier shows as "cat", as in
// "cat/orange-tabby".
PetRendererConfiguration configuration(std::string coat = "orange-tabby", std::string placement = "above-icons") {
    PetRendererConfiguration result;
    result.coat = std::move(coat);
    result.seasonalPlacement = std::move(placement);
    return result;
}

// Holds one surface on the left display with its fakes. Tests act on the surface or send events
// through created(n), then look at the window log, the renderer logs and events.
class DesktopPetSurfaceTests : public ::testing::Test {
protected:
    DesktopPetSurfaceTests() {
        // Keeps the clock in step with the loop: an advance from 1 to 5 moves the clock by 4.
        // Without it timers would fire while uptime stood still, and the rule about how long a
        // renderer had been ready could not be tested.
        loop.onTimeChange([this](double now) { clock.advance(now - lastTime_), lastTime_ = now; });
        DesktopPetSurfaceServices services;
        services.loop = &loop;
        services.clock = &clock;
        // Built from species and coat alone, so a change of placement keeps the same identifier
        // and does not count as a new appearance.
        services.appearanceIdentifier = [](const PetRendererConfiguration& c) { return c.species + "/" + c.coat; };
        surface = std::make_unique<DesktopPetSurface>(leftDisplay(), std::make_unique<FakeWindow>(window), services);
        // Installed once surface has been assigned, so the pointer check inside compares against
        // the finished object.
        surface->setOnEvent([this](DesktopPetSurface& source, const PetRendererEvent& event) {
            EXPECT_EQ(&source, surface.get());
            events.push_back(event);
            // Comes last because it may destroy the surface, and the handler with it. The event
            // has been recorded by then, and the lambda touches nothing afterwards.
            if (onReport) onReport(event);
        });
    }

    // at() throws for a renderer that was never made, which fails the test instead of reading past
    // the end.
    std::shared_ptr<RendererLog> created(std::size_t index) const { return window.renderers.at(index); }
    std::size_t createdCount() const { return window.renderers.size(); }

    // A shown pet: loaded, its first renderer ready, wanted visible and running.
    std::shared_ptr<RendererLog> showPet(const PetRendererConfiguration& config = configuration()) {
        // Set before load() so that the candidate runs unpaused and the window is shown as soon as
        // ready arrives.
        surface->setPresentation(true, false);
        surface->load(config);
        auto first = window.renderers.back();
        first->send(ready());
        // Drops the ready report, so tests count events from the shown pet onwards.
        events.clear();
        return first;
    }

    // The loop, the clock and the window log are declared ahead of surface, so they are destroyed
    // after it; the surface works with all three.
    platform::ManualMainLoop loop;
    platform::ManualClock clock;
    WindowLog window;
    std::unique_ptr<DesktopPetSurface> surface;
    std::vector<PetRendererEvent> events;
    // An optional extra step for a test that wants to act from inside a report, such as destroying
    // the surface.
    std::function<void(const PetRendererEvent&)> onReport;

private:
    // The loop time up to which the clock has already been advanced.
    double lastTime_ = 0;
};

// ---- Showing --------------------------------------------------------------------------------

TEST_F(DesktopPetSurfaceTests, HiddenUntilTheFirstRendererIsReadyWhileWanted) {
    EXPECT_EQ(window.frame, leftDisplay().visibleFrame);
    EXPECT_EQ(window.alpha, 0);
    EXPECT_EQ(window.placement, "above-icons");
    EXPECT_TRUE(window.orders.empty());

    // The candidate is made and configured inside load() itself; no turn of the loop is needed.
    surface->load(configuration());
    ASSERT_EQ(createdCount(), 1u);
    const auto candidate = created(0);
    EXPECT_EQ(candidate->size, glm::dvec2(960, 1050));
    // The log starts out visible, so the surface must have hidden the candidate explicitly.
    EXPECT_FALSE(candidate->visible);
    EXPECT_TRUE(candidate->paused); // not wanted visible yet
    EXPECT_EQ(candidate->configures, 1);
    EXPECT_EQ(surface->candidateGeneration(), std::optional<std::int64_t>(1));

    // Ready while the owner does not want it shown: the window stays out.
    candidate->send(ready());
    // Being ready and being shown are separate: the candidate becomes the live renderer and the
    // owner hears of it, while the window stays out until it is wanted.
    EXPECT_TRUE(surface->isReady());
    EXPECT_EQ(surface->renderer() != nullptr, true);
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(candidate->visible);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ready());

    surface->setPresentation(true, false);
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.alpha, 1);
    // One entry, although the window went from alpha 0 to 1 and into view in the same step.
    EXPECT_EQ(window.orders, (std::vector<std::string>{"back"}));
    EXPECT_TRUE(candidate->visible);
    EXPECT_FALSE(candidate->paused);

    // Visible but paused shows the pet paused; hidden orders the window out and pauses it.
    surface->setPresentation(true, true);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(candidate->paused);
    surface->setPresentation(false, false);
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(candidate->paused);
    EXPECT_FALSE(candidate->visible);
}

TEST_F(DesktopPetSurfaceTests, AboveWindowsIsOrderedToTheFrontAndAPlacementChangeOrdersAgain) {
    const auto live = showPet(configuration("orange-tabby", "above-windows"));
    EXPECT_EQ(window.placement, "above-windows");
    EXPECT_EQ(window.orders, (std::vector<std::string>{"front"}));

    // The same placement again orders nothing; a new one is applied and ordered once.
    surface->configure(configuration("orange-tabby", "above-windows"));
    EXPECT_EQ(window.orders.size(), 1u);
    surface->configure(configuration("orange-tabby", "desktop"));
    EXPECT_EQ(window.placement, "desktop");
    EXPECT_EQ(window.orders, (std::vector<std::string>{"front", "back"}));
    // One from load() and one from each configure() above. The appearance identifier is the same
    // throughout, so even the new placement goes to the live renderer directly.
    EXPECT_EQ(live->configures, 3);
    EXPECT_EQ(createdCount(), 1u);
}

TEST_F(DesktopPetSurfaceTests, PlaceMovesTheWindowAndResizesBothRenderers) {
    const auto live = showPet();
    live->send(appearanceError("no paint")); // a retry will bring a candidate
    // The first retry comes one second after the failure and leaves a live renderer and a
    // candidate side by side.
    loop.advance(1);
    ASSERT_EQ(createdCount(), 2u);

    CompanionDisplay moved = leftDisplay();
    // Changes the position as well as the size, and leaves the full frame alone, so the window has
    // to follow the visible frame.
    moved.visibleFrame = {0, 30, 1280, 990};
    surface->place(moved);
    EXPECT_EQ(window.frame, moved.visibleFrame);
    EXPECT_EQ(live->size, glm::dvec2(1280, 990));
    EXPECT_EQ(created(1)->size, glm::dvec2(1280, 990));
    EXPECT_EQ(surface->display(), moved);
    // Ordered again even though it was visible.
    EXPECT_EQ(window.orders.back(), "back");
    // One order from showing the pet and one from place().
    EXPECT_EQ(window.orders.size(), 2u);
}

// ---- The renderer swap ----------------------------------------------------------------------

TEST_F(DesktopPetSurfaceTests, ACandidateReplacesTheLiveRendererOnceReady) {
    const auto live = showPet();
    live->send(appearanceError("the coat could not be painted"));
    EXPECT_EQ(surface->appearanceError(), "the coat could not be painted");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], appearanceError("the coat could not be painted"));
    EXPECT_TRUE(window.visible); // the old look stays shown

    loop.advance(1);
    ASSERT_EQ(createdCount(), 2u);
    const auto candidate = created(1);
    EXPECT_EQ(surface->candidateGeneration(), std::optional<std::int64_t>(2));
    // Starting the candidate clears the error of the attempt before it, even though the old look
    // is still on screen.
    EXPECT_EQ(surface->appearanceError(), "");
    // While it loads, the live renderer is the one shown; the candidate runs hidden.
    EXPECT_TRUE(live->visible);
    EXPECT_FALSE(candidate->visible);
    // The log starts out paused, so the surface must have set the candidate running although it is
    // hidden.
    EXPECT_FALSE(candidate->paused);

    // Actions go to the candidate, configurations to both (the live one keeps its look).
    surface->requestAction("feed");
    EXPECT_EQ(candidate->actions, (std::vector<std::string>{"feed"}));
    EXPECT_TRUE(live->actions.empty());
    surface->configure(configuration());
    EXPECT_EQ(live->retainedConfigures, 1);
    EXPECT_EQ(candidate->configures, 2);

    events.clear();
    // Set without sending a loading event, so isLoading() can be true after the swap only if the
    // surface asked the new renderer.
    candidate->loading = true;
    candidate->send(ready());
    EXPECT_EQ(surface->rendererGeneration(), 2);
    EXPECT_FALSE(surface->candidateGeneration());
    EXPECT_EQ(surface->renderer() != nullptr && surface->candidateRenderer() == nullptr, true);
    EXPECT_TRUE(live->destroyed); // at once
    EXPECT_TRUE(candidate->visible);
    EXPECT_TRUE(surface->isLoading()); // taken from the new renderer
    // The moment of the swap is the start of the run that, if it lasts a minute, gives back the
    // full set of retries.
    EXPECT_EQ(surface->recovery().readySince, std::optional<double>(clock.uptime()));
    EXPECT_FALSE(surface->needsRecovery());
    EXPECT_EQ(events, (std::vector<PetRendererEvent>{ready()}));
    EXPECT_TRUE(window.visible);
}

TEST_F(DesktopPetSurfaceTests, ACandidateReadyFromInsideItsFirstConfigureIsShown) {
    surface->setPresentation(true, false);
    // Ready now arrives while load() is still inside the candidate's configure(). The surface has
    // to have recorded the candidate before that call, or it could not match the report to a
    // generation.
    window.nextReportOnConfigure = ready();
    surface->load(configuration());
    EXPECT_TRUE(surface->isReady());
    EXPECT_EQ(surface->rendererGeneration(), 1);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(created(0)->visible);
}

TEST_F(DesktopPetSurfaceTests, ACandidateFailureKeepsTheOldLookOrFailsWithoutOne) {
    // With a usable live renderer: an appearance error, the pet keeps its look.
    const auto live = showPet();
    live->send(appearanceError("first"));
    loop.advance(1);
    const auto candidate = created(1);
    events.clear();
    // Sent as a plain error but passed to the owner as an appearance error, because a usable live
    // renderer still shows the pet.
    candidate->send(error("the candidate broke"));
    EXPECT_FALSE(surface->candidateRenderer());
    EXPECT_FALSE(candidate->destroyed); // destroyed on the next turn, not inside its report
    loop.runPending();
    EXPECT_TRUE(candidate->destroyed);
    EXPECT_EQ(events, (std::vector<PetRendererEvent>{appearanceError("the candidate broke")}));
    EXPECT_TRUE(surface->isReady());
    EXPECT_TRUE(window.visible);
    EXPECT_FALSE(live->destroyed);

    // Without one: an error, the window out.
    surface->destroy();
    // Declared before the second surface, as is the reported list, so both are still there when
    // that surface is destroyed at the end of the test.
    WindowLog otherWindow;
    DesktopPetSurfaceServices services{&loop, &clock, [](const PetRendererConfiguration& c) { return c.coat; }};
    std::vector<PetRendererEvent> reported;
    DesktopPetSurface fresh(leftDisplay(), std::make_unique<FakeWindow>(otherWindow), services);
    fresh.setOnEvent([&](DesktopPetSurface&, const PetRendererEvent& event) { reported.push_back(event); });
    fresh.setPresentation(true, false);
    fresh.load(configuration());
    // The reverse of the case above: an appearance error with no earlier look to fall back on
    // reaches the owner as a full error.
    otherWindow.renderers[0]->send(appearanceError("no coat at all"));
    EXPECT_EQ(reported, (std::vector<PetRendererEvent>{error("no coat at all")}));
    EXPECT_EQ(fresh.lastError(), "no coat at all");
    EXPECT_FALSE(otherWindow.visible);
}

// ---- Generations ----------------------------------------------------------------------------

TEST_F(DesktopPetSurfaceTests, EventsOfReplacedFailedAndDestroyedRenderersAreDropped) {
    const auto first = showPet();
    first->send(appearanceError("look"));
    loop.advance(1);
    const auto second = created(1);
    second->send(ready());
    events.clear();

    // The replaced renderer: no generation of its own any more.
    first->send(error("late failure of the old renderer"));
    first->send(ready());
    first->send(loading(true));
    // An accepted error would have set lastError and taken the window out. The empty list shows
    // that the sender's generation is checked before the event is acted on.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(surface->isReady());
    EXPECT_EQ(surface->lastError(), "");
    EXPECT_TRUE(window.visible);

    // A failed live renderer still alive until the next turn: its later reports are dropped.
    second->send(error("gone"));
    EXPECT_EQ(events, (std::vector<PetRendererEvent>{error("gone")}));
    second->send(ready());
    second->send(error("again"));
    // The ready and the second error are both ignored: the renderer lost its generation with the
    // first error, although the object still exists.
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(surface->isReady());

    // The retry's renderer (the second retry: after 4 s), then the surface destroyed: nothing more
    // reaches the owner.
    loop.advance(4);
    const auto third = created(2);
    surface->destroy();
    EXPECT_TRUE(third->destroyed);
    EXPECT_TRUE(window.closed);
    EXPECT_FALSE(window.visible);
    third->send(ready());
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(surface->isReady());
    // Closed: operations do nothing.
    surface->load(configuration());
    surface->setPresentation(true, false);
    EXPECT_EQ(createdCount(), 3u);
    // Well past the longest retry delay of 16 s, so a timer that survived destroy() would have
    // made a fourth renderer.
    loop.advance(100);
    EXPECT_EQ(createdCount(), 3u);
}

TEST_F(DesktopPetSurfaceTests, TheOwnerMayDestroyTheSurfaceFromAnyReport) {
    // The owner ends the surface when the pet has gone; the renderer that reported is still inside
    // its own call when the owner does so.
    const auto live = showPet();
    // Resets the owning pointer from inside the report, so the surface's own code is still on the
    // call stack as it is destroyed.
    onReport = [this](const PetRendererEvent&) { surface.reset(); };
    live->send({PetRendererEvent::Departed{}});
    EXPECT_FALSE(surface);
    EXPECT_TRUE(live->destroyed);
    // Destroying happened within the report, freeing waits for this turn. If the renderer were
    // freed sooner, the alive check at the end of send() would fail.
    loop.runPending();
    EXPECT_FALSE(live->alive);

    // And from a candidate's ready, which swaps first.
    WindowLog otherWindow;
    DesktopPetSurfaceServices services{&loop, &clock, [](const PetRendererConfiguration& c) { return c.coat; }};
    auto other =
        std::make_unique<DesktopPetSurface>(leftDisplay(), std::make_unique<FakeWindow>(otherWindow), services);
    other->setOnEvent([&](DesktopPetSurface&, const PetRendererEvent&) { other.reset(); });
    other->setPresentation(true, false);
    other->load(configuration());
    otherWindow.renderers[0]->send(ready());
    EXPECT_FALSE(other);
    // Lets work left for the next turn run while otherWindow still exists.
    loop.runPending();
}

TEST_F(DesktopPetSurfaceTests, TheOwnerMayDestroyTheSurfaceWhileTheSwapShowsTheNewRenderer) {
    // The swapped-in renderer reports as it is first shown, and the owner ends the surface there:
    // the replaced renderer is still let go of, and nothing of the surface is touched after.
    const auto live = showPet();
    live->send(appearanceError("no paint"));
    loop.advance(1);
    ASSERT_EQ(createdCount(), 2u);
    const auto candidate = created(1);
    // Waits for the first setVisible(true), which the swap makes; hiding the renderer does not use
    // it up.
    candidate->reportOnShow = loading(false);
    onReport = [this](const PetRendererEvent& event) {
        // Acts on this one event, so the surface ends in the middle of the swap and not at some
        // other report on the way.
        if (event == loading(false)) surface.reset();
    };
    // Three calls deep when the surface goes: the candidate's ready starts the swap, the swap
    // shows the candidate, and its report makes the owner reset the surface. The code that returns
    // through those levels must not use the surface's members.
    candidate->send(ready());
    EXPECT_FALSE(surface);
    EXPECT_TRUE(live->destroyed);
    EXPECT_TRUE(candidate->destroyed);
    loop.runPending();
    EXPECT_FALSE(live->alive);
    EXPECT_FALSE(candidate->alive);
}

// ---- Retries --------------------------------------------------------------------------------

TEST_F(DesktopPetSurfaceTests, FailuresAreRetriedAfterOneFourAndSixteenSecondsThenNoMore) {
    const auto first = showPet();
    first->send(error("broken"));
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(surface->lastError(), "broken");
    EXPECT_FALSE(surface->renderer());
    // The value for having no live renderer; real generations begin at 1.
    EXPECT_EQ(surface->rendererGeneration(), -1);
    EXPECT_TRUE(surface->recoveryTask());

    const double delays[] = {1, 4, 16};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t before = createdCount();
        // Stops a hundredth of a second short, then covers the rest, so each delay is pinned from
        // both sides. It is measured from the latest failure: 1 s, then 4 s, then 16 s.
        loop.advance(delays[attempt] - 0.01);
        EXPECT_EQ(createdCount(), before) << attempt;
        loop.advance(0.01);
        ASSERT_EQ(createdCount(), before + 1) << attempt;
        EXPECT_EQ(surface->recovery().attempts, attempt + 1);
        EXPECT_EQ(surface->lastError(), ""); // a new load clears it
        EXPECT_EQ(created(before)->configuration->coat, "orange-tabby");
        // Fails the new renderer before it was ever ready, so the count is not reset and the next
        // round waits longer.
        created(before)->send(error("broken again"));
    }
    EXPECT_FALSE(surface->recoveryTask());
    loop.advance(600);
    EXPECT_EQ(createdCount(), 4u);
    // Still true with no task waiting: the surface remains broken but has used up its three
    // retries.
    EXPECT_TRUE(surface->needsRecovery());
}

TEST_F(DesktopPetSurfaceTests, TheRetryCountIsResetByALongRunAnAppearanceAndALoad) {
    const auto first = showPet();
    // Use up two retries quickly.
    first->send(error("a"));
    loop.advance(1);
    created(1)->send(error("b"));
    loop.advance(4);
    EXPECT_EQ(surface->recovery().attempts, 2);

    // Ready for less than a minute: the count stays.
    created(2)->send(ready());
    loop.advance(59);
    created(2)->send(error("c"));
    EXPECT_EQ(surface->recovery().attempts, 2);
    // With two retries used, the third delay applies. The 59 s of running did not bring it back to
    // 1 s.
    loop.advance(16);
    EXPECT_EQ(surface->recovery().attempts, 3);

    // Ready for a minute: three fresh retries, the first after 1 s.
    created(3)->send(ready());
    loop.advance(60);
    created(3)->send(error("d"));
    // The reset is applied when the failure arrives, and exactly 60 s is already enough.
    EXPECT_EQ(surface->recovery().attempts, 0);
    EXPECT_FALSE(surface->recovery().readySince);
    loop.advance(1);
    EXPECT_EQ(createdCount(), 5u);
    EXPECT_EQ(surface->recovery().attempts, 1);

    // A new appearance resets the count (and, with no usable renderer, the retry loads it).
    created(4)->send(error("e"));
    // The retry just made counted as the first, so this failure waits 4 s and brings the count to
    // 2.
    loop.advance(4);
    created(5)->send(error("f"));
    EXPECT_EQ(surface->recovery().attempts, 2);
    surface->configure(configuration("grey-tabby"));
    EXPECT_EQ(surface->recovery().attempts, 0);
    EXPECT_TRUE(surface->needsRecovery());
    // One second is enough because the new coat set the count to 0; otherwise the delay would have
    // been 16 s.
    loop.advance(1);
    ASSERT_EQ(createdCount(), 7u);
    EXPECT_EQ(created(6)->configuration->coat, "grey-tabby");

    // load() starts afresh.
    created(6)->send(error("g"));
    surface->load(configuration("grey-tabby"));
    EXPECT_EQ(surface->recovery().attempts, 0);
    // load() makes its renderer at once, and since it is not a retry the count stays at 0.
    EXPECT_EQ(createdCount(), 8u);
}

TEST_F(DesktopPetSurfaceTests, HidingPausingDepartingAndLeavingStopRetries) {
    const auto first = showPet();
    first->send(error("broken"));
    ASSERT_TRUE(surface->recoveryTask());

    surface->setPresentation(false, false);
    EXPECT_FALSE(surface->recoveryTask());
    // Longer than the 16 s maximum, so the unchanged count shows that the retry was cancelled and
    // not merely late.
    loop.advance(30);
    EXPECT_EQ(createdCount(), 1u);
    surface->setPresentation(true, true);
    loop.advance(30);
    EXPECT_EQ(createdCount(), 1u);
    // Wanted and running again: the retry comes after its delay.
    surface->setPresentation(true, false);
    loop.advance(1);
    ASSERT_EQ(createdCount(), 2u);

    // Leaving: the retry is suppressed until the next load.
    created(1)->send(ready());
    // The renderer stays usable, so this failure leaves the pet shown with a retry waiting, which
    // the leave request then has to cancel.
    created(1)->send(appearanceError("look"));
    ASSERT_TRUE(surface->recoveryTask());
    surface->requestAction("leave");
    EXPECT_FALSE(surface->recoveryTask());
    EXPECT_EQ(created(1)->actions, (std::vector<std::string>{"leave"}));
    loop.advance(30);
    EXPECT_EQ(createdCount(), 2u);

    // Departed: no retry either.
    surface->load(configuration());
    // The load above lifted the suppression left by "leave". This renderer fails after departing,
    // so it is the departure that holds back the retry.
    created(2)->send(ready());
    created(2)->send({PetRendererEvent::Departed{}});
    EXPECT_TRUE(surface->hasDeparted());
    created(2)->send(error("after the walk"));
    loop.advance(30);
    EXPECT_EQ(createdCount(), 3u);
}

TEST_F(DesktopPetSurfaceTests, ARendererThatCannotStartIsReportedAndRetried) {
    surface->setPresentation(true, false);
    window.creationFailure = "OpenGL graphics is unavailable.";
    surface->load(configuration());
    ASSERT_EQ(events.size(), 1u);
    // The exception's text is appended to a fixed sentence, and the report is sent before load()
    // returns.
    EXPECT_EQ(events[0], error("The desktop companion could not start. OpenGL graphics is unavailable."));
    EXPECT_FALSE(surface->candidateRenderer());
    EXPECT_FALSE(surface->isLoading());
    window.creationFailure.reset();
    loop.advance(1);
    // The failed attempt left no log, so the retry's renderer is the first in the list.
    ASSERT_EQ(createdCount(), 1u);
    created(0)->send(ready());
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(surface->lastError(), "");
}

TEST_F(DesktopPetSurfaceTests, FailureTextsAreCut) {
    const auto live = showPet();
    live->send(error(std::string(9000, 'x')));
    // The first 8192 of the 9000 characters are kept, both in lastError and in the event given to
    // the owner.
    EXPECT_EQ(surface->lastError().size(), 8192u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], error(std::string(8192, 'x')));
}

// ---- Configuration, actions, accidents -----------------------------------------------------

TEST_F(DesktopPetSurfaceTests, ANewAppearanceGoesToAUsableLiveRendererWithoutACandidate) {
    const auto live = showPet();
    surface->configure(configuration("grey-tabby"));
    EXPECT_EQ(live->configures, 2);
    EXPECT_EQ(live->configuration->coat, "grey-tabby");
    EXPECT_EQ(createdCount(), 1u);
    EXPECT_EQ(surface->desiredAppearanceID(), std::optional<std::string>("cat/grey-tabby"));

    // The live renderer reports its own loading; a start of loading clears the old look's error.
    live->send(appearanceError("old"));
    EXPECT_TRUE(surface->needsRecovery());
    // Clears the waiting retry so that the loading report that follows is the one thing acting on
    // the stored error.
    surface->cancelRecovery();
    live->send(loading(true));
    EXPECT_TRUE(surface->isLoading());
    EXPECT_EQ(surface->appearanceError(), "");
    // Awaiting a retry with the same look: the live renderer keeps what it shows.
    surface->configure(configuration("grey-tabby"));
    EXPECT_EQ(live->retainedConfigures, 1);
}

TEST_F(DesktopPetSurfaceTests, LeaveWhileANewAppearanceLoadsGoesToTheShownRenderer) {
    const auto live = showPet();
    live->send(appearanceError("look"));
    loop.advance(1);
    const auto candidate = created(1);
    surface->requestAction("leave");
    // Destroyed at once, without a turn of the loop, since the request comes from the owner and
    // not from inside the candidate's report. Other actions, such as "feed", go to the candidate
    // instead.
    EXPECT_TRUE(candidate->destroyed);
    EXPECT_FALSE(surface->candidateRenderer());
    EXPECT_FALSE(surface->isLoading());
    EXPECT_TRUE(surface->recoverySuppressed());
    EXPECT_EQ(live->actions, (std::vector<std::string>{"leave"}));
    EXPECT_TRUE(candidate->actions.empty());
}

TEST_F(DesktopPetSurfaceTests, AccidentsOfTheDisplayAreKeptAndRedrawnOnlyWhenChanged) {
    DogAccident mine{"A", DogAccident::Kind::pee, "session:1", 0.2, 0.8, 1};
    DogAccident other{"B", DogAccident::Kind::poop, "session:2", 0.5, 0.5, 1};
    surface->showDogAccidents({mine, other});
    EXPECT_EQ(surface->accidentView().accidents(), (std::vector<DogAccident>{mine}));
    EXPECT_EQ(window.accidentRedraws, 1);
    // After "session:2" is filtered out the kept list equals the last one, so the order of the
    // input causes no redraw.
    surface->showDogAccidents({other, mine});
    EXPECT_EQ(window.accidentRedraws, 1);
    // The accident is the same one with a new size, which is enough to count as a change.
    mine.size = 1.2;
    surface->showDogAccidents({mine});
    EXPECT_EQ(window.accidentRedraws, 2);
    // Also once the surface is closed.
    surface->destroy();
    surface->showDogAccidents({});
    EXPECT_EQ(window.accidentRedraws, 3);
    EXPECT_TRUE(surface->accidentView().accidents().empty());
}

TEST_F(DesktopPetSurfaceTests, PetLocationComesFromAUsableLiveRenderer) {
    surface->setPresentation(true, false);
    surface->load(configuration());
    const auto renderer = created(0);
    renderer->status = {{"type", PetModelValue(std::string("status"))},
                        {"x", PetModelValue(std::int64_t{120})},
                        {"y", PetModelValue(std::int64_t{40})}};
    EXPECT_FALSE(surface->petLocation()); // still the candidate
    renderer->send(ready());
    // The integers in the status become the two doubles, in the same order and without scaling.
    EXPECT_EQ(surface->petLocation(), std::optional<glm::dvec2>(glm::dvec2(120, 40)));
    // No event is sent; the surface has to ask the renderer itself each time a location is wanted.
    renderer->failed = true;
    EXPECT_FALSE(surface->petLocation());
}

} // namespace
} // namespace tumbletoe
