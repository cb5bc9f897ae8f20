#include "platform/core/FrameDriver.h"

#include <cmath>
#include <stdexcept>

namespace platform {
namespace {

void checkInterval(double interval) {
    if (!std::isfinite(interval) || interval <= 0)
        throw std::invalid_argument("A frame interval must be a finite number of seconds greater than 0.");
}

} // namespace

FrameDriver::FrameDriver(MainLoop& loop, const Clock& clock) : loop_(loop), clock_(clock) {}

FrameDriver::~FrameDriver() { stop(); }

void FrameDriver::start(double preferredInterval, Callback callback) {
    checkInterval(preferredInterval);
    stop();
    interval_ = preferredInterval;
    callback_ = std::make_shared<const Callback>(std::move(callback));
    schedule();
}

void FrameDriver::setPreferredInterval(double preferredInterval) {
    checkInterval(preferredInterval);
    if (preferredInterval == interval_) return;
    interval_ = preferredInterval;
    if (!isRunning()) return;
    loop_.cancel(timer_);
    schedule();
}

void FrameDriver::stop() {
    if (timer_ != 0) loop_.cancel(timer_);
    timer_ = 0;
    ++generation_;
    hasTicked_ = false;
    callback_.reset();
}

void FrameDriver::schedule() {
    const std::uint64_t generation = ++generation_;
    std::weak_ptr<Token> alive = alive_;
    timer_ = loop_.scheduleRepeating(interval_, [this, alive, generation] {
        if (alive.expired()) return;
        tick(generation);
    });
}

void FrameDriver::tick(std::uint64_t generation) {
    if (generation != generation_ || !callback_) return;
    const double now = clock_.uptime();
    double elapsed = hasTicked_ ? now - lastTick_ : interval_;
    if (!(elapsed >= 0)) elapsed = 0;
    hasTicked_ = true;
    lastTick_ = now;
    // Held for the call: the callback may stop or restart the driver, which drops callback_.
    const std::shared_ptr<const Callback> callback = callback_;
    (*callback)(elapsed);
}

} // namespace platform
