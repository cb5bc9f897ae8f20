// One frame of the baby's model work: BabyRig::update (placement, the pose, body, face and props)
// for a behaviour in a given activity, no rendering. The goal is under 20 microseconds a frame.
//
// BM_BabyFrame/<activity> (idle, stroll, baby-cry, baby-bath, meal, poop): a baby driven by a real
// behaviour at 60 frames a second. The behaviour is asked for the activity again whenever it has
// moved on; frames of other activities, and the behaviour's own update, run outside the timing.
// Each iteration times exactly one rig.update of the activity, after its first second. The poop
// frames run with the diaper soiled, so the smell puffs are animated. Reported per frame:
//   real_time    wall time of rig.update (steady clock, manual timing)
//   cpuUs        the whole process's CPU time over rig.update (CLOCK_PROCESS_CPUTIME_ID)
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "bench/support/RigFrameTiming.h"
#include "platform/scene/Entity.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tumbletoe;
using bench_support::FrameTimes;

void babyFrame(benchmark::State& state, PetAction action, bool soiled) {
    platform::Entity scene("bench scene");
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    BabyRig rig(scene, settings, tumbletoe::programBabyRigSources());
    CatBehavior behavior(0x5EED);
    behavior.configure({{"species", std::string("human")}, {"autoPlay", false}, {"babyDiaperSoiled", soiled}});
    behavior.resize(1440, 900);
    behavior.setPaused(false);

    FrameTimes times;
    if (!bench_support::timeActionFrames(state, rig, behavior, action, times)) return;
    state.counters["cpuUs"] = times.cpuMicroseconds();
}

void BM_BabyFrame(benchmark::State& state) {
    static constexpr PetAction actions[] = {PetAction::idle,     PetAction::stroll, PetAction::babyCry,
                                            PetAction::babyBath, PetAction::meal,   PetAction::poop};
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(std::string(rawValue(actions[index])));
    babyFrame(state, actions[index], actions[index] == PetAction::poop);
}
BENCHMARK(BM_BabyFrame)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
