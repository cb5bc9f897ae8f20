#pragma once

#include "platform/core/MainLoop.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

// Work that runs away from the main thread and hands its outcome back to the main loop.
namespace platform {

using JobId = std::uint64_t; // 0 is never a valid job

class BackgroundWork {
public:
    // Runs off the main thread and gives what is then run on the main loop (nothing, when empty).
    using Job = std::function<std::function<void()>()>;
    // Told on the main loop, in place of a job's result, what the job threw.
    using Failure = std::function<void(std::exception_ptr)>;

    virtual ~BackgroundWork() = default;

    // Runs work off the main thread; the closure it returns is then posted to the main loop and
    // runs there, unless the job was cancelled first. Should work throw, failed runs there in the
    // same way with what it threw (failed may be empty only for work that cannot throw). Jobs
    // start in the order they were submitted. Call from the main thread.
    virtual JobId submit(Job work, Failure failed) = 0;

    // Drops the job: it does not start if it has not, and neither its result nor its failure is
    // ever delivered. Call from the main thread.
    virtual void cancel(JobId job) = 0;

    // Runs work() off the main thread and then, on the main loop, done(result), or failed(the
    // exception) if work threw.
    template <class Work, class Done, class Failed> JobId run(Work work, Done done, Failed failed) {
        using Result = std::invoke_result_t<Work&>;
        Job job;
        if constexpr (std::is_void_v<Result>) {
            job = [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                work();
                return [done = std::move(done)]() mutable { done(); };
            };
        } else {
            job = [work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
                auto result = std::make_shared<Result>(work());
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
            };
        }
        return submit(std::move(job), Failure(std::move(failed)));
    }

protected:
    // Runs one job where the implementation runs its jobs and gives what to post to the main
    // loop: the job's result, or failed with what the job threw. Never throws.
    static std::function<void()> runJob(Job& work, Failure& failed) noexcept;
};

// A small pool of threads, each started with its own signal stack. Its destructor waits for
// running jobs and drops queued ones; results that have not been delivered yet are dropped too.
class ThreadPoolWork final : public BackgroundWork {
public:
    ThreadPoolWork(MainLoop& loop, unsigned threads = 2);
    ~ThreadPoolWork() override;

    JobId submit(Job work, Failure failed) override;
    void cancel(JobId job) override;

private:
    struct Queued {
        JobId id = 0;
        Job work;
        Failure failed;
    };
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
    std::deque<Queued> queue_;
    bool stopping_ = false;
    JobId nextId_ = 1;
    std::vector<std::thread> threads_;
};

} // namespace platform
