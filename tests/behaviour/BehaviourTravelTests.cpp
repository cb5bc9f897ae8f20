// Safe area, targets, travel curves, resizing, leaving, the pointer, the movement step and fetch.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatBehaviorTuning.h"
#include "tests/behaviour/BehaviourTestSupport.h"

namespace tumbletoe {

namespace {

constexpr double S = CatBehavior::depthScale;

using behaviour_test::makeBehavior;
using behaviour_test::runUntil;
using behaviour_test::start;

// A generator state whose next draw lies in [lo, hi).
std::uint64_t stateDrawing(double lo, double hi) {
    // Seeds are tried in turn from 1, so the result is the same on each run. With draws spread
    // evenly over 0 to 1, a range 0.02 wide takes about 50 tries. The search has no upper limit,
    // so a range that no draw can reach would loop without end.
    for (std::uint64_t seed = 1;; ++seed) {
        CatRandom r{seed};
        const double value = r.next();
        if (value >= lo && value < hi) return seed;
    }
}

} // namespace

// The first resize places the pet at fixed shares of the stage: 0.53 * 1000 = 530 across and 0.8 *
// 600 = 480 down. Later resizes scale what is already there.
TEST(BehaviourTravel, ResizePlacesScalesAndClamps) {
    CatBehavior b(3);
    b.resize(1000, 600);
    EXPECT_EQ(b.state().position.x, 530);
    EXPECT_EQ(b.state().position.y, 480);
    // A resize to the size already in force must leave the travel path as it is, so the path start
    // is read before and after one.
    const double path = CatBehaviorProbe::travel(b).pathStart.x;
    b.resize(1000, 600);
    EXPECT_EQ(CatBehaviorProbe::travel(b).pathStart.x, path);
    CatBehaviorProbe::state(b).fetchHome.x = 500;
    CatBehaviorProbe::state(b).fetchBall.x = 400;
    // Only the width doubles here, so each stored x doubles as well: the pet goes from 530 to
    // 1060, the fetch home from 500 to 1000 and the ball from 400 to 800. A point left out of the
    // scaling would stay behind on the old stage.
    b.resize(2000, 600);
    EXPECT_EQ(b.state().position.x, 1060);
    EXPECT_EQ(b.state().target.x, 1060);
    EXPECT_EQ(b.state().gaze.x, 1060);
    EXPECT_EQ(b.state().fetchHome.x, 1000);
    EXPECT_EQ(b.state().fetchBall.x, 800);
    // One bad dimension rejects the whole pair. In the last case the width of 1000 is valid but
    // the height is infinite, and the width must still read 2000.
    for (const auto& [w, h] : {std::pair{0.0, 600.0}, {-5.0, 600.0}, {NAN, 600.0}, {1000.0, INFINITY}}) {
        b.resize(w, h);
        EXPECT_EQ(b.width(), 2000);
    }
    b.resize(100000, 50000);
    EXPECT_EQ(b.width(), 32768);
    EXPECT_EQ(b.height(), 32768);
}

TEST(BehaviourTravel, SafeAreaMarginsByStageAndSpecies) {
    struct Case {
        const char* species;
        double size;
        double width;
        double height;
        SafeArea expected;
    };
    // Margins grow with the size: a cat of 1.8 gets 150 * 1.8 = 270 at the sides, 215 * 1.8 = 387
    // at the top and 65 * 1.8 = 117 at the bottom. On small stages fixed shares take over so the
    // edges cannot cross: 0.42 and 0.58 of a width of 200 give 84 and 116, and 0.6 and 0.82 of a
    // height of 10 give 6 and 8.2.
    const Case cases[] = {
        {"cat", 1, 200, 800, {84, 116, 215, 735}},
        {"cat", 1.8, 1200, 800, {270, 930, 387, 683}},
        {"dog", 1, 1200, 800, {157, 1043, 215, 735}},
        {"human", 1, 10, 10, {4.2, 5.8, 6, 8.2}},
    };
    for (const auto& c : cases) {
        auto b = makeBehavior({{"species", std::string(c.species)}, {"size", c.size}}, 1, c.width, c.height);
        const SafeArea area = b->safeArea();
        EXPECT_NEAR(area.left, c.expected.left, 1e-9) << c.species << " " << c.width;
        EXPECT_NEAR(area.right, c.expected.right, 1e-9) << c.species << " " << c.width;
        EXPECT_NEAR(area.top, c.expected.top, 1e-9) << c.species << " " << c.width;
        EXPECT_NEAR(area.bottom, c.expected.bottom, 1e-9) << c.species << " " << c.width;
    }
}

TEST(BehaviourTravel, TargetAgainstTheEdgeIsPushedTowardTheMiddle) {
    auto b = makeBehavior({{"autoPlay", false}});
    const SafeArea area = b->safeArea();
    CatBehaviorProbe::state(*b).position = {area.left, area.top};
    CatBehaviorProbe::state(*b).speed = 0;
    // An angle of about pi: straight out to the left.
    CatBehaviorProbe::random(*b).state = stateDrawing(0.49, 0.51);
    CatBehaviorProbe::chooseTarget(*b, 300);
    // The pet stands on the left margin, so 300 px to the left would leave the safe area. Clamping
    // that point alone would put the target back on the pet and give no walk; the expected target
    // lies the full 300 px to the right instead.
    EXPECT_DOUBLE_EQ(b->state().target.x, area.left + 300);
    EXPECT_DOUBLE_EQ(b->state().target.y, area.top);
}

TEST(BehaviourTravel, GuideFollowsTheCurveAndDegeneratePathsGiveTheTarget) {
    auto b = makeBehavior({{"autoPlay", false}});
    // Both are references into the pet, so the assignments below change what the next travelGuide
    // call reads.
    auto& state = CatBehaviorProbe::state(*b);
    auto& travel = CatBehaviorProbe::travel(*b);
    // Start, target and position coincide, which leaves a chord of length zero. No share of the
    // path can be worked out from that, so the guide has to be the target itself.
    travel.pathStart = state.target = state.position;
    EXPECT_EQ(CatBehaviorProbe::travelGuide(*b), state.target);

    state.target.x = state.position.x + 400;
    travel.pathStart.x = state.position.x;
    travel.pathControl.x = state.position.x + 200;
    travel.pathControl.y = state.position.y - 100;
    // The path is a quadratic curve from the pet over the control point to the target. With t =
    // 0.07, x moves by 26.04 + 1.96 = 28 px and y by -13.02 px, because the control point lies 100
    // px above the chord.
    const glm::dvec2 guide = CatBehaviorProbe::travelGuide(*b);
    // 28 px of look-ahead on a 400 px chord: t = 0.07.
    EXPECT_NEAR(guide.x, state.position.x + 2 * 0.93 * 0.07 * 200 + 0.07 * 0.07 * 400, 1e-9);
    EXPECT_NEAR(guide.y, state.position.y - 2 * 0.93 * 0.07 * 100, 1e-9);
}

TEST(BehaviourTravel, LeavingWalksPastTheNearerEdge) {
    auto b = makeBehavior({{"autoPlay", false}, {"size", 1.5}});
    CatBehaviorProbe::state(*b).position.x = 900; // right of the centre
    start(*b, PetAction::leave);
    // At x = 900 on a stage 1200 wide, the right edge is the nearer one. The target lies 280 px
    // times the size beyond it, so 1200 + 420 = 1620.
    EXPECT_DOUBLE_EQ(b->state().target.x, 1200 + 280 * 1.5);
    bool crossed = false;
    ASSERT_TRUE(runUntil(
        *b,
        [&] {
            // The flag gathers over all steps, since the predicate runs repeatedly. It shows that
            // the pet walked out over the edge before it was marked as departed.
            crossed = crossed || b->state().position.x > 1200;
            return b->state().departed;
        },
        300));
    EXPECT_TRUE(crossed);
    EXPECT_TRUE(b->paused());
    EXPECT_NEAR(b->state().position.x, 1200 + 280 * 1.5, 4);
}

TEST(BehaviourTravel, LeavingStillEndsAfterTheSizeGrows) {
    auto b = makeBehavior({{"autoPlay", false}, {"size", 0.6}});
    // At size 0.6 the safe area starts at 215 * 0.6 = 129, so the pet stands at y = 130. After
    // growing to 1.8 the area starts at 387, which leaves the pet about 257 px above it while it
    // walks out. Being outside the safe area must not keep the walk from ending.
    CatBehaviorProbe::state(*b).position.y = b->safeArea().top + 1;
    start(*b, PetAction::leave);
    b->configure({{"size", 1.8}}); // the safe area now starts far below the pet
    EXPECT_TRUE(runUntil(
        *b, [&] { return b->state().departed; }, 400));
}

TEST(BehaviourTravel, PetOutsideTheSafeAreaIsPushedBack) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::groom);
    const SafeArea area = b->safeArea();
    CatBehaviorProbe::state(*b).position.x = area.left - 100;
    CatBehaviorProbe::state(*b).velocity = {0, 0};
    // These 120 steps make one second. The cap is asserted in each step, so a single jump back
    // into the area would fail even if the final position looked right.
    for (int i = 0; i < 120; ++i) {
        b->update(1.0 / 120.0);
        ASSERT_LE(b->state().velocity.x, 120.0 + 1e-9);
    }
    EXPECT_GT(b->state().position.x, area.left - 100 + 60); // about a second at up to 120 px/s
    // At most about 40 px are left by now. Half a pixel of slack allows for a push that fades out
    // close to the margin.
    EXPECT_TRUE(runUntil(
        *b, [&] { return b->state().position.x >= area.left - 0.5; }, 10));
}

