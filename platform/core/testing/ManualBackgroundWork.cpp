/*
 * Queues jobs under increasing ids and runs them from the front, while cancel() only requests a
 * stop and leaves a queued job in its place.
 */
#include "platform/core/testing/ManualBackgroundWork.h"

#include <algorithm>

namespace platform {

JobId ManualBackgroundWork::submit(Job work, Failure failed, std::stop_source stop) {
    const JobId id = nextId_++;
    queue_.push_back({id, std::move(work), std::move(failed), std::move(stop)});
    return id;
}

void ManualBackgroundWork::cancel(JobId job) {
    if (running_ && running_->id == job) {
        running_->stop.request_stop();
        return;
    }
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(), [job](const Queued& entry) { return entry.id == job; });
    if (queued != queue_.end()) queued->stop.request_stop();
}

void ManualBackgroundWork::runAll() {
    while (!queue_.empty()) {
        // The job leaves the queue before it runs, so cancel() must find it through running_; jobs
        // submitted meanwhile are run by this same loop.
        Queued job = std::move(queue_.front());
        queue_.pop_front();
        running_ = &job;
        auto outcome = runJob(job.work, job.failed, job.stop);
        running_ = nullptr;
        deliver(loop_, std::move(outcome));
    }
}

} // namespace platform
