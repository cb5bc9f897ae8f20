// Tasks on the main loop, driven by the manual loop and the manual background work so that every
// interleaving is the test's choice.
#include "platform/core/Task.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

// The members are built in this order because work takes the loop and environment points to both.
// Tasks started in a test run only when the test turns the loop.
struct Tasks : testing::Test {
    ManualMainLoop loop;
    ManualBackgroundWork work{loop};
    TaskEnvironment environment{&loop, &work};

    // Runs the loop and the background work until neither has anything left.
    void settle() {
        // The loop goes first, as that is where tasks start and submit their jobs. What the jobs
        // then hand back to the loop is picked up in the next round. The limit turns tasks that
        // keep each other busy for ever into a failure instead of a hang.
        for (int round = 0; round < 100; ++round) {
            loop.runPending();
            if (work.queuedCount() == 0 && loop.postedCount() == 0) return;
            work.runAll();
        }
        FAIL() << "the tasks never settled";
    }

    // Turns the state of a task into one text that the tests can compare. The result is asked for
    // only once the task has finished, and cancellation is caught ahead of the general exceptions
    // so that it is not reported as an error.
    template <class T> std::string outcome(const TaskHandle<T>& handle) {
        if (!handle.isFinished()) return "running";
        try {
            // Chosen at compile time, since a void result cannot be passed to std::to_string.
            if constexpr (std::is_void_v<T>) {
                handle.result();
                return "done";
            } else {
                return "value " + std::to_string(handle.result());
            }
        } catch (const CancellationError&) {
            return "cancelled";
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
    }
};

// The inner task is taken by value, so it lives in this coroutine's frame while the coroutine is
// suspended, and it is given up to the await.
Task<int> twice(Task<int> inner) { co_return 2 * co_await std::move(inner); }
Task<int> constant(int value) { co_return value; }
Task<int> failing() {
    throw std::runtime_error("no paint");
    // Not reached, but it makes the function a coroutine. Without it the exception would leave the
    // call failing() itself, before any task had been started.
    co_return 0;
}

TEST_F(Tasks, StartOnALaterTurnAndPassValuesAndErrorsUpTheChain) {
    auto value = startTask(environment, twice(constant(21)));
    // The inner exception comes out of the co_await inside twice, so the doubling is skipped and
    // the outer task ends with the same error.
    auto error = startTask(environment, twice(failing()));
    EXPECT_EQ(outcome(value), "running") << "nothing runs inside startTask";
    settle();
    EXPECT_EQ(outcome(value), "value 42");
    EXPECT_EQ(outcome(error), "error no paint");
}

// The log tells how far the coroutine got: "after" is added only if the await returned a value
// instead of throwing.
Task<int> background(std::function<int(std::stop_token)> job, std::vector<std::string>* log) {
    log->push_back("before");
    int value = co_await runInBackground(std::move(job));
    log->push_back("after");
    co_return value;
}

TEST_F(Tasks, BackgroundJobsAnswerEveryWay) {
    // How the task ends for a job that: gives a value; throws; is cancelled before it starts;
    // is cancelled while it runs and finishes anyway; is cancelled while it runs and stops.
    struct Case {
        const char* name;
        bool cancelBeforeStart;
        // The job is also given its own task's handle, so that it can cancel the task at a moment
        // when it is certain to be running.
        std::function<int(std::stop_token, const TaskHandle<int>&)> job;
        const char* expected;
        bool jobRuns;
    };
    const std::vector<Case> cases = {
        {"value", false, [](std::stop_token, const TaskHandle<int>&) { return 7; }, "value 7", true},
        {"throws", false, [](std::stop_token, const TaskHandle<int>&) -> int { throw std::runtime_error("bad brush"); },
         "error bad brush", true},
        {"cancelled before start", true, [](std::stop_token, const TaskHandle<int>&) { return 7; }, "cancelled", false},
        {"cancelled while running, finishes", false,
         [](std::stop_token stop, const TaskHandle<int>& self) {
             self.cancel();
             // The 8 proves that the cancel reached the token of the running job. The task still
             // ends with that value, because a job that finishes is not overruled by a
             // cancellation.
             return stop.stop_requested() ? 8 : 0;
         },
         "value 8", true},
        {"cancelled while running, stops", false,
         [](std::stop_token stop, const TaskHandle<int>& self) -> int {
             self.cancel();
             throwIfStopRequested(stop);
             return 0;
         },
         "cancelled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        bool ran = false;
        // Declared before the start because the job captures it by reference. It is assigned by
        // the time the job runs, as startTask runs nothing itself.
        TaskHandle<int> self;
        self = startTask(environment, background(
                                          [&](std::stop_token stop) {
                                              ran = true;
                                              return c.job(stop, self);
                                          },
                                          &log));
        loop.runPending(); // the task starts and submits its job
        // The job is now queued but has not begun, which is the moment the cancelBeforeStart row
        // needs.
        ASSERT_EQ(work.queuedCount(), 1u);
        if (c.cancelBeforeStart) self.cancel();
        settle();
        EXPECT_EQ(outcome(self), c.expected);
        EXPECT_EQ(ran, c.jobRuns);
        // rfind with position 0 tests for a prefix: "value 7" expects both log entries, while
        // "cancelled" and the errors expect "before" alone.
        EXPECT_EQ(log.size(), std::string(c.expected).rfind("value", 0) == 0 ? 2u : 1u);
    }
}

TEST_F(Tasks, AnAlreadyCancelledTaskSubmitsNothing) {
    std::vector<std::string> log;
    bool ran = false;
    auto handle = startTask(environment, background(
                                             [&](std::stop_token) {
                                                 ran = true;
                                                 return 1;
                                             },
                                             &log));
    // Cancelled before the loop's first turn. The queue is looked at before settle, which would
    // run and so hide a job that had been submitted.
    handle.cancel();
    loop.runPending();
    EXPECT_EQ(work.queuedCount(), 0u);
    settle();
    EXPECT_EQ(outcome(handle), "cancelled");
    EXPECT_FALSE(ran);
}

Task<int> awaitContinuation(std::function<void(Continuation<int>)> registration) {
    co_return co_await withContinuation<int>(std::move(registration));
}

TEST_F(Tasks, AContinuationResumesExactlyOnceAndNeverInline) {
    std::optional<Continuation<int>> kept;
    auto handle = startTask(environment, awaitContinuation([&](Continuation<int> c) { kept = c; }));
    // The registration is called during this turn, and the copy it keeps is what the test answers
    // through.
    loop.runPending();
    ASSERT_TRUE(kept);
    // The return value tells whether this call gave the answer. The first one wins with 5, and
    // later ones, whether a value or an error, change nothing and return false.
    EXPECT_TRUE(kept->resume(5));
    EXPECT_FALSE(handle.isFinished()) << "the task goes on on the loop, not inside resume";
    EXPECT_FALSE(kept->resume(6));
    EXPECT_FALSE(kept->resume(std::make_exception_ptr(std::runtime_error("late"))));
    settle();
    EXPECT_EQ(outcome(handle), "value 5");
}

TEST_F(Tasks, AContinuationDroppedUnansweredEndsItsTaskWithAnError) {
    // The registration keeps no copy, so nobody is left who could answer. The task is told so
    // instead of waiting for ever.
    auto handle = startTask(environment, awaitContinuation([](Continuation<int>) {}));
    settle();
    EXPECT_EQ(outcome(handle), "error The work ended without giving an answer.");
}

TEST_F(Tasks, ARegistrationThatThrowsEndsItsTaskWithItsErrorOnce) {
    std::optional<Continuation<int>> kept;
    auto handle = startTask(environment, awaitContinuation([&](Continuation<int> c) {
                                kept = c; // a copy outlives the call...
                                kept.reset();
                                throw std::runtime_error("no room"); // ...and the call fails
                            }));
    settle();
    // The continuation is not answered here either, which alone would give the error of the test
    // above. The thrown error is the one reported.
    EXPECT_EQ(outcome(handle), "error no room");
}

TEST_F(Tasks, AContinuationMayBeResumedFromAnotherThread) {
    std::optional<Continuation<int>> kept;
    auto handle = startTask(environment, awaitContinuation([&](Continuation<int> c) { kept = c; }));
    loop.runPending();
    // The thread has a copy of its own and is joined before kept is cleared, so the answer is in
    // before the test lets go. Dropping copies after an answer does not end the task with an
    // error.
    std::thread([c = *kept] { c.resume(9); }).join();
    kept.reset();
    settle();
    EXPECT_EQ(outcome(handle), "value 9");
}

// The optional belongs to the test and is filled through the pointer once the operation has been
// registered, so it must outlive the task.
Task<int> waitWithHandler(std::optional<Continuation<int>>* kept, std::function<void()> onCancel) {
    auto keep = [kept](Continuation<int> c) { *kept = c; };
    co_return co_await withCancellationHandler(awaitContinuation(std::move(keep)), std::move(onCancel));
}

TEST_F(Tasks, CancellationHandlersRunOnTheCancellingThreadAndOnlyWhileInstalled) {
    std::optional<Continuation<int>> kept;
    std::thread::id handlerThread;
    int calls = 0;
    auto handle = startTask(environment, waitWithHandler(&kept, [&] {
                                handlerThread = std::this_thread::get_id();
                                ++calls;
                                // Cancelling does not end the wait by itself. The handler has to
                                // bring about the answer, and the task then ends with the value
                                // -1, not as cancelled.
                                loop.post([&] { kept->resume(-1); });
                            }));
    loop.runPending();
    std::thread canceller([&] { handle.cancel(); });
    // Read before the join, after which the thread object no longer has the id.
    const auto cancellerId = canceller.get_id();
    canceller.join();
    EXPECT_EQ(handlerThread, cancellerId);
    settle();
    EXPECT_EQ(outcome(handle), "value -1");
    // The operation has ended by now, so this cancel leaves the count at 1.
    handle.cancel();
    EXPECT_EQ(calls, 1);

    // Removed once the operation has ended: a later cancel does not call it.
    std::optional<Continuation<int>> second;
    int laterCalls = 0;
    auto finished = startTask(environment, waitWithHandler(&second, [&] { ++laterCalls; }));
    loop.runPending();
    second->resume(3);
    settle();
    finished.cancel();
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(outcome(finished), "value 3");
}

TEST_F(Tasks, AHandlerInstalledOnACancelledTaskRunsAtOnce) {
    std::optional<Continuation<int>> kept;
    bool called = false;
    auto handle = startTask(environment, waitWithHandler(&kept, [&] { called = true; }));
    // The task is cancelled before its first turn, so the handler is called during that turn, as
    // it is installed. The operation is registered all the same and its answer still becomes the
    // task's value.
    handle.cancel();
    loop.runPending();
    EXPECT_TRUE(called);
    kept->resume(1);
    settle();
    EXPECT_EQ(outcome(handle), "value 1");
}

Task<int> awaitOther(TaskHandle<int> other) { co_return co_await other.value(); }

TEST_F(Tasks, EveryAwaiterOfAStartedTaskGetsItsValueAndCancellingOneLeavesTheTaskRunning) {
    std::optional<Continuation<int>> kept;
    auto shared = startTask(environment, awaitContinuation([&](Continuation<int> c) { kept = c; }));
    auto first = startTask(environment, awaitOther(shared));
    auto second = startTask(environment, awaitOther(shared));
    loop.runPending();
    // Cancels only the awaiting task. It is not cut short either: it goes on waiting and gets the
    // same 11 as the second one.
    first.cancel();
    EXPECT_FALSE(shared.isCancelled());
    kept->resume(11);
    settle();
    EXPECT_EQ(outcome(first), "value 11");
    EXPECT_EQ(outcome(second), "value 11");
    // The shared task has long finished, so its value has to be kept for those who ask late.
    auto late = startTask(environment, awaitOther(shared));
    settle();
    EXPECT_EQ(outcome(late), "value 11");
}

TEST_F(Tasks, ObserversHearOfTheEndOnTheLoop) {
    auto handle = startTask(environment, constant(4));
    int heard = 0;
    handle.whenFinished([&] { ++heard; });
    settle();
    EXPECT_EQ(heard, 1);
    // An observer added after the end is told too, but on a later turn: the count is still 1 right
    // after this call and becomes 2 once the loop has run.
    handle.whenFinished([&] { ++heard; });
    EXPECT_EQ(heard, 1);
    settle();
    EXPECT_EQ(heard, 2);
}

Task<void> checkAfterCancel(TaskHandle<void>* self, bool* reached) {
    // The handle is reached through a pointer because it is assigned only after the coroutine has
    // been created. The body runs on a later turn, when the assignment is done.
    self->cancel();
    co_await checkCancellation();
    *reached = true;
}

TEST_F(Tasks, CheckCancellationThrowsOnceCancelled) {
    bool reached = false;
    TaskHandle<void> handle;
    handle = startTask(environment, checkAfterCancel(&handle, &reached));
    settle();
    EXPECT_EQ(outcome(handle), "cancelled");
    EXPECT_FALSE(reached);
}

} // namespace
