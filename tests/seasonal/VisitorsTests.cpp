#include "app/seasonal/effects/SeasonalVisitors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tumbletoe {
namespace {

using Visitor = SeasonalVisitorFrame;
using Kind = SeasonalVisitorFrame::Kind;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr SeasonalSize display{1600, 900};

TEST(VisitorsWalk, SeedZeroLeprechaun) {
    // The first walk from 6 to 28 s, left to right; the next from 86 to 108 s, right to left.
    struct Case {
        double time;
        bool shown;
        bool leftToRight;
        double x;
    };
    for (const Case& c :
         {Case{5.99, false, true, 0}, Case{6, true, true, -110}, Case{17, true, true, 800}, Case{28, true, true, 1710},
          Case{28.01, false, true, 0}, Case{85.99, false, false, 0}, Case{86, true, false, 1710},
          Case{97, true, false, 800}, Case{108, true, false, -110}, Case{108.01, false, false, 0}}) {
        const auto frame = Visitor::make(Kind::leprechaun, 0, display, c.time);
        ASSERT_EQ(frame.has_value(), c.shown) << c.time;
        if (!frame) continue;
        EXPECT_EQ(frame->leftToRight, c.leftToRight) << c.time;
        EXPECT_NEAR(frame->pose.position.x, c.x, 1e-9) << c.time;
        EXPECT_EQ(frame->pose.scaleX, c.leftToRight ? 1 : -1) << c.time;
        EXPECT_FLOAT_EQ(frame->pose.opacity, 1);
    }
    // The walk bobs 3.2 points with each step above its base height, and rocks a little.
    const auto frame = Visitor::make(Kind::leprechaun, 0, display, 6 + std::numbers::pi / 2 / 7.2);
    ASSERT_TRUE(frame);
    EXPECT_NEAR(frame->pose.position.y, 76 + 3.2, 1e-9);
    EXPECT_NEAR(frame->pose.scaleY, 1.012, 1e-9);
    EXPECT_NEAR(frame->pose.rotation, 0.025 * std::sin(std::numbers::pi / 4), 1e-12);
    EXPECT_NEAR(Visitor::make(Kind::turkey, 0, display, 6)->pose.position.y, 90, 1e-9);
    // Walking pictures at six a second for the leprechaun, five for the turkey.
    EXPECT_EQ(Visitor::make(Kind::leprechaun, 0, display, 6 + 0.5)->walkingFrame, 3);
    EXPECT_EQ(Visitor::make(Kind::leprechaun, 0, display, 6 + 0.7)->walkingFrame, 0);
    EXPECT_EQ(Visitor::make(Kind::turkey, 0, display, 6 + 0.5)->walkingFrame, 2);
    // Another seed starts later in the cycle: seed 5 waits 5 s more, and walks right to left first.
    EXPECT_FALSE(Visitor::make(Kind::leprechaun, 5, display, 10.99));
    EXPECT_FALSE(Visitor::make(Kind::leprechaun, 5, display, 11.0)->leftToRight);
}

TEST(VisitorsWalk, Fades) {
    // The rainbow's fade: half at 1.25 s into the walk, full from 2.5 s until 2.5 s before its end.
    struct Case {
        double u;
        float opacity;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1.25, 0.5f}, Case{2.5, 1}, Case{11, 1}, Case{19.5, 1}, Case{20.75, 0.5f}, Case{22, 0}})
        EXPECT_NEAR(Visitor::make(Kind::leprechaun, 0, display, 6 + c.u)->decorationOpacity, c.opacity, 1e-6) << c.u;
}

TEST(VisitorsWalk, SmallDisplaysAndUnusableTimes) {
    for (SeasonalSize size : {SeasonalSize{159, 900}, SeasonalSize{1600, 179}, SeasonalSize{nan, 900},
                              SeasonalSize{std::numeric_limits<double>::infinity(), 900}})
        for (double t = 0; t < 200; t += 0.5)
            for (Kind kind : {Kind::leprechaun, Kind::turkey}) ASSERT_FALSE(Visitor::make(kind, 0, size, t)) << t;
    EXPECT_TRUE(Visitor::make(Kind::leprechaun, 0, {160, 180}, 10));
    for (double t : {-1.0, nan, 1e10, 1e10 + 6, 1e300})
        EXPECT_FALSE(Visitor::make(Kind::leprechaun, 0, display, t)) << t;
    // The last cycle before 10^10 s still walks.
    const double lastCycle = (std::ceil(1e10 / 80) - 1) * 80;
    ASSERT_LT(lastCycle + 17, 1e10);
    EXPECT_TRUE(Visitor::make(Kind::leprechaun, 0, display, lastCycle + 17));
}

