// One frame of the dog's model work: DogRig::update for a behaviour in a given action, no
// rendering. The goal is under 50 microseconds a frame walking or idle, and under 100 in a fetch or
// a squirrel chase.
//
// BM_DogFrame/<action> (stroll, idle, fetch, squirrel): a golden retriever driven by a real
// behaviour at 60 frames a second. The behaviour is asked for the action again whenever it has
// moved on; frames of other actions, and the behaviour's own update, run outside the timing. Each
// iteration times exactly one rig.update of the action, after the action's first second (which
// makes the chase's visitors and may size the rig's storage). Reported per frame:
//   real_time    wall time of rig.update (steady clock, manual timing)
//   cpuUs        the whole process's CPU time over rig.update (CLOCK_PROCESS_CPUTIME_ID)
#include "app/behaviour/CatBehavior.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"
#include "bench/support/RigFrameTiming.h"
#include "platform/scene/Entity.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tumbletoe;
using bench_support::FrameTimes;

void dogFrame(benchmark::State& state, PetAction action) {
    platform::Entity scene("bench scene");
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = DogBreed::goldenRetriever;
    DogRig rig(scene, settings, tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    CatBehavior behavior(0x5EED);
    behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
    behavior.resize(1440, 900);
    behavior.setPaused(false);

    FrameTimes times;
    if (!bench_support::timeActionFrames(state, rig, behavior, action, times)) return;
    state.counters["cpuUs"] = times.cpuMicroseconds();
}

void BM_DogFrame(benchmark::State& state) {
    static constexpr PetAction actions[] = {PetAction::stroll, PetAction::idle, PetAction::fetch, PetAction::squirrel};
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(std::string(rawValue(actions[index])));
    dogFrame(state, actions[index]);
}
BENCHMARK(BM_DogFrame)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
