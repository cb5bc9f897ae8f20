#include "platform/core/FrameDriver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace platform {
namespace {

// Longest step, and the most a single gap adds to the cadence's credit.
constexpr double longestStep = 0.1;
// Rounding room in the due test, so a gap of exactly one interval is due.
constexpr double dueSlack = 1e-7;
// Ticks at most this many rates of the interval apart count as ticking at the pose rate.
constexpr double poseRateTolerance = 1.000001;
// The interval the tick rate is chosen for while the driver has none.
constexpr double unpacedInterval = 1.0 / 30.0;
// Room for rounding when finding the last deadline that has passed: a tick on its deadline is
// never taken for the one before.
constexpr double deadlineSlack = 1e-9;
// How early, in periods, a tick may run and still count for its deadline.
constexpr double earlyWake = 0.1;
// How late after its deadline a one-shot tick may run and still hand over to the repeating timer,
// whose runs count from that moment: at least this, or a tenth of the period when that is more.
constexpr double handOverSlack = 0.002;

void checkInterval(const std::optional<double>& interval) {
    if (interval && (!std::isfinite(*interval) || *interval <= 0))
        throw std::invalid_argument("A frame interval must be a finite number of seconds greater than 0.");
}

} // namespace

std::optional<double> FrameCadence::nextStep(double delta, double interval, bool clockAtPoseRate) {
    if (!std::isfinite(delta) || !(delta > 0)) return std::nullopt;
    elapsed = std::min(elapsed + delta, longestStep);
    credit += std::min(delta, longestStep);
    if (interval > 0) {
        const double due = clockAtPoseRate ? interval / 2 : interval;
        if (credit + dueSlack < due) return std::nullopt;
        const double whole = std::floor((credit + dueSlack) / interval);
        credit -= std::max(whole, 1.0) * interval;
        if (!clockAtPoseRate && credit < 0) credit = 0;
    } else {
        credit = 0;
    }
    const double step = elapsed;
    elapsed = 0;
    return step;
}

double FrameCadence::tickRate(double interval, double maximum) {
    const double poseRate = std::round(1.0 / interval);
    const double screen = std::isfinite(maximum) ? std::max(maximum, 1.0) : 1.0;
    const double candidate = poseRate > 0 ? std::min(screen, poseRate) : 1.0;
    return std::fmod(screen, candidate) == 0 ? candidate : screen;
}

FrameDriver::FrameDriver(MainLoop& loop, const Clock& clock, double refreshRate) : loop_(loop), clock_(clock) {
    setRefreshRate(refreshRate);
}

FrameDriver::~FrameDriver() { stop(); }

double FrameDriver::tickRate() const {
    return FrameCadence::tickRate(interval_.value_or(unpacedInterval), refreshRate_);
}

void FrameDriver::start(std::optional<double> preferredInterval, Callback callback) {
    startAt(preferredInterval, -std::numeric_limits<double>::infinity(), std::move(callback));
}

void FrameDriver::startAt(std::optional<double> preferredInterval, double firstDeadline, Callback callback) {
    checkInterval(preferredInterval);
    stop();
    interval_ = preferredInterval;
    cadence_ = {};
    callback_ = std::make_shared<const Callback>(std::move(callback));
    running_ = true;
    const double now = clock_.uptime();
    plan(std::isfinite(firstDeadline) && firstDeadline > now ? firstDeadline : now, 0);
    arm(now);
}

void FrameDriver::setPreferredInterval(std::optional<double> preferredInterval) {
    checkInterval(preferredInterval);
    if (preferredInterval == interval_) return;
    const double rate = tickRate();
    if (preferredInterval.has_value() != interval_.has_value()) {
        previousTick_.reset();
        cadence_ = {};
    }
    interval_ = preferredInterval;
    if (isRunning() && tickRate() != rate) replan();
}

void FrameDriver::setRefreshRate(double framesPerSecond) {
    const double refreshRate = std::isfinite(framesPerSecond) ? std::round(framesPerSecond) : defaultRefreshRate;
    if (refreshRate == refreshRate_) return;
    const double rate = tickRate();
    refreshRate_ = refreshRate;
    if (isRunning() && tickRate() != rate) replan();
}

