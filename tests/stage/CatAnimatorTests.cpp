/*
 * Runs the animator with fake rigs and checks what it asks of them and which messages it sends.
 * fakeFactory supplies rigs that write each request into the test's RigLog, and the same log feeds
 * failures, contact cues and errors back to the animator. Driver holds the log, the scene root,
 * the messages and the animator together. The behaviour starts paused, so a test that needs time
 * to pass calls run() first; settings then go in through configure and time through update.
 */
#include "app/stage/CatAnimator.h"

#include "app/behaviour/PetCatalog.h"
#include "app/stage/PetRendererEvents.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/stage/PetStageSpace.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualCpuClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe {

namespace {

// What the fake rigs of one test were asked to do.
struct RigLog {
    // What the latest update call was given. deltaTime starts at -1, which the animator never
    // passes on, so it cannot be mistaken for a zero step.
    struct Update {
        float size = 0;
        float bulk = 0;
        float careLow = 0;
        double deltaTime = -1;
    };
    std::vector<std::string> built; // the species of each rig made, in order
    int updates = 0;
    Update last;
    int appearancesApplied = 0;
    // Counts calls of destroy(), not C++ destructions, so a rig torn down twice would show as 2.
    int destroyed = 0;
    // Rigs of these species fail to build; applyAppearance fails while failAppearance is set.
    std::vector<CompanionSpecies> failing;
    bool failAppearance = false;
    // Handed out by the newest rig.
    std::deque<std::string> cues;
    std::deque<std::string> errors;
};

// Keeps nothing but the appearance it shows; the rest goes to the log by reference. The log
// therefore has to outlive the rig, and what it recorded can still be read after the rig is gone.
class FakeRig final : public PetRig {
public:
    FakeRig(RigLog& log, const CatSettings& settings) : log_(log) { show(settings); }

    std::int64_t triangles() const override { return 4321; }
    std::string appearanceID() const override { return appearance_; }
    void applyAppearance(const CatSettings& settings) override {
        // Throws before the count or the appearance changes, so a failed repaint leaves the rig
        // showing its old coat.
        if (log_.failAppearance) throw std::runtime_error("no paint left");
        ++log_.appearancesApplied;
        show(settings);
    }
    void update(CatBehavior&, float size, float bulk, float careLow, double deltaTime) override {
        ++log_.updates;
        log_.last = {size, bulk, careLow, deltaTime};
    }
    // Taking removes the entry from the log, so a test can tell from an empty queue that the
    // animator has asked.
    std::optional<std::string> takeContactCue() override { return take(log_.cues); }
    std::optional<std::string> takeError() override { return take(log_.errors); }
    void destroy() override { ++log_.destroyed; }

private:
    void show(const CatSettings& settings) {
        // Built by the catalogue from species, breed and coat together, so the ID compares
        // directly with the renderedAppearanceID in the status.
        appearance_ = PetCatalog::appearanceID(settings.species, settings.breed, settings.coat);
    }
    static std::optional<std::string> take(std::deque<std::string>& queue) {
        if (queue.empty()) return std::nullopt;
        std::string front = std::move(queue.front());
        queue.pop_front();
        return front;
    }

    RigLog& log_;
    std::string appearance_;
};

// The makers hold the log by reference and read its failing list at the time of each build, so a
// test can make a species fail after the animator already exists. The failure comes before the
// entry in built, which therefore lists successful builds only.
PetRigFactory fakeFactory(RigLog& log) {
    const auto maker = [&log](CompanionSpecies species) {
        return [&log, species](platform::Entity&, const CatSettings& settings) -> std::unique_ptr<PetRig> {
            for (CompanionSpecies failing : log.failing)
                if (failing == species) throw std::runtime_error("the model is missing");
            log.built.emplace_back(rawValue(species));
            return std::make_unique<FakeRig>(log, settings);
        };
    };
    PetRigFactory factory;
    factory.cat = maker(CompanionSpecies::cat);
    factory.dog = maker(CompanionSpecies::dog);
    factory.baby = maker(CompanionSpecies::human);
    factory.catCoatBulk = [](std::string_view coat) -> std::optional<float> {
        if (coat == "orange-tabby") return 1.17f;
        if (coat == "siamese") return 0.85f;
        return std::nullopt; // every other coat, to show the fallback of 1
    };
    return factory;
}

// A quiet cat: no automatic play, sound on.
PetModelValues catValues() {
    return {{"species", "cat"}, {"coat", "orange-tabby"}, {"autoPlay", false}, {"audio", true}, {"volume", 0.5}};
}

struct Driver {
    explicit Driver(PetModelValues values = catValues())
        : animator(*root, {800, 600}, values, fakeFactory(log),
                   [this](const PetModelValues& message) { messages.push_back(message); }) {}

