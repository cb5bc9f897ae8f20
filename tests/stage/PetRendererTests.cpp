/*
 * Drives a renderer through loading, actions, messages and frames with hand-moved time and nothing
 * really drawn. Stage builds it over a fake rig, a fake view and preparations that wait until a
 * test answers them, and it records each event the renderer sends. The usual path is to configure,
 * run the loop, answer the preparation, run the loop again, and then look at the events, the
 * animator and the logs. Preparations are addressed by the order in which they started, so a test
 * has to count the ones before its own.
 */
#include "app/stage/PetRenderer.h"

#include "app/behaviour/PetCatalog.h"
#include "app/modelkit/PetAssetPreparation.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "platform/core/MemoryRetention.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualCpuClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/ManualPointer.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe {

namespace {

// A rig that draws nothing and logs what it is asked to do.
struct RigLog {
    std::vector<double> updates; // each update's delta, 0 for a re-pose
    std::optional<std::string> error;
    bool failAppearance = false; // applyAppearance throws
};

// One fake for all three species. It writes to a log owned by the test, which therefore has to
// outlive the renderer and its rigs.
class FakeRig final : public PetRig {
public:
    FakeRig(RigLog& log, const CatSettings& settings) : log_(log) { show(settings); }
    std::int64_t triangles() const override { return 12; }
    std::string appearanceID() const override { return appearance_; }
    void applyAppearance(const CatSettings& settings) override {
        // Throws before anything changes, so after a refusal the rig still reports its earlier
        // appearance. The constructor does not look at this flag, which means only a change on an
        // existing rig can fail.
        if (log_.failAppearance) throw std::runtime_error("out of paint");
        show(settings);
    }
    void update(CatBehavior&, float, float, float, double deltaTime) override { log_.updates.push_back(deltaTime); }
    std::optional<std::string> takeContactCue() override { return std::nullopt; }
    // Hands the error over and clears it in one step, so an error set by a test is reported a
    // single time.
    std::optional<std::string> takeError() override { return std::exchange(log_.error, std::nullopt); }
    void destroy() override {}

private:
    // Uses the same catalogue function as Stage::rendered(), so both give identifiers in the same
    // form.
    void show(const CatSettings& settings) {
        appearance_ = PetCatalog::appearanceID(settings.species, settings.breed, settings.coat);
    }
    RigLog& log_;
    std::string appearance_;
};

// The makers keep a reference to the log, so the factory must not be used after the log is gone.
// The coat bulk is 1 for any name, so no coat is turned down at this point.
PetRigFactory fakeRigs(RigLog& log) {
    const auto maker = [&log](platform::Entity&, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<FakeRig>(log, settings);
    };
    PetRigFactory factory;
    factory.cat = maker;
    factory.dog = maker;
    factory.baby = maker;
    factory.catCoatBulk = [](std::string_view) -> std::optional<float> { return 1.0f; };
    return factory;
}

struct ViewLog {
    platform::ManualViewPresence presence;
    int draws = 0;
    bool busy = false; // what drawFrame answers
    bool shown = false;
    glm::dvec2 size{0, 0};
    // Points at the view's own callback and not at a copy, so a handler assigned after
    // construction is the one that gets called. It is null while no view exists.
    std::function<void(const std::string&)>* onFailure = nullptr;
};

class FakeView final : public PetRenderView {
public:
    explicit FakeView(ViewLog& log) : log_(log) { log_.onFailure = &onFailure; }
    ~FakeView() override { log_.onFailure = nullptr; }
    const platform::PetViewPresence& presence() const override { return log_.presence; }
    bool drawFrame(const platform::Entity&, const platform::PerspectiveCamera&) override {
        // Counts the request even when the answer is busy, so draws is the number of frames asked
        // for.
        ++log_.draws;
        return log_.busy;
    }
    void setShown(bool shown) override { log_.shown = shown; }
    void setSize(double width, double height) override { log_.size = {width, height}; }

private:
    ViewLog& log_;
};

// Preparations that end when the test says: each waits for its answer, in the order started.
struct Preparations {
    using Release = PetAppearancePreparation::Release;
    struct Running {
        std::string appearance;
        std::optional<platform::Continuation<std::optional<Release>>> answer;
    };
    // Entries stay after they are answered. The size is thus the number of preparations started so
    // far, and an index keeps its meaning throughout a test.
    std::vector<Running> running;
    std::map<std::string, int> released; // releases per appearance

