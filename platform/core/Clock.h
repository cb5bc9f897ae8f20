#pragma once

// Time sources. `now()` is wall-clock time in seconds since 1970 (it jumps when the user sets the
// clock); `uptime()` is seconds of running time from an arbitrary origin that does not count
// time spent suspended, for measuring intervals.
namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual double uptime() const = 0;
};

// The system's clocks (CLOCK_REALTIME and CLOCK_MONOTONIC).
class SystemClock final : public Clock {
public:
    double now() const override;
    double uptime() const override;
    static SystemClock& shared();
};

// A clock that moves only when told to; for tests.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double now = 1'700'000'000.0, double uptime = 1'000.0) : now_(now), uptime_(uptime) {}
    double now() const override { return now_; }
    double uptime() const override { return uptime_; }
    // Moves both clocks forward (or back, for a negative amount).
    void advance(double seconds) {
        now_ += seconds;
        uptime_ += seconds;
    }
    // Sets the wall clock alone, as a user changing the time would.
    void setNow(double now) { now_ = now; }

private:
    double now_;
    double uptime_;
};

} // namespace platform
