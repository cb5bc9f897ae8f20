// Coalesced preparation on the manual loop: the test decides when each run answers.
#include "app/modelkit/PetPreparationWork.h"

#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tumbletoe;
using platform::Continuation;
using platform::Task;
using platform::TaskHandle;

// Nothing moves until loop.runPending(), so a test can place a cancel or an answer between two
// steps. The loop is declared first because work and environment are built from it.
struct Preparation : testing::Test {
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    platform::TaskEnvironment environment{&loop, &work};
    PetPreparationWork<int> preparation;
    // Each run of the operation, in order: the continuation that makes it answer.
    std::vector<Continuation<int>> runs;

    // The run stops at once and leaves its continuation in runs, so runs.size() counts the
    // operations started and runs[i] answers the i-th of them.
    PetPreparationWork<int>::Operation operation() {
        return [this]() -> Task<int> {
            co_return co_await platform::withContinuation<int>([this](Continuation<int> c) { runs.push_back(c); });
        };
    }

    // Only starts the task; the key is not asked for until the loop runs.
    TaskHandle<int> ask(const std::string& key) {
        return platform::startTask(environment, preparation.value(key, operation()));
    }

    // The finished check comes first, since a waiting task has no result yet. After that, result()
    // either returns the value or throws the task's error, and each ending becomes a text that can
    // be compared.
    static std::string outcome(const TaskHandle<int>& handle) {
        if (!handle.isFinished()) return "waiting";
        try {
            return "value " + std::to_string(handle.result());
        } catch (const platform::CancellationError&) {
            // Caught ahead of the general handler, so that a cancellation is never reported as an
            // error.
            return "cancelled";
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }
};

TEST_F(Preparation, ManyWaitersShareOneRunPerKey) {
    auto first = ask("orange-tabby");
    auto second = ask("orange-tabby");
    auto other = ask("black");
    loop.runPending();
    // Three callers but two runs: runs[0] serves both callers for the first key and runs[1] the
    // one for black. Stopping here keeps the indexing below in range.
    ASSERT_EQ(runs.size(), 2u) << "one run for each key";
    EXPECT_EQ(preparation.waiterCount("orange-tabby"), 2u);
    auto late = ask("orange-tabby");
    loop.runPending();
    EXPECT_EQ(runs.size(), 2u) << "a caller that joins runs no operation of its own";
    runs[0].resume(5);
    runs[1].resumeThrowing(std::runtime_error("no paint"));
    loop.runPending();
    EXPECT_EQ(outcome(first), "value 5");
    EXPECT_EQ(outcome(second), "value 5");
    EXPECT_EQ(outcome(late), "value 5");
    EXPECT_EQ(outcome(other), "error no paint");
    // A run that failed is taken off the list just like one that succeeded.
    EXPECT_EQ(preparation.runningCount(), 0u);
}

// An error goes to the callers waiting at that time and is not kept for the key, so the next
// caller starts runs[1] instead of getting the old failure.
TEST_F(Preparation, AFailedRunIsRunAgainByTheNextCaller) {
    auto failed = ask("snowball");
    loop.runPending();
    runs[0].resumeThrowing(std::runtime_error("no paint"));
    loop.runPending();
    EXPECT_EQ(outcome(failed), "error no paint");
    auto retry = ask("snowball");
    loop.runPending();
    ASSERT_EQ(runs.size(), 2u);
    runs[1].resume(1);
    loop.runPending();
    EXPECT_EQ(outcome(retry), "value 1");
}

// A run is tied to its waiters as a group: with two callers and one gone, it goes on and its
// answer reaches the one left.
TEST_F(Preparation, OneWaiterGivingUpLeavesTheOthers) {
    auto leaving = ask("siamese");
    auto staying = ask("siamese");
    loop.runPending();
    leaving.cancel();
    loop.runPending();
    EXPECT_EQ(outcome(leaving), "cancelled") << "released as soon as its cancel request ran";
    EXPECT_TRUE(preparation.isRunning("siamese"));
    runs[0].resume(3);
    loop.runPending();
    EXPECT_EQ(outcome(staying), "value 3");
}

TEST_F(Preparation, TheLastWaiterGivingUpCancelsTheRunAndItsLateResultIsDropped) {
    std::vector<bool> runCancelled;
    // A lambda coroutine reads its captures through the lambda object, even after it was
    // suspended, so watched and runCancelled are locals that last to the end of the test.
    PetPreparationWork<int>::Operation watched = [&]() -> Task<int> {
        const int value = co_await platform::withContinuation<int>([this](Continuation<int> c) { runs.push_back(c); });
        // Asked only after the answer came, so this records whether the run's own task had been
        // cancelled while it was waiting.
        runCancelled.push_back(co_await platform::isTaskCancelled());
        co_return value;
    };
    auto only = platform::startTask(environment, preparation.value("calico", watched));
    loop.runPending();
    only.cancel();
    loop.runPending();
    EXPECT_EQ(outcome(only), "cancelled");
    EXPECT_FALSE(preparation.isRunning("calico"));

    // The same key is asked for again while the first run is still suspended, so two runs of one
    // key exist and only the second has a waiter.
    auto fresh = platform::startTask(environment, preparation.value("calico", watched));
    loop.runPending();
    ASSERT_EQ(runs.size(), 2u) << "a new run with a new identity";
    runs[0].resume(100); // the cancelled run answers late
    loop.runPending();
    EXPECT_EQ(outcome(fresh), "waiting") << "a stale run reaches nobody";
    // The cancelled run still woke up and finished; its 100 was dropped on delivery, not because
    // the run never ended.
    ASSERT_EQ(runCancelled.size(), 1u);
    EXPECT_TRUE(runCancelled[0]) << "the run's task was cancelled";
    runs[1].resume(2);
    loop.runPending();
    EXPECT_EQ(outcome(fresh), "value 2");
}

// The cancel comes before the first pass of the loop, so the caller is already cancelled when its
// task first runs and no operation is started for it.
TEST_F(Preparation, ACallerCancelledBeforeItAsksStartsNothing) {
    auto handle = ask("tuxedo");
    handle.cancel();
    loop.runPending();
    EXPECT_EQ(outcome(handle), "cancelled");
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(preparation.isRunning("tuxedo"));
}

// The value 4 is already on its way when the cancel comes, and the cancel still wins for that
// caller, while the other one gets the value.
TEST_F(Preparation, AWaiterCancelledJustAfterTheRunDeliveredIsCancelled) {
    auto late = ask("russian-blue");
    auto other = ask("russian-blue");
    loop.runPending();
    runs[0].resume(4); // the waiters' resumption is posted...
    late.cancel();     // ...and this caller gives up before it runs
    loop.runPending();
    EXPECT_EQ(outcome(late), "cancelled");
    EXPECT_EQ(outcome(other), "value 4");
}

} // namespace