    // Ends the index-th preparation with a reservation of its own.
    void succeed(std::size_t index) {
        // The release owns a copy of the name, because it may run after the vector has grown and
        // moved its entries. Calling it is what the released counts record, so a hold given back
        // twice would show as 2.
        const std::string appearance = running.at(index).appearance;
        Release release = [this, appearance] { ++released[appearance]; };
        running.at(index).answer->resume(std::optional<Release>(std::move(release)));
    }
    void fail(std::size_t index, const std::string& why) {
        // The reason ends up at the tail of the renderer's message: "no paint" becomes "The
        // selected companion could not be prepared: no paint".
        running.at(index).answer->resumeThrowing(std::runtime_error(why));
    }
};

// Stands in for the real preparation: it puts itself on the list and then sleeps until the test
// resumes it with a release or an exception. The configuration is taken by value because a
// reference could dangle once the coroutine is suspended.
platform::Task<std::optional<PetAppearancePreparation::Release>> waitForAnswer(Preparations* preparations,
                                                                               PetRendererConfiguration configuration) {
    using Answer = std::optional<PetAppearancePreparation::Release>;
    const std::string appearance = PetAssetPreparation::identifier(configuration);
    auto registration = [preparations, appearance](platform::Continuation<Answer> continuation) {
        preparations->running.push_back({appearance, continuation});
    };
    co_return co_await platform::withContinuation<Answer>(std::move(registration));
}

// A configuration with the default species and the given coat. Tests that need a name, quality or
// species of their own change the returned copy.
PetRendererConfiguration cat(const std::string& coat) {
    PetRendererConfiguration configuration;
    configuration.coat = coat;
    configuration.autoPlay = false;
    return configuration;
}

// A pointer that counts how often it is read.
struct CountingPointer final : platform::PointerService {
    std::optional<platform::PointerPoint> at;
    // Mutable because the read that is counted happens in a const method.
    mutable int reads = 0;
    std::optional<platform::PointerPoint> position() const override {
        ++reads;
        return at;
    }
};

// The order of the members matters. The renderer holds pointers and references to the ones before
// it, and members are destroyed in reverse, so it has to stay last.
struct Stage {
    platform::ManualMainLoop loop;
    platform::ManualClock clock{1'700'000'000.0, 0.0};
    platform::ManualBackgroundWork work{loop};
    CountingPointer pointer;
    RigLog rigs;
    ViewLog view;
    Preparations preparations;
    std::vector<PetRendererEvent> events;
    std::unique_ptr<PetRenderer> renderer;

    Stage() {
        // The loop leads and the clock follows by the difference: with the clock at 0.5 and the
        // loop moved to 0.75, the clock advances by 0.25. Without this, timers would fire while
        // the measured time stood still.
        loop.onTimeChange([this](double now) { clock.advance(now - clock.uptime()); });
        PetRendererServices services;
        services.tasks = {&loop, &work};
        services.clock = &clock;
        services.pointer = &pointer;
        services.rigs = fakeRigs(rigs);
        // Starts from the real set of preparation functions and replaces just the one that a test
        // has to hold back.
        services.preparation = petRendererPreparation();
        services.preparation.prepare = [this](PetRendererConfiguration configuration) {
            return waitForAnswer(&preparations, std::move(configuration));
        };
        renderer =
            std::make_unique<PetRenderer>(std::make_unique<FakeView>(view), glm::dvec2{800, 600}, std::move(services),
                                          [this](const PetRendererEvent& event) { events.push_back(event); });
    }

    // Preparations still waiting end (with no answer) before the loop goes.
    ~Stage() {
        // The renderer goes first, so that the preparations ending below have nothing left to
        // report to. Dropping the continuations ends their tasks, and the last run of the loop
        // lets them finish while it still exists.
        renderer.reset();
        preparations.running.clear();
        loop.runPending();
    }

    // Configures and lets the preparation that starts succeed.
    void show(const PetRendererConfiguration& configuration) {
        renderer->configure(configuration);
        loop.runPending();
        // Answers the newest preparation, so the configuration has to be one that starts a
        // preparation. For an appearance already shown, this would answer an old entry a second
        // time; with no entries at all, the index wraps round and at() throws.
        preparations.succeed(preparations.running.size() - 1);
        loop.runPending();
    }

    // The loading changes in the order sent. A finished load is a true followed by a false, so two
    // loads read true, false, true, false.
    std::vector<bool> loadingEvents() const {
        std::vector<bool> found;
        for (const PetRendererEvent& event : events)
            if (const auto* loading = event.as<PetRendererEvent::Loading>()) found.push_back(loading->loading);
        return found;
    }
    template <class T> int count() const {
        int found = 0;
        for (const PetRendererEvent& event : events)
            if (event.as<T>()) ++found;
        return found;
    }
    // Asks the animator for what is really shown, not the configuration for what is wanted. Empty
    // until a first appearance has landed.
    std::string rendered() const {
        const CatAnimator* animator = renderer->animator();
        if (!animator) return "";
        return PetCatalog::appearanceID(animator->renderedSpecies(), animator->renderedBreed(),
                                        animator->renderedCoat());
    }
    // Needs an animator, so it may be called only after an appearance has landed and before
    // destroy().
    const CatBehavior::State& state() const { return renderer->animator()->behavior().state(); }
};

TEST(PetRendererLoading, AnAppearanceIsPreparedOnceAndConfirmedByTheStatus) {
    Stage stage;
    stage.renderer->configure(cat("calico"));
    EXPECT_TRUE(stage.renderer->isLoading());
    EXPECT_EQ(stage.loadingEvents(), std::vector<bool>{true});
    // The same configuration while it prepares starts nothing new and sends nothing.
    stage.renderer->configure(cat("calico"));
    stage.loop.runPending();
    ASSERT_EQ(stage.preparations.running.size(), 1u);
    // There is no animator, and so no pet, until the first preparation has succeeded.
    EXPECT_EQ(stage.renderer->animator(), nullptr);

    stage.preparations.succeed(0);
    stage.loop.runPending();
    EXPECT_EQ(stage.rendered(), "calico");
    EXPECT_FALSE(stage.renderer->isLoading());
    EXPECT_EQ(stage.loadingEvents(), (std::vector<bool>{true, false}));
    // Ready once, before the status that ends the loading; the reservation goes back once the
    // coat shows.
    ASSERT_GE(stage.events.size(), 4u);
    // Entry 0 is the loading(true) already checked above, so the order from here on is ready,
    // loading(false), status.
    EXPECT_TRUE(stage.events[1].as<PetRendererEvent::Ready>());
    EXPECT_TRUE(stage.events[2].as<PetRendererEvent::Loading>());
    EXPECT_TRUE(stage.events[3].as<PetRendererEvent::Status>());
    EXPECT_EQ(stage.preparations.released["calico"], 1);

    // Afterwards the prepared appearance applies at once.
    stage.renderer->configure(cat("calico"));
    stage.loop.runPending();
    // Still one: a configuration for the appearance that is shown starts no preparation and sends
    // no loading events.
    EXPECT_EQ(stage.preparations.running.size(), 1u);
    EXPECT_EQ(stage.loadingEvents().size(), 2u);
    EXPECT_EQ(stage.count<PetRendererEvent::Ready>(), 1);
}

// Once an appearance shows, what its preparation and the one before held goes back to the system.
TEST(PetRendererLoading, TheEndOfLoadingAsksForTheFreedMemoryBack) {
    // The hook below is global and refers to this variable, so it has to be removed before the
    // test returns. The inner block destroys the stage while the hook is still in place.
    int asked = 0;
    platform::setFreedMemoryGiveBack([&asked] {
        ++asked;
        platform::freedMemoryGiveBackStarted();
    });
    {
        Stage stage;
        stage.renderer->configure(cat("calico"));
        stage.loop.runPending();
        // Nothing is asked for while the preparation is still under way.
        EXPECT_EQ(asked, 0);
        stage.preparations.succeed(0);
        stage.loop.runPending();
        ASSERT_FALSE(stage.renderer->isLoading());
        EXPECT_EQ(asked, 1);
    }
    platform::setFreedMemoryGiveBack({});
}

TEST(PetRendererLoading, AGivenUpPreparationNeverLands) {
    // A, then B before A is ready, then A again: the first task of A is given up and a third
    // prepares A; one loading(true) and one loading(false) in all.
    Stage stage;
    stage.renderer->configure(cat("calico"));
    stage.loop.runPending();
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    stage.renderer->configure(cat("calico"));
    stage.loop.runPending();
    // Index 0 is the first calico, 1 the siamese and 2 the second calico. Asking again for a
    // given-up appearance does not take up its old task.
    ASSERT_EQ(stage.preparations.running.size(), 3u);

    // The stale ones answer late, even successfully: nothing is shown, and each gives back its hold.
    stage.preparations.succeed(1);
    stage.preparations.succeed(0);
    stage.loop.runPending();
    EXPECT_EQ(stage.renderer->animator(), nullptr);
    EXPECT_TRUE(stage.renderer->isLoading());
    EXPECT_EQ(stage.preparations.released["siamese"], 1);
    EXPECT_EQ(stage.preparations.released["calico"], 1);
    EXPECT_EQ(stage.count<PetRendererEvent::Ready>(), 0);

    stage.preparations.succeed(2);
    stage.loop.runPending();
    EXPECT_EQ(stage.rendered(), "calico");
    EXPECT_EQ(stage.loadingEvents(), (std::vector<bool>{true, false}));
    // Two holds on the same coat came back: the one of the stale task 0 and the one of task 2,
    // which landed.
    EXPECT_EQ(stage.preparations.released["calico"], 2);
}

TEST(PetRendererLoading, APreparationForAnAppearanceNoLongerAskedForIsReleased) {
    // Once shown, asking for B and then for the shown A again applies A at once; B's late success
    // lands nowhere.
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    stage.renderer->configure(cat("calico"));
    // Checked before the loop runs: returning to the shown coat ends the loading inside the call
    // itself.
    EXPECT_FALSE(stage.renderer->isLoading());
    stage.preparations.succeed(1);
    stage.loop.runPending();
    EXPECT_EQ(stage.rendered(), "calico");
    EXPECT_EQ(stage.preparations.released["siamese"], 1);
    // The second pair belongs to the siamese, whose loading was given up. Its late answer adds no
    // further event.
    EXPECT_EQ(stage.loadingEvents(), (std::vector<bool>{true, false, true, false}));
}

TEST(PetRendererLoading, AFailedPreparationFailsAFirstConfigurationAndOnlyReportsALaterOne) {
    // With nothing on show, a failed preparation leaves no pet to go on with, so the renderer
    // fails as a whole. The second stage already shows calico and keeps it.
    Stage first;
    first.renderer->configure(cat("calico"));
    first.loop.runPending();
    first.preparations.fail(0, "no paint");
    first.loop.runPending();
    EXPECT_TRUE(first.renderer->isFailed());
    ASSERT_EQ(first.count<PetRendererEvent::Error>(), 1);
    EXPECT_EQ(first.events.back().as<PetRendererEvent::Error>()->message,
              "The selected companion could not be prepared: no paint");
    EXPECT_EQ(first.loadingEvents(), (std::vector<bool>{true, false}));

    Stage later;
    later.show(cat("calico"));
    later.renderer->configure(cat("siamese"));
    later.loop.runPending();
    // Index 0 was used up by show(), so the siamese is number 1.
    later.preparations.fail(1, "no paint");
    later.loop.runPending();
    EXPECT_FALSE(later.renderer->isFailed());
    EXPECT_EQ(later.count<PetRendererEvent::Error>(), 0);
    ASSERT_EQ(later.count<PetRendererEvent::AppearanceError>(), 1);
    EXPECT_EQ(later.rendered(), "calico");
    EXPECT_FALSE(later.renderer->isLoading());
}

TEST(PetRendererLoading, ACoatTheSceneCannotShowEndsLoadingAndIsPreparedAfreshNextTime) {
    Stage stage;
    stage.show(cat("calico"));
    // Set after calico is on show, so the preparation of the siamese succeeds and it is the change
    // of the existing rig that throws.
    stage.rigs.failAppearance = true;
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    stage.preparations.succeed(1);
    stage.loop.runPending();
    EXPECT_FALSE(stage.renderer->isFailed());
    EXPECT_EQ(stage.rendered(), "calico");
    EXPECT_EQ(stage.loadingEvents(), (std::vector<bool>{true, false, true, false}));
    ASSERT_EQ(stage.count<PetRendererEvent::AppearanceError>(), 1);
    // The hold goes back although the coat never appeared.
    EXPECT_EQ(stage.preparations.released["siamese"], 1);

    stage.rigs.failAppearance = false;
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    // Calico, the refused siamese and the siamese again. A coat that could not be shown is not
    // remembered as prepared, or this second request would start nothing.
    EXPECT_EQ(stage.preparations.running.size(), 3u);
}

TEST(PetRendererLoading, ARetainedAppearanceGivesUpTheOneOnItsWay) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    // The coat given here is deliberately one that is neither shown nor loading. The call takes
    // over the name but leaves the appearance alone, so tuxedo is never prepared.
    PetRendererConfiguration renamed = cat("tuxedo");
    renamed.name = "Pip";
    stage.renderer->configureRetainedAppearance(renamed);
    EXPECT_FALSE(stage.renderer->isLoading());
    EXPECT_EQ(stage.renderer->animator()->behavior().settings().name, "Pip");