TEST(BehaviourTravel, TurningByHalfACircleTakesOverASecond) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::groom);
    ASSERT_TRUE(b->queueAction(PetAction::idle, false, std::nullopt)); // settling aims at 0.28
    // The yaw starts 0.001 short of half a circle from its goal, so the shorter way round is clear
    // and the angle simply shrinks towards 0.28.
    CatBehaviorProbe::state(*b).yaw = 0.28 + std::numbers::pi - 0.001;
    const double startYaw = b->state().yaw;
    for (int i = 0; i < 30; ++i) b->update(1.0 / 30.0);
    // Thirty steps make one second, in which the yaw may change by 2.7 at most. About 3.14 are
    // needed, so at least 0.44 must be left, which the next check tests with a limit of 0.3.
    EXPECT_LE(std::fabs(startYaw - b->state().yaw), 2.7 + 1e-9);
    EXPECT_GT(std::fabs(b->state().yaw - 0.28), 0.3);
}

TEST(BehaviourTravel, PointerSamplesAndStaleCursor) {
    auto b = makeBehavior({{"autoPlay", false}});
    b->updatePointer(glm::dvec2(10, 10));
    EXPECT_FALSE(CatBehaviorProbe::pointer(*b).sample.has_value()); // not wanted outside "cursor"
    start(*b, PetAction::cursor);
    // Each round stores a valid sample first, so the check proves that a bad one clears it and
    // does not merely fail to replace it. The cases cover a negative x, a y beyond the height of
    // 800 and a NaN.
    for (const auto& bad : {glm::dvec2(-1, 5), glm::dvec2(5, 801), glm::dvec2(NAN, 5)}) {
        b->updatePointer(glm::dvec2(300, 300));
        b->updatePointer(bad);
        EXPECT_FALSE(CatBehaviorProbe::pointer(*b).sample.has_value());
    }
    // The far corner still counts as inside: both upper bounds are inclusive here, unlike the
    // window bounds in the PointerCoordinates test.
    b->updatePointer(glm::dvec2(1200, 800));
    ASSERT_TRUE(CatBehaviorProbe::pointer(*b).sample.has_value());
    // Follow the pointer, then let it go stale for 1.3 s: the cursor run ends.
    ASSERT_TRUE(runUntil(*b, [&] {
        b->updatePointer(glm::dvec2(300, 500));
        return b->state().clock > 5;
    }));
    EXPECT_EQ(b->state().action, PetAction::cursor);
    EXPECT_LT(std::hypot(b->state().position.x - 300, b->state().position.y - 500), 78 + 6 + 40);
    // A predicate that is false throughout turns runUntil into a plain wait. After 1.1 s without a
    // sample the run must go on, and after 1.3 s it must be settling, so the limit is pinned
    // between the two.
    runUntil(
        *b, [] { return false; }, 1.1);
    EXPECT_NE(b->state().phase, CatPhase::settle);
    runUntil(
        *b, [] { return false; }, 0.2);
    EXPECT_EQ(b->state().phase, CatPhase::settle);
}

