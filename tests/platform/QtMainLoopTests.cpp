// What the Qt loop adds to every loop's promises (MainLoopContractTests): its timers run inside
// nested event loops too, and the runs of a repeating timer, also under a frame driver, allocate
// nothing.
#include "platform/core/Clock.h"
#include "platform/core/FrameDriver.h"
#include "platform/qt/QtMainLoop.h"
#include "tests/support/AllocationCounter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>

using namespace platform;
using test_support::AllocationCounter;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs a nested event loop until quit() or the time runs out; returns whether it was quit.
bool runNested(QEventLoop& nested, int timeoutMilliseconds) {
    bool timedOut = false;
    QTimer::singleShot(timeoutMilliseconds, &nested, [&] {
        timedOut = true;
        nested.quit();
    });
    nested.exec();
    return !timedOut;
}

// Counts the allocations on this thread from the run `from` to the run `to` of some timer, with
// the event loop running throughout, then quits that loop.
struct RunCounter {
    RunCounter(QEventLoop& events, int from, int to) : events(events), from(from), to(to) {}

    QEventLoop& events;
    int from;
    int to;
    int runs = 0;
    std::optional<AllocationCounter> counter;
    std::int64_t allocations = -1;
    std::int64_t bytes = 0;

    void run() {
        ++runs;
        if (runs == from) counter.emplace();
        if (runs == to) {
            allocations = counter->count();
            bytes = counter->bytes();
            counter.reset();
            events.quit();
        }
    }
};

} // namespace

TEST(QtMainLoop, TimersFireInsideANestedEventLoop) {
    application();
    QtMainLoop loop;
    QEventLoop nested; // as a menu or modal dialog would run
    int ticks = 0;
    TimerId repeating = 0;
    repeating = loop.scheduleRepeating(0.01, [&] {
        if (++ticks == 3) {
            loop.cancel(repeating);
            loop.scheduleOnce(0.01, [&] { nested.quit(); });
        }
    });
    EXPECT_TRUE(runNested(nested, 5000));
    EXPECT_EQ(ticks, 3);
}

// The work captures more than std::function keeps in place, so a copy per run would allocate.
TEST(QtMainLoop, TheRunsOfARepeatingTimerAllocateNothing) {
    application();
    QtMainLoop loop;
    QEventLoop events;
    RunCounter count(events, 5, 105);
    const Clock& clock = SystemClock::shared();
    double lastRun = 0;
    const TimerId timer = loop.scheduleRepeating(0.002, [&count, &clock, &lastRun] {
        lastRun = clock.uptime();
        count.run();
    });
    EXPECT_TRUE(runNested(events, 10'000));
    loop.cancel(timer);
    EXPECT_EQ(count.allocations, 0) << count.bytes << " bytes";
    EXPECT_GT(lastRun, 0);
}

TEST(QtMainLoop, AFrameDriversTicksAllocateNothing) {
    application();
    QtMainLoop loop;
    FrameDriver driver(loop, SystemClock::shared(), 240);
    QEventLoop events;
    RunCounter count(events, 5, 65);
    double sceneTime = 0;
    driver.start(1.0 / 120, [&](const FrameTick& tick) {
        sceneTime += tick.step;
        count.run();
    });
    EXPECT_TRUE(runNested(events, 10'000));
    driver.stop();
    EXPECT_EQ(count.allocations, 0) << count.bytes << " bytes";
    EXPECT_GT(sceneTime, 0);
}

// Work still queued when the loop goes is dropped with it; dropping it may post again (a task whose
// continuation is dropped is answered that way), and that post must not outlive the loop either.
TEST(QtMainLoop, WorkPostedWhileTheLoopGoesIsDropped) {
    application();
    bool ran = false;
    {
        QtMainLoop loop;
        struct PostsWhenDropped {
            QtMainLoop* loop;
            bool* ran;
            ~PostsWhenDropped() {
                loop->post([ran = ran] { *ran = true; });
            }
        };
        auto dropped = std::make_shared<PostsWhenDropped>(PostsWhenDropped{&loop, &ran});
        loop.post([dropped] {});
        dropped.reset();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
}
