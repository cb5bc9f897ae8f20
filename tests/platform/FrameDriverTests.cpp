#include "platform/core/FrameDriver.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace platform;

namespace {

// A manual loop whose virtual time also moves the uptime clock. stall() lets time pass with the
// loop busy, running nothing: whatever falls due meanwhile runs that much late.
struct Rig {
    ManualMainLoop loop;
    ManualClock clock;
    std::vector<FrameTick> ticks;
    std::vector<double> ranAt; // the uptime when each tick called back
    double loopTime = 0;
    Rig() {
        loop.onTimeChange([this](double time) {
            clock.advance(time - loopTime);
            loopTime = time;
        });
    }
    FrameDriver::Callback record() {
        return [this](const FrameTick& tick) {
            ticks.push_back(tick);
            ranAt.push_back(clock.uptime());
        };
    }
    void stall(double seconds) { loop.stall(seconds); }
    double start() const { return 1'000.0; } // ManualClock's uptime at loop time 0
};

// Keeps the work of every timer and every post, even of cancelled timers, so a test can deliver a
// tick late, early or twice.
class KeepingLoop final : public MainLoop {
public:
    void post(std::function<void()> work) override { keep(std::move(work)); }
    TimerId scheduleOnce(double, std::function<void()> work, double) override { return keep(std::move(work)); }
    TimerId scheduleRepeating(double, std::function<void()> work, double) override { return keep(std::move(work)); }
    void cancel(TimerId) override { ++cancels; }

    std::vector<std::function<void()>> kept;
    int cancels = 0;

private:
    TimerId keep(std::function<void()> work) {
        kept.push_back(std::move(work));
        return kept.size();
    }
};

std::vector<double> stepsOf(const std::vector<FrameTick>& ticks) {
    std::vector<double> steps;
    for (const FrameTick& tick : ticks) steps.push_back(tick.step);
    return steps;
}

void expectNear(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "at " << i;
}

} // namespace

TEST(FrameCadence, StepsAsTheTimeThatPassedAtMostOncePerInterval) {
    struct Case {
        const char* name;
        double interval;
        bool atPoseRate;
        std::vector<double> deltas;
        std::vector<double> steps; // `none` where no step is due
        double credit;             // after the last delta
    };
    constexpr double none = -1;
    const Case cases[] = {
        {"twice the pose rate steps on every other tick by both gaps",
         1.0 / 30,
         false,
         {1.0 / 60, 1.0 / 60, 1.0 / 60, 1.0 / 60},
         {none, 1.0 / 30, none, 1.0 / 30},
         0},
        {"at the pose rate a tick half an interval late already steps",
         1.0 / 30,
         true,
         {0.02},
         {0.02},
         0.02 - 1.0 / 30},
        {"at the pose rate the debt is carried to the next ticks",
         1.0 / 30,
         true,
         {0.02, 0.02, 0.02},
         {0.02, none, 0.04},
         0.06 - 2.0 / 30},
        {"a long gap adds 0.1 s at most", 1.0 / 30, false, {0.5}, {0.1}, 0.1 - 3.0 / 30},
        {"without an interval every gap steps", 0, false, {0.01, 0.3}, {0.01, 0.1}, 0},
        {"gaps that are not positive and finite change nothing",
         1.0 / 30,
         false,
         {0.02, 0, -1, std::nan(""), std::numeric_limits<double>::infinity(), 0.02},
         {none, none, none, none, none, 0.04},
         0.04 - 1.0 / 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCadence cadence;
        ASSERT_EQ(c.deltas.size(), c.steps.size());
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            const std::optional<double> step = cadence.nextStep(c.deltas[i], c.interval, c.atPoseRate);
            if (c.steps[i] == none) {
                EXPECT_FALSE(step) << "delta " << i;
            } else {
                ASSERT_TRUE(step) << "delta " << i;
                EXPECT_NEAR(*step, c.steps[i], 1e-12) << "delta " << i;
            }
        }
        EXPECT_NEAR(cadence.credit, c.credit, 1e-12);
    }
}

// The tick rate, the steps per second and the scene time they cover, for each of the renderer's
// intervals on the screens people have. Every step comes from a tick, none covers more than 0.1 s.
TEST(FrameDriver, TicksAndStepsAtTheRateForTheIntervalAndTheScreen) {
    struct Case {
        double interval;
        double refresh;
        double tickRate;
        double stepsPerSecond;
        double evenStep;           // every step's size, when they are all alike; 0 when they vary
        double sceneTimePerSecond; // below 1 only when the ticks are too rare to keep up
    };
    const Case cases[] = {
        {1.0 / 30, 60, 30, 30, 1.0 / 30, 1},
        {1.0 / 24, 60, 60, 24, 0, 1}, // 60 is no whole multiple of 24: every tick, stepping 3, 2, 3, 2...
        {1.0 / 12, 60, 12, 12, 1.0 / 12, 1},
        {1.0 / 30, 59.94, 30, 30, 1.0 / 30, 1}, // taken as the 60 Hz screen it is
        {1.0 / 30, 120, 30, 30, 1.0 / 30, 1},
        {1.0 / 24, 120, 24, 24, 1.0 / 24, 1},
        {1.0 / 12, 120, 12, 12, 1.0 / 12, 1},
        {1.0 / 30, 144, 144, 30, 0, 1},
        {1.0 / 24, 144, 24, 24, 1.0 / 24, 1},
        {1.0 / 12, 144, 12, 12, 1.0 / 12, 1},
        {1.0 / 30, 75, 75, 30, 0, 1},
        {1.0 / 12, 75, 75, 12, 0, 1},
        {1.0 / 30, 30, 30, 30, 1.0 / 30, 1},
        {1.0 / 24, 30, 30, 24, 0, 1},  // four steps in five ticks
        {1.0 / 24, 0, 1, 1, 0.1, 0.1}, // a screen that says 0: one tick a second, 0.1 s each
    };
    constexpr double seconds = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "1/" << std::lround(1 / c.interval) << " s at " << c.refresh << " Hz");
        Rig rig;
        FrameDriver driver(rig.loop, rig.clock, c.refresh);
        driver.start(c.interval, rig.record());
        EXPECT_DOUBLE_EQ(driver.tickRate(), c.tickRate);
        rig.loop.advance(seconds + 0.5 / c.tickRate);
        EXPECT_EQ(rig.ticks.size(), std::size_t(std::lround(seconds * c.tickRate)) + 1); // and the one at once
        int steps = 0;
        double sceneTime = 0;
        for (const FrameTick& tick : rig.ticks) {
            if (tick.step == 0) continue;
            ++steps;
            sceneTime += tick.step;
            EXPECT_LE(tick.step, 0.1 + 1e-12);
            if (c.evenStep > 0) {
                EXPECT_NEAR(tick.step, c.evenStep, 1e-9);
            }
        }
        EXPECT_NEAR(steps, seconds * c.stepsPerSecond, 1);
        EXPECT_NEAR(sceneTime, seconds * c.sceneTimePerSecond, c.interval);
    }
}