TEST(BehaviourTravel, PointerCoordinates) {
    const PointerCoordinates::Rect bounds{100, 50, 400, 200};
    const glm::dvec2 viewport(800, 400);
    // The bounds are half open. Their right edge is 100 + 400 = 500 and their bottom edge 50 + 200
    // = 250, and a point on either is outside, while the top left corner at (100, 50) is inside.
    EXPECT_FALSE(PointerCoordinates::logicalPoint({500, 100}, bounds, viewport, false).has_value());
    EXPECT_FALSE(PointerCoordinates::logicalPoint({300, 250}, bounds, viewport, true).has_value());
    EXPECT_EQ(PointerCoordinates::logicalPoint({100, 50}, bounds, viewport, false), glm::dvec2(0, 400));
    EXPECT_EQ(PointerCoordinates::logicalPoint({100, 50}, bounds, viewport, true), glm::dvec2(0, 0));
    // Both axes scale by 2. The point is 200 right of and 50 below the corner, which gives x = 400
    // and 100 from the top; without the flag y counts from the bottom, so it becomes 400 - 100 =
    // 300.
    EXPECT_EQ(PointerCoordinates::logicalPoint({300, 100}, bounds, viewport, false), glm::dvec2(400, 300));
    // Empty bounds, an empty viewport and a NaN give no point at all, so no division by zero
    // reaches the caller.
    EXPECT_FALSE(PointerCoordinates::logicalPoint({300, 100}, {100, 50, 0, 200}, viewport, false).has_value());
    EXPECT_FALSE(PointerCoordinates::logicalPoint({300, 100}, bounds, {0, 400}, false).has_value());
    EXPECT_FALSE(PointerCoordinates::logicalPoint({NAN, 100}, bounds, viewport, false).has_value());
}

