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
#include "platform/scene/Entity.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <string>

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

void dogFrame(benchmark::State& state, PetAction action) {
    platform::Entity scene("bench scene");
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = DogBreed::goldenRetriever;
    DogRig rig(scene, settings);
    CatBehavior behavior(0x5EED);
    behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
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
}

void BM_DogFrame(benchmark::State& state) {
    static constexpr PetAction actions[] = {PetAction::stroll, PetAction::idle, PetAction::fetch, PetAction::squirrel};
    const auto index = static_cast<std::size_t>(state.range(0));
    state.SetLabel(std::string(rawValue(actions[index])));
    dogFrame(state, actions[index]);
}
BENCHMARK(BM_DogFrame)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
