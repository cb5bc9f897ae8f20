#pragma once

#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"

#include <functional>
#include <memory>

namespace platform {

// Paces frames on the main loop at a preferred interval, in place of a display link. Each tick
// calls back with the seconds of uptime since the previous tick; the first tick after start()
// reports the interval itself. Main thread only.
//
// stop() cancels the timer, and a tick that was already on its way when the driver stopped (or was
// restarted, or destroyed) never calls back. The callback may stop, restart or re-pace the driver.
class FrameDriver {
public:
    using Callback = std::function<void(double elapsed)>;

    FrameDriver(MainLoop& loop, const Clock& clock);
    ~FrameDriver();

    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // Starts ticking every preferredInterval seconds (finite and greater than 0, otherwise
    // std::invalid_argument), replacing any run in progress and its callback.
    void start(double preferredInterval, Callback callback);
    // Changes the pace of a running driver; the next elapsed time is still measured from the
    // previous tick. The same interval changes nothing; a stopped driver just stores it. Invalid
    // values throw std::invalid_argument.
    void setPreferredInterval(double preferredInterval);
    void stop();

    bool isRunning() const { return timer_ != 0; }
    double preferredInterval() const { return interval_; }

private:
    struct Token {};

    void schedule();
    void tick(std::uint64_t generation);

    MainLoop& loop_;
    const Clock& clock_;
    double interval_ = 0;
    TimerId timer_ = 0;
    std::uint64_t generation_ = 0;
    bool hasTicked_ = false;
    double lastTick_ = 0;
    std::shared_ptr<const Callback> callback_;
    // Ticks hold it weakly, so one that arrives after the driver is gone does nothing.
    std::shared_ptr<Token> alive_ = std::make_shared<Token>();
};

} // namespace platform
