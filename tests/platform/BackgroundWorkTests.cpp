// What the thread pool and its manual stand-in each add to the promises of all background work
// (BackgroundWorkContractTests): the pool's jobs run on threads of its own and are all answered
// when it goes away; the stand-in's run only when asked.
#include "platform/core/BackgroundWork.h"
#include "platform/core/Cancellation.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/Polling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

const auto notExpected = [](std::exception_ptr) { ADD_FAILURE() << "a job failed"; };

// Runs the loop until predicate holds (with a bound against a hang only).
template <class Predicate> bool runUntil(ManualMainLoop& loop, Predicate predicate) {
    return test_support::runUntil([&] { loop.runPending(); }, predicate);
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

// Nothing that awaits a job of the pool waits for ever: its destructor stops the running job
// (which ends with what it likes) and answers the queued one without running it.
TEST(ThreadPoolWork, ItsDestructorAnswersRunningAndQueuedJobs) {
    ManualMainLoop loop;
    std::vector<std::string> log;
    auto failed = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            log.push_back("cancelled");
        } catch (...) {
            log.push_back("other failure");
        }
    };
    std::atomic<bool> queuedRan = false;
    {
        ThreadPoolWork pool(loop, 1);
        std::promise<void> started;
        pool.run(
            [&](std::stop_token token) {
                started.set_value();
                while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return std::string("stopped");
            },
            [&](std::string value) { log.push_back(value); }, failed);
        pool.run([&] { queuedRan = true; }, [&] { log.push_back("queued ran"); }, failed);
        started.get_future().wait();
    }
    EXPECT_TRUE(log.empty()) << "an outcome came inside the destructor";
    loop.runPending();
    std::sort(log.begin(), log.end()); // the two are posted from different threads
    EXPECT_EQ(log, (std::vector<std::string>{"cancelled", "stopped"}));
    EXPECT_FALSE(queuedRan);
}

TEST(ManualBackgroundWork, RunsJobsInOrderOnlyWhenAsked) {
    ManualMainLoop loop;
    ManualBackgroundWork work(loop);
    std::string log;
    work.run([] { return std::string("a"); }, [&](std::string value) { log += value; }, notExpected);
    const auto second =
        work.run([] { return std::string("b"); }, [&](std::string value) { log += value; }, notExpected);
    work.run([] { return std::string("c"); }, [&](std::string value) { log += value; }, notExpected);
    EXPECT_EQ(work.queuedCount(), 3u);
    loop.runPending();
    EXPECT_EQ(log, "");
    work.runAll();
    work.cancel(second); // after it ended, before delivery: ignored
    loop.runPending();
    EXPECT_EQ(log, "abc");
}
