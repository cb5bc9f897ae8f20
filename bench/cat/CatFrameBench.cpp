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
#include "bench/support/RigFrameTiming.h"
#include "platform/scene/Entity.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace tumbletoe;
using bench_support::frameStep;
using bench_support::FrameTimes;

CatCoat benchCoat() { return CatCoat::find("orange-tabby").value_or(CatCoat::all().front()); }

void catFrame(benchmark::State& state, PetAction action) {
    platform::Entity scene("bench scene");
    CatRig rig(scene, benchCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatBehavior behavior(0x5EED);
    behavior.resize(1440, 900);
    behavior.setPaused(false);

    FrameTimes times;
    if (!bench_support::timeActionFrames(state, rig, behavior, action, times)) return;
    state.counters["cpuUs"] = times.cpuMicroseconds();
    state.counters["wallUs"] = times.wallMicroseconds();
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
    CatRig rig(scene, benchCoat(), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    FrameTimes times;
    float t = 0;
    for (auto _ : state) {
        // Back and forth across a 1440-point window at 300 points a second, weaving.
        const float x = 720.0f + 600.0f * std::sin(t * 0.5f);
        const glm::vec2 point{x, 600.0f + 40.0f * std::sin(t * 1.3f)};
        const float turnRate = 1.5f * std::cos(t * 1.3f);
        times.time(state, [&] {
            rig.updateVisitor(point, 1440, 900, 0.3f * std::sin(t), 0.52f, t, static_cast<float>(frameStep), turnRate,
                              1.0f);
        });
        t += static_cast<float>(frameStep);
    }
    state.counters["cpuUs"] = times.cpuMicroseconds();
    state.counters["wallUs"] = times.wallMicroseconds();
}
BENCHMARK(BM_VisitorFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
