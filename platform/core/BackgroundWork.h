#pragma once

#include "platform/core/MainLoop.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

// Work that runs away from the main thread and hands its outcome back to the main loop.
namespace platform {

using JobId = std::uint64_t; // 0 is never a valid job

class BackgroundWork {
public:
    // Runs off the main thread with the job's stop token; gives what then runs on the main loop.
    using Job = std::function<std::function<void()>(std::stop_token)>;
    // Told on the main loop, in place of a job's result, what the job threw.
    using Failure = std::function<void(std::exception_ptr)>;

    virtual ~BackgroundWork() = default;

    // Every job ends in exactly one outcome, delivered on the main loop (posted, never run inside
    // submit or cancel):
    //  - the closure work returned runs (its value; an empty closure delivers nothing), or
    //  - failed(what work threw) (its error), or
    //  - failed(CancellationError) when stop was requested before the job started; work never
    //    runs then (cancelled).
    // Stop requested while the job runs never interrupts it: the job's token reports the stop, and
    // whatever the job ends with (its value, its error, or the CancellationError it may throw on
    // seeing the stop) is delivered. The job's token comes from `stop`; the caller may keep a copy
    // of it and request stop from any thread. failed may be empty only for work that cannot throw
    // and is never cancelled; a failure is then dropped. Jobs start in the order submitted. Call
    // submit from the main thread.
    virtual JobId submit(Job work, Failure failed, std::stop_source stop = {}) = 0;

    // Main thread: requests stop of that job (the same as its stop source's request_stop()); a
    // job that has ended, or one never submitted, is ignored.
    virtual void cancel(JobId job) = 0;

    // work is callable as work(std::stop_token) or work(); done(result) (or done() for void) runs
    // on the main loop, or failed(std::exception_ptr) as for submit.
    template <class Work, class Done, class Failed>
    JobId run(Work work, Done done, Failed failed, std::stop_source stop = {}) {
        Job job = [work = std::move(work),
                   done = std::move(done)](std::stop_token token) mutable -> std::function<void()> {
            if constexpr (std::is_void_v<decltype(call(work, token))>) {
                call(work, token);
                return [done = std::move(done)]() mutable { done(); };
            } else {
                using Result = std::remove_cvref_t<decltype(call(work, token))>;
                auto result = std::make_shared<Result>(call(work, token));
                return [done = std::move(done), result]() mutable { done(std::move(*result)); };
            }
        };
        return submit(std::move(job), Failure(std::move(failed)), std::move(stop));
    }

    // Calls work with the stop token when it takes one, else with nothing.
    template <class Work> static decltype(auto) call(Work& work, const std::stop_token& token) {
        if constexpr (std::is_invocable_v<Work&, std::stop_token>)
            return work(token);
        else
            return work();
    }

protected:
    // A job waiting to run, as the implementations queue them.
    struct Queued {
        JobId id = 0;
        Job work;
        Failure failed;
        std::stop_source stop;
    };

    // Runs one job where the implementation runs its jobs and gives what to post to the main
    // loop: failed(CancellationError) without running work when stop was requested before, else
    // the job's result, or failed with what the job threw. Empty when there is nothing to deliver.
    // Never throws.
    static std::function<void()> runJob(Job& work, Failure& failed, const std::stop_source& stop) noexcept;
    // Posts an outcome runJob gave, if any. Never throws: an outcome that cannot be posted for
    // want of memory is lost.
    static void deliver(MainLoop& loop, std::function<void()> outcome) noexcept;
};

// A small pool of threads, each started with its own signal stack. Its destructor requests stop of
// the running jobs and waits for them to end; jobs still queued get the cancelled outcome without
// running. All those outcomes are still posted to the loop, which must outlive the pool, so that
// nothing awaiting a job waits for ever.
class ThreadPoolWork final : public BackgroundWork {
public:
    ThreadPoolWork(MainLoop& loop, unsigned threads = 2);
    ~ThreadPoolWork() override;

    JobId submit(Job work, Failure failed, std::stop_source stop = {}) override;
    void cancel(JobId job) override;

private:
    void workerLoop();

    MainLoop& loop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    std::map<JobId, std::stop_source> running_;
    bool stopping_ = false;
    JobId nextId_ = 1;
    std::vector<std::thread> threads_;
};

} // namespace platform
