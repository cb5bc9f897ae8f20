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

} // namespace platform
