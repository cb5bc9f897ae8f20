#include "platform/core/BackgroundWork.h"

#include "platform/core/Thread.h"

#include <algorithm>

namespace platform {

std::function<void()> BackgroundWork::runJob(Job& work, Failure& failed) noexcept {
    std::exception_ptr error;
    try {
        return work();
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

ThreadPoolWork::ThreadPoolWork(MainLoop& loop, unsigned threads) : loop_(loop), shared_(std::make_shared<Shared>()) {
    threads = std::max(1u, threads);
    for (unsigned index = 0; index < threads; ++index) threads_.push_back(startThread([this] { workerLoop(); }));
}

ThreadPoolWork::~ThreadPoolWork() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->alive = false;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

JobId ThreadPoolWork::submit(Job work, Failure failed) {
    JobId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        queue_.push_back({id, std::move(work), std::move(failed)});
    }
    wake_.notify_one();
    return id;
}

void ThreadPoolWork::cancel(JobId job) {
    std::lock_guard lock(mutex_);
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(), [job](const Queued& entry) { return entry.id == job; });
    if (queued != queue_.end()) {
        queue_.erase(queued);
        return;
    }
    std::lock_guard sharedLock(shared_->mutex);
    if (shared_->pending.count(job)) shared_->cancelled.insert(job);
}

void ThreadPoolWork::workerLoop() {
    for (;;) {
        Queued job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            std::lock_guard sharedLock(shared_->mutex);
            shared_->pending.insert(job.id);
        }
        std::function<void()> outcome = runJob(job.work, job.failed);
        std::lock_guard lock(shared_->mutex);
        if (!shared_->alive) return;
        if (shared_->cancelled.erase(job.id) || !outcome) {
            shared_->pending.erase(job.id);
            continue;
        }
        // The delivery checks again on the main thread: cancel() may come in between.
        loop_.post([shared = shared_, id = job.id, outcome = std::move(outcome)] {
            {
                std::lock_guard lock(shared->mutex);
                shared->pending.erase(id);
                if (!shared->alive || shared->cancelled.erase(id)) return;
            }
            outcome();
        });
    }
}

} // namespace platform