    // The messages of one type, in order.
    std::vector<PetModelValues> sent(const std::string& type) const {
        std::vector<PetModelValues> found;
        for (const PetModelValues& message : messages)
            if (PetSceneMessage::type(message) == type) found.push_back(message);
        return found;
    }
    void run() { animator.behavior().setPaused(false); }
    // Steps in 0.05 s until done() holds, at most `seconds` of behaviour time; whether it held.
    template <typename Done> bool stepUntil(Done done, double seconds) {
        // Five seconds are 100 steps. The condition is asked before each step and once more after
        // the last one. A condition that is never true simply lets the given time pass.
        for (int step = 0; step < seconds / 0.05; ++step) {
            if (done()) return true;
            animator.update(0.05, false);
        }
        return done();
    }
    const CatBehavior::State& state() { return animator.behavior().state(); }

    // The animator is declared last on purpose: its constructor uses the root and the log, its
    // sink writes to messages, and it is destroyed before any of them.
    RigLog log;
    std::shared_ptr<platform::Entity> root = std::make_shared<platform::Entity>();
    std::vector<PetModelValues> messages;
    CatAnimator animator;
};

float eased(float from, float to, double dt) {
    return from + (to - from) * static_cast<float>(1.0 - std::exp(-4.5 * dt));
}

TEST(CatAnimator, ConstructionPosesOnceWithTheSettingsSnappedAndPublishesNothing) {
    PetModelValues values = catValues();
    values["size"] = 1.4;
    values["coat"] = "siamese";
    values["careMode"] = true;
    values["careMood"] = "hungry";
    Driver driver(values);

    EXPECT_EQ(driver.log.built, std::vector<std::string>{"cat"});
    // The single pose has a time step of 0 and already carries the final values, 1.4, 0.85 and
    // 0.55, with no easing from the defaults.
    EXPECT_EQ(driver.log.updates, 1);
    EXPECT_FLOAT_EQ(driver.log.last.size, 1.4f);
    EXPECT_FLOAT_EQ(driver.log.last.bulk, 0.85f);
    EXPECT_FLOAT_EQ(driver.log.last.careLow, 0.55f);
    EXPECT_EQ(driver.log.last.deltaTime, 0.0);
    // A sink may use the pointer that will own the animator, which is not set until the
    // constructor has returned, so nothing may be sent before then.
    EXPECT_TRUE(driver.messages.empty());
    // The lights hang under the scene root and stand where the pet stands.
    const auto& lights = driver.animator.lighting().root();
    EXPECT_EQ(lights->parent(), driver.root.get());
    const glm::dvec2 at = driver.state().position;
    EXPECT_EQ(lights->position(), PetStageSpace::point(glm::vec2(at), 800, 600));
}

TEST(CatAnimator, ARigThatCannotBeBuiltFailsConstructionAndLeavesNoLights) {
    RigLog log;
    log.failing = {CompanionSpecies::cat};
    auto root = std::make_shared<platform::Entity>();
    EXPECT_THROW(CatAnimator(*root, {800, 600}, catValues(), fakeFactory(log), nullptr), std::runtime_error);
    // A constructor that throws gets no destructor call, so lights already hung under the root
    // have to be taken down on the way out.
    EXPECT_TRUE(root->children().empty());

    // A species the program has no maker for fails the same way.
    PetRigFactory catsOnly = fakeFactory(log);
    // An empty maker stands for a species without a rig; it has to end in the same exception type
    // as a build that fails.
    catsOnly.dog = nullptr;
    EXPECT_THROW(CatAnimator(*root, {800, 600}, {{"species", "dog"}}, catsOnly, nullptr), std::runtime_error);
    EXPECT_TRUE(root->children().empty());
}

TEST(CatAnimator, CareTargetsFollowTheMoodOnlyWithCareOn) {
    const struct {
        const char* mood;
        float target;
    } cases[] = {{"tired", 1.0f},   {"unwell", 1.0f},   {"hungry", 0.55f},
                 {"lonely", 0.55f}, {"content", 0.15f}, {"happy", 0.0f}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mood);
        CatSettings settings;
        settings.merge({{"careMode", true}, {"careMood", row.mood}});
        EXPECT_EQ(CatAnimator::careTarget(settings), row.target);
        // The mood stays in the settings and only the switch changes, so the 0 below comes from
        // careMode alone.
        settings.careMode = false;
        EXPECT_EQ(CatAnimator::careTarget(settings), 0.0f);
    }
}

