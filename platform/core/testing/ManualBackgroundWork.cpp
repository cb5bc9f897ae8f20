#include "platform/core/testing/ManualBackgroundWork.h"

#include <algorithm>

namespace platform {

JobId ManualBackgroundWork::submit(Job work, Failure failed) {
    const JobId id = nextId_++;
    queue_.push_back({id, std::move(work), std::move(failed)});
    return id;
}

void ManualBackgroundWork::cancel(JobId job) {
    const auto queued =
        std::find_if(queue_.begin(), queue_.end(), [job](const Queued& entry) { return entry.id == job; });
    if (queued != queue_.end()) {
        queue_.erase(queued);
    } else {
        cancelled_->insert(job);
    }
}

void ManualBackgroundWork::runAll() {
    while (!queue_.empty()) {
        Queued job = std::move(queue_.front());
        queue_.pop_front();
        auto outcome = runJob(job.work, job.failed);
        if (!outcome) continue;
        loop_.post([cancelled = cancelled_, id = job.id, outcome = std::move(outcome)] {
            if (cancelled->erase(id)) return;
            outcome();
        });
    }
}

} // namespace platform
