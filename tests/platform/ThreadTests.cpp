/*
 * Looks at the alternate signal stack of threads made by startThread, of a plain thread with a
 * ThreadSignalStack in scope, and of a pool worker running a job. The setting belongs to each
 * thread, so it is read on the thread itself and brought back to the test for checking. SS_DISABLE
 * among the flags means that the thread has no such stack.
 */
#include "platform/core/Thread.h"

#include "platform/core/BackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>

using namespace platform;

namespace {

stack_t currentSignalStack() {
    // A null first argument makes sigaltstack report the calling thread's setting without changing
    // it.
    stack_t stack{};
    EXPECT_EQ(sigaltstack(nullptr, &stack), 0);
    return stack;
}

} // namespace

TEST(Thread, StartedThreadRunsWithItsOwnSignalStack) {
    stack_t seen[2]{};
    std::barrier bothRunning(2);           // so that neither stack is freed and reused before both are seen
    auto token = std::make_unique<int>(7); // the body may own move-only state
    int owned = 0;
    auto first = startThread([&, token = std::move(token)] {
        seen[0] = currentSignalStack();
        owned = *token;
        bothRunning.arrive_and_wait();
    });
    auto second = startThread([&] {
        seen[1] = currentSignalStack();
        bothRunning.arrive_and_wait();
    });
    // Both joins come before seen and owned are read, which makes the threads' writes visible
    // here.
    first.join();
    second.join();
    EXPECT_EQ(owned, 7);
    for (const auto& stack : seen) {
        EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
        EXPECT_GE(stack.ss_size, signalStackSize);
    }
    EXPECT_NE(seen[0].ss_sp, seen[1].ss_sp);
}

TEST(Thread, SignalStackIsRemovedAtTheEndAndAnExistingOneIsKept) {
    // A plain std::thread is used because one from startThread would already have its stack.
    std::thread([] {
        ASSERT_TRUE(currentSignalStack().ss_flags & SS_DISABLE); // a new thread starts without one
        {
            const ThreadSignalStack stack;
            EXPECT_TRUE(stack.installed());
            EXPECT_FALSE(currentSignalStack().ss_flags & SS_DISABLE);
        }
        EXPECT_TRUE(currentSignalStack().ss_flags & SS_DISABLE);

        // Static, so that the memory stays valid however long it is registered.
        alignas(16) static char ownMemory[128 * 1024];
        stack_t own{};
        own.ss_sp = ownMemory;
        own.ss_size = sizeof ownMemory;
        ASSERT_EQ(sigaltstack(&own, nullptr), 0);
        {
            // Finding a stack in place, the object installs nothing, and its end must leave the
            // thread's own stack registered at the same address.
            const ThreadSignalStack stack;
            EXPECT_FALSE(stack.installed());
        }
        const auto after = currentSignalStack();
        EXPECT_FALSE(after.ss_flags & SS_DISABLE);
        EXPECT_EQ(after.ss_sp, static_cast<void*>(ownMemory));
        own.ss_flags = SS_DISABLE;
        sigaltstack(&own, nullptr);
    }).join();
}

TEST(Thread, BackgroundJobsRunWithASignalStack) {
    ManualMainLoop loop;
    ThreadPoolWork pool(loop, 2);
    std::promise<stack_t> seen;
    auto result = seen.get_future();
    pool.submit(
        [&](std::stop_token) -> std::function<void()> {
            seen.set_value(currentSignalStack());
            return nullptr;
        },
        nullptr);
    // The loop is not turned in this test, so the answer comes straight from the worker through
    // the promise. The limit keeps a job that does not run from hanging the test.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto stack = result.get();
    EXPECT_FALSE(stack.ss_flags & SS_DISABLE);
    EXPECT_GE(stack.ss_size, signalStackSize);
}