TEST(FrameDriver, TheFirstTickComesAtOnceAndStepsByNothing) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(0.1, rig.record());
    EXPECT_TRUE(driver.isRunning());
    rig.loop.runPending();
    ASSERT_EQ(rig.ticks.size(), 1u);
    EXPECT_EQ(rig.ticks[0].step, 0);
    EXPECT_FALSE(rig.ticks[0].gap);
    EXPECT_TRUE(rig.ticks[0].paced);
    EXPECT_FALSE(rig.ticks[0].early);
    EXPECT_DOUBLE_EQ(rig.ticks[0].time, rig.start());

    rig.loop.advance(0.25);
    expectNear(stepsOf(rig.ticks), {0, 0.1, 0.1});
    EXPECT_NEAR(*rig.ticks[1].gap, 0.1, 1e-12);

    // A restart begins afresh.
    driver.start(0.1, rig.record());
    rig.loop.advance(0.15);
    expectNear(stepsOf(rig.ticks), {0, 0.1, 0.1, 0, 0.1});
}

TEST(FrameDriver, DeadlinesStayOnTheirGridOverManyTicks) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(1.0 / 30, rig.record());
    rig.loop.advance(100 + 0.5 / 30);
    ASSERT_EQ(rig.ticks.size(), 3001u);
    for (std::size_t n = 0; n < rig.ticks.size(); n += 100) {
        EXPECT_NEAR(rig.ticks[n].time, rig.start() + double(n) / 30, 1e-9) << "tick " << n;
        EXPECT_NEAR(rig.ranAt[n], rig.ticks[n].time, 1e-9) << "tick " << n;
    }
}

