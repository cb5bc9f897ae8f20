#pragma once

#include "platform/core/CpuClock.h"

#include <optional>

namespace platform {

// CPU clocks that move only when told to; either can be made to fail (none).
class ManualCpuClock final : public CpuClock {
public:
    std::optional<double> thread = 0;
    std::optional<double> process = 0;

    std::optional<double> threadTime() const override { return thread; }
    std::optional<double> processTime() const override { return process; }
    // Work on the calling thread: both clocks move (those that have a reading).
    void spend(double seconds) {
        if (thread) *thread += seconds;
        if (process) *process += seconds;
    }
};

} // namespace platform