    stage.preparations.succeed(1);
    stage.loop.runPending();
    EXPECT_EQ(stage.rendered(), "calico");
    EXPECT_EQ(stage.preparations.released["siamese"], 1);
    // The kept appearance is the prepared one now: asking for it applies at once.
    stage.renderer->configure(cat("calico"));
    stage.loop.runPending();
    // Calico and siamese only, so neither the retained configuration nor the last request started
    // a preparation.
    EXPECT_EQ(stage.preparations.running.size(), 2u);
}

TEST(PetRendererMessages, ThePerformanceLineDescribesTheRenderer) {
    Stage stage;
    // Passing true keeps the event counting going for the next snapshot. Before any configuration
    // the line shows the starting state: paused, high quality and a target rate of 0.
    EXPECT_EQ(stage.renderer->performanceSnapshot(true).description,
              "800x600pt driver=OpenGL visible=true paused=true quality=high targetHz=0 preparing pet");
    PetRendererConfiguration configuration = cat("calico");
    configuration.quality = "low";
    stage.show(configuration);
    stage.renderer->setPaused(false);
    stage.renderer->requestAction("stroll");
    stage.loop.advance(1);
    const PetPerformanceCapture::SceneSnapshot snapshot = stage.renderer->performanceSnapshot(false);
    // A strolling pet in low quality runs at 24 frames a second, so one second gives about 24
    // events. The tolerance of 2 allows for ticks at either edge.
    EXPECT_NEAR(static_cast<double>(snapshot.sceneEvents), 24, 2);
    // Searching from position 0 and expecting 0 tests for a prefix. The rest of the line is left
    // open, and the whole of it is printed on failure.
    EXPECT_EQ(
        snapshot.description.rfind("800x600pt driver=OpenGL visible=true paused=false quality=low targetHz=24 ", 0), 0u)
        << snapshot.description;
    stage.loop.advance(1);
    // The snapshot before passed false, which stopped the counting, so another second of strolling
    // adds nothing.
    EXPECT_EQ(stage.renderer->performanceSnapshot(false).sceneEvents, 0);
}

TEST(PetRendererMessages, ACaptureCountsTheRenderersTicksStepsAndBusyFrames) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->setPaused(false);
    stage.renderer->requestAction("stroll");
    stage.view.busy = true;
    platform::ManualCpuClock cpu;
    std::vector<std::string> lines;
    // The callbacks refer to local variables of this test, which is why the capture is abandoned
    // below before they go.
    ASSERT_TRUE(PetPerformanceCapture::start(
        {stage.loop, stage.clock, cpu},
        [&](bool keepCounting) { return stage.renderer->performanceSnapshot(keepCounting); },
        [&](const std::string& line) { lines.push_back(line); }, [] {}));
    stage.loop.advance(5);
    PetPerformanceCapture::abandon();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("sceneUpdates/s=30.0"), std::string::npos) << lines[1];
    // Every frame was answered as busy: 5 seconds at 30 ticks a second make 150.
    EXPECT_NE(lines[1].find("gpuBusyTicks=150"), std::string::npos) << lines[1];
    // The text stops after the decimal point, so 30.0 and 30.2 both pass.
    EXPECT_NE(lines[1].find("petTicks/s=30."), std::string::npos) << lines[1];
}