TEST(VisitorsBunny, SeedThreeCrossing) {
    // Seed 3 crosses from 5 to 18 s, right to left in cycle 0 (3 + 0 is odd), left to right in the
    // next one (48 to 61 s).
    using Motion = SeasonalAmbientMotion;
    EXPECT_FLOAT_EQ(Motion::bunny(3, display, 4.99).opacity, 0);
    const auto start = Motion::bunny(3, display, 5);
    EXPECT_FLOAT_EQ(start.opacity, 1);
    EXPECT_NEAR(start.position.x, 1600 + 65, 1e-9);
    EXPECT_EQ(start.scaleX, -1);
    EXPECT_NEAR(Motion::bunny(3, display, 18).position.x, -65, 1e-9);
    EXPECT_FLOAT_EQ(Motion::bunny(3, display, 18.01).opacity, 0);
    const auto next = Motion::bunny(3, display, 48);
    EXPECT_EQ(next.scaleX, 1);
    EXPECT_NEAR(next.position.x, -65, 1e-9);

    // On the ground (34 points, squashed, upright) between hops; at the top of a hop 24 points
    // higher on a tall display (0.06 H on a low one), leaning into the direction of travel.
    for (double l : {0.86 * 0.5, 0.86 * 0.75, 0.86 * 1.6}) {
        const auto pose = Motion::bunny(3, display, 5 + l);
        EXPECT_NEAR(pose.position.y, 34, 1e-9) << l;
        EXPECT_NEAR(pose.scaleY, 0.965, 1e-9) << l;
        EXPECT_NEAR(pose.rotation, 0, 1e-12) << l;
    }
    const auto top = Motion::bunny(3, display, 5 + 0.86 * 0.25);
    EXPECT_NEAR(top.position.y, 34 + 24, 1e-9);
    EXPECT_NEAR(top.rotation, 0.11, 1e-9);
    EXPECT_NEAR(top.scaleY, 1, 1e-9);
    EXPECT_NEAR(Motion::bunny(3, {1600, 200}, 5 + 0.86 * 0.25).position.y, 34 + 12, 1e-9);
    EXPECT_NEAR(Motion::bunny(3, display, 48 + 0.86 * 0.25).rotation, -0.11, 1e-9);

    for (double t : {-5.0, nan, 1e10, 1e300}) EXPECT_EQ(Motion::bunny(3, display, t), SeasonalActorPose::offStage());
    EXPECT_EQ(Motion::bunny(3, {0, 900}, 6), SeasonalActorPose::offStage());
}

TEST(VisitorsCreatures, FlightPathsAndUnusableInput) {
    using Motion = SeasonalAmbientMotion;
    SeasonalParticle p;
    p.x = 0.25;
    p.y = 0.5;
    p.speed = 1;
    p.phase = 0;
    // At time 0 (phase 0): the butterfly at its home in the lower part of the display with its
    // wings at their narrowest, the bat and the ghost at their start along their lanes.
    const auto butterfly = Motion::creature(Motion::Kind::butterfly, p, display, 0);
    EXPECT_NEAR(butterfly.position.x, (0.12 + 0.76 * 0.25) * 1600, 1e-9);
    EXPECT_NEAR(butterfly.position.y, (0.12 + 0.15) * 900, 1e-9);
    EXPECT_NEAR(butterfly.scaleX, 0.3, 1e-12);
    EXPECT_FLOAT_EQ(butterfly.opacity, 0.9f);
    const auto bat = Motion::creature(Motion::Kind::bat, p, display, 0);
    EXPECT_NEAR(bat.position.x, 0.25 * 1700 - 50, 1e-9);
    EXPECT_NEAR(bat.scaleY, 0.5, 1e-12);
    // The bat comes round again: after 1 / 0.011 s it is back where it started.
    EXPECT_NEAR(Motion::creature(Motion::Kind::bat, p, display, 1 / 0.011).position.x, bat.position.x, 1e-6);
    const auto ghost = Motion::creature(Motion::Kind::ghost, p, display, 100);
    EXPECT_NEAR(ghost.position.x, 0.65 * 1750 - 75, 1e-9);
    EXPECT_FLOAT_EQ(ghost.opacity, 0.61f);

    for (auto kind : {Motion::Kind::butterfly, Motion::Kind::bat, Motion::Kind::ghost}) {
        for (double t : {-1.0, nan, 1e10})
            EXPECT_EQ(Motion::creature(kind, p, display, t), SeasonalActorPose::offStage());
        EXPECT_EQ(Motion::creature(kind, p, {1600, nan}, 5), SeasonalActorPose::offStage());
    }
}

} // namespace
} // namespace tumbletoe
