/*
 * Checks the seeded random source, the scheduler and the on-screen rectangle of a seasonal sleigh
 * flight against fixed seeds and worked numbers. A scheduler counts a wait down in advance(),
 * starts a flight on one of the given displays, ages it, then draws a longer pause; frame() turns
 * a flight's progress into a rectangle. Tests write remaining directly to skip a wait, and copy a
 * scheduler, random state included, to compare two continuations of one moment.
 */
#include "app/seasonal/SeasonalFlight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Keeps the top 53 bits and scales them by 2^-53, giving a value from 0 up to but not including 1.
// A double holds those bits exactly, so draws can be compared with EXPECT_EQ.
double unit(std::uint64_t mixed) { return static_cast<double>(mixed >> 11) * 0x1.0p-53; }

TEST(SeasonalRandom, IsSplitMix64WithSeedZeroStartingAtTheIncrement) {
    // The published SplitMix64 outputs from state 0 are 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4,
    // 0x06C45D188009454F: seed 0 starts one step in.
    SeasonalRandom zero(0);
    // Seed 0 acts as if the increment were the seed: both generators step to twice the increment,
    // so their first draw is the second published output.
    SeasonalRandom increment(0x9E3779B97F4A7C15ull);
    EXPECT_EQ(zero.next(), unit(0x6E789E6AA1B965F4ull));
    EXPECT_EQ(zero.next(), unit(0x06C45D188009454Full));
    EXPECT_EQ(increment.next(), unit(0x6E789E6AA1B965F4ull));
    EXPECT_EQ(SeasonalRandom(1).state, 1u);
}

TEST(SeasonalRandom, IndexDrawsOnlyForAPositiveCount) {
    SeasonalRandom random(42);
    const std::uint64_t before = random.state;
    EXPECT_EQ(random.index(0), 0);
    EXPECT_EQ(random.index(-5), 0);
    EXPECT_EQ(random.state, before);
    // A count of 1 can give nothing but 0, yet it still uses up a draw; zero and negative counts
    // leave the state alone.
    EXPECT_EQ(random.index(1), 0);
    EXPECT_NE(random.state, before);
    for (int draw = 0; draw < 1000; ++draw) {
        const auto picked = random.index(3);
        EXPECT_GE(picked, 0);
        EXPECT_LT(picked, 3);
    }
    const auto largest = std::numeric_limits<std::int64_t>::max();
    for (int draw = 0; draw < 1000; ++draw) EXPECT_LT(random.index(largest), largest);
}

TEST(SeasonalFlightScheduler, SeedZeroSchedulesLikeTheIncrement) {
    SeasonalFlightScheduler zero(0);
    SeasonalFlightScheduler increment(0x9E3779B97F4A7C15ull);
    bool flew = false;
    // Fifty seconds in half-second steps outlast the first wait, which is under 22 s, so the
    // schedulers are compared in flight as well as while waiting.
    for (int step = 0; step < 100; ++step) {
        ASSERT_EQ(zero.remaining, increment.remaining);
        ASSERT_EQ(zero.flight, increment.flight);
        flew |= zero.flight.has_value();
        zero.advance(0.5, {4, 9}, true, 1.5);
        increment.advance(0.5, {4, 9}, true, 1.5);
    }
    EXPECT_TRUE(flew);
}

TEST(SeasonalFlightScheduler, WaitsTenToTwentyTwoSecondsAndStepsAtMostTheMaximum) {
    SeasonalFlightScheduler scheduler(7);
    EXPECT_GE(scheduler.remaining, 10.0);
    EXPECT_LT(scheduler.remaining, 22.0);
    const double wait = scheduler.remaining;
    // Uncapped, 30 s would use up the whole wait and start a flight. Capped at 1.5 s, it leaves at
    // least 8.5 s.
    scheduler.advance(30, {1}, true, 1.5);
    EXPECT_DOUBLE_EQ(scheduler.remaining, wait - 1.5);
    EXPECT_FALSE(scheduler.flight);
}