TEST(PetRendererActions, AnActionAskedForWhileLoadingWaitsForTheNewAppearance) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    stage.renderer->requestAction("groom");
    // The current pet must not take the action, neither at once nor as its next one; the renderer
    // holds it until the new coat is there.
    EXPECT_NE(stage.state().action, PetAction::groom);
    EXPECT_FALSE(stage.state().pending == PetAction::groom);

    stage.preparations.succeed(1);
    stage.loop.runPending();
    EXPECT_EQ(stage.rendered(), "siamese");
    // The pet may have begun the action already or still have it waiting, depending on how far its
    // behaviour has come, so either is accepted.
    EXPECT_TRUE(stage.state().pending == PetAction::groom || stage.state().action == PetAction::groom);
    // The request woke the pet.
    EXPECT_TRUE(stage.renderer->isActive());
}

TEST(PetRendererActions, AHeldActionTheNewSpeciesLacksIsDropped) {
    Stage stage;
    stage.show(cat("calico"));
    PetRendererConfiguration dog = cat("golden");
    dog.species = "dog";
    stage.renderer->configure(dog);
    stage.renderer->requestAction("fetch");
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    // Number 2, because the golden dog also counts as started although it was given up before the
    // loop ran.
    stage.preparations.succeed(2);
    stage.loop.runPending();
    EXPECT_EQ(stage.rendered(), "siamese");
    EXPECT_FALSE(stage.state().pending == PetAction::fetch);
    EXPECT_NE(stage.state().action, PetAction::fetch);
    // The stage starts out paused. A request that is dropped must not wake the pet, unlike one
    // that is carried over to the new coat.
    EXPECT_FALSE(stage.renderer->isActive());
}