TEST(FrameDriver, ALateTickKeepsItsDeadlineAndTheLaterOnes) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(0.1, rig.record());
    rig.loop.advance(0.35);
    rig.stall(0.11); // the tick due at 0.4 runs at 0.46
    rig.loop.advance(0.25);
    ASSERT_EQ(rig.ticks.size(), 8u);
    EXPECT_NEAR(rig.ranAt[4], rig.start() + 0.46, 1e-9);
    for (std::size_t n = 0; n < rig.ticks.size(); ++n)
        EXPECT_NEAR(rig.ticks[n].time, rig.start() + 0.1 * double(n), 1e-9) << "tick " << n;
    EXPECT_NEAR(rig.ranAt[5], rig.start() + 0.5, 1e-9); // not 0.56
    expectNear(stepsOf(rig.ticks), {0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
}

TEST(FrameDriver, DeadlinesMissedWhileTheLoopWasBusyAreSkipped) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(1.0 / 30, rig.record());
    rig.loop.advance(0.51); // ticks 0 to 15
    rig.stall(0.17);        // the loop is busy past the deadlines of ticks 16 to 20
    rig.loop.runPending();  // what was due runs, once, for the last of them
    ASSERT_EQ(rig.ticks.size(), 17u);
    EXPECT_NEAR(rig.ticks[16].time, rig.start() + 20.0 / 30, 1e-9);
    EXPECT_NEAR(*rig.ticks[16].gap, 5.0 / 30, 1e-9);
    EXPECT_NEAR(rig.ticks[16].step, 0.1, 1e-12); // the cadence's longest step

    rig.loop.advance(2.0 / 30); // then on the grid again
    ASSERT_EQ(rig.ticks.size(), 19u);
    EXPECT_NEAR(rig.ticks[17].time, rig.start() + 21.0 / 30, 1e-9);
    EXPECT_NEAR(rig.ticks[18].time, rig.start() + 22.0 / 30, 1e-9);
    EXPECT_NEAR(rig.ticks[18].step, 1.0 / 30, 1e-9);
}

TEST(FrameDriver, TicksWithoutAStepDueAreEarly) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock); // 60 Hz: 1/24 s ticks at 60 Hz
    driver.start(1.0 / 24, rig.record());
    rig.loop.advance(5.5 / 60);
    ASSERT_EQ(rig.ticks.size(), 6u);
    const bool early[] = {false, true, true, false, true, false};
    for (std::size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(rig.ticks[n].early, early[n]) << "tick " << n;
        EXPECT_EQ(rig.ticks[n].early, n > 0 && rig.ticks[n].step == 0) << "tick " << n;
    }
    expectNear(stepsOf(rig.ticks), {0, 0, 0, 3.0 / 60, 0, 2.0 / 60});
}

TEST(FrameDriver, WithoutAnIntervalItTicksButNeverSteps) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(std::nullopt, rig.record());
    EXPECT_DOUBLE_EQ(driver.tickRate(), 30);
    rig.loop.advance(0.11);
    ASSERT_EQ(rig.ticks.size(), 4u);
    for (const FrameTick& tick : rig.ticks) {
        EXPECT_EQ(tick.step, 0);
        EXPECT_FALSE(tick.paced);
        EXPECT_FALSE(tick.gap);
        EXPECT_FALSE(tick.early);
    }
    // An interval from none starts without a previous tick: its first tick steps by nothing.
    driver.setPreferredInterval(1.0 / 12);
    rig.loop.advance(2.0 / 12);
    ASSERT_EQ(rig.ticks.size(), 6u);
    EXPECT_NEAR(rig.ticks[4].time, rig.start() + 0.1 + 1.0 / 12, 1e-9); // the new rate counts from the last tick
    expectNear(stepsOf(rig.ticks), {0, 0, 0, 0, 0, 1.0 / 12});
    EXPECT_FALSE(rig.ticks[4].gap);

    // Back to none and to an interval again: again no previous tick, and the cadence at zero.
    driver.setPreferredInterval(std::nullopt);
    driver.setPreferredInterval(1.0 / 12);
    rig.loop.advance(1.0 / 12);
    ASSERT_EQ(rig.ticks.size(), 7u);
    EXPECT_EQ(rig.ticks[6].step, 0);
}

