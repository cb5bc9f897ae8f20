#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// The main loop: everything runs on the main thread; other threads hand work to it with post().
namespace platform {

using TimerId = std::uint64_t; // 0 is never a valid timer

class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Runs work on the main thread soon, after work posted before it. Safe from any thread.
    virtual void post(std::function<void()> work) = 0;

    // Runs work once after delay seconds (main thread only). Tolerance is how late it may run
    // so the system can group wake-ups. Cancel with cancel().
    virtual TimerId scheduleOnce(double delay, std::function<void()> work, double tolerance = 0) = 0;

    // Runs work every interval seconds until cancelled (main thread only).
    virtual TimerId scheduleRepeating(double interval, std::function<void()> work, double tolerance = 0) = 0;

    // Stops a timer; a timer that already ran or was cancelled is ignored. A repeating timer may
    // cancel itself from its own work.
    virtual void cancel(TimerId timer) = 0;

    // Timers fire also while a menu or a modal dialog runs its own nested loop.
};

// Cancels its timer when it goes away.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(MainLoop& loop, TimerId timer) : loop_(&loop), timer_(timer) {}
    ScopedTimer(ScopedTimer&& other) noexcept : loop_(other.loop_), timer_(other.timer_) { other.timer_ = 0; }
    ScopedTimer& operator=(ScopedTimer&& other) noexcept {
        if (this != &other) {
            reset();
            loop_ = other.loop_;
            timer_ = other.timer_;
            other.timer_ = 0;
        }
        return *this;
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer() { reset(); }

    void reset() {
        if (loop_ && timer_) loop_->cancel(timer_);
        timer_ = 0;
    }
    bool isActive() const { return timer_ != 0; }
    TimerId id() const { return timer_; }

private:
    MainLoop* loop_ = nullptr;
    TimerId timer_ = 0;
};

// A loop on virtual time for tests: nothing runs until runPending() or advance() is called.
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