TEST(CatAnimator, SizeBulkAndCareEaseTowardTheirTargetsEachAdvancingStep) {
    Driver driver;
    driver.run();
    // Running: the new targets are not snapped.
    driver.animator.configure({{"size", 1.6}, {"coat", "siamese"}, {"careMode", true}, {"careMood", "tired"}});
    // configure poses the rig again with a time step of 0, still at the old values; only a step
    // that advances time moves them.
    EXPECT_FLOAT_EQ(driver.log.last.size, 1.0f);
    EXPECT_FLOAT_EQ(driver.log.last.bulk, 1.17f);
    EXPECT_FLOAT_EQ(driver.log.last.careLow, 0.0f);
    EXPECT_EQ(driver.log.last.deltaTime, 0.0);

    float size = 1.0f, bulk = 1.17f, care = 0.0f;
    for (double dt : {0.05, 0.02, 0.05, 0.2}) {
        SCOPED_TRACE(dt);
        driver.animator.update(dt, false);
        // The last step of 0.2 s counts as 0.05 s, so the four steps add up to 0.17 s.
        const double used = std::min(dt, 0.05);
        size = eased(size, 1.6f, used);
        bulk = eased(bulk, 0.85f, used);
        care = eased(care, 1.0f, used);
        EXPECT_FLOAT_EQ(driver.log.last.size, size);
        EXPECT_FLOAT_EQ(driver.log.last.bulk, bulk);
        EXPECT_FLOAT_EQ(driver.log.last.careLow, care);
    }
    // About a fifth of the way per full step.
    EXPECT_NEAR((driver.log.last.size - 1.0f) / 0.6f, 1 - std::exp(-4.5 * 0.17), 1e-4);

    // A coat the table does not know eases toward 1; paused, every target is snapped at once.
    driver.animator.configure({{"coat", "black"}});
    driver.animator.update(0.05, false);
    EXPECT_FLOAT_EQ(driver.log.last.bulk, eased(bulk, 1.0f, 0.05));
    driver.animator.behavior().setPaused(true);
    driver.animator.configure({{"size", 0.8}, {"careMood", "content"}});
    EXPECT_FLOAT_EQ(driver.log.last.size, 0.8f);
    // This configure names neither coat nor bulk, yet the bulk that was still easing toward the
    // black coat's 1 arrives too: when paused, all three values are snapped.
    EXPECT_FLOAT_EQ(driver.log.last.bulk, 1.0f);
    EXPECT_FLOAT_EQ(driver.log.last.careLow, 0.15f);
}

// Each row gives the step passed in, whether the rig is posed, the time step the rig sees and how
// far the behaviour's clock moves. Negative, NaN and infinite steps are dropped whole, without a
// pose.
TEST(CatAnimator, StepsAreCappedAndAZeroStepOnlyReposes) {
    Driver driver;
    driver.run();
    const struct {
        double delta;
        bool poses;
        double rigDelta;
        double clockAdvance;
    } cases[] = {
        {0.03, true, 0.03, 0.03},
        {0.2, true, 0.05, 0.05},
        {0.0, true, 0.0, 0.0},
        {-0.01, false, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0, 0},
        {std::numeric_limits<double>::infinity(), false, 0, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.delta);
        const int updates = driver.log.updates;
        const double clock = driver.state().clock;
        // Reset for each row, so a value left by the row before cannot pass for this one's.
        driver.log.last.deltaTime = -1;
        driver.animator.update(row.delta, false);
        EXPECT_EQ(driver.log.updates, updates + (row.poses ? 1 : 0));
        if (row.poses) {
            EXPECT_DOUBLE_EQ(driver.log.last.deltaTime, row.rigDelta);
        }
        EXPECT_NEAR(driver.state().clock - clock, row.clockAdvance, 1e-12);
    }

    // Paused, a step does nothing and a zero step re-poses without moving the clock.
    driver.animator.behavior().setPaused(true);
    const int updates = driver.log.updates;
    const double clock = driver.state().clock;
    driver.animator.update(0.05, false);
    EXPECT_EQ(driver.log.updates, updates);
    // A zero step works even when paused, which is how a changed setting can be shown without any
    // time passing.
    driver.animator.update(0.0, false);
    EXPECT_EQ(driver.log.updates, updates + 1);
    EXPECT_EQ(driver.log.last.deltaTime, 0.0);
    EXPECT_EQ(driver.state().clock, clock);
}

