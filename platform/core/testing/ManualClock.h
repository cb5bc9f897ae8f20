#pragma once

#include "platform/core/Clock.h"

namespace platform {

// A clock that moves only when told to.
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
