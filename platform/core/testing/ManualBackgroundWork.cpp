#include "platform/core/testing/ManualBackgroundWork.h"

#include <algorithm>

namespace platform {

JobId ManualBackgroundWork::submit(std::function<std::function<void()>()> work) {
    const JobId id = nextId_++;
    queue_.emplace_back(id, std::move(work));
    return id;
}

void ManualBackgroundWork::cancel(JobId job) {
    const auto queued = std::find_if(queue_.begin(), queue_.end(), [job](const auto& entry) { return entry.first == job; });
    if (queued != queue_.end()) {
        queue_.erase(queued);
    } else {
        cancelled_->insert(job);
    }
}

void ManualBackgroundWork::runAll() {
    while (!queue_.empty()) {
        auto job = std::move(queue_.front());
        queue_.pop_front();
        auto result = job.second();
        if (!result) continue;
        loop_.post([cancelled = cancelled_, id = job.first, result = std::move(result)] {
            if (cancelled->erase(id)) return;
            result();
        });
    }
}

} // namespace platform
