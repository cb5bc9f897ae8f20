#pragma once

#include "platform/core/BackgroundWork.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace platform {

// Deterministic background work: jobs wait until runAll(), which runs them in order on the
// calling thread and posts their results to the loop.
class ManualBackgroundWork final : public BackgroundWork {
public:
    explicit ManualBackgroundWork(MainLoop& loop) : loop_(loop) {}

    JobId submit(std::function<std::function<void()>()> work) override;
    void cancel(JobId job) override;

    void runAll();
    std::size_t queuedCount() const { return queue_.size(); }

private:
    MainLoop& loop_;
    std::shared_ptr<std::set<JobId>> cancelled_ = std::make_shared<std::set<JobId>>();
    std::deque<std::pair<JobId, std::function<std::function<void()>()>>> queue_;
    JobId nextId_ = 1;
};

} // namespace platform
