// What every main loop promises, run on the manual loop (virtual time) and on the Qt loop (real
// time over Qt's event loop).
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// A loop and the means to run it. runUntil runs it until `done` holds or `limit` seconds have
// passed (on the Qt loop a bound against a hang only, generous for a busy machine); now() is the
// time timers are measured on. To show that a timer did not run, wait for one due after it.
struct ManualDriver {
    ManualMainLoop loop;
    double now() const { return loop.now(); }
    bool runUntil(const std::function<bool()>& done, double limit = 5) {
        const double end = loop.now() + limit;
        loop.runPending();
        while (!done() && loop.now() < end) loop.advance(0.001);
        return done();
    }
};

struct QtDriver {
    QtMainLoop loop;
    double now() const { return SystemClock::shared().uptime(); }
    bool runUntil(const std::function<bool()>& done, double limit = 30) {
        const double end = now() + limit;
        while (!done() && now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        return done();
    }
};

template <class Driver> class MainLoopContract : public testing::Test {
protected:
    Driver driver;
    MainLoop& loop = driver.loop;
};

struct DriverNames {
    template <class Driver> static std::string GetName(int) {
        return std::is_same_v<Driver, ManualDriver> ? "Manual" : "Qt";
    }
};
using Drivers = testing::Types<ManualDriver, QtDriver>;
TYPED_TEST_SUITE(MainLoopContract, Drivers, DriverNames);

TYPED_TEST(MainLoopContract, PostedWorkRunsOnTheMainThreadInTheOrderPosted) {
    const auto mainThread = std::this_thread::get_id();
    std::string log;
    std::vector<int> fromThread;
    bool allOnMainThread = true;
    this->loop.post([&] {
        log += "a";
        this->loop.post([&] { log += "c"; }); // posted from posted work: runs too, after what came before
    });
    this->loop.post([&] { log += "b"; });
    std::thread([&] {
        for (int index = 0; index < 100; ++index)
            this->loop.post([&, index] {
                fromThread.push_back(index);
                allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
            });
    }).join();
    EXPECT_EQ(log, "") << "posted work ran before the loop did";
    ASSERT_TRUE(this->driver.runUntil([&] { return log.size() == 3 && fromThread.size() == 100; }));
    EXPECT_EQ(log, "abc");
    for (int index = 0; index < 100; ++index) ASSERT_EQ(fromThread[index], index);
    EXPECT_TRUE(allOnMainThread);
}

// The loop's queue is the hand-over between a thread that goes on running and the main thread: the
// work sees what the thread wrote before posting it. (The thread's count of posts is relaxed, so
// that it orders nothing itself; under the thread sanitizer a loop that hands over unseen fails.)
TYPED_TEST(MainLoopContract, PostedWorkSeesWhatThePostingThreadWroteBefore) {
    constexpr int count = 100;
    std::vector<int> written(count, 0);
    std::vector<int> seen;
    std::atomic<int> posted{0};
    std::thread poster([&] {
        for (int index = 0; index < count; ++index) {
            written[index] = index + 1;
            this->loop.post([&, index] { seen.push_back(written[index]); });
            posted.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (posted.load(std::memory_order_relaxed) < count) std::this_thread::yield();
    const bool allSeen = this->driver.runUntil([&] { return seen.size() == count; });
    poster.join();
    ASSERT_TRUE(allSeen);
    for (int index = 0; index < count; ++index) ASSERT_EQ(seen[index], index + 1);
}

TYPED_TEST(MainLoopContract, TimersRunInDueOrderAndEqualDueTimesInSchedulingOrder) {
    std::string log;
    this->loop.scheduleOnce(0.06, [&] { log += "d"; });
    this->loop.scheduleOnce(0.02, [&] { log += "b"; });
    this->loop.scheduleOnce(0.02, [&] { log += "c"; });
    this->loop.scheduleOnce(-1, [&] { log += "a"; }); // a delay below zero counts as none
    const TimerId late = this->loop.scheduleOnce(60, [&] { log += "late"; });
    ASSERT_TRUE(this->driver.runUntil([&] { return log.size() >= 4; }));
    EXPECT_EQ(log, "abcd");
    this->loop.cancel(late);
}

// Tolerance lets a timer run later than asked, never earlier.
TYPED_TEST(MainLoopContract, NoTimerRunsBeforeItsTimeWhateverItsTolerance) {
    struct Case {
        double delay;
        double tolerance;
        bool repeating;
    };
    const Case cases[] = {
        {0.021, 0.021, false}, {0.03, 0.03, false}, {0.047, 0.02, false}, {0.06, 0.06, false},
        {0.099, 0.05, false},  {0.1, 0.1, false},   {0.137, 0.1, false},  {0.2, 0.2, false},
        {0.25, 0.0125, false}, {0.333, 0.3, false}, {0.41, 0.41, false},  {0.5, 0.5, false},
        {0.15, 0, false},      {0.03, 0.03, true},  {0.07, 0.05, true},   {0.11, 0.006, true},
    };
    constexpr int ticksPerRepeatingTimer = 4;
    struct Seen {
        double scheduled;
        std::vector<double> ran;
        TimerId timer = 0;
    };
    std::vector<Seen> seen(std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        Seen& s = seen[index];
        s.scheduled = this->driver.now();
        auto record = [&, &s = s] { s.ran.push_back(this->driver.now()); };
        s.timer = c.repeating ? this->loop.scheduleRepeating(
                                    c.delay,
                                    [&, record, &s = s] {
                                        record();
                                        if (s.ran.size() == ticksPerRepeatingTimer) this->loop.cancel(s.timer);
                                    },
                                    c.tolerance)
                              : this->loop.scheduleOnce(c.delay, record, c.tolerance);
    }
    auto allRan = [&] {
        for (std::size_t index = 0; index < std::size(cases); ++index)
            if (seen[index].ran.size() < (cases[index].repeating ? ticksPerRepeatingTimer : 1u)) return false;
        return true;
    };
    ASSERT_TRUE(this->driver.runUntil(allRan));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(testing::Message() << (c.repeating ? "repeating " : "once ") << c.delay << " s, tolerance "
                                        << c.tolerance << " s");
        for (std::size_t tick = 0; tick < seen[index].ran.size(); ++tick)
            EXPECT_GE(seen[index].ran[tick] - seen[index].scheduled, c.delay * double(tick + 1) - 1e-9)
                << "run " << tick + 1;
    }
}

TYPED_TEST(MainLoopContract, CancelledTimersNeverRun) {
    int runs = 0;
    const TimerId once = this->loop.scheduleOnce(0.01, [&] { ++runs; });
    const TimerId repeating = this->loop.scheduleRepeating(
        0.01, [&] { ++runs; }, 0.5);
    this->loop.cancel(once);
    this->loop.cancel(repeating);
    this->loop.cancel(once);  // twice is harmless
    this->loop.cancel(12345); // so is an unknown timer
    {
        ScopedTimer scoped(this->loop, this->loop.scheduleOnce(0.01, [&] { ++runs; }));
        EXPECT_TRUE(scoped.isActive());
    }
    // Work may cancel a timer that has not run yet.
    const TimerId doomed = this->loop.scheduleOnce(0.03, [&] { ++runs; });
    bool cancellerRan = false;
    this->loop.scheduleOnce(0.01, [&] {
        cancellerRan = true;
        this->loop.cancel(doomed);
    });
    ASSERT_TRUE(this->driver.runUntil([&] { return cancellerRan; }));
    bool later = false;
    this->loop.scheduleOnce(0.05, [&] { later = true; }); // due after every timer above
    ASSERT_TRUE(this->driver.runUntil([&] { return later; }));
    EXPECT_EQ(runs, 0);
}

TYPED_TEST(MainLoopContract, ARepeatingTimerRunsUntilItCancelsItself) {
    int ticks = 0;
    TimerId timer = 0;
    timer = this->loop.scheduleRepeating(0.01, [&] {
        if (++ticks == 3) this->loop.cancel(timer);
    });
    ASSERT_TRUE(this->driver.runUntil([&] { return ticks >= 3; }));
    bool later = false;
    this->loop.scheduleOnce(0.1, [&] { later = true; }); // due after several more ticks would be
    ASSERT_TRUE(this->driver.runUntil([&] { return later; }));
    EXPECT_EQ(ticks, 3);
}

TYPED_TEST(MainLoopContract, WorkThatATimerSchedulesOrPostsRunsToo) {
    bool timer = false, nestedTimer = false, posted = false;
    this->loop.scheduleOnce(0.01, [&] {
        timer = true;
        this->loop.scheduleOnce(0.01, [&] { nestedTimer = true; });
        this->loop.post([&] { posted = true; });
    });
    EXPECT_TRUE(this->driver.runUntil([&] { return timer && nestedTimer && posted; }));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