TEST(FrameDriver, ANewIntervalOrScreenRateRepacesFromThePreviousTick) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock, 120);
    driver.start(1.0 / 30, rig.record());
    rig.loop.advance(1.0 / 30 + 0.01);
    driver.setPreferredInterval(1.0 / 24); // 24 Hz on this screen, from the tick at 1/30 s
    EXPECT_DOUBLE_EQ(driver.tickRate(), 24);
    rig.loop.advance(1.0 / 24);
    ASSERT_EQ(rig.ticks.size(), 3u);
    EXPECT_NEAR(rig.ticks[2].time, rig.start() + 1.0 / 30 + 1.0 / 24, 1e-9);
    EXPECT_NEAR(rig.ticks[2].step, 1.0 / 24, 1e-9);

    driver.setRefreshRate(144); // 144 is a whole multiple of 24: same rate, same phase
    driver.setPreferredInterval(1.0 / 24);
    rig.loop.advance(1.0 / 24);
    ASSERT_EQ(rig.ticks.size(), 4u);
    EXPECT_NEAR(rig.ticks[3].time, rig.start() + 1.0 / 30 + 2.0 / 24, 1e-9);

    driver.setRefreshRate(75); // 75 Hz: every tick, from the last one
    EXPECT_DOUBLE_EQ(driver.tickRate(), 75);
    rig.loop.advance(1.0 / 75);
    ASSERT_EQ(rig.ticks.size(), 5u);
    EXPECT_NEAR(rig.ticks[4].time, rig.start() + 1.0 / 30 + 2.0 / 24 + 1.0 / 75, 1e-9);
    EXPECT_TRUE(rig.ticks[4].early);

    // A stopped driver only stores what it is given.
    driver.stop();
    EXPECT_FALSE(driver.isRunning());
    driver.setPreferredInterval(1.0);
    driver.setRefreshRate(std::nan(""));
    EXPECT_EQ(driver.refreshRate(), FrameDriver::defaultRefreshRate);
    EXPECT_EQ(rig.loop.timerCount(), 0u);
}

TEST(FrameDriver, ATickDeliveredAfterStopRestartOrDestructionNeverCallsBack) {
    KeepingLoop loop;
    ManualClock clock;
    int calls = 0;
    auto driver = std::make_unique<FrameDriver>(loop, clock);
    auto deliver = [&](std::size_t from, std::size_t to) {
        for (std::size_t index = from; index < to; ++index) loop.kept[index]();
    };

    driver->start(0.1, [&](const FrameTick&) { ++calls; });
    const std::size_t firstRun = loop.kept.size(); // its first tick and its repeating timer
    driver->stop();
    deliver(0, firstRun);
    EXPECT_EQ(calls, 0);

    driver->start(0.1, [&](const FrameTick&) { ++calls; });
    const std::size_t secondRun = loop.kept.size();
    driver->start(0.2, [&](const FrameTick&) { calls += 100; });
    const std::size_t thirdRun = loop.kept.size();
    deliver(firstRun, secondRun); // the replaced run's ticks
    EXPECT_EQ(calls, 0);
    deliver(secondRun, thirdRun); // the first tick, and a repeating run at the same time
    EXPECT_EQ(calls, 100);
    deliver(secondRun, thirdRun); // ticks that already ran
    EXPECT_EQ(calls, 100);

    clock.advance(0.1);
    driver->setPreferredInterval(0.05); // 20 ticks a second, from the tick at 0
    const std::size_t replanned = loop.kept.size();
    ASSERT_EQ(replanned, thirdRun + 1); // a one-shot to the new rate's first deadline, due already
    deliver(thirdRun - 1, thirdRun);    // the repeating timer the new rate replaced
    EXPECT_EQ(calls, 100);
    deliver(thirdRun, replanned); // the one-shot ticks, and hands over to a new repeating timer
    EXPECT_EQ(calls, 200);

    driver.reset();
    EXPECT_GE(loop.cancels, 4);
    deliver(0, loop.kept.size());
    EXPECT_EQ(calls, 200);
}

