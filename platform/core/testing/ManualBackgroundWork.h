#pragma once

#include "platform/core/BackgroundWork.h"

#include <deque>
#include <memory>
#include <set>

namespace platform {

// Deterministic background work: jobs wait until runAll(), which runs them in order on the
// calling thread and posts their outcomes to the loop.
class ManualBackgroundWork final : public BackgroundWork {
public:
    explicit ManualBackgroundWork(MainLoop& loop) : loop_(loop) {}

    JobId submit(Job work, Failure failed) override;
    void cancel(JobId job) override;

    void runAll();
    std::size_t queuedCount() const { return queue_.size(); }

private:
    struct Queued {
        JobId id = 0;
        Job work;
        Failure failed;
    };

    MainLoop& loop_;
    std::shared_ptr<std::set<JobId>> cancelled_ = std::make_shared<std::set<JobId>>();
    std::deque<Queued> queue_;
    JobId nextId_ = 1;
};

} // namespace platform
