// Safe area, targets, travel curves, resizing, leaving, the pointer, the movement step and fetch.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/behaviour/CatBehavior.h"
#include "tests/behaviour/BehaviourTestSupport.h"

class CatBehaviorProbe {
public:
    static void chooseTarget(CatBehavior& b, double radius) { b.chooseTarget(radius); }
    static glm::dvec2 travelGuide(const CatBehavior& b) { return b.travelGuide(); }
    static bool retargetFetchContact(CatBehavior& b) { return b.retargetFetchContact(); }
    static double fetchReach(const CatBehavior& b) { return b.fetchReach(); }
};

namespace {

constexpr double S = CatBehavior::depthScale;

using behaviour_test::makeBehavior;
using behaviour_test::runUntil;
using behaviour_test::start;

// A generator state whose next draw lies in [lo, hi).
std::uint64_t stateDrawing(double lo, double hi) {
    for (std::uint64_t seed = 1;; ++seed) {
        CatRandom r{seed};
        const double value = r.next();
        if (value >= lo && value < hi) return seed;
    }
}

} // namespace

TEST(BehaviourTravel, ResizePlacesScalesAndClamps) {
    CatBehavior b(3);
    b.resize(1000, 600);
    EXPECT_EQ(b.x, 530);
    EXPECT_EQ(b.y, 480);
    const double path = b.pathStartX;
    b.resize(1000, 600);
    EXPECT_EQ(b.pathStartX, path);
    b.fetchHomeX = 500;
    b.fetchBallX = 400;
    b.resize(2000, 600);
    EXPECT_EQ(b.x, 1060);
    EXPECT_EQ(b.targetX, 1060);
    EXPECT_EQ(b.gazeX, 1060);
    EXPECT_EQ(b.fetchHomeX, 1000);
    EXPECT_EQ(b.fetchBallX, 800);
    for (const auto& [w, h] : {std::pair{0.0, 600.0}, {-5.0, 600.0}, {NAN, 600.0}, {1000.0, INFINITY}}) {
        b.resize(w, h);
        EXPECT_EQ(b.width, 2000);
    }
    b.resize(100000, 50000);
    EXPECT_EQ(b.width, 32768);
    EXPECT_EQ(b.height, 32768);
}

TEST(BehaviourTravel, SafeAreaMarginsByStageAndSpecies) {
    struct Case {
        const char* species;
        double size;
        double width;
        double height;
        SafeArea expected;
    };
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
    b->x = area.left;
    b->y = area.top;
    b->speed = 0;
    b->random.state = stateDrawing(0.49, 0.51); // an angle of about pi: straight out to the left
    CatBehaviorProbe::chooseTarget(*b, 300);
    EXPECT_DOUBLE_EQ(b->targetX, area.left + 300);
    EXPECT_DOUBLE_EQ(b->targetY, area.top);
}

TEST(BehaviourTravel, GuideFollowsTheCurveAndDegeneratePathsGiveTheTarget) {
    auto b = makeBehavior({{"autoPlay", false}});
    b->pathStartX = b->targetX = b->x;
    b->pathStartY = b->targetY = b->y;
    EXPECT_EQ(CatBehaviorProbe::travelGuide(*b), glm::dvec2(b->targetX, b->targetY));

    b->targetX = b->x + 400;
    b->pathStartX = b->x;
    b->pathControlX = b->x + 200;
    b->pathControlY = b->y - 100;
    const glm::dvec2 guide = CatBehaviorProbe::travelGuide(*b);
    // 28 px of look-ahead on a 400 px chord: t = 0.07.
    EXPECT_NEAR(guide.x, b->x + 2 * 0.93 * 0.07 * 200 + 0.07 * 0.07 * 400, 1e-9);
    EXPECT_NEAR(guide.y, b->y - 2 * 0.93 * 0.07 * 100, 1e-9);
}

TEST(BehaviourTravel, LeavingWalksPastTheNearerEdge) {
    auto b = makeBehavior({{"autoPlay", false}, {"size", 1.5}});
    b->x = 900; // right of the centre
    start(*b, PetAction::leave);
    EXPECT_DOUBLE_EQ(b->targetX, 1200 + 280 * 1.5);
    bool crossed = false;
    ASSERT_TRUE(runUntil(*b, [&] {
        crossed = crossed || b->x > 1200;
        return b->departed;
    }, 300));
    EXPECT_TRUE(crossed);
    EXPECT_TRUE(b->paused);
    EXPECT_NEAR(b->x, 1200 + 280 * 1.5, 4);
}

TEST(BehaviourTravel, LeavingStillEndsAfterTheSizeGrows) {
    auto b = makeBehavior({{"autoPlay", false}, {"size", 0.6}});
    b->y = b->safeArea().top + 1;
    start(*b, PetAction::leave);
    b->configure({{"size", 1.8}}); // the safe area now starts far below the pet
    EXPECT_TRUE(runUntil(*b, [&] { return b->departed; }, 400));
}

