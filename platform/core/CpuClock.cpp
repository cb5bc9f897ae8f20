/*
 * Turns CPU-time readings into a share of one core. Each reading comes from a replaceable reader
 * function and passes a check that drops negative or non-finite values, so a failed reading
 * travels on as none and ends as the text "unavailable".
 */
#include "platform/core/CpuClock.h"
#include "platform/core/DecimalText.h"

#include <time.h>

#include <cmath>

namespace platform {
namespace {

std::optional<double> readSystemClock(SystemCpuClock::Kind kind) {
    timespec time{};
    const clockid_t clock = kind == SystemCpuClock::Kind::thread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID;
    if (clock_gettime(clock, &time) != 0) return std::nullopt;
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// A reader's answer, when it is a usable time.
std::optional<double> usable(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    return seconds;
}

} // namespace

SystemCpuClock::SystemCpuClock(Reader reader) : reader_(reader ? reader : readSystemClock) {}

std::optional<double> SystemCpuClock::threadTime() const { return usable(reader_(Kind::thread)); }

std::optional<double> SystemCpuClock::processTime() const { return usable(reader_(Kind::process)); }

SystemCpuClock& SystemCpuClock::shared() {
    static SystemCpuClock clock;
    return clock;
}

std::optional<double> cpuPercent(std::optional<double> before, std::optional<double> after, double seconds) {
    // The negated test also refuses a NaN duration, which seconds <= 0 would let through.
    if (!before || !after || *after < *before || !(seconds > 0)) return std::nullopt;
    // 0.25 s of CPU time over 2 s gives 12.5; several busy threads can exceed 100.
    const double percent = (*after - *before) * 100 / seconds;
    // Catches NaN readings, and overflow when seconds is tiny.
    if (!std::isfinite(percent)) return std::nullopt;
    return percent;
}

std::string cpuPercentText(std::optional<double> before, std::optional<double> after, double seconds) {
    const std::optional<double> percent = cpuPercent(before, after, seconds);
    if (!percent) return "unavailable";
    return fixedDecimal(*percent, 1) + "%";
}

} // namespace platform