TEST(MovementStep, PounceLeapsOnlyInItsWindow) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::pounce);
    const double x0 = b->state().position.x;
    const double y0 = b->state().position.y;
    // The wait ends 1/30 s short of 1.4, so that no step inside the leap window is counted as
    // early movement.
    runUntil(*b, [&] { return b->state().age + 1.0 / 30.0 > 1.4; });
    EXPECT_NEAR(std::hypot(b->state().position.x - x0, b->state().position.y - y0), 0, 1e-6);
    // The value -1 stands for not seen. If no leap happens, leapStart stays at -1 and the check
    // against 1.4 fails, so the test cannot pass on a pet that stands still.
    double leapStart = -1;
    double lastMove = -1;
    runUntil(*b, [&] {
        if (b->state().speed > 1 && leapStart < 0) leapStart = b->state().age;
        if (b->state().speed > 1) lastMove = b->state().age;
        return b->state().age >= 4;
    });
    EXPECT_GE(leapStart, 1.4);
    EXPECT_LT(leapStart, 1.6);
    EXPECT_LT(lastMove, 2.6);
}

TEST(MovementStep, LoneButterflyRetargetsInBeatsAndDashesMidBeat) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::butterfly);
    glm::dvec2 target(b->state().target.x, b->state().target.y);
    std::vector<double> retargets;
    bool movedOutsideDash = false;
    runUntil(*b, [&] {
        if (b->state().target != target) {
            retargets.push_back(b->state().age);
            target = {b->state().target.x, b->state().target.y};
        }
        // This is the time within the current beat of 4.6 s. An age of 5.2 gives 0.6, where the
        // pet should stand, and an age of 7 gives 2.4, which is inside the dash. The first second
        // of the action is left out of the check below.
        const double u = std::fmod(b->state().age, 4.6);
        // The wanted speed is zero outside 1.1..2.8 s of a beat; allow for braking after it.
        if ((u < 1.1 || u > 3.4) && b->state().speed > 5 && b->state().age > 1) movedOutsideDash = true;
        return b->state().age >= b->state().duration - 0.1;
    });
    // This has to be an ASSERT, because the next lines index the list and would read past its end
    // if the target had changed less than twice.
    ASSERT_GE(retargets.size(), 2u);
    EXPECT_NEAR(retargets[0], 4.6, 0.05);
    EXPECT_NEAR(retargets[1], 9.2, 0.05);
    // No new target may appear in the last 1.6 s of the action, where a fresh dash would be cut
    // short. The 0.05 covers the length of a step.
    for (double at : retargets) EXPECT_LT(at, b->state().duration - 1.6 + 0.05);
    EXPECT_FALSE(movedOutsideDash);
}