TEST(CatAnimator, AQuietPoseIsDrawnOnlyOnTheFramesLastSubStep) {
    Driver driver;
    driver.run();
    ASSERT_TRUE(driver.stepUntil([&] { return driver.animator.isQuietPose(); }, 5));
    const int updates = driver.log.updates;
    // The second argument says that more sub-steps of the same frame follow. A quiet pose skips
    // the rig for those, and the last sub-step, passed false, draws it.
    driver.animator.update(0.05, true);
    EXPECT_EQ(driver.log.updates, updates);
    driver.animator.update(0.05, false);
    EXPECT_EQ(driver.log.updates, updates + 1);
}

TEST(CatAnimator, ACoatChangeRepaintsTheRigWhileASpeciesChangeRebuildsIt) {
    Driver driver;
    driver.animator.configure({{"coat", "siamese"}});
    // A new coat is painted on the existing rig: one repaint, and still one rig built.
    EXPECT_EQ(driver.log.appearancesApplied, 1);
    EXPECT_EQ(driver.log.built.size(), 1u);
    EXPECT_EQ(driver.animator.renderedCoat(), "siamese");
    // The same coat again leaves the rig alone.
    driver.animator.configure({{"coat", "siamese"}});
    EXPECT_EQ(driver.log.appearancesApplied, 1);

    // Paused: the dog replaces the cat at once; the old rig leaves the scene.
    driver.animator.configure({{"species", "dog"}, {"breed", "beagle"}});
    EXPECT_EQ(driver.log.built, (std::vector<std::string>{"cat", "dog"}));
    EXPECT_EQ(driver.log.destroyed, 1);
    EXPECT_EQ(driver.animator.renderedSpecies(), CompanionSpecies::dog);
    EXPECT_EQ(driver.animator.renderedBreed(), DogBreed::beagle);
    EXPECT_EQ(driver.animator.lighting().style(), PetLighting::Style::dog);
    // The siamese's 0.85 does not carry over to the dog; since the behaviour is paused, the bulk
    // is at 1 right away.
    EXPECT_FLOAT_EQ(driver.log.last.bulk, 1.0f);
    // A new breed is a new presentation too; the baby the same.
    driver.animator.configure({{"breed", "golden-retriever"}});
    driver.animator.configure({{"species", "human"}});
    EXPECT_EQ(driver.log.built, (std::vector<std::string>{"cat", "dog", "dog", "human"}));
    // Still the one repaint from the siamese: a rebuilt rig gets its look from the settings it is
    // made with, not from applyAppearance.
    EXPECT_EQ(driver.log.appearancesApplied, 1);
    const PetModelValues status = driver.sent("status").back();
    EXPECT_EQ(PetSceneMessage::text(status, "renderedAppearanceID", ""), "human-baby");
    EXPECT_FALSE(PetSceneMessage::flag(status, "appearanceTransition", true));
}

