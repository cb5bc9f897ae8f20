#pragma once

#include "platform/core/MainLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

// Work that runs away from the main thread and hands its result back to the main loop.
namespace platform {

using JobId = std::uint64_t; // 0 is never a valid job

class BackgroundWork {
public:
    virtual ~BackgroundWork() = default;

    // Runs work off the main thread; the closure it returns is then posted to the main loop and
    // runs there, unless the job was cancelled first. Call from the main thread.
    virtual JobId submit(std::function<std::function<void()>()> work) = 0;

    // Drops the job: it does not start if it has not, and its result is never delivered.
    // Call from the main thread.
    virtual void cancel(JobId job) = 0;

    // Runs work() off the main thread and then done(result) on the main loop.
    template <class Work, class Done>
    JobId run(Work work, Done done) {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            return submit([work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                work();
                return [done = std::move(done)]() mutable { done(); };
            });
        } else {
            return submit([work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                auto result = std::make_shared<Result>(work());
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
            });
        }
    }
};

// A small pool of threads, each started with its own signal stack. Its destructor waits for
// running jobs and drops queued ones; results that have not been delivered yet are dropped too.
class ThreadPoolWork final : public BackgroundWork {
public:
    ThreadPoolWork(MainLoop& loop, unsigned threads = 2);
    ~ThreadPoolWork() override;

    JobId submit(std::function<std::function<void()>()> work) override;
    void cancel(JobId job) override;

private:
    struct Shared {
        std::mutex mutex;
        std::set<JobId> pending;   // taken by a worker, result not delivered yet
        std::set<JobId> cancelled; // pending jobs whose result is to be dropped
        bool alive = true;
    };
    void workerLoop();

    MainLoop& loop_;
    std::shared_ptr<Shared> shared_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<JobId, std::function<std::function<void()>()>>> queue_;
    bool stopping_ = false;
    JobId nextId_ = 1;
    std::vector<std::thread> threads_;
};

} // namespace platform