TEST(MovementStep, StrollPausesAtWaypoints) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::stroll);
    ASSERT_TRUE(runUntil(
        *b, [&] { return CatBehaviorProbe::travel(*b).waypointPause > 0; }, 30));
    // Only the lower bound has slack, which leaves room for a pause that has already begun to run
    // down when the predicate sees it.
    EXPECT_GE(CatBehaviorProbe::travel(*b).waypointPause, 0.45 - 0.03);
    EXPECT_LE(CatBehaviorProbe::travel(*b).waypointPause, 1.4);
    const glm::dvec2 reached(b->state().target.x, b->state().target.y);
    // The target stays on the reached point while the pause runs. A pause is at most 1.4 s long,
    // so 2 s are enough to see the next waypoint.
    ASSERT_TRUE(runUntil(
        *b, [&] { return b->state().target != reached; }, 2));
    const glm::dvec2 way = b->state().target - b->state().position;
    const double radius = std::hypot(way.x, way.y);
    EXPECT_LE(radius, 420 + 5);
    // In the last three seconds no new waypoint is chosen.
    runUntil(
        *b, [&] { return b->state().age >= b->state().duration - 3; }, 60);
    const glm::dvec2 last(b->state().target.x, b->state().target.y);
    runUntil(
        *b, [&] { return b->state().age >= b->state().duration - 0.05; }, 5);
    // The target is compared only if the pet has arrived. A pet still on its way has no reason to
    // pick a waypoint, so an unchanged target would prove nothing.
    if (std::hypot(last.x - b->state().position.x, last.y - b->state().position.y) <= 3) {
        EXPECT_EQ(b->state().target, last);
    }
}

