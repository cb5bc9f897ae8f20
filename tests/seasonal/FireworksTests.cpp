#include "app/seasonal/effects/SeasonalFireworks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using Frame = SeasonalFireworkFrame;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Some time of slot 0's first cycle at which every seed shows a firework: the rocket leaves 0.6 to
// 2.4 s into the cycle and the show lasts 5.25 s.
constexpr double showing = 3.0;

TEST(FireworksFrame, Schedule) {
    // Seed 0, slot 0: nothing for at least the first 0.6 s; slot 1 runs half a cycle later, so at
    // time 0 its cycle is already past its show.
    for (double t = 0; t < 0.6; t += 0.01) EXPECT_FALSE(Frame::make(0, 0, t, {1920, 1080})) << t;
    EXPECT_FALSE(Frame::make(0, 1, 0, {1920, 1080}));

    // Over two minutes each slot shows five times, once a cycle, for less than 5.25 s, starting 0.6
    // to 2.4 s into its cycle.
    for (int slot : {0, 1}) {
        for (std::uint64_t seed : {0ull, 7ull, 0xFFFFFFFFFFFFFFFFull}) {
            double lastAge = -1;
            int shows = 0;
            for (double t = 0; t < 120; t += 0.05) {
                const auto frame = Frame::make(seed, slot, t, {1920, 1080});
                if (!frame) {
                    lastAge = -1;
                    continue;
                }
                if (lastAge < 0) {
                    ++shows;
                    const double intoCycle = std::fmod(t + 12 * slot, 24.0);
                    EXPECT_GE(intoCycle, 0.6 - 1e-9);
                    EXPECT_LE(intoCycle, 2.4 + 0.05 + 1e-9);
                }
                EXPECT_GE(frame->age, 0);
                EXPECT_LT(frame->age, 5.25);
                lastAge = frame->age;
            }
            EXPECT_EQ(shows, 5) << "seed " << seed << " slot " << slot;
        }
    }
}

TEST(FireworksFrame, UnusableInput) {
    struct Case {
        int slot;
        double time;
        SeasonalSize size;
    };
    for (const Case& c :
         {Case{2, showing, {1920, 1080}}, Case{-1, showing, {1920, 1080}}, Case{0, showing, {119, 1080}},
          Case{0, showing, {1920, 119}}, Case{0, showing, {nan, 1080}}, Case{0, showing, {1920, infinity}},
          Case{0, -showing, {1920, 1080}}, Case{0, nan, {1920, 1080}}, Case{0, infinity, {1920, 1080}},
          Case{0, 1e10 + showing, {1920, 1080}}, Case{0, 1e300, {1920, 1080}}})
        EXPECT_FALSE(Frame::make(5, c.slot, c.time, c.size))
            << c.slot << " " << c.time << " " << c.size.width << " x " << c.size.height;
    // Exactly 120 points is enough.
    EXPECT_TRUE(Frame::make(5, 0, showing, {120, 120}));
    // The last usable cycle before 10^10 s still shows.
    bool late = false;
    for (double t = 1e10 - 24; t < 1e10; t += 0.25) late = late || Frame::make(5, 0, t, {1920, 1080}).has_value();
    EXPECT_TRUE(late);
}

TEST(FireworksFrame, RadiusCenterAndLaunchMargin) {
    EXPECT_DOUBLE_EQ(Frame::make(1, 0, showing, {1000, 500})->radius, 100);
    EXPECT_DOUBLE_EQ(Frame::make(1, 0, showing, {3000, 2000})->radius, 210);
    EXPECT_DOUBLE_EQ(Frame::make(1, 0, showing, {120, 120})->radius, 24);

    // On a wide, low display the launch point is pushed off the edges often; it never comes closer
    // than 20 points to either side, and the burst stays 12 points inside the view.
    int clamped = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        const SeasonalSize size{3000, 130};
        const auto f = Frame::make(seed, 0, showing, size);
        ASSERT_TRUE(f) << seed;
        EXPECT_GE(f->launch.x, 20) << seed;
        EXPECT_LE(f->launch.x, 2980) << seed;
        EXPECT_EQ(f->launch.y, -12);
        if (f->launch.x == 20 || f->launch.x == 2980) ++clamped;
        EXPECT_GE(f->center.x - f->radius, 12 - 1e-9);
        EXPECT_LE(f->center.x + f->radius, 3000 - 12 + 1e-9);
        EXPECT_GE(f->paletteIndex, 0);
        EXPECT_LT(f->paletteIndex, 5);
    }
    EXPECT_GT(clamped, 0);
}