TEST(PetRendererActions, LeaveWhileLoadingLeavesAtOnceInTheCurrentAppearance) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    stage.renderer->requestAction("leave");
    // Leaving is the exception among the actions: it does not wait for the new coat but gives that
    // coat up, and does so within the call.
    EXPECT_FALSE(stage.renderer->isLoading());
    EXPECT_EQ(stage.loadingEvents(), (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(stage.state().pending == PetAction::leave || stage.state().action == PetAction::leave);
    EXPECT_TRUE(stage.renderer->isActive());

    stage.preparations.succeed(1);
    stage.loop.runPending();
    // The late answer must not change the coat of a pet that is already leaving.
    EXPECT_EQ(stage.rendered(), "calico");
    EXPECT_EQ(stage.preparations.released["siamese"], 1);
}

TEST(PetRendererActions, APausedChangeIsConfirmedWithoutAFrame) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->configure(cat("siamese"));
    stage.loop.runPending();
    stage.preparations.succeed(1);
    stage.loop.runPending();
    // The renderer was never unpaused and no time has passed, so the confirmation cannot depend on
    // a tick.
    EXPECT_FALSE(stage.renderer->isLoading());
    EXPECT_EQ(stage.rendered(), "siamese");
    EXPECT_FALSE(stage.renderer->isActive());
}