TEST(Fetch, ThrowNearAnEdgeKeepsBallAndDogInside) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}}, seed, 500, 400);
        const SafeArea area = b->safeArea();
        // The dog is put into the lower right corner of a small stage, where many throw directions
        // point outside. Forty seeds vary the throw.
        CatBehaviorProbe::state(*b).position.x = area.right;
        CatBehaviorProbe::state(*b).position.y = area.bottom;
        ASSERT_TRUE(b->queueAction(PetAction::fetch, false, std::nullopt));
        ASSERT_TRUE(runUntil(*b, [&] { return b->state().action == PetAction::fetch; }));
        if (b->state().phase == CatPhase::settle) continue; // abandoned at once: nothing to check
        // The margin is the smaller of a tenth of the side and 15.11 px. Here 0.1 * 400 = 40
        // loses, so the ball must lie between 15.11 and 384.89 in y.
        const double margin = std::min(0.1 * 400, 13.11 + 2);
        EXPECT_GE(b->state().fetchBall.x, std::min(0.1 * 500, 13.11 + 2) - 1e-9);
        EXPECT_LE(b->state().fetchBall.x, 500 - std::min(0.1 * 500, 13.11 + 2) + 1e-9);
        EXPECT_GE(b->state().fetchBall.y, margin - 1e-9);
        EXPECT_LE(b->state().fetchBall.y, 400 - margin + 1e-9);
        EXPECT_GE(CatBehaviorProbe::fetchAim(*b).destination.x, area.left - 1e-5);
        EXPECT_LE(CatBehaviorProbe::fetchAim(*b).destination.x, area.right + 1e-5);
        EXPECT_GE(CatBehaviorProbe::fetchAim(*b).destination.y, area.top - 1e-5);
        EXPECT_LE(CatBehaviorProbe::fetchAim(*b).destination.y, area.bottom + 1e-5);
        // The ball lies one reach beyond the standing point along the heading.
        const double reach = CatBehaviorProbe::fetchReach(*b);
        const auto& aim = CatBehaviorProbe::fetchAim(*b);
        // A heading of 0 points along +y, hence the sine for x and the cosine for y. The y part is
        // also shortened by the depth scale. A heading of a quarter circle would put the ball one
        // full reach to the side at the same y.
        EXPECT_NEAR(aim.destination.x + std::sin(aim.heading) * reach, b->state().fetchBall.x, 1e-6);
        EXPECT_NEAR(aim.destination.y + std::cos(aim.heading) * reach * S, b->state().fetchBall.y, 1e-6);
    }
}

TEST(Fetch, BallInACornerAbandonsTheGame) {
    auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}});
    start(*b, PetAction::fetch);
    CatBehaviorProbe::state(*b).fetchBall.x = 0;
    CatBehaviorProbe::state(*b).fetchBall.y = 0;
    // The heading is kept because a failed retarget must leave the old aim untouched. With the
    // ball at (0, 0), no standing point one reach away lies inside the safe area.
    const double heading = CatBehaviorProbe::fetchAim(*b).heading;
    EXPECT_FALSE(CatBehaviorProbe::retargetFetchContact(*b));
    EXPECT_EQ(CatBehaviorProbe::fetchAim(*b).heading, heading);
}

TEST(Fetch, PhasesRunThroughAndPickupWaitsForTheHeading) {
    auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}});
    start(*b, PetAction::fetch);
    ASSERT_EQ(b->state().fetchPhase, FetchPhase::throwing);
    std::vector<FetchPhase> phases{FetchPhase::throwing};
    bool pickupMisaligned = false;
    ASSERT_TRUE(runUntil(
        *b,
        [&] {
            if (b->state().fetchPhase != phases.back()) {
                phases.push_back(b->state().fetchPhase);
                // The remainder wraps the difference into half a circle either way. A heading of
                // 3.1 and a yaw of -3.1 differ by 6.2, but the real gap is only about 0.08; a
                // plain subtraction would report a wrong misalignment.
                const double misalignment =
                    std::remainder(CatBehaviorProbe::fetchAim(*b).heading - b->state().yaw, 2 * std::numbers::pi);
                if (b->state().fetchPhase == FetchPhase::pickup &&
                    std::fabs(misalignment) >= cat_behavior_tuning::fetch::headingTolerance)
                    pickupMisaligned = true;
            }
            return b->state().fetchPhase == FetchPhase::done;
        },
        30));
    EXPECT_EQ(phases, (std::vector<FetchPhase>{FetchPhase::throwing, FetchPhase::outbound, FetchPhase::pickup,
                                               FetchPhase::returning, FetchPhase::drop, FetchPhase::done}));
    EXPECT_FALSE(pickupMisaligned);
    // The comparison is exact, so the age has to be set to its end value and not just summed up
    // from steps. The update afterwards shows that it no longer advances once the game is done.
    EXPECT_EQ(b->state().fetchAge, 2.3);
    EXPECT_EQ(b->state().phase, CatPhase::settle);
    b->update(0.05);
    EXPECT_EQ(b->state().fetchAge, 2.3);
}

} // namespace tumbletoe