TEST(FireworksFrame, ClimbAndBurst) {
    Frame frame;
    frame.center = {400, 600};
    frame.launch = {300, -12};
    frame.radius = 150;
    frame.rotation = 0.4;
    frame.phase = 1.3;

    // The rocket starts at the launch point, slows as it nears the centre and reaches it at 1.45 s.
    EXPECT_EQ(frame.climbPosition(-0.3), frame.launch);
    EXPECT_EQ(frame.climbPosition(0), frame.launch);
    const auto nearly = frame.climbPosition(1.45 - 1e-6);
    EXPECT_NEAR(nearly.x, 400, 1e-3);
    EXPECT_NEAR(nearly.y, 600, 1e-3);
    EXPECT_EQ(frame.climbPosition(3), frame.center);
    const double firstStep = frame.climbPosition(0.2).y - frame.climbPosition(0).y;
    const double lastStep = frame.climbPosition(1.45).y - frame.climbPosition(1.25).y;
    EXPECT_GT(firstStep, 3 * lastStep);

    frame.age = 1.45 - 1e-9;
    EXPECT_FALSE(frame.isBurst());
    frame.age = 1.45;
    EXPECT_TRUE(frame.isBurst());
    // At the burst every spark sits on the centre.
    for (int i : {0, 1, 71}) EXPECT_EQ(frame.sparkPosition(i), frame.center);

    // Later the sparks spread (those of index 3k on the inner ring, 0.43 +- 0.16 of the radius,
    // the others 0.84 +- 0.16) and fall by 19 b^2.
    frame.age = 1.45 + 2;
    const double spread = 1 - std::exp(-1.55 * 2);
    for (int i = 0; i < 72; ++i) {
        const auto p = frame.sparkPosition(i);
        const double ring = std::hypot(p.x - 400, p.y + 19 * 4 - 600) / (150 * spread);
        if (i % 3 == 0) {
            EXPECT_GE(ring, 0.27 - 1e-9) << i;
            EXPECT_LE(ring, 0.59 + 1e-9) << i;
        } else {
            EXPECT_GE(ring, 0.68 - 1e-9) << i;
            EXPECT_LE(ring, 1.0 + 1e-9) << i;
        }
    }
    // Earlier positions: a negative look-back is now, one past the burst is the centre.
    EXPECT_EQ(frame.sparkPosition(5, -0.3), frame.sparkPosition(5));
    EXPECT_EQ(frame.sparkPosition(5, 2.5), frame.center);
    frame.age = 1.45 + 1.5;
    const auto then = frame.sparkPosition(5);
    frame.age = 1.45 + 2;
    EXPECT_EQ(frame.sparkPosition(5, 0.5), then);
}

TEST(FireworksFrame, Deterministic) {
    EXPECT_EQ(Frame::make(42, 1, 15.2, {1440, 900}), Frame::make(42, 1, 15.2, {1440, 900}));
    EXPECT_NE(Frame::make(42, 0, showing, {1440, 900})->center, Frame::make(43, 0, showing, {1440, 900})->center);
    // The next cycle draws anew.
    EXPECT_NE(Frame::make(42, 0, showing, {1440, 900})->center,
              Frame::make(42, 0, showing + 24, {1440, 900}).value_or(Frame{}).center);
}

} // namespace
} // namespace tumbletoe