TEST(PetRendererMessages, ErrorsFailTheRendererAndLaterStatusIsDropped) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->setPaused(false);
    stage.loop.advance(0.1);
    ASSERT_TRUE(stage.renderer->isActive());

    // The renderer collects this from the rig during a later tick, so time has to move before it
    // fails.
    stage.rigs.error = "the tail came off";
    stage.loop.advance(0.1);
    EXPECT_TRUE(stage.renderer->isFailed());
    EXPECT_FALSE(stage.renderer->isActive());
    ASSERT_EQ(stage.count<PetRendererEvent::Error>(), 1);
    EXPECT_EQ(stage.events.back().as<PetRendererEvent::Error>()->message, "the tail came off");

    // Failed: no more steps and no more status.
    const std::size_t updates = stage.rigs.updates.size();
    // Taken after the failure, as baselines for the calls below, which would otherwise step the
    // scene or send a status.
    const int statuses = stage.count<PetRendererEvent::Status>();
    stage.renderer->requestAction("groom");
    stage.renderer->configure(cat("siamese"));
    stage.loop.advance(1);
    EXPECT_EQ(stage.rigs.updates.size(), updates);
    EXPECT_EQ(stage.count<PetRendererEvent::Status>(), statuses);
    EXPECT_FALSE(stage.renderer->frameDriver().isRunning());
}