TEST(CatAnimator, ASpeciesChangeWhileRunningWaitsForAStillMomentAndShowsAsATransition) {
    Driver driver;
    driver.run();
    driver.animator.update(0.05, false);
    // These two conditions make the rest meaningful: a cat already standing still in the approach
    // could be swapped at once, and no waiting would be seen.
    ASSERT_NE(driver.state().phase, CatPhase::approach);
    ASSERT_GT(driver.state().weight, 0.0);
    driver.animator.configure({{"species", "dog"}});
    EXPECT_EQ(driver.log.built.size(), 1u);
    PetModelValues status = driver.animator.status();
    EXPECT_TRUE(PetSceneMessage::flag(status, "appearanceTransition", false));
    // appearanceID is what the settings ask for and renderedAppearanceID what is drawn. The two
    // differ until the swap, which is what the transition flag reports.
    EXPECT_EQ(PetSceneMessage::text(status, "appearanceID", ""), "dog-golden-retriever-golden");
    EXPECT_EQ(PetSceneMessage::text(status, "renderedAppearanceID", ""), "orange-tabby");
    EXPECT_FALSE(driver.animator.isQuietPose());

    // Swapped on the first step whose phase is enter or approach with weight and speed exactly 0.
    ASSERT_TRUE(driver.stepUntil([&] { return driver.log.built.size() == 2; }, 30));
    const CatBehavior::State& s = driver.state();
    EXPECT_TRUE(s.phase == CatPhase::enter || s.phase == CatPhase::approach);
    // Compared with exact zero and not a tolerance, because any weight or speed left over would
    // show as a jump between the two rigs.
    EXPECT_EQ(s.weight, 0.0);
    EXPECT_EQ(s.speed, 0.0);
    EXPECT_EQ(driver.log.built, (std::vector<std::string>{"cat", "dog"}));
    EXPECT_FALSE(PetSceneMessage::flag(driver.animator.status(), "appearanceTransition", true));
}

// Covers the three ways a change can fail: a rebuild while paused, a rebuild delayed while
// running, and a repaint. In each one the settings go back to what is drawn, so behaviour and
// picture keep naming the same pet.
TEST(CatAnimator, AFailedRebuildKeepsTheOldPetAndSaysSo) {
    Driver driver;
    driver.log.failing = {CompanionSpecies::dog};
    driver.animator.configure({{"species", "dog"}, {"coat", "golden"}});
    EXPECT_EQ(driver.log.built.size(), 1u);
    // The old rig has not been torn down, so the new one must be built first and the cat given up
    // only after that succeeds.
    EXPECT_EQ(driver.log.destroyed, 0);
    EXPECT_EQ(driver.animator.behavior().settings().species, CompanionSpecies::cat);
    EXPECT_EQ(driver.animator.behavior().settings().coat, "orange-tabby");
    const auto errors = driver.sent("appearance-error");
    ASSERT_EQ(errors.size(), 1u);
    // The message is a fixed sentence followed by the text of the rig's exception.
    EXPECT_EQ(PetSceneMessage::text(errors[0], "message", ""),
              "The selected companion could not be prepared: the model is missing");
    EXPECT_FALSE(PetSceneMessage::flag(driver.sent("status").back(), "appearanceTransition", true));

    // Running, the dog is tried when the pet stands still in a new action, here one only a dog
    // knows; when the dog cannot be drawn the cat goes back to idle.
    driver.run();
    driver.animator.configure({{"species", "dog"}});
    // The action is accepted although a cat is still on screen, because the behaviour's settings
    // already say dog.
    ASSERT_TRUE(driver.animator.behavior().queueAction(PetAction::playbow, false, std::nullopt));
    ASSERT_TRUE(driver.stepUntil([&] { return driver.sent("appearance-error").size() == 2; }, 30));
    EXPECT_EQ(driver.log.built.size(), 1u);
    EXPECT_EQ(driver.animator.behavior().settings().species, CompanionSpecies::cat);
    const CatBehavior::State& s = driver.state();
    // The way back to idle may still be under way when the loop stops, so idle counts either as
    // the current action or as the pending one.
    EXPECT_TRUE(s.action == PetAction::idle || s.pending == PetAction::idle) << rawValue(s.action);
    driver.animator.behavior().setPaused(true);

    driver.log.failAppearance = true;
    // A change of coat alone goes through applyAppearance, so the species listed as failing plays
    // no part here. The error is the third in the list, after the two failed rebuilds.
    driver.animator.configure({{"coat", "siamese"}});
    EXPECT_EQ(driver.animator.behavior().settings().coat, "orange-tabby");
    EXPECT_EQ(driver.animator.renderedCoat(), "orange-tabby");
    ASSERT_EQ(driver.sent("appearance-error").size(), 3u);
    EXPECT_EQ(PetSceneMessage::text(driver.sent("appearance-error")[2], "message", ""),
              "The companion's coat could not be prepared: no paint left");
}

