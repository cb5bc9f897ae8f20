#include "platform/core/BackgroundWork.h"

#include "platform/core/Thread.h"

#include <algorithm>

namespace platform {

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

JobId ThreadPoolWork::submit(std::function<std::function<void()>()> work) {
    JobId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        queue_.emplace_back(id, std::move(work));
    }
    wake_.notify_one();
    return id;
}

void ThreadPoolWork::cancel(JobId job) {
    std::lock_guard lock(mutex_);
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [job](const auto& entry) { return entry.first == job; });
    if (queued != queue_.end()) {
        queue_.erase(queued);
        return;
    }
    std::lock_guard sharedLock(shared_->mutex);
    if (shared_->pending.count(job)) shared_->cancelled.insert(job);
}

void ThreadPoolWork::workerLoop() {
    for (;;) {
        std::pair<JobId, std::function<std::function<void()>()>> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            std::lock_guard sharedLock(shared_->mutex);
            shared_->pending.insert(job.first);
        }
        std::function<void()> result;
        try {
            result = job.second();
        } catch (...) {
            result = nullptr; // a job that throws delivers nothing
        }
        std::lock_guard lock(shared_->mutex);
        if (!shared_->alive) return;
        if (shared_->cancelled.erase(job.first) || !result) {
            shared_->pending.erase(job.first);
            continue;
        }
        // The delivery checks again on the main thread: cancel() may come in between.
        loop_.post([shared = shared_, id = job.first, result = std::move(result)] {
            {
                std::lock_guard lock(shared->mutex);
                shared->pending.erase(id);
                if (!shared->alive || shared->cancelled.erase(id)) return;
            }
            result();
        });
    }
}

} // namespace platform
