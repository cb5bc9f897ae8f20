/*
 * Reads the system's wall and monotonic clocks through one helper that joins whole seconds and
 * nanoseconds into a double; the shared instance is made on first use.
 */
#include "platform/core/Clock.h"

#include <time.h>

namespace platform {
namespace {

double read(clockid_t clock) {
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

} // namespace

double SystemClock::now() const { return read(CLOCK_REALTIME); }
double SystemClock::uptime() const { return read(CLOCK_MONOTONIC); }

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

} // namespace platform