TEST(CatAnimator, RigContactsBecomeSoundCuesAndRigErrorsBecomeErrorMessages) {
    Driver driver;
    driver.run();
    // The contact's meaning depends on the action, so the test waits until the treat has really
    // begun before it puts cues in the log.
    ASSERT_TRUE(driver.animator.behavior().queueAction(PetAction::treat, false, std::nullopt));
    ASSERT_TRUE(driver.stepUntil([&] { return driver.state().action == PetAction::treat; }, 10));

    // A contact that means nothing in this action plays nothing.
    driver.log.cues = {"chirp"};
    driver.animator.update(0.05, false);
    EXPECT_TRUE(driver.sent("audio").empty());
    driver.log.cues = {"crunch"};
    driver.log.errors = {"the tail is tangled"};
    driver.animator.update(0.05, false);
    const auto audio = driver.sent("audio");
    ASSERT_EQ(audio.size(), 1u);
    // The rig's own word "crunch" becomes the cue "pet-eat", with the species and the volume taken
    // from the settings.
    EXPECT_EQ(audio[0], PetSceneMessage::audio("pet-eat", "cat", 0.5));
    ASSERT_EQ(driver.sent("error").size(), 1u);
    EXPECT_EQ(driver.sent("error")[0], PetSceneMessage::error("the tail is tangled"));

    // Sound off, or no volume: the contact is taken but no cue is sent.
    for (const PetModelValues& silence : {PetModelValues{{"audio", false}}, PetModelValues{{"volume", 0.0}}}) {
        driver.animator.configure(silence);
        driver.log.cues = {"crunch"};
        driver.animator.update(0.05, false);
        // The contact has to be taken even in silence; left in the queue, an old crunch would
        // sound once the audio is back on.
        EXPECT_TRUE(driver.log.cues.empty());
        EXPECT_EQ(driver.sent("audio").size(), 1u);
        // Both settings are restored, so the second round tests a volume of 0 with the sound
        // switched on.
        driver.animator.configure({{"audio", true}, {"volume", 0.5}});
    }
}

TEST(CatAnimator, TheEntrySoundPlaysOncePerEntryAndAgainOnANewRig) {
    Driver driver;
    driver.run();
    // A cat's idle meows 1.8 s into the action.
    ASSERT_TRUE(driver.stepUntil([&] { return !driver.sent("audio").empty(); }, 3));
    EXPECT_EQ(driver.sent("audio")[0], PetSceneMessage::audio("cat-meow", "cat", 0.5));
    EXPECT_GE(driver.state().age, 1.8);
    // Another second in which the condition never holds: the sound must not come again while the
    // same entry lasts.
    driver.stepUntil([] { return false; }, 1);
    EXPECT_EQ(driver.sent("audio").size(), 1u);

    // Paused, the baby replaces the cat; the running baby's entry sound plays on its own rig.
    driver.animator.behavior().setPaused(true);
    driver.animator.configure({{"species", "human"}});
    driver.run();
    // The second cue shows that the mark for an entry sound already played is not carried over to
    // the new rig.
    ASSERT_TRUE(driver.stepUntil([&] { return driver.sent("audio").size() == 2; }, 3));
    EXPECT_EQ(PetSceneMessage::text(driver.sent("audio")[1], "species", ""), "human");
}

TEST(CatAnimator, TheDepartureIsReportedOnce) {
    Driver driver;
    driver.run();
    ASSERT_TRUE(driver.animator.behavior().queueAction(PetAction::leave, false, std::nullopt));
    ASSERT_TRUE(driver.stepUntil([&] { return driver.state().departed; }, 120));
    // Makes sure the behaviour is running, so that a second report would have its chance in the
    // following second.
    driver.animator.behavior().setPaused(false);
    driver.stepUntil([] { return false; }, 1);
    const auto departed = driver.sent("departed");
    ASSERT_EQ(departed.size(), 1u);
    EXPECT_EQ(departed[0], PetSceneMessage::departed());
}

