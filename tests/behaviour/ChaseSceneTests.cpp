// The chase scene, its visitor's motion and how the behaviour runs a chase.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include <glm/geometric.hpp>

#include "app/behaviour/CatBehavior.h"
#include "tests/behaviour/BehaviourTestSupport.h"
#include "app/behaviour/ChaseScene.h"
#include "app/behaviour/ChaseVisitorMotion.h"

namespace tumbletoe {

namespace {

// These are the margins of a dog of size 1 on a stage of 1200 by 800: 157 px on each side, 215 at
// the top and 65 at the bottom. They must be kept in line with the viewport passed in makeScene.
const SafeArea area{157, 1043, 215, 735};

ChaseScene makeScene(bool isCat = false, bool mirror = false, bool enterFromBottom = false) {
    return ChaseScene({600, 600}, {1200, 800}, area, 1.0, isCat, mirror, enterFromBottom);
}

// Advances until `done` or the time runs out, the dog standing at `dog`.
template <typename Done> bool advanceUntil(ChaseScene& scene, Done done, double seconds, glm::dvec2 dog = {600, 600}) {
    // The condition is tested before each step, so the scene does not move on once it holds, and
    // again after the loop to catch the last step. Several tests use this to act on the scene from
    // inside the predicate, once per step.
    for (int i = 0; i < static_cast<int>(seconds * 120); ++i) {
        if (done()) return true;
        scene.advance(1.0 / 120.0, dog);
    }
    return done();
}

std::unique_ptr<CatBehavior> makeDog(double x, std::uint64_t seed = 11) {
    auto b = std::make_unique<CatBehavior>(seed);
    b->resize(1200, 800);
    b->configure({{"species", std::string("dog")}, {"autoPlay", false}});
    // The position is set after resize, because the first resize places the pet itself and would
    // overwrite an earlier value. Only x changes; y stays where resize put it.
    CatBehaviorProbe::state(*b).position.x = x;
    b->setPaused(false);
    return b;
}

using behaviour_test::runUntil;

} // namespace

TEST(ChaseScene, CreationAndLayout) {
    const ChaseScene plain = makeScene();
    EXPECT_EQ(plain.stage, ChaseScene::Stage::arrival);
    EXPECT_EQ(plain.exitRadius, 210);
    EXPECT_EQ(plain.followingClearance, 170);
    // The visitor starts off the stage, 2 px further out than its exit radius: -(210 + 2) = -212.
    // Its yaw of a quarter circle faces along +x, into the stage.
    EXPECT_FLOAT_EQ(plain.visitor.point.x, -212);
    EXPECT_FLOAT_EQ(plain.visitor.yaw, std::numbers::pi_v<float> / 2);
    const glm::dvec2 first = plain.location(0.78, 0.17);
    EXPECT_FLOAT_EQ(plain.visitorTarget.x, static_cast<float>(first.x));
    EXPECT_FLOAT_EQ(plain.visitor.point.y, static_cast<float>(first.y));
    // mx = 80, e = 135, b = 745.
    EXPECT_EQ(plain.location(0, 0), glm::dvec2(80, 135));
    EXPECT_EQ(plain.location(1, 1), glm::dvec2(1120, 745));

    // With both flags set, both axes of the layout run backwards. The corner (0, 0) lands where
    // the plain scene has (1, 1), and the visitor starts at 1200 + 212 = 1412 facing left.
    const ChaseScene mirrored = makeScene(false, true, true);
    EXPECT_EQ(mirrored.location(0, 0), glm::dvec2(1120, 745));
    EXPECT_EQ(mirrored.location(0.25, 0.75), glm::dvec2(plain.location(0.75, 0.25)));
    EXPECT_FLOAT_EQ(mirrored.visitor.point.x, 1412);
    EXPECT_FLOAT_EQ(mirrored.visitor.yaw, -std::numbers::pi_v<float> / 2);
}

TEST(ChaseScene, BadStepsAndCompletedScenesDoNothing) {
    ChaseScene scene = makeScene();
    // Zero, negative, NaN and infinite steps must all be dropped before they touch an age or a
    // position; one NaN added to stageAge would stay there for the rest of the scene.
    for (double delta : {0.0, -0.1, std::nan(""), HUGE_VAL}) scene.advance(delta, {600, 600});
    EXPECT_EQ(scene.stageAge, 0);
    EXPECT_FLOAT_EQ(scene.visitor.point.x, -212);
    // Once completed, a scene ignores even a valid step, so a caller may go on advancing it
    // without harm to its final state.
    scene.completed = true;
    scene.advance(0.01, {600, 600});
    EXPECT_EQ(scene.stageAge, 0);
}

TEST(ChaseScene, SquirrelRunsTheWholeFigureAndEscapes) {
    ChaseScene scene = makeScene();
    std::vector<ChaseScene::Stage> stages{scene.stage};
    double progressBeforeEscape = 0;
    // The dog trails the visitor, as the behaviour makes it do.
    glm::dvec2 dog(600, 600);
    // The limit is 240 s at 120 steps a second, so a scene that hangs fails the test and does not
    // block it.
    for (int i = 0; i < 240 * 120 && !scene.completed; ++i) {
        scene.advance(1.0 / 120.0, dog);
        const glm::dvec2 toward = scene.dogTarget - dog;
        const double length = glm::length(toward);
        // The dog runs at 250 px/s, about 2.1 px a step. The minimum keeps it from overshooting a
        // close target, and the length test above avoids dividing by a length near zero.
        if (length > 1) dog += toward / length * std::min(length, 250.0 / 120.0);
        if (scene.stage != stages.back()) stages.push_back(scene.stage);
        if (scene.stage != ChaseScene::Stage::escape && scene.stage != ChaseScene::Stage::finished)
            progressBeforeEscape = std::max(progressBeforeEscape, scene.escapeProgress());
    }
    using S = ChaseScene::Stage;
    EXPECT_EQ(stages, (std::vector<S>{S::arrival, S::notice, S::runOut, S::tease, S::pounce, S::farTurn, S::crossing,
                                      S::challenge, S::nearTurn, S::returnRun, S::escape, S::finished}));
    EXPECT_TRUE(scene.completed);
    // The maximum was gathered in each stage before the escape, so a zero here means that progress
    // did not start early at any point of the race.
    EXPECT_EQ(progressBeforeEscape, 0);
    EXPECT_EQ(scene.escapeProgress(), 1);
    EXPECT_GT(scene.stageNumber, 10);
}

TEST(ChaseScene, CatNeverPauses) {
    ChaseScene scene = makeScene(true);
    std::vector<ChaseScene::Stage> stages{scene.stage};
    advanceUntil(
        scene,
        [&] {
            // The stage is recorded before the predicate returns, so the final stage enters the
            // list in the same call that ends the run.
            if (scene.stage != stages.back()) stages.push_back(scene.stage);
            return scene.completed;
        },
        240);
    using S = ChaseScene::Stage;
    // Compared with the squirrel, the notice, tease, pounce and challenge stages are missing. The
    // dog stays at its default point all the time, so the cat's run does not depend on being
    // followed.
    EXPECT_EQ(stages, (std::vector<S>{S::arrival, S::runOut, S::farTurn, S::crossing, S::nearTurn, S::returnRun,
                                      S::escape, S::finished}));
}

TEST(ChaseScene, ExitRequestsAndEscapeSide) {
    ChaseScene scene = makeScene();
    // The escape side depends on where the visitor is: 700 lies right of the middle at 600, so the
    // sign is 1 and the exit point is 1200 + 210 + 8 = 1418.
    scene.visitor.point = {700, 300};
    scene.requestExit({600, 600}, true);
    EXPECT_EQ(scene.stage, ChaseScene::Stage::escape);
    EXPECT_EQ(scene.escapeSign, 1);
    EXPECT_TRUE(scene.chasingToEdge);
    EXPECT_TRUE(scene.dogIsRunning());
    EXPECT_FLOAT_EQ(scene.visitorTarget.x, 1200 + 210 + 8);
    const auto number = scene.stageNumber;
    // A second request during the escape changes only whether the dog gives chase. The stage is
    // not entered again, so its number stays, and the new dog point (0, 0) is not taken over as
    // the dog's target.
    scene.requestExit({0, 0}, false);
    EXPECT_FALSE(scene.chasingToEdge);
    EXPECT_FALSE(scene.dogIsRunning());
    EXPECT_EQ(scene.stageNumber, number);
    EXPECT_EQ(scene.dogTarget, glm::dvec2(600, 600));

    ChaseScene left = makeScene();
    // One pixel left of the middle is enough to turn the escape to the left.
    left.visitor.point = {599, 300};
    left.requestExit({600, 600}, false);
    EXPECT_EQ(left.escapeSign, -1);
    EXPECT_TRUE(advanceUntil(
        left, [&] { return left.completed; }, 60));
    // Gone past the exit radius, or stopped within its stop distance of the exit point beyond it.
    EXPECT_LE(left.visitor.point.x, left.visitorTarget.x + 12 * 0.88f + 1);
}

TEST(ChaseScene, ContactsCountOnlyBeforeTheEscape) {
    ChaseScene scene = makeScene();
    advanceUntil(
        scene, [&] { return scene.stage == ChaseScene::Stage::runOut; }, 30);
    // The drawn point is 5 px off the planned one, as when the visitor has been pushed aside. The
    // normal is the direction of that shift, (0, 5) / 5 = (0, 1), and the visitor takes over the
    // drawn point.
    const glm::vec2 drawn = scene.visitor.point + glm::vec2(0, 5);
    scene.resolveVisitor(drawn, {0, 0}, 20, 1.0f / 30.0f);
    EXPECT_EQ(scene.lastContactAge, scene.stageAge);
    EXPECT_FLOAT_EQ(scene.contactNormal.y, 1);
    EXPECT_EQ(scene.visitor.point, drawn);
    EXPECT_GE(scene.exitRadius, 28);

    scene.requestExit({600, 600}, false);
    // During the escape the same kind of shift must not count as a contact, so the contact age
    // falls back to minus infinity. The radius does count: 300 plus the offset length of 5 plus 8
    // gives 313, wider than the 210 before, which moves the exit point to -321.
    scene.resolveVisitor(scene.visitor.point + glm::vec2(5, 0), {3, 4}, 300, 1.0f / 30.0f);
    EXPECT_EQ(scene.lastContactAge, -INFINITY);
    EXPECT_FLOAT_EQ(scene.contactNormal.x, 0);
    EXPECT_EQ(scene.exitRadius, 300 + 5 + 8);
    EXPECT_FLOAT_EQ(scene.visitorTarget.x, -313 - 8); // exit route rebuilt with the wider radius

    const glm::vec2 before = scene.visitor.point;
    // A NaN point and a radius of zero are both refused, and the visitor stays where it was.
    scene.resolveVisitor({NAN, 0}, {0, 0}, 10, 0.1f);
    scene.resolveVisitor(before + glm::vec2(9, 9), {0, 0}, 0, 0.1f);
    EXPECT_EQ(scene.visitor.point, before);
}

TEST(ChaseScene, EscapeEndsEvenWhenTheVisitorIsHeldShort) {
    // Stopped within its stop distance of the exit point, just inside the exit radius.
    ChaseScene held = ChaseScene({600, 600}, {1200, 800}, area, 1.8, true, false, false);
    // The visitor is first put left of the middle so that the escape goes left, and only then
    // moved to 6 px short of the exit point that this choice produced.
    held.visitor.point = {100, 400};
    held.requestExit({600, 600}, false);
    held.visitor.point = {held.visitorTarget.x + 6.0f, 400};
    // With the stop point already on the goal, the visitor has no reason to move on. One step must
    // therefore be enough to recognise the escape as complete.
    held.visitor.stopTarget = held.visitorTarget;
    held.advance(1.0 / 120.0, {600, 600});
    EXPECT_TRUE(held.completed);

    // Pushed back every frame: the escape ends after a bounded time.
    ChaseScene pushed = makeScene();
    pushed.visitor.point = {300, 400};
    pushed.requestExit({600, 600}, false);
    const bool ended = advanceUntil(
        pushed,
        [&] {
            // Each frame undoes the movement of the step before, so the visitor gains no ground.
            // Only the time limit for a stalled escape can end this scene, and progress must still
            // read 1 then, even though the visitor is at x = 300.
            pushed.resolveVisitor({300, 400}, {0, 0}, 10, 1.0f / 120.0f);
            return pushed.completed;
        },
        ChaseScene::maximumEscapeStall + 1);
    EXPECT_TRUE(ended);
    EXPECT_EQ(pushed.escapeProgress(), 1);
}

TEST(ChaseScene, ARaceThatCannotGoOnIsFinishedOff) {
    // The rig keeps drawing the visitor just off the stage: the arrival never ends by itself.
    ChaseScene scene = makeScene();
    // Two limits act one after the other: the race age forces the escape, and the stall limit then
    // ends the escape, which is held up in the same way. The time allowed is their sum plus one
    // second.
    const bool ended = advanceUntil(
        scene,
        [&] {
            scene.resolveVisitor({-100, 400}, {0, 0}, 10, 1.0f / 120.0f);
            return scene.completed;
        },
        ChaseScene::maximumRaceAge + ChaseScene::maximumEscapeStall + 1);
    EXPECT_TRUE(ended);
    // The scene must not have ended before the race limit, which would mean that some other rule
    // had cut it short.
    EXPECT_GE(scene.sceneAge, ChaseScene::maximumRaceAge);
}

TEST(ChaseScene, LongEscapesOnWideStagesRunToTheEdge) {
    // A small squirrel crossing half of a very wide stage takes well over a minute; it must not
    // be cut off half way, vanishing in the middle of the desktop.
    for (const double width : {7680.0, 16000.0}) {
        // The margins are those of size 0.6: 157 * 0.6 = 94.2 at the sides, 215 * 0.6 = 129 at the
        // top and 800 - 65 * 0.6 = 761 at the bottom.
        const SafeArea wide{94.2, width - 94.2, 129, 761};
        ChaseScene scene({width / 2, 600}, {width, 800}, wide, 0.6, false, false, false);
        scene.visitor.point = {static_cast<float>(width / 2 - 10), 400};
        scene.requestExit({width / 2, 600}, false);
        ASSERT_EQ(scene.escapeSign, -1);
        EXPECT_TRUE(advanceUntil(
            scene, [&] { return scene.completed; }, 600))
            << width;
        // The whole circle of the exit radius has to be past the left edge, not just the centre of
        // the visitor, so that nothing of it is in view when the scene ends.
        EXPECT_LT(scene.visitor.point.x + scene.exitRadius, 0) << width;
    }
}

TEST(ChaseScene, ResizeScalesPositionsAndOnlySizeChangesClearances) {
    ChaseScene scene = makeScene();
    advanceUntil(
        scene, [&] { return scene.stage == ChaseScene::Stage::runOut && scene.visitorTrail.size() > 3; }, 30);
    // This is a full copy, so it keeps the old values while the scene is resized. The wait above
    // asks for more than three trail points, which makes reading the first one valid.
    const ChaseScene before = scene;
    scene.resize(2400, 800, {157, 2243, 215, 735}, 1.0);
    EXPECT_FLOAT_EQ(scene.visitorTarget.x, before.visitorTarget.x * 2);
    EXPECT_FLOAT_EQ(scene.routeStart.x, before.routeStart.x * 2);
    EXPECT_DOUBLE_EQ(scene.visitorTrail[0].x, before.visitorTrail[0].x * 2);
    EXPECT_DOUBLE_EQ(scene.visitorTrail[0].y, before.visitorTrail[0].y);
    EXPECT_FLOAT_EQ(scene.visitor.point.x, before.visitor.point.x * 2);
    EXPECT_EQ(scene.followingClearance, before.followingClearance);
    EXPECT_EQ(scene.exitRadius, before.exitRadius);
    // The viewport stays the same and only the size changes, so the following clearance grows from
    // 170 to 255. The wider stage before it left the clearance alone.
    scene.resize(2400, 800, {157, 2243, 215, 735}, 1.5);
    EXPECT_DOUBLE_EQ(scene.followingClearance, before.followingClearance * 1.5);
    scene.resize(0, 800, area, 1);
    EXPECT_EQ(scene.viewport.x, 2400);
}

TEST(ChaseVisitorMotion, StopsAtItsGoalWithHysteresis) {
    ChaseVisitorMotion motion;
    motion.point = {100, 100};
    motion.yaw = std::numbers::pi_v<float> / 2; // heading along +x
    motion.velocity = {50, 0};
    const float dt = 0.01f;
    // The goal is the current point, so the visitor arrives at once and starts to brake. One step
    // of 0.01 s leaves 50 * exp(-0.14), about 43.5.
    motion.propose(motion.point, 1, dt, false, 1, 0.76f);
    ASSERT_TRUE(motion.stopTarget.has_value());
    EXPECT_NEAR(motion.velocity.x, 50 * std::exp(-14 * dt), 1e-4);
    for (int i = 0; i < 200; ++i) motion.propose(motion.point, 1, dt, false, 1, 0.76f);
    // The comparison is exact on purpose. Decay alone would leave a tiny rest after 200 steps, so
    // a slow enough visitor has to be set to a full stop.
    EXPECT_EQ(motion.velocity, glm::vec2(0, 0));

    // A goal that moves by 7 px must not wake the visitor, while 40 px must. Without that gap a
    // goal that trembles around the stop point would make it start and stop over and over.
    motion.propose(motion.point + glm::vec2(7, 0), 1, dt, false, 1, 0.76f);
    EXPECT_TRUE(motion.stopTarget.has_value()); // within 8 of the stop point
    EXPECT_EQ(motion.velocity, glm::vec2(0, 0));
    motion.propose(motion.point + glm::vec2(40, 0), 1, dt, false, 1, 0.76f);
    EXPECT_FALSE(motion.stopTarget.has_value());
    EXPECT_GT(motion.velocity.x, 0);
}

TEST(ChaseVisitorMotion, TurnLimitsLongStepsAndTargetsBehind) {
    for (const bool escaping : {false, true}) {
        ChaseVisitorMotion motion;
        motion.point = {500, 500};
        motion.yaw = 0; // heading along +y
        const glm::vec2 before = motion.point;
        motion.propose({500, 100}, 1, 0.2f, escaping, 1, 0.76f); // straight behind; step capped at 0.05
        // The step of 0.2 s is cut to 0.05 s, so the turn is 3.4 * 0.05 = 0.17 when escaping and
        // 2.8 * 0.05 = 0.14 otherwise. The absolute value is used because both ways round are
        // equally long for a goal straight behind.
        EXPECT_NEAR(std::fabs(motion.yaw), (escaping ? 3.4f : 2.8f) * 0.05f, 1e-5);
        EXPECT_EQ(motion.velocity, glm::vec2(0, 0)); // facing away: no speed
        // The propose call changes yaw and velocity but only returns the new point. The position
        // itself moves in commit, so that the caller can correct the point in between.
        EXPECT_EQ(motion.point, before);
    }
    ChaseVisitorMotion motion;
    motion.point = {10, 10};
    EXPECT_EQ(motion.propose({NAN, 3}, 1, 0.01f, false, 1, 1), motion.point);
    EXPECT_EQ(motion.propose({30, 3}, 1, 0, false, 1, 1), motion.point);
    // The step of a full second is capped at 0.05 s here too. The pace comes from the distance
    // really covered: 10 px / (0.05 * 57), about 3.5.
    motion.commit({20, 10}, 1, 1.0f, true);
    EXPECT_FLOAT_EQ(motion.pace, 10 / (0.05f * 57));
}

TEST(ChaseVisitorMotion, ResizeScalesAndLimitsSpeed) {
    ChaseVisitorMotion motion;
    motion.point = {400, 300};
    motion.stopTarget = glm::vec2(200, 100);
    motion.velocity = {300, 0};
    motion.maximumSpeed = 100;
    motion.turnRate = 2;
    motion.resize({1000, 800}, {500, 400});
    EXPECT_EQ(motion.point, glm::vec2(200, 150));
    EXPECT_EQ(*motion.stopTarget, glm::vec2(100, 50));
    // Scaling by half turns the speed of 300 into 150, which is still above the maximum, so it is
    // cut to 100.
    EXPECT_FLOAT_EQ(glm::length(motion.velocity), 100);
    EXPECT_EQ(motion.turnRate, 0);
    // An old size of zero would mean dividing by zero, so the call must change nothing.
    motion.resize({0, 800}, {500, 400});
    EXPECT_EQ(motion.point, glm::vec2(200, 150));
}

TEST(ChaseHooks, MirrorFollowsTheDogsSide) {
    auto right = makeDog(1000);
    ASSERT_TRUE(right->queueAction(PetAction::squirrel, false, std::nullopt));
    // The scene does not exist until the queued action has begun, so the tests wait for the
    // pointer before they read from it.
    ASSERT_TRUE(runUntil(
        *right, [&] { return right->chaseScene() != nullptr; }, 5));
    // A dog on the right gets the mirrored layout, in which the visitor also comes in from the
    // right.
    EXPECT_TRUE(right->chaseScene()->mirror);
    EXPECT_FALSE(right->chaseScene()->isCat);

    auto left = makeDog(200);
    ASSERT_TRUE(left->queueAction(PetAction::catChase, false, std::nullopt));
    ASSERT_TRUE(runUntil(
        *left, [&] { return left->chaseScene() != nullptr; }, 5));
    EXPECT_FALSE(left->chaseScene()->mirror);
    EXPECT_TRUE(left->chaseScene()->isCat);

    // Close to the middle the side is left to chance. Sixteen seeds at x = 650 must produce both
    // layouts, while the clear cases above depend on the position alone.
    std::set<bool> mirrors;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        auto middle = makeDog(650, seed);
        middle->queueAction(PetAction::squirrel, false, std::nullopt);
        runUntil(
            *middle, [&] { return middle->chaseScene() != nullptr; }, 5);
        mirrors.insert(middle->chaseScene()->mirror);
    }
    EXPECT_EQ(mirrors.size(), 2u);
}

