#pragma once

#include <cstdint>
#include <functional>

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

} // namespace platform