// A loop may run a repeating timer's work before its time, or again for a deadline a late tick
// already covered: a tick then comes only for a deadline at most a tenth of a period away.
TEST(FrameDriver, RunsBeforeTheNextDeadlineTickOnlyWhenCloseToIt) {
    KeepingLoop loop;
    ManualClock clock;
    std::vector<FrameTick> ticks;
    FrameDriver driver(loop, clock);
    driver.start(0.1, [&](const FrameTick& tick) { ticks.push_back(tick); });
    ASSERT_EQ(loop.kept.size(), 2u); // the first tick, posted, and the repeating timer
    auto run = [&](double at) {
        clock.advance(at - (clock.uptime() - 1'000));
        for (auto& work : loop.kept) work();
    };
    run(0); // the first tick, and a repeating run with it
    ASSERT_EQ(ticks.size(), 1u);
    run(0.04); // far from the deadline at 0.1
    EXPECT_EQ(ticks.size(), 1u);
    run(0.095); // close to it
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[1].time, 1'000.1, 1e-9);
    run(0.36); // late, for the deadline at 0.3, skipping 0.2
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_NEAR(ticks[2].time, 1'000.3, 1e-9);
    run(0.38); // for the deadline at 0.3 again, and not yet close to 0.4
    EXPECT_EQ(ticks.size(), 3u);
    EXPECT_EQ(loop.kept.size(), 2u); // and none of it made a timer
}

// In steady state a tick makes no timer: one repeating timer serves them all, and a change of rate
// makes one more (after a one-shot to its first deadline). Neither do the ticks allocate.
TEST(FrameDriver, OneRepeatingTimerServesEveryTickAndTheTicksAllocateNothing) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    int ticks = 0;
    double sceneTime = 0;
    driver.start(1.0 / 30, [&](const FrameTick& tick) {
        ++ticks;
        sceneTime += tick.step;
    });
    const std::size_t scheduled = rig.loop.scheduledCount();
    EXPECT_EQ(scheduled, 1u);
    {
        test_support::AllocationCounter allocations;
        rig.loop.advance(10 + 0.5 / 30);
        EXPECT_EQ(allocations.count(), 0) << allocations.bytes() << " bytes";
    }
    EXPECT_EQ(ticks, 301);
    EXPECT_NEAR(sceneTime, 10, 1e-9);
    EXPECT_EQ(rig.loop.scheduledCount(), scheduled);

    driver.setPreferredInterval(1.0 / 12);
    rig.loop.advance(1.0 / 12); // the one-shot's tick, which hands over to a new repeating timer
    EXPECT_EQ(ticks, 302);
    EXPECT_EQ(rig.loop.scheduledCount(), scheduled + 2);
    EXPECT_EQ(rig.loop.timerCount(), 1u);
    {
        test_support::AllocationCounter allocations;
        rig.loop.advance(25);
        EXPECT_EQ(allocations.count(), 0) << allocations.bytes() << " bytes";
    }
    EXPECT_EQ(ticks, 302 + 300);
    EXPECT_EQ(rig.loop.scheduledCount(), scheduled + 2);
}

TEST(FrameDriver, TheCallbackMayStopRestartOrRepaceTheDriver) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    int calls = 0;
    driver.start(0.1, [&](const FrameTick&) {
        ++calls;
        driver.stop();
    });
    rig.loop.advance(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(rig.loop.timerCount(), 0u);

    driver.start(0.1, [&](const FrameTick&) {
        ++calls;
        driver.start(1.0 / 12, rig.record());
    });
    rig.loop.advance(0.1);
    EXPECT_EQ(calls, 2);
    expectNear(stepsOf(rig.ticks), {0, 1.0 / 12});

    auto record = rig.record();
    driver.start(0.1, [&](const FrameTick& tick) {
        record(tick);
        driver.setPreferredInterval(1.0 / 12);
    });
    rig.loop.advance(0.2);
    ASSERT_EQ(rig.ticks.size(), 5u);
    EXPECT_NEAR(rig.ticks[2].time + 1.0 / 12, rig.ticks[3].time, 1e-9);
    EXPECT_NEAR(rig.ticks[3].time + 1.0 / 12, rig.ticks[4].time, 1e-9);
}

TEST(FrameDriver, RefusesUnusableIntervals) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    for (double interval : {0.0, -0.1, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(driver.start(interval, rig.record()), std::invalid_argument) << interval;
        EXPECT_THROW(driver.setPreferredInterval(interval), std::invalid_argument) << interval;
    }
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(rig.loop.timerCount(), 0u);
}

TEST(FrameDriver, AStartAtALaterDeadlineTicksFirstThereAndOnItsGridAfter) {
    struct Case {
        double firstDeadline; // loop time; the uptime is start() later
        double expectedFirst;
    };
    const Case cases[] = {
        {0.025, 0.025},    // still to come
        {-1, 0},           // passed: the next turn
        {std::nan(""), 0}, // not finite: the next turn
    };
    for (const Case& c : cases) {
        Rig rig;
        FrameDriver driver(rig.loop, rig.clock);
        driver.startAt(0.1, rig.start() + c.firstDeadline, rig.record());
        rig.loop.advance(0.01);
        EXPECT_EQ(rig.ticks.size(), c.expectedFirst == 0 ? 1u : 0u) << c.firstDeadline;
        rig.loop.advance(0.32);
        ASSERT_EQ(rig.ticks.size(), 4u) << c.firstDeadline;
        for (std::size_t n = 0; n < rig.ticks.size(); ++n) {
            EXPECT_NEAR(rig.ticks[n].time, rig.start() + c.expectedFirst + 0.1 * double(n), 1e-9) << n;
            EXPECT_NEAR(rig.ranAt[n], rig.ticks[n].time, 1e-9) << n;
        }
        expectNear(stepsOf(rig.ticks), {0, 0.1, 0.1, 0.1});
    }
}