TEST(ChaseHooks, SettleWaitsForTheVisitorToLeave) {
    auto dog = makeDog(600);
    ASSERT_TRUE(dog->queueAction(PetAction::squirrel, false, std::nullopt));
    ASSERT_TRUE(runUntil(
        *dog, [&] { return dog->chaseScene() && dog->chaseScene()->stage == ChaseScene::Stage::runOut; }, 20));
    ASSERT_TRUE(dog->queueAction(PetAction::groom, false, std::nullopt));
    // The stage in which the chase was interrupted is kept for the pose while the dog settles, so
    // that its pose does not jump when the visitor turns to flee.
    EXPECT_EQ(CatBehaviorProbe::settle(*dog).chaseStage, ChaseScene::Stage::runOut);
    EXPECT_EQ(dog->chasePoseStage(), ChaseScene::Stage::runOut);
    bool waitedPastFade = false;
    ASSERT_TRUE(runUntil(
        *dog,
        [&] {
            // The settling phase has to outlast its usual fade, because the next action may not
            // begin while the visitor is still on the stage. The scene must exist for all of that
            // time.
            if (dog->state().action == PetAction::squirrel && dog->state().phaseAge > 1.5) waitedPastFade = true;
            if (dog->state().action == PetAction::squirrel) {
                EXPECT_TRUE(dog->chaseScene() != nullptr);
            }
            return dog->state().action == PetAction::groom;
        },
        90));
    EXPECT_TRUE(waitedPastFade);
    // When grooming starts the scene has been removed. With no scene, the pose stage reads as
    // finished and the reported progress is 0, not the 1 of a completed escape.
    EXPECT_EQ(dog->chaseScene(), nullptr);
    EXPECT_EQ(dog->chasePoseStage(), ChaseScene::Stage::finished);
    EXPECT_EQ(*petModelValue<double>(dog->status(), "chaseEscapeProgress"), 0);
}