TEST(SeasonalFlightScheduler, StandsStillWhenNotRunningOrWithoutAUsableStep) {
    SeasonalFlightScheduler scheduler(7);
    const double wait = scheduler.remaining;
    for (const double delta : {0.0, -1.0, nan, infinity}) scheduler.advance(delta, {1}, true, 1.5);
    scheduler.advance(1, {1}, false, 1.5);
    scheduler.advance(1, {}, true, 1.5);
    EXPECT_EQ(scheduler.remaining, wait);
}

TEST(SeasonalFlightScheduler, PicksAmongTheDistinctDisplaysInAscendingOrder) {
    bool sawLow = false;
    bool sawHigh = false;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SeasonalFlightScheduler scheduler(seed);
        scheduler.remaining = 0.25;
        // Copied before advance(), so its next draw is the one the scheduler makes first, to pick
        // the display. Index 0 means display 3 and 1 means 7; the repeated 7 must not count as a
        // third choice.
        SeasonalRandom copy = scheduler.random;
        const auto expected = copy.index(2) == 0 ? 3u : 7u;
        scheduler.advance(1, {7, 3, 7}, true, 1.5);
        ASSERT_TRUE(scheduler.flight);
        EXPECT_EQ(scheduler.flight->displayID, expected) << "seed " << seed;
        sawLow |= expected == 3u;
        sawHigh |= expected == 7u;
    }
    EXPECT_TRUE(sawLow && sawHigh);
}

TEST(SeasonalFlightScheduler, FliesOneFlightThenPauses) {
    SeasonalFlightScheduler scheduler(11);
    scheduler.remaining = 0.1;
    scheduler.advance(1, {5}, true, 1.5);
    ASSERT_TRUE(scheduler.flight);
    const SeasonalFlight flight = *scheduler.flight;
    EXPECT_EQ(flight.identifier, 1u);
    // The step of 1 s overran the wait by 0.9 s, but the flight still starts at 0.
    EXPECT_EQ(flight.elapsed, 0.0);
    EXPECT_GE(flight.duration, 22.0);
    EXPECT_LT(flight.duration, 31.0);
    for (const double fraction : {flight.startVerticalFraction, flight.endVerticalFraction}) {
        EXPECT_GE(fraction, 0.35);
        EXPECT_LT(fraction, 0.82);
    }
    int steps = 0;
    while (scheduler.flight && steps < 100) {
        scheduler.advance(1, {5}, true, 1.5);
        ++steps;
    }
    // The flight ends with the step that reaches its duration: 22.4 s takes 23 steps of 1 s.
    EXPECT_EQ(steps, static_cast<int>(std::ceil(flight.duration)));
    EXPECT_GE(scheduler.remaining, 85.0);
    EXPECT_LT(scheduler.remaining, 170.0);

    scheduler.remaining = 0.1;
    scheduler.advance(1, {5}, true, 1.5);
    ASSERT_TRUE(scheduler.flight);
    EXPECT_EQ(scheduler.flight->identifier, 2u);
}

TEST(SeasonalFlightScheduler, DropsAFlightWhoseDisplayVanishedEvenWhileNotRunning) {
    SeasonalFlightScheduler scheduler(3);
    scheduler.remaining = 0.1;
    scheduler.advance(1, {3}, true, 1.5);
    ASSERT_TRUE(scheduler.flight);
    scheduler.advance(1, {3}, true, 1.5);

    SeasonalFlightScheduler still = scheduler;
    still.advance(1, {3}, false, 1.5);
    EXPECT_EQ(still.flight, scheduler.flight);
    EXPECT_EQ(still.remaining, scheduler.remaining);
    EXPECT_EQ(still.random.state, scheduler.random.state);

    SeasonalFlightScheduler reconciled = scheduler;
    reconciled.reconcile({5});
    EXPECT_FALSE(reconciled.flight);
    EXPECT_GE(reconciled.remaining, 10.0);
    EXPECT_LT(reconciled.remaining, 22.0);

    // Losing the display works here as it does through reconcile(): from the same state both draw
    // the same new wait, the short one of 10 to 22 s, not the pause after a finished flight.
    scheduler.advance(1, {5}, false, 1.5);
    EXPECT_FALSE(scheduler.flight);
    EXPECT_EQ(scheduler.remaining, reconciled.remaining);
    // The dropped flight was numbered 1 and the counter still reads 1, so the drop itself does not
    // step it.
    EXPECT_EQ(scheduler.nextIdentifier, 1u);
}

