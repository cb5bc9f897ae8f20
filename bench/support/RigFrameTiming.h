#pragma once

// The frame timing of the rig benches: a rig driven by a real behaviour at 60 frames a second, each
// benchmark iteration timing exactly one frame by hand (UseManualTime), with the wall time and the
// whole process's CPU time over it summed for per-frame figures.
#include "app/behaviour/CatBehavior.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace bench_support {

constexpr double frameStep = 1.0 / 60.0;
// Frames of an action's entry left untimed: its first second may size the rig's storage.
constexpr int settleFrames = 60;

inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The frames timed so far and their totals.
class FrameTimes {
public:
    // Runs frame() once, timed: its wall time (steady clock) is the iteration's time.
    template <class Frame> void time(benchmark::State& state, Frame&& frame) {
        const double cpu = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        frame();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpuTotal += processCpuSeconds() - cpu;
        wallTotal += wall;
        ++frames;
        state.SetIterationTime(wall);
    }

    // Per timed frame; 0 before any.
    double cpuMicroseconds() const { return frames > 0 ? cpuTotal / static_cast<double>(frames) * 1e6 : 0.0; }
    double wallMicroseconds() const { return frames > 0 ? wallTotal / static_cast<double>(frames) * 1e6 : 0.0; }

private:
    using Clock = std::chrono::steady_clock;
    double cpuTotal = 0;
    double wallTotal = 0;
    std::int64_t frames = 0;
};

// Times one rig.update per iteration of the state, each a frame of the action past its entry's
// first second. The behaviour is asked for the action again whenever it has moved on; frames of
// other actions, the settling frames and the behaviour's own update run outside the timing.
// False, with the benchmark skipped with an error, when the behaviour never settles into the
// action (ten minutes of frames).
template <class Rig>
bool timeActionFrames(benchmark::State& state, Rig& rig, tumbletoe::CatBehavior& behavior, tumbletoe::PetAction action,
                      FrameTimes& times) {
    std::int64_t entry = -1;
    int framesInEntry = 0;
    // Untimed frames until the next one belongs to the action, past its first second.
    const auto reachAction = [&] {
        for (int guard = 0; guard < 60 * 600; ++guard) {
            const tumbletoe::CatBehavior::State& pet = behavior.state();
            if (pet.action == action && pet.enterNumber == entry && framesInEntry >= settleFrames) return true;
            if (pet.action == action && pet.enterNumber != entry) {
                entry = pet.enterNumber;
                framesInEntry = 0;
            }
            if (pet.action != action && !pet.pending) behavior.queueAction(action, false, std::nullopt);
            rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
            behavior.update(frameStep);
            ++framesInEntry;
        }
        return false;
    };

    for (auto _ : state) {
        if (!reachAction()) {
            state.SkipWithError("the behaviour never settled into the action");
            return false;
        }
        times.time(state, [&] { rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep); });
        behavior.update(frameStep);
        ++framesInEntry;
    }
    return true;
}

} // namespace bench_support
