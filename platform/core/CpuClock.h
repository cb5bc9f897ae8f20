#pragma once

#include <optional>
#include <string>

namespace platform {

// CPU time used, in seconds from an arbitrary origin, for measuring what work costs. A reading is
// none when the system cannot give it; callers show such figures as unavailable.
class CpuClock {
public:
    virtual ~CpuClock() = default;
    // CPU time of the calling thread.
    virtual std::optional<double> threadTime() const = 0;
    // CPU time of the whole process: every thread, those that ended included.
    virtual std::optional<double> processTime() const = 0;
};

// The system's CPU-time clocks (CLOCK_THREAD_CPUTIME_ID and CLOCK_PROCESS_CPUTIME_ID).
class SystemCpuClock final : public CpuClock {
public:
    enum class Kind { thread, process };
    // Reads one of the clocks in seconds, or none when it cannot. The default asks clock_gettime;
    // tests give one that fails.
    using Reader = std::optional<double> (*)(Kind kind);

    explicit SystemCpuClock(Reader reader = nullptr);
    std::optional<double> threadTime() const override;
    std::optional<double> processTime() const override;
    static SystemCpuClock& shared();

private:
    Reader reader_;
};

// How much of one core the CPU time from `before` to `after` kept busy over `seconds` of wall time,
// in percent (100 is one core fully busy); none when a reading is missing, the later one is
// smaller, or `seconds` is not greater than 0.
std::optional<double> cpuPercent(std::optional<double> before, std::optional<double> after, double seconds);
// The same as a report shows it: "12.3%", or "unavailable".
std::string cpuPercentText(std::optional<double> before, std::optional<double> after, double seconds);

} // namespace platform
