// One frame of the desktop cat's model work: CatRig::update for a behaviour in a given action, no
// rendering. The goal is well under 50 microseconds a frame.
//
// BM_CatFrame/<action> (idle, stroll, yarn): a desktop cat driven by a real behaviour at 60 frames a
// second. The behaviour is asked for the action again whenever it has moved on; frames of other
// actions, and the behaviour's own update, run outside the timing. Each iteration times exactly
// one rig.update of the action, after the action's first second (which may size the rig's
// storage). Reported per frame:
//   real_time    wall time of rig.update (steady clock, manual timing)
//   cpuUs        the whole process's CPU time over rig.update (CLOCK_PROCESS_CPUTIME_ID)
// BM_VisitorFrame: the visiting cat's reduced frame (updateVisitor) running across the window, with
// the same two figures.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace tumbletoe;
using Clock = std::chrono::steady_clock;

constexpr double frameStep = 1.0 / 60.0;
constexpr int settleFrames = 60;

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

CatCoat benchCoat() { return CatCoat::find("orange-tabby").value_or(CatCoat::all().front()); }

void catFrame(benchmark::State& state, PetAction action) {
    platform::Entity scene("bench scene");
    CatRig rig(scene, benchCoat(), false);
    CatBehavior behavior(0x5EED);
    behavior.resize(1440, 900);
    behavior.setPaused(false);

    std::int64_t entry = -1;
    int framesInEntry = 0;
    // Untimed frames until the next one belongs to the action, past its first second.
    const auto reachAction = [&] {
        for (int guard = 0; guard < 60 * 600; ++guard) {
            const CatBehavior::State& pet = behavior.state();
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

    double cpuTotal = 0;
    double wallTotal = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        if (!reachAction()) {
            state.SkipWithError("the behaviour never settled into the action");
            return;
        }
        const double cpu = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        rig.update(behavior, 1.0f, 1.0f, 0.0f, frameStep);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpuTotal += processCpuSeconds() - cpu;
        wallTotal += wall;
        ++frames;
        state.SetIterationTime(wall);
        behavior.update(frameStep);
        ++framesInEntry;
    }
    state.counters["cpuUs"] = frames > 0 ? cpuTotal / static_cast<double>(frames) * 1e6 : 0.0;
    state.counters["wallUs"] = frames > 0 ? wallTotal / static_cast<double>(frames) * 1e6 : 0.0;
}

void BM_CatFrame(benchmark::State& state) {
    static constexpr PetAction actions[] = {PetAction::idle, PetAction::stroll, PetAction::yarn};
    static constexpr const char* names[] = {"idle", "stroll", "yarn"};
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(names[index]);
    catFrame(state, actions[index]);
}
BENCHMARK(BM_CatFrame)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VisitorFrame(benchmark::State& state) {
    platform::Entity scene("bench scene");
    CatRig rig(scene, benchCoat(), true);
    double cpuTotal = 0;
    double wallTotal = 0;
    std::int64_t frames = 0;
    float t = 0;
    for (auto _ : state) {
        // Back and forth across a 1440-point window at 300 points a second, weaving.
        const float x = 720.0f + 600.0f * std::sin(t * 0.5f);
        const glm::vec2 point{x, 600.0f + 40.0f * std::sin(t * 1.3f)};
        const float turnRate = 1.5f * std::cos(t * 1.3f);
        const double cpu = processCpuSeconds();
        const Clock::time_point start = Clock::now();
        rig.updateVisitor(point, 1440, 900, 0.3f * std::sin(t), 0.52f, t, static_cast<float>(frameStep), turnRate,
                          1.0f);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpuTotal += processCpuSeconds() - cpu;
        wallTotal += wall;
        ++frames;
        state.SetIterationTime(wall);
        t += static_cast<float>(frameStep);
    }
    state.counters["cpuUs"] = frames > 0 ? cpuTotal / static_cast<double>(frames) * 1e6 : 0.0;
    state.counters["wallUs"] = frames > 0 ? wallTotal / static_cast<double>(frames) * 1e6 : 0.0;
}
BENCHMARK(BM_VisitorFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
