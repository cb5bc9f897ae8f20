#pragma once

#include "platform/core/BackgroundWork.h"

#include <deque>

namespace platform {

// Deterministic background work: jobs wait until runAll(), which runs them in order on the
// calling thread, each first checking its stop as the thread pool does, and posts their outcomes
// to the loop. A job may call cancel() with its own id while it runs (it runs on the main thread
// here): its token then reports the stop, as for a job of the pool cancelled while it runs.
class ManualBackgroundWork final : public BackgroundWork {
public:
    explicit ManualBackgroundWork(MainLoop& loop) : loop_(loop) {}

    JobId submit(Job work, Failure failed, std::stop_source stop = {}) override;
    void cancel(JobId job) override;

    void runAll();
    std::size_t queuedCount() const { return queue_.size(); }

private:
    MainLoop& loop_;
    std::deque<Queued> queue_;
    Queued* running_ = nullptr;
    JobId nextId_ = 1;
};

} // namespace platform