TEST(ChaseHooks, ChasesOnALowStageWithALargeDogEnd) {
    // The turns of the figure are tight here: a visitor that cuts a curve halts short of a guide
    // point that no longer moves on. It must not stand there for ever, keeping the dog in its chase.
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        for (const PetAction chase : {PetAction::squirrel, PetAction::catChase}) {
            SCOPED_TRACE(testing::Message() << rawValue(chase) << " seed " << seed);
            auto dog = std::make_unique<CatBehavior>(seed);
            dog->resize(1440, 500);
            dog->configure(
                {{"species", std::string("dog")}, {"breed", std::string("corgi")}, {"size", 1.8}, {"autoPlay", false}});
            // Start positions run from 197 for seed 1 to 1264 for seed 12, on both sides of the
            // middle at 720, so both layouts of the figure are covered.
            CatBehaviorProbe::state(*dog).position.x = 100 + static_cast<double>((seed * 97) % 1200);
            dog->setPaused(false);
            ASSERT_TRUE(dog->queueAction(chase, false, std::nullopt));
            ASSERT_TRUE(runUntil(
                *dog, [&] { return dog->chaseScene() != nullptr; }, 5));
            std::set<ChaseScene::Stage> seen;
            const bool ended = runUntil(
                *dog,
                [&] {
                    if (dog->chaseScene()) seen.insert(dog->chaseScene()->stage);
                    return dog->state().action != chase;
                },
                300);
            // The message is evaluated only when the check fails. The chase is then still running,
            // so there is a scene to read from, which need not be the case after a normal end.
            EXPECT_TRUE(ended) << "still in " << rawValue(dog->chaseScene()->stage) << " after "
                               << dog->chaseScene()->stageAge << " s";
            // Ending is not enough: the visitor must have reached the return run. A race broken
            // off by the age limit in an earlier stage would end too, but without this stage in
            // the set.
            EXPECT_TRUE(seen.count(ChaseScene::Stage::returnRun)) << "the race was cut short";
        }
    }
}

} // namespace tumbletoe
