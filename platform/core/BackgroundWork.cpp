/*
 * Runs queued jobs on a fixed set of threads and posts their outcomes to the main loop. A
 * submitted job waits in the queue, is listed as running while a worker has it, and leaves that
 * list once its outcome has been handed over. One mutex guards the queue, the running list, the id
 * counter and the stopping flag; workers release it while a job runs, so a long job does not block
 * submit or cancel.
 */
#include "platform/core/BackgroundWork.h"

#include "platform/core/Cancellation.h"
#include "platform/core/Thread.h"

#include <algorithm>

namespace platform {

std::function<void()> BackgroundWork::runJob(Job& work, Failure& failed, const std::stop_source& stop) noexcept {
    std::exception_ptr error;
    try {
        // Inside the try, so a stop requested before the start reaches failed by the same path as
        // an exception from work.
        throwIfStopRequested(stop.get_token());
        return work(stop.get_token());
    } catch (...) {
        error = std::current_exception();
    }
    if (!failed) return nullptr;
    try {
        return [failed = std::move(failed), error] { failed(error); };
    } catch (...) {
        return nullptr; // no memory left even to say so
    }
}

void BackgroundWork::deliver(MainLoop& loop, std::function<void()> outcome) noexcept {
    if (!outcome) return;
    try {
        loop.post(std::move(outcome));
    } catch (...) {
        // no memory left to queue it
    }
}

ThreadPoolWork::ThreadPoolWork(MainLoop& loop, unsigned threads) : loop_(loop) {
    threads = std::max(1u, threads);
    for (unsigned index = 0; index < threads; ++index) threads_.push_back(startThread([this] { workerLoop(); }));
}

ThreadPoolWork::~ThreadPoolWork() {
    std::deque<Queued> unstarted;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taking the queue under the lock leaves idle workers nothing to start, so they return,
        // and this thread alone answers the unstarted jobs.
        unstarted.swap(queue_);
        for (auto& [id, stop] : running_) stop.request_stop();
    }
    wake_.notify_all();
    // Queued jobs are answered first, in the order submitted; running ones as they end.
    for (auto& job : unstarted) {
        job.stop.request_stop();
        deliver(loop_, runJob(job.work, job.failed, job.stop));
    }
    for (auto& thread : threads_) thread.join();
}

JobId ThreadPoolWork::submit(Job work, Failure failed, std::stop_source stop) {
    JobId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        queue_.push_back({id, std::move(work), std::move(failed), std::move(stop)});
    }
    wake_.notify_one();
    return id;
}

void ThreadPoolWork::cancel(JobId job) {
    std::lock_guard lock(mutex_);
    if (const auto running = running_.find(job); running != running_.end()) {
        running->second.request_stop();
        return;
    }
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(), [job](const Queued& entry) { return entry.id == job; });
    // It stays queued: the worker that takes it sees the stop and answers without running it.
    if (queued != queue_.end()) queued->stop.request_stop();
}

void ThreadPoolWork::workerLoop() {
    for (;;) {
        Queued job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The wait ends with an empty queue only when stopping_ is set.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // The copy shares its stop state with job.stop, so cancel reaches the token the job
            // holds. Popping and listing under one lock means cancel finds the job in one place or
            // the other.
            running_.emplace(job.id, job.stop);
        }
        deliver(loop_, runJob(job.work, job.failed, job.stop));
        std::lock_guard lock(mutex_);
        running_.erase(job.id);
    }
}

} // namespace platform