TEST(BehaviourTravel, PetOutsideTheSafeAreaIsPushedBack) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::groom);
    const SafeArea area = b->safeArea();
    b->x = area.left - 100;
    b->vx = b->vy = 0;
    for (int i = 0; i < 120; ++i) {
        b->update(1.0 / 120.0);
        ASSERT_LE(b->vx, 120.0 + 1e-9);
    }
    EXPECT_GT(b->x, area.left - 100 + 60); // about a second at up to 120 px/s
    EXPECT_TRUE(runUntil(*b, [&] { return b->x >= area.left - 0.5; }, 10));
}

TEST(BehaviourTravel, TurningByHalfACircleTakesOverASecond) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::groom);
    ASSERT_TRUE(b->queueAction(PetAction::idle, false, std::nullopt)); // settling aims at 0.28
    b->yaw = 0.28 + std::numbers::pi - 0.001;
    const double startYaw = b->yaw;
    for (int i = 0; i < 30; ++i) b->update(1.0 / 30.0);
    EXPECT_LE(std::fabs(startYaw - b->yaw), 2.7 + 1e-9);
    EXPECT_GT(std::fabs(b->yaw - 0.28), 0.3);
}

TEST(BehaviourTravel, PointerSamplesAndStaleCursor) {
    auto b = makeBehavior({{"autoPlay", false}});
    b->updatePointer(glm::dvec2(10, 10));
    EXPECT_FALSE(b->pointerPoint.has_value()); // not wanted outside "cursor"
    start(*b, PetAction::cursor);
    for (const auto& bad : {glm::dvec2(-1, 5), glm::dvec2(5, 801), glm::dvec2(NAN, 5)}) {
        b->updatePointer(glm::dvec2(300, 300));
        b->updatePointer(bad);
        EXPECT_FALSE(b->pointerPoint.has_value());
    }
    b->updatePointer(glm::dvec2(1200, 800));
    ASSERT_TRUE(b->pointerPoint.has_value());
    // Follow the pointer, then let it go stale for 1.3 s: the cursor run ends.
    ASSERT_TRUE(runUntil(*b, [&] {
        b->updatePointer(glm::dvec2(300, 500));
        return b->clock > 5;
    }));
    EXPECT_EQ(b->action, PetAction::cursor);
    EXPECT_LT(std::hypot(b->x - 300, b->y - 500), 78 + 6 + 40);
    runUntil(*b, [] { return false; }, 1.1);
    EXPECT_NE(b->phase, CatPhase::settle);
    runUntil(*b, [] { return false; }, 0.2);
    EXPECT_EQ(b->phase, CatPhase::settle);
}

TEST(BehaviourTravel, PointerCoordinates) {
    const PointerCoordinates::Rect bounds{100, 50, 400, 200};
    const glm::dvec2 viewport(800, 400);
    EXPECT_FALSE(PointerCoordinates::logicalPoint({500, 100}, bounds, viewport, false).has_value());
    EXPECT_FALSE(PointerCoordinates::logicalPoint({300, 250}, bounds, viewport, true).has_value());
    EXPECT_EQ(PointerCoordinates::logicalPoint({100, 50}, bounds, viewport, false), glm::dvec2(0, 400));
    EXPECT_EQ(PointerCoordinates::logicalPoint({100, 50}, bounds, viewport, true), glm::dvec2(0, 0));
    EXPECT_EQ(PointerCoordinates::logicalPoint({300, 100}, bounds, viewport, false), glm::dvec2(400, 300));
    EXPECT_FALSE(PointerCoordinates::logicalPoint({300, 100}, {100, 50, 0, 200}, viewport, false).has_value());
    EXPECT_FALSE(PointerCoordinates::logicalPoint({300, 100}, bounds, {0, 400}, false).has_value());
    EXPECT_FALSE(PointerCoordinates::logicalPoint({NAN, 100}, bounds, viewport, false).has_value());
}

TEST(MovementStep, PounceLeapsOnlyInItsWindow) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::pounce);
    const double x0 = b->x;
    const double y0 = b->y;
    runUntil(*b, [&] { return b->age + 1.0 / 30.0 > 1.4; });
    EXPECT_NEAR(std::hypot(b->x - x0, b->y - y0), 0, 1e-6);
    double leapStart = -1;
    double lastMove = -1;
    runUntil(*b, [&] {
        if (b->speed > 1 && leapStart < 0) leapStart = b->age;
        if (b->speed > 1) lastMove = b->age;
        return b->age >= 4;
    });
    EXPECT_GE(leapStart, 1.4);
    EXPECT_LT(leapStart, 1.6);
    EXPECT_LT(lastMove, 2.6);
}

TEST(MovementStep, LoneButterflyRetargetsInBeatsAndDashesMidBeat) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::butterfly);
    glm::dvec2 target(b->targetX, b->targetY);
    std::vector<double> retargets;
    bool movedOutsideDash = false;
    runUntil(*b, [&] {
        if (glm::dvec2(b->targetX, b->targetY) != target) {
            retargets.push_back(b->age);
            target = {b->targetX, b->targetY};
        }
        const double u = std::fmod(b->age, 4.6);
        // The wanted speed is zero outside 1.1..2.8 s of a beat; allow for braking after it.
        if ((u < 1.1 || u > 3.4) && b->speed > 5 && b->age > 1) movedOutsideDash = true;
        return b->age >= b->duration - 0.1;
    });
    ASSERT_GE(retargets.size(), 2u);
    EXPECT_NEAR(retargets[0], 4.6, 0.05);
    EXPECT_NEAR(retargets[1], 9.2, 0.05);
    for (double at : retargets) EXPECT_LT(at, b->duration - 1.6 + 0.05);
    EXPECT_FALSE(movedOutsideDash);
}