void FrameDriver::stop() {
    cancelTimers();
    running_ = false;
    ++generation_;
    previousTick_.reset();
    lastDeadline_.reset();
    callback_.reset();
}

void FrameDriver::plan(double origin, std::uint64_t index) {
    origin_ = origin;
    index_ = index;
    period_ = 1.0 / tickRate();
}

// The new rate counts from the last tick, or from the start while the first is still to come.
void FrameDriver::replan() {
    if (lastDeadline_)
        plan(*lastDeadline_, 1);
    else
        plan(origin_, 0);
    arm(clock_.uptime());
}

void FrameDriver::cancelTimers() {
    if (timer_ != 0) loop_.cancel(timer_);
    if (lead_ != 0) loop_.cancel(lead_);
    timer_ = 0;
    lead_ = 0;
}

// A plan's first deadline is either its origin, already passed, or one still to come. The first is
// ticked on the next turn of the loop, and the repeating timer made now runs on the deadlines after
// it; for the second a one-shot timer waits, and the repeating timer is made when it runs.
void FrameDriver::arm(double now) {
    cancelTimers();
    ++generation_;
    const double deadline = origin_ + static_cast<double>(index_) * period_;
    if (index_ == 0 && deadline <= now) {
        loop_.post(tickWork(false));
        timer_ = loop_.scheduleRepeating(period_, tickWork(false));
    } else {
        lead_ = loop_.scheduleOnce(std::max(deadline - now, 0.0), tickWork(true));
    }
}

std::function<void()> FrameDriver::tickWork(bool lead) {
    return [this, alive = std::weak_ptr<Token>(alive_), generation = generation_, lead] {
        if (alive.expired()) return;
        tick(generation, lead);
    };
}

void FrameDriver::tick(std::uint64_t generation, bool lead) {
    if (generation != generation_ || !callback_) return;
    const double now = clock_.uptime();
    // The last deadline that has passed; those before it were missed and are skipped. A loop that
    // woke a little early still ticks for the deadline it was woken for; a run earlier than that
    // is for a deadline a late tick already covered, or a one-shot that has to wait on.
    const double position = (now - origin_) / period_;
    const double passed = std::floor(position + deadlineSlack);
    std::uint64_t index = index_;
    if (passed > static_cast<double>(index_)) {
        index = static_cast<std::uint64_t>(passed);
    } else if (position < static_cast<double>(index_) - earlyWake) {
        if (lead) lead_ = loop_.scheduleOnce((static_cast<double>(index_) - position) * period_, tickWork(true));
        return;
    }
    FrameTick frame;
    frame.time = origin_ + static_cast<double>(index) * period_;
    lastDeadline_ = frame.time;
    index_ = index + 1;
    if (lead) {
        // The repeating timer's runs count from now, so it takes over only from a tick on its
        // deadline; one off it waits for the next deadline instead.
        lead_ = 0;
        const double late = now - frame.time;
        if (late >= -deadlineSlack * period_ && late <= std::max(handOverSlack, period_ / 10)) {
            timer_ = loop_.scheduleRepeating(period_, tickWork(false));
        } else {
            const double next = origin_ + static_cast<double>(index_) * period_;
            lead_ = loop_.scheduleOnce(std::max(next - now, 0.0), tickWork(true));
        }
    }

    if (interval_) {
        frame.paced = true;
        if (previousTick_) {
            frame.gap = frame.time - *previousTick_;
            const bool atPoseRate = tickRate() * *interval_ <= poseRateTolerance;
            const std::optional<double> step = cadence_.nextStep(*frame.gap, *interval_, atPoseRate);
            frame.step = step.value_or(0);
            frame.early = !step;
        }
        previousTick_ = frame.time;
    }
    // Held for the call: the callback may stop or restart the driver, which drops callback_.
    const std::shared_ptr<const Callback> callback = callback_;
    (*callback)(frame);
}

} // namespace platform