TEST(CatAnimator, StatusCarriesTheDriversKeysAndIsRepublishedOnChangeOrEveryFifteenSeconds) {
    Driver driver;
    // Even a configuration without any keys answers with a status, so a caller can ask for one
    // this way.
    driver.animator.configure({});
    ASSERT_EQ(driver.messages.size(), 1u);
    EXPECT_EQ(driver.log.updates, 1); // an empty configuration does not even re-pose
    // Refers into the message list, so it must not be used after the clear() further down.
    const PetModelValues& status = driver.messages[0];
    EXPECT_EQ(PetSceneMessage::type(status), "status");
    EXPECT_TRUE(PetSceneMessage::flag(status, "ready", false));
    EXPECT_EQ(PetSceneMessage::text(status, "renderer", ""), PetSceneMessage::rendererName);
    EXPECT_EQ(PetSceneMessage::wholeNumber(status, "triangles", 0), 4321);
    EXPECT_EQ(PetSceneMessage::text(status, "renderedAppearanceID", ""), "orange-tabby");
    EXPECT_EQ(PetSceneMessage::text(status, "careMood", ""), "happy");
    const auto* actions = petModelValue<PetModelValue::List>(status, "actions");
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->size(), PetCatalog::catActions().size());

    // A paused rig showing another appearance than the settings ask for is reported as such.
    PetRendererStatus read(status);
    EXPECT_EQ(read.renderedAppearanceID, "orange-tabby");

    // Running quietly in idle: republished when the change number moves, and every 15 s.
    driver.run();
    driver.messages.clear();
    std::vector<double> clocks;
    std::vector<std::int64_t> changes;
    for (int step = 0; step < 40 / 0.05; ++step) {
        const std::size_t before = driver.sent("status").size();
        driver.animator.update(0.05, false);
        if (driver.sent("status").size() > before) {
            // The clock and the change number are noted at each new status, so that neighbouring
            // entries can be compared afterwards.
            clocks.push_back(driver.state().clock);
            changes.push_back(driver.state().changeNumber);
        }
    }
    ASSERT_GE(clocks.size(), 3u);
    for (std::size_t i = 1; i < clocks.size(); ++i) {
        SCOPED_TRACE(i);
        // Each status needs a reason: a new change number or 15 s since the one before. The upper
        // limit is 15.05 s because the time is looked at once per step, so a status can be up to
        // one 0.05 s step late.
        EXPECT_TRUE(changes[i] != changes[i - 1] || clocks[i] - clocks[i - 1] >= 15 - 1e-9);
        EXPECT_LE(clocks[i] - clocks[i - 1], 15 + 0.05 + 1e-9);
    }
}

TEST(CatAnimator, DogAccidentsLandBehindTheDogsHipAndOnlyForALiveDog) {
    Driver cat;
    cat.run();
    EXPECT_EQ(cat.animator.dogAccidentPosition(), std::nullopt);

    Driver dog({{"species", "dog"}, {"breed", "beagle"}, {"autoPlay", false}, {"size", 1.2}});
    EXPECT_EQ(dog.animator.dogAccidentPosition(), std::nullopt); // paused
    dog.run();
    dog.animator.update(0.05, false);
    const auto place = dog.animator.dogAccidentPosition();
    ASSERT_TRUE(place);
    const CatBehavior::State& s = dog.state();
    // Uses the size as drawn and not the 1.2 asked for, since the two differ while the size is
    // easing.
    const double size = dog.animator.renderedSize();
    const double d = (DogMorphology::find(DogBreed::beagle).hip - 0.52) * size * 57;
    // The distance is laid along the dog's yaw: at yaw 0 it falls wholly on y, where depthScale is
    // applied as well. Dividing by the stage's 800 by 600 turns the point into fractions of the
    // stage.
    EXPECT_NEAR(place->point.x, (s.position.x + d * std::sin(s.yaw)) / 800, 1e-9);
    EXPECT_NEAR(place->point.y, (s.position.y + d * std::cos(s.yaw) * CatBehavior::depthScale) / 600, 1e-9);
    EXPECT_DOUBLE_EQ(place->size, size);
    dog.animator.destroy();
    EXPECT_EQ(dog.animator.dogAccidentPosition(), std::nullopt);
}

