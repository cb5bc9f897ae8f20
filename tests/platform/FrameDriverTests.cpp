#include "platform/core/FrameDriver.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace platform;

namespace {

// A manual loop whose virtual time also moves the uptime clock.
struct Rig {
    ManualMainLoop loop;
    ManualClock clock;
    std::vector<double> ticks;
    double loopTime = 0;
    Rig() {
        loop.onTimeChange([this](double time) {
            clock.advance(time - loopTime);
            loopTime = time;
        });
    }
    FrameDriver::Callback record() {
        return [this](double elapsed) { ticks.push_back(elapsed); };
    }
};

// Keeps the work of every timer, even cancelled ones, so a test can deliver a tick late.
class KeepingLoop final : public MainLoop {
public:
    void post(std::function<void()> work) override { work(); }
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

void expectTicks(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "tick " << i;
}

} // namespace

TEST(FrameDriver, FirstTickReportsTheIntervalLaterTicksTheUptimeBetweenThem) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(0.25, rig.record());
    EXPECT_TRUE(driver.isRunning());
    rig.loop.advance(0.5);
    // The clock runs ahead of the timer (a stalled main loop): the elapsed time says so.
    rig.clock.advance(0.1);
    rig.loop.advance(0.25);
    expectTicks(rig.ticks, {0.25, 0.25, 0.35});
}

TEST(FrameDriver, ChangingTheIntervalRepacesAndMeasuresFromThePreviousTick) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(0.5, rig.record());
    rig.loop.advance(0.5);
    rig.loop.advance(0.2);
    driver.setPreferredInterval(0.1); // next tick 0.1 s after the change, 0.3 s after the last one
    rig.loop.advance(0.2);
    expectTicks(rig.ticks, {0.5, 0.3, 0.1});
    EXPECT_DOUBLE_EQ(driver.preferredInterval(), 0.1);

    // The same interval again keeps the running timer's phase.
    rig.loop.advance(0.05);
    driver.setPreferredInterval(0.1);
    rig.loop.advance(0.05);
    expectTicks(rig.ticks, {0.5, 0.3, 0.1, 0.1});
}

TEST(FrameDriver, StopCancelsAndARestartBeginsAfresh) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    driver.start(0.25, rig.record());
    rig.loop.advance(0.25);
    driver.stop();
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(rig.loop.timerCount(), 0u);
    rig.loop.advance(2);
    expectTicks(rig.ticks, {0.25});

    driver.setPreferredInterval(1.0); // stored only
    EXPECT_EQ(rig.loop.timerCount(), 0u);
    driver.start(0.5, rig.record());
    rig.loop.advance(1.0);
    expectTicks(rig.ticks, {0.25, 0.5, 0.5});
}

TEST(FrameDriver, ATickDeliveredAfterStopRestartOrDestructionNeverCallsBack) {
    KeepingLoop loop;
    ManualClock clock;
    int calls = 0;
    auto driver = std::make_unique<FrameDriver>(loop, clock);

    driver->start(0.1, [&](double) { ++calls; });
    driver->stop();
    loop.kept[0]();
    EXPECT_EQ(calls, 0);

    driver->start(0.1, [&](double) { ++calls; });
    driver->start(0.2, [&](double) { calls += 100; });
    loop.kept[1](); // the first run's tick
    EXPECT_EQ(calls, 0);
    loop.kept[2]();
    EXPECT_EQ(calls, 100);

    driver.reset();
    EXPECT_GE(loop.cancels, 3);
    loop.kept[2]();
    EXPECT_EQ(calls, 100);
}

TEST(FrameDriver, TheCallbackMayStopOrRestartTheDriver) {
    Rig rig;
    FrameDriver driver(rig.loop, rig.clock);
    int calls = 0;
    driver.start(0.1, [&](double) {
        ++calls;
        driver.stop();
    });
    rig.loop.advance(1);
    EXPECT_EQ(calls, 1);

    driver.start(0.1, [&](double) {
        ++calls;
        driver.start(0.3, rig.record());
    });
    rig.loop.advance(0.75);
    EXPECT_EQ(calls, 2);
    expectTicks(rig.ticks, {0.3, 0.3});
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