// With a duration of 20 s, elapsed / duration is the progress asked for; a progress of NaN makes
// elapsed NaN.
SeasonalFlight flight(bool leftToRight, double start, double end, double progress) {
    SeasonalFlight made;
    made.leftToRight = leftToRight;
    made.startVerticalFraction = start;
    made.endVerticalFraction = end;
    made.duration = 20;
    made.elapsed = progress * 20;
    return made;
}

struct FrameCase {
    const char* name;
    SeasonalFlight flight;
    SeasonalSize size;
    double aspect;
    SeasonalRect expected;
};

class FlightFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(FlightFrame, IsTheSleighsRectangle) {
    const FrameCase& c = GetParam();
    const SeasonalRect rect = c.flight.frame(c.size, c.aspect);
    EXPECT_NEAR(rect.x, c.expected.x, 1e-9);
    EXPECT_NEAR(rect.y, c.expected.y, 1e-9);
    EXPECT_NEAR(rect.width, c.expected.width, 1e-9);
    EXPECT_NEAR(rect.height, c.expected.height, 1e-9);
}

const SeasonalSize laptop{1440, 876};

// On the laptop size the width is 0.68 * 1440 = 979.2 and the height 979.2 / 5 = 195.84. The path
// runs from 1.06 widths left of the view, -1037.952, to 0.06 widths past its right edge, 1498.752.
// The vertical fraction places the centre: 0.35 * 876 - 97.92 = 208.68. An aspect of 0.5 counts as
// 1, and the height limit 0.28 * 876 = 245.28 then sets both sides; NaN counts as 5.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, FlightFrame,
    testing::Values(
        FrameCase{"enters", flight(true, 0.35, 0.82, 0), laptop, 5, {-1037.952, 208.68, 979.2, 195.84}},
        FrameCase{"midway", flight(true, 0.35, 0.82, 0.5), laptop, 5, {230.4, 414.54, 979.2, 195.84}},
        FrameCase{"leaves", flight(true, 0.35, 0.82, 1), laptop, 5, {1498.752, 620.4, 979.2, 195.84}},
        FrameCase{"entersFromTheRight", flight(false, 0.35, 0.82, 0), laptop, 5, {1498.752, 208.68, 979.2, 195.84}},
        FrameCase{"bobsAtMostEightPoints", flight(true, 0.5, 0.5, 0.25), laptop, 5, {-403.776, 348.08, 979.2, 195.84}},
        FrameCase{"aspectAboveTwenty", flight(true, 0.5, 0.5, 0), laptop, 30, {-1037.952, 413.52, 979.2, 48.96}},
        FrameCase{"aspectBelowOne", flight(true, 0.5, 0.5, 0), laptop, 0.5, {-259.9968, 315.36, 245.28, 245.28}},
        FrameCase{"aspectNotFinite", flight(true, 0.35, 0.82, 0), laptop, nan, {-1037.952, 208.68, 979.2, 195.84}},
        FrameCase{"wideViewCapsTheWidth", flight(true, 0.5, 0.5, 0), {3000, 2000}, 5, {-1166, 890, 1100, 220}},
        FrameCase{"progressNotANumber", flight(true, 0.35, 0.82, nan), laptop, 5, {-1037.952, 208.68, 979.2, 195.84}},
        FrameCase{"sizeNotFinite", flight(true, 0.35, 0.82, 0.5), {infinity, 876}, 5, {0, 0, 0, 0}},
        FrameCase{"sizeZero", flight(true, 0.35, 0.82, 0.5), {1440, 0}, 5, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tumbletoe
