#pragma once

#include "platform/core/MainLoop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// A loop on virtual time: nothing runs until runPending() or advance() is called. Tolerance is
// ignored: a timer runs exactly when it falls due.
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

    double now() const { return now_; }
    std::size_t timerCount() const { return timers_.size(); }
    std::size_t postedCount() const;
    // Called after each step of virtual time with the new time, e.g. to move a ManualClock along.
    void onTimeChange(std::function<void(double)> observer) { timeObserver_ = std::move(observer); }

private:
    struct Timer {
        double due;
        double interval; // 0 for a one-shot timer
        std::function<void()> work;
    };
    bool runOnePosted();
    bool runOneDueTimer();
    void setTime(double time);

    double now_;
    TimerId nextId_ = 1;
    std::uint64_t nextSequence_ = 0;
    std::map<TimerId, Timer> timers_;
    // Due time, then sequence, to timer: timers with equal due time run in scheduling order.
    std::map<std::pair<double, std::uint64_t>, TimerId> order_;
    std::map<TimerId, std::pair<double, std::uint64_t>> orderKey_;
    mutable std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    std::function<void(double)> timeObserver_;
};

} // namespace platform
