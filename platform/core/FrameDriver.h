#pragma once

#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The step arithmetic of paced frames: the scene advances by the time that passed, in steps that
// come at most once per pose interval (a little more often when the ticks themselves come at the
// pose rate) and never cover more than 0.1 s.
struct FrameCadence {
    double elapsed = 0; // seconds gathered since the last step, at most 0.1
    double credit = 0;  // pose time not yet spent; below 0 when the ticks come at the pose rate

    // The step to take after delta seconds, or none when no step is due yet. A delta that is not
    // finite or not greater than 0 gives none and changes nothing; an interval of 0 or less steps
    // on every tick.
    std::optional<double> nextStep(double delta, double interval, bool clockAtPoseRate);

    // Ticks per second for a pose interval on a screen of `maximum` frames per second: the pose
    // rate when the screen's rate is a whole multiple of it, otherwise the screen's rate (the
    // cadence then skips ticks).
    static double tickRate(double interval, double maximum);
};

// One tick of a frame driver.
struct FrameTick {
    double time = 0;           // the deadline this tick stands for, in uptime seconds
    double step = 0;           // seconds to advance the scene by now; 0 when no step is due
    std::optional<double> gap; // seconds since the previous tick; none on the first and unpaced
    bool paced = false;        // the driver had a pose interval
    bool early = false;        // paced, a previous tick existed, and no step was due
};

// Paces frames on the main loop, in place of a display link: ticks come at the tick rate for the
// pose interval and the screen's refresh rate (FrameCadence::tickRate), at absolute deadlines
// start + n / rate on the uptime clock, so late wake-ups neither slow the pace nor shift later
// ticks, and deadlines missed while the loop was busy are skipped rather than run in a bunch. The
// first tick comes on the next turn of the loop and steps by 0; later ticks step by the cadence
// over the time between their deadlines. Without a pose interval the driver still ticks (at the
// rate of 1/30 s) so a frame can be drawn, but never steps. The scene advances only here: drawing
// a frame for any other reason (an expose, a resize) must not step it.
//
// The ticks come from one repeating timer at the tick period, made when the driver starts and
// again only when the tick rate changes; in between, a tick allocates nothing. After a change of
// rate a one-shot timer waits for the first new deadline and hands over to the new repeating timer
// there, so its runs fall on the deadlines. A run that comes more than a tenth of a period before
// the next deadline (one that a late tick already covered) does nothing.
//
// Every tick calls back, also those with step 0 (a caller that owes a frame draws it then). stop()
// cancels the timers, and a tick that was already on its way when the driver stopped (or was
// restarted, or destroyed) never calls back. The callback may stop, restart or re-pace the driver.
// Main thread only.
class FrameDriver {
public:
    using Callback = std::function<void(const FrameTick& tick)>;

    // The rate of a screen that does not say.
    static constexpr double defaultRefreshRate = 60;

    FrameDriver(MainLoop& loop, const Clock& clock, double refreshRate = defaultRefreshRate);
    ~FrameDriver();

    FrameDriver(const FrameDriver&) = delete;
    FrameDriver& operator=(const FrameDriver&) = delete;

    // Starts ticking with a pose interval in seconds (finite and greater than 0, otherwise
    // std::invalid_argument) or none, replacing any run in progress and its callback, with the
    // cadence at zero and no previous tick.
    void start(std::optional<double> preferredInterval, Callback callback);
    // As start(), but the first tick waits for the uptime firstDeadline (or comes on the next turn
    // when that has passed or is not finite), and the later deadlines count from it: drivers
    // started together can tick apart.
    void startAt(std::optional<double> preferredInterval, double firstDeadline, Callback callback);
    // Changes the pose interval. Between two intervals only the interval changes (the next gap is
    // still measured from the previous tick); a change between none and an interval also forgets
    // the previous tick and zeroes the cadence. The same value changes nothing, and a stopped
    // driver just stores it. Invalid intervals throw std::invalid_argument. When this or the
    // refresh rate changes the tick rate, the new deadlines count from the previous tick.
    void setPreferredInterval(std::optional<double> preferredInterval);
    // The refresh rate of the screen the frames are shown on, in frames per second; a value that
    // is not finite counts as the default. Taken to the nearest whole number, as screens report it.
    void setRefreshRate(double framesPerSecond);
    void stop();

    bool isRunning() const { return running_; }
    std::optional<double> preferredInterval() const { return interval_; }
    double refreshRate() const { return refreshRate_; }
    // Ticks per second at the current interval and refresh rate.
    double tickRate() const;

private:
    struct Token {};

    void plan(double origin, std::uint64_t index);
    void replan();
    void arm(double now);
    void cancelTimers();
    std::function<void()> tickWork(bool lead);
    void tick(std::uint64_t generation, bool lead);

    MainLoop& loop_;
    const Clock& clock_;
    std::optional<double> interval_;
    double refreshRate_ = defaultRefreshRate;
    FrameCadence cadence_;
    std::optional<double> previousTick_;
    // The deadlines of the current plan are origin_ + n * period_; index_ is that of the next one.
    double origin_ = 0;
    double period_ = 0;
    std::uint64_t index_ = 0;
    std::optional<double> lastDeadline_; // of the last tick of this run
    bool running_ = false;
    TimerId timer_ = 0;            // repeating at period_
    TimerId lead_ = 0;             // one-shot to the first deadline of a new rate, where timer_ takes over
    std::uint64_t generation_ = 0; // of the timers in use; the work of others does nothing
    std::shared_ptr<const Callback> callback_;
    // Ticks hold it weakly, so one that arrives after the driver is gone does nothing.
    std::shared_ptr<Token> alive_ = std::make_shared<Token>();
};

} // namespace platform
