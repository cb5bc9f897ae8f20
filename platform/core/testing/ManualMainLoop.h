#pragma once

#include "platform/core/MainLoop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// A loop on virtual time: nothing runs until runPending() or advance() is called. Tolerance is
// ignored: a timer runs exactly when it falls due. A repeating timer's runs fall due at
// start + n * interval; runs missed while the loop was busy (stall()) are skipped, as on the Qt
// loop. Running a timer that is already scheduled allocates nothing.
class ManualMainLoop final : public MainLoop {
public:
    explicit ManualMainLoop(double startTime = 0) : now_(startTime) {}

    void post(std::function<void()> work) override;
    TimerId scheduleOnce(double delay, std::function<void()> work, double tolerance = 0) override;
    TimerId scheduleRepeating(double interval, std::function<void()> work, double tolerance = 0) override;
    void cancel(TimerId timer) override;

    // Runs posted work (including work posted meanwhile) and timers due now.
    void runPending();
    // Moves virtual time forward by seconds, running every timer and posted work as it falls due,
    // in time order (timers due at the same moment in the order they were scheduled).
    void advance(double seconds);
    // Moves virtual time forward by seconds without running anything, as work that keeps the loop
    // busy would: what falls due meanwhile runs late, at the next runPending() or advance().
    void stall(double seconds);

    double now() const { return now_; }
    std::size_t timerCount() const { return timers_.size(); }
    // Timers scheduled since the loop began, one-shot and repeating, cancelled or not.
    std::size_t scheduledCount() const { return nextId_ - 1; }
    std::size_t postedCount() const;
    // Called after each step of virtual time with the new time, e.g. to move a ManualClock along.
    void onTimeChange(std::function<void(double)> observer) { timeObserver_ = std::move(observer); }

private:
    using Key = std::pair<double, std::uint64_t>; // due time, then sequence
    struct Timer {
        double due;
        double interval; // 0 for a one-shot timer
        // Shared so a repeating run can hold it while the work cancels its own timer.
        std::shared_ptr<std::function<void()>> work;
    };
    bool runOnePosted();
    bool runOneDueTimer();
    void setTime(double time);

    double now_;
    TimerId nextId_ = 1;
    std::uint64_t nextSequence_ = 0;
    std::map<TimerId, Timer> timers_;
    // Timers with equal due time run in scheduling order.
    std::map<Key, TimerId> order_;
    std::map<TimerId, Key> orderKey_;
    mutable std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    std::function<void(double)> timeObserver_;
};

} // namespace platform