TEST(CatAnimator, DestroyTearsDownOnceAndSilencesEverything) {
    Driver driver;
    driver.run();
    driver.animator.destroy();
    driver.animator.destroy();
    EXPECT_EQ(driver.log.destroyed, 1);
    EXPECT_TRUE(driver.animator.behavior().paused());
    EXPECT_EQ(driver.animator.lighting().root()->parent(), nullptr);
    const int updates = driver.log.updates;
    driver.animator.configure({{"coat", "siamese"}});
    // A zero step would normally pose the rig even when paused, so an unchanged count shows that
    // destroy() is what stops it.
    driver.animator.update(0.0, false);
    EXPECT_EQ(driver.log.updates, updates);
    EXPECT_TRUE(driver.messages.empty());
    EXPECT_FALSE(PetSceneMessage::flag(driver.animator.status(), "ready", true));
}

TEST(CatAnimator, ASinkMayDestroyTheDriverWhileItIsBeingCalled) {
    RigLog log;
    auto root = std::make_shared<platform::Entity>();
    std::unique_ptr<CatAnimator> animator;
    int received = 0;
    // The sink owns state that must survive its own call.
    auto witness = std::make_shared<int>(0);
    // The animator is captured by reference because the pointer is still empty when the sink is
    // made. The witness belongs to the closure and is touched after destroy(), so the closure has
    // to stay alive until its own call returns.
    animator = std::make_unique<CatAnimator>(*root, glm::dvec2{800, 600}, catValues(), fakeFactory(log),
                                             [&animator, &received, witness](const PetModelValues&) {
                                                 ++received;
                                                 animator->destroy();
                                                 ++*witness;
                                             });
    animator->behavior().setPaused(false);
    // An error and a cue wait for the same step, yet one message is received: after the sink has
    // destroyed the animator, the rest of the step sends nothing.
    log.errors = {"first"};
    log.cues = {"crunch"};
    animator->update(0.05, false);
    EXPECT_EQ(received, 1);
    EXPECT_TRUE(animator->destroyed());
}

// The capture sees 10 steps of 0.05 s, one pose without time and one long step capped at 0.05 s.
// That makes 11 behaviour steps, 12 poses and 11 x 0.05 = 0.55 simulated seconds.
TEST(CatAnimator, ARunningCaptureMeasuresTheBehaviourAndThePoseAndCountsTheSimulatedSeconds) {
    platform::ManualMainLoop loop;
    platform::ManualClock clock;
    platform::ManualCpuClock cpu;
    std::vector<std::string> lines;
    Driver driver;
    driver.run();
    ASSERT_TRUE(PetPerformanceCapture::start(
        {loop, clock, cpu}, [](bool) { return PetPerformanceCapture::SceneSnapshot{}; },
        [&lines](const std::string& line) { lines.push_back(line); }, [] {}));
    for (int step = 0; step < 10; ++step) driver.animator.update(0.05, false);
    driver.animator.update(0.0, false); // a pose without a behaviour step
    driver.animator.update(0.2, false); // counted as the 0.05 s it advanced
    // Clock and loop are separate fakes and both have to move: the clock gives the time that has
    // passed, and the loop runs what is due by then.
    clock.advance(5);
    loop.advance(5);
    // The capture belongs to the process and not to the driver, so it is ended here before another
    // test can run into it.
    PetPerformanceCapture::abandon();
    ASSERT_EQ(lines.size(), 2u);
    const std::string& line = lines[1];
    EXPECT_NE(line.find(" behavior=11/"), std::string::npos) << line;
    EXPECT_NE(line.find(" pose=12/"), std::string::npos) << line;
    const std::string action(rawValue(driver.state().action));
    EXPECT_TRUE(line.find("." + action + "=0.55s") != std::string::npos) << line;
}

TEST(CatAnimator, SteadyStepsAllocateNothing) {
    Driver driver;
    driver.run();
    // Warm up past the entry sound and the first status.
    driver.stepUntil([] { return false; }, 3);
    // Counting begins after the warm-up. The 100 steps are 5 s, which with the 3 s before stays
    // short of the 15 s after which a status would be sent again. The flag alternates so that both
    // skipped and drawn sub-steps are covered.
    const test_support::AllocationCounter counter;
    for (int step = 0; step < 100; ++step) driver.animator.update(0.05, step % 2 == 0);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace tumbletoe
