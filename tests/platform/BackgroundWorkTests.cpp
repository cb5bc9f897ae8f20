// What the thread pool and its manual stand-in each add to the promises of all background work
// (BackgroundWorkContractTests): the pool's jobs run on threads of its own and may be cancelled
// while they run; the stand-in's run only when asked.
#include "platform/core/BackgroundWork.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

using namespace platform;

namespace {

const auto notExpected = [](std::exception_ptr) { ADD_FAILURE() << "a job failed"; };

// Runs the loop until predicate holds or a few seconds pass.
template <class Predicate> bool runUntil(ManualMainLoop& loop, Predicate predicate) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!predicate() && std::chrono::steady_clock::now() < end) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

} // namespace

TEST(ThreadPoolWork, WorkRunsOffTheMainThreadAndItsResultOnTheLoop) {
    ManualMainLoop loop;
    ThreadPoolWork pool(loop, 2);
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workThread, doneThread;
    std::optional<int> result;
    pool.run(
        [&] {
            workThread = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            doneThread = std::this_thread::get_id();
            result = value;
        },
        notExpected);
    ASSERT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(workThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
}

TEST(ThreadPoolWork, CancelledJobDeliversNothing) {
    ManualMainLoop loop;
    ThreadPoolWork pool(loop, 1);
    std::promise<void> started, release;
    auto releaseFuture = release.get_future().share();
    bool delivered = false, queuedRan = false, laterDelivered = false;
    const auto running = pool.run(
        [&] {
            started.set_value();
            releaseFuture.wait();
            return 1;
        },
        [&](int) { delivered = true; }, notExpected);
    const auto queued = pool.run([&] { queuedRan = true; }, [&] { delivered = true; }, notExpected);
    started.get_future().wait();
    pool.cancel(running); // cancelled while running: the result is dropped
    pool.cancel(queued);  // cancelled before it starts: it never runs
    release.set_value();
    pool.run([] { return 0; }, [&](int) { laterDelivered = true; }, notExpected);
    ASSERT_TRUE(runUntil(loop, [&] { return laterDelivered; }));
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(queuedRan);
}

TEST(ManualBackgroundWork, RunsJobsInOrderOnlyWhenAsked) {
    ManualMainLoop loop;
    ManualBackgroundWork work(loop);
    std::string log;
    work.run([] { return std::string("a"); }, [&](std::string value) { log += value; }, notExpected);
    const auto dropped =
        work.run([] { return std::string("b"); }, [&](std::string value) { log += value; }, notExpected);
    work.run([] { return std::string("c"); }, [&](std::string value) { log += value; }, notExpected);
    EXPECT_EQ(work.queuedCount(), 3u);
    loop.runPending();
    EXPECT_EQ(log, "");
    work.runAll();
    work.cancel(dropped); // after it ran, before delivery
    loop.runPending();
    EXPECT_EQ(log, "ac");
}
