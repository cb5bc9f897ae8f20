// What the manual loop adds to every loop's promises (MainLoopContractTests): virtual time that
// moves only when told to, exact due times, and observers of time.
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace platform;

TEST(ManualMainLoop, RunsDueWorkInTimeOrderThenSchedulingOrder) {
    ManualMainLoop loop;
    std::string log;
    loop.scheduleOnce(2, [&] { log += "c"; });
    loop.scheduleOnce(1, [&] { log += "a"; });
    loop.scheduleOnce(1, [&] { log += "b"; });
    loop.scheduleOnce(5, [&] { log += "late"; });
    loop.post([&] { log += "p"; });
    EXPECT_EQ(log, "");
    loop.advance(2);
    EXPECT_EQ(log, "pabc");
    EXPECT_DOUBLE_EQ(loop.now(), 2);
    EXPECT_EQ(loop.timerCount(), 1u);
}

TEST(ManualMainLoop, WorkSeesItsOwnDueTimeAndWorkItSchedulesRunsInTheSameAdvance) {
    ManualMainLoop loop;
    std::vector<double> times;
    loop.scheduleOnce(1, [&] {
        times.push_back(loop.now());
        loop.scheduleOnce(0.5, [&] { times.push_back(loop.now()); });
        loop.post([&] { times.push_back(loop.now()); });
    });
    loop.advance(3);
    EXPECT_EQ(times, (std::vector<double>{1, 1, 1.5}));
}

TEST(ManualMainLoop, RepeatingTimerFiresEachIntervalUntilItCancelsItself) {
    ManualMainLoop loop;
    std::vector<double> times;
    TimerId timer = 0;
    timer = loop.scheduleRepeating(0.25, [&] {
        times.push_back(loop.now());
        if (times.size() == 3) loop.cancel(timer);
    });
    loop.advance(0.6);
    EXPECT_EQ(times, (std::vector<double>{0.25, 0.5}));
    loop.advance(10);
    EXPECT_EQ(times, (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_EQ(loop.timerCount(), 0u);
}

// A stall is time the loop spends busy: what falls due meanwhile runs late, and a repeating timer
// runs once for all the runs it missed, then on its grid again.
TEST(ManualMainLoop, AfterAStallDueWorkRunsLateAndRepeatingTimersSkipTheRunsTheyMissed) {
    ManualMainLoop loop;
    std::vector<double> repeating, once;
    loop.scheduleRepeating(0.25, [&] { repeating.push_back(loop.now()); });
    loop.scheduleOnce(0.5, [&] { once.push_back(loop.now()); });
    loop.advance(0.375);
    loop.stall(0.75); // past 0.5, 0.75 and 1
    EXPECT_DOUBLE_EQ(loop.now(), 1.125);
    EXPECT_EQ(repeating, (std::vector<double>{0.25}));
    EXPECT_TRUE(once.empty());
    loop.runPending();
    EXPECT_EQ(once, (std::vector<double>{1.125}));
    EXPECT_EQ(repeating, (std::vector<double>{0.25, 1.125}));
    loop.advance(0.25);
    EXPECT_EQ(repeating, (std::vector<double>{0.25, 1.125, 1.25}));
    EXPECT_EQ(loop.scheduledCount(), 2u);
    EXPECT_EQ(loop.timerCount(), 1u);
}

TEST(ManualMainLoop, PostIsSafeFromOtherThreadsAndDrivesAClock) {
    ManualMainLoop loop;
    ManualClock clock(100, 5);
    loop.onTimeChange([&](double time) { clock.advance(time - (clock.uptime() - 5)); });
    int runs = 0;
    std::thread([&] {
        for (int index = 0; index < 100; ++index) loop.post([&] { ++runs; });
    }).join();
    loop.advance(2);
    EXPECT_EQ(runs, 100);
    EXPECT_DOUBLE_EQ(clock.uptime(), 7);
    EXPECT_DOUBLE_EQ(clock.now(), 102);
}