TEST(MovementStep, StrollPausesAtWaypoints) {
    auto b = makeBehavior({{"autoPlay", false}});
    start(*b, PetAction::stroll);
    ASSERT_TRUE(runUntil(*b, [&] { return b->waypointPause > 0; }, 30));
    EXPECT_GE(b->waypointPause, 0.45 - 0.03);
    EXPECT_LE(b->waypointPause, 1.4);
    const glm::dvec2 reached(b->targetX, b->targetY);
    ASSERT_TRUE(runUntil(*b, [&] { return glm::dvec2(b->targetX, b->targetY) != reached; }, 2));
    const double radius = std::hypot(b->targetX - b->x, (b->targetY - b->y));
    EXPECT_LE(radius, 420 + 5);
    // In the last three seconds no new waypoint is chosen.
    runUntil(*b, [&] { return b->age >= b->duration - 3; }, 60);
    const glm::dvec2 last(b->targetX, b->targetY);
    runUntil(*b, [&] { return b->age >= b->duration - 0.05; }, 5);
    if (std::hypot(last.x - b->x, last.y - b->y) <= 3) {
        EXPECT_EQ(glm::dvec2(b->targetX, b->targetY), last);
    }
}

TEST(Fetch, ThrowNearAnEdgeKeepsBallAndDogInside) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}}, seed, 500, 400);
        const SafeArea area = b->safeArea();
        b->x = area.right;
        b->y = area.bottom;
        ASSERT_TRUE(b->queueAction(PetAction::fetch, false, std::nullopt));
        ASSERT_TRUE(runUntil(*b, [&] { return b->action == PetAction::fetch; }));
        if (b->phase == CatPhase::settle) continue; // abandoned at once: nothing to check
        const double margin = std::min(0.1 * 400, 13.11 + 2);
        EXPECT_GE(b->fetchBallX, std::min(0.1 * 500, 13.11 + 2) - 1e-9);
        EXPECT_LE(b->fetchBallX, 500 - std::min(0.1 * 500, 13.11 + 2) + 1e-9);
        EXPECT_GE(b->fetchBallY, margin - 1e-9);
        EXPECT_LE(b->fetchBallY, 400 - margin + 1e-9);
        EXPECT_GE(b->fetchDestinationX, area.left - 1e-5);
        EXPECT_LE(b->fetchDestinationX, area.right + 1e-5);
        EXPECT_GE(b->fetchDestinationY, area.top - 1e-5);
        EXPECT_LE(b->fetchDestinationY, area.bottom + 1e-5);
        // The ball lies one reach beyond the standing point along the heading.
        const double reach = CatBehaviorProbe::fetchReach(*b);
        EXPECT_NEAR(b->fetchDestinationX + std::sin(b->fetchHeading) * reach, b->fetchBallX, 1e-6);
        EXPECT_NEAR(b->fetchDestinationY + std::cos(b->fetchHeading) * reach * S, b->fetchBallY, 1e-6);
    }
}

TEST(Fetch, BallInACornerAbandonsTheGame) {
    auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}});
    start(*b, PetAction::fetch);
    b->fetchBallX = 0;
    b->fetchBallY = 0;
    const double heading = b->fetchHeading;
    EXPECT_FALSE(CatBehaviorProbe::retargetFetchContact(*b));
    EXPECT_EQ(b->fetchHeading, heading);
}

TEST(Fetch, PhasesRunThroughAndPickupWaitsForTheHeading) {
    auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}});
    start(*b, PetAction::fetch);
    ASSERT_EQ(b->fetchPhase, FetchPhase::throwing);
    std::vector<FetchPhase> phases{FetchPhase::throwing};
    bool pickupMisaligned = false;
    ASSERT_TRUE(runUntil(*b, [&] {
        if (b->fetchPhase != phases.back()) {
            phases.push_back(b->fetchPhase);
            if (b->fetchPhase == FetchPhase::pickup && std::fabs(std::remainder(b->fetchHeading - b->yaw, 2 * std::numbers::pi)) >= 0.045)
                pickupMisaligned = true;
        }
        return b->fetchPhase == FetchPhase::done;
    }, 30));
    EXPECT_EQ(phases, (std::vector<FetchPhase>{FetchPhase::throwing, FetchPhase::outbound, FetchPhase::pickup,
                                              FetchPhase::returning, FetchPhase::drop, FetchPhase::done}));
    EXPECT_FALSE(pickupMisaligned);
    EXPECT_EQ(b->fetchAge, 2.3);
    EXPECT_EQ(b->phase, CatPhase::settle);
    b->update(0.05);
    EXPECT_EQ(b->fetchAge, 2.3);
}