TEST(PetRendererMessages, AViewThatCannotDrawFailsTheRenderer) {
    Stage stage;
    stage.show(cat("calico"));
    (*stage.view.onFailure)("OpenGL graphics is unavailable.");
    // The failure takes effect within the callback, with no run of the loop in between.
    EXPECT_TRUE(stage.renderer->isFailed());
    ASSERT_EQ(stage.count<PetRendererEvent::Error>(), 1);
    EXPECT_EQ(stage.events.back().as<PetRendererEvent::Error>()->message, "OpenGL graphics is unavailable.");
}

TEST(PetRendererMessages, AnInvalidSizeFailsTheRenderer) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double width, height;
        // 32,768 is the largest accepted side; one more fails, and so does zero. NaN has a row of
        // its own because it compares false with every limit, so a plain "too large" test would
        // let it through.
        bool fails;
    } cases[] = {{32768, 1, false}, {32769, 10, true}, {0, 10, true}, {10, nan, true}};
    for (const auto& test : cases) {
        // Each row needs a fresh stage, since a failed renderer does not recover.
        Stage stage;
        stage.show(cat("calico"));
        stage.renderer->resize(test.width, test.height);
        EXPECT_EQ(stage.renderer->isFailed(), test.fails) << test.width << "x" << test.height;
        if (test.fails) {
            EXPECT_EQ(stage.events.back().as<PetRendererEvent::Error>()->message,
                      "The native cat renderer received an invalid desktop size.");
        }
    }
}

TEST(PetRendererFrames, OnlyTicksStepTheScene) {
    Stage stage;
    stage.show(cat("calico"));
    stage.loop.advance(1);
    // Configured but paused: the first frame is drawn and the scene never steps.
    EXPECT_EQ(stage.state().clock, 0);
    // One draw in a whole second: after the first frame a paused renderer has nothing new to show,
    // and its driver stops.
    EXPECT_EQ(stage.view.draws, 1);
    EXPECT_FALSE(stage.renderer->frameDriver().isRunning());

    // A size change re-poses without a step and draws once more on the next tick.
    stage.rigs.updates.clear();
    stage.renderer->resize(640, 480);
    // The single 0 is the re-pose for the new size. It happens inside resize(), before any tick,
    // and leaves the behaviour's clock untouched.
    EXPECT_EQ(stage.rigs.updates, std::vector<double>{0});
    EXPECT_EQ(stage.view.size, glm::dvec2(640, 480));
    stage.loop.advance(1);
    EXPECT_EQ(stage.view.draws, 2);
    EXPECT_EQ(stage.state().clock, 0);

    // Unpaused, each tick steps: the behaviour's clock follows the ticks' time.
    stage.renderer->setPaused(false);
    stage.loop.advance(1);
    EXPECT_NEAR(stage.state().clock, 1, 0.1);
    EXPECT_GT(stage.view.draws, 20);
    // No step is longer than the maximum, however much time a tick covers. The small allowance
    // absorbs rounding; the re-pose of 0 is still in the list and passes as well.
    for (const double delta : stage.rigs.updates) EXPECT_LE(delta, PetRenderer::maximumSubstep + 1e-12);
}

TEST(PetRendererFrames, ThePaceFollowsTheQualityAndAQuietPose) {
    const struct {
        const char* quality;
        const char* action; // none: the pet idles
        // An idle pet runs at 12 frames a second in both qualities tried. While strolling, high
        // gives 30 and both low and economy give 24.
        double interval;
    } cases[] = {
        {"high", nullptr, 1.0 / 12},     {"high", "stroll", 1.0 / 30},     {"low", "stroll", 1.0 / 24},
        {"economy", "stroll", 1.0 / 24}, {"efficient", nullptr, 1.0 / 12},
    };
    for (const auto& test : cases) {
        Stage stage;
        PetRendererConfiguration configuration = cat("calico");
        configuration.quality = test.quality;
        stage.show(configuration);
        stage.renderer->setPaused(false);
        if (test.action) stage.renderer->requestAction(test.action);
        // Time for the action to begin and the pace to settle before it is read.
        stage.loop.advance(3);
        EXPECT_DOUBLE_EQ(stage.renderer->frameInterval(), test.interval) << test.quality << " " << !!test.action;
        EXPECT_EQ(stage.renderer->frameDriver().preferredInterval(), test.interval) << test.quality;
    }
}

TEST(PetRendererFrames, ThePointerIsReadOnlyWhileThePetFollowsIt) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->setPaused(false);
    stage.pointer.at = platform::PointerPoint{100, 100};
    stage.loop.advance(1);
    // A pointer position is available, yet it is never asked for while the pet does not follow it.
    EXPECT_EQ(stage.pointer.reads, 0);

    PetRendererConfiguration playful = cat("calico");
    playful.cursorPlay = true;
    // Same coat as the one on show, so the new setting applies at once and no preparation has to
    // be answered before the action is requested.
    stage.renderer->configure(playful);
    stage.renderer->requestAction("cursor");
    ASSERT_TRUE(stage.renderer->animator()->behavior().wantsPointerSample());
    stage.loop.advance(1);
    // One read a step at 1/30 s.
    EXPECT_GE(stage.pointer.reads, 25);
    EXPECT_LE(stage.pointer.reads, 32);

    // A hidden view reads nothing: the pet is stopped.
    stage.renderer->setVisible(false);
    // Read after hiding, so that only reads by the hidden renderer would count.
    const int reads = stage.pointer.reads;
    stage.loop.advance(1);
    EXPECT_EQ(stage.pointer.reads, reads);
}

TEST(PetRendererFrames, AHiddenRendererStopsAndShowsAgain) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->setPaused(false);
    stage.loop.advance(0.5);
    stage.renderer->setVisible(false);
    EXPECT_FALSE(stage.view.shown);
    EXPECT_FALSE(stage.renderer->frameDriver().isRunning());
    const double clock = stage.state().clock;
    stage.loop.advance(1);
    EXPECT_EQ(stage.state().clock, clock);

    // Showing it again is enough: the renderer remembers that it was not paused, so setPaused() is
    // not called a second time.
    stage.renderer->setVisible(true);
    EXPECT_TRUE(stage.view.shown);
    stage.loop.advance(0.5);
    EXPECT_GT(stage.state().clock, clock);
}

TEST(PetRendererFrames, DestroyIsFinalAndSendsNothing) {
    Stage stage;
    stage.show(cat("calico"));
    stage.renderer->setPaused(false);
    const std::size_t events = stage.events.size();
    stage.renderer->destroy();
    // A second destroy has to be harmless. The two calls after it must be ignored too: no event,
    // no animator, and no preparation that brings the pet back.
    stage.renderer->destroy();
    stage.renderer->requestAction("groom");
    stage.renderer->configure(cat("siamese"));
    stage.loop.advance(1);
    EXPECT_EQ(stage.events.size(), events);
    EXPECT_EQ(stage.renderer->animator(), nullptr);
    EXPECT_FALSE(stage.view.shown);
}

} // namespace

} // namespace tumbletoe
