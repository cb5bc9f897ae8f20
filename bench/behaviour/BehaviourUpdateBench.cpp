// One behaviour update of one pet per iteration: a 1/30 s frame of four sub-steps, the way the
// scene driver advances it. Each species runs its automatic activities; the dog's run includes
// fetch games and chases, the cursor case follows a moving pointer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/behaviour/CatBehavior.h"

namespace {

void runFrames(benchmark::State& state, const std::string& species, bool cursorPlay) {
    CatBehavior behavior(0x9E3779B97F4A7C15ULL);
    behavior.resize(1440, 900);
    behavior.configure({{"species", species}, {"cursorPlay", cursorPlay}, {"activityRestSeconds", 4.0}});
    behavior.setPaused(false);
    double t = 0;
    for (auto _ : state) {
        if (behavior.wantsPointerSample()) {
            behavior.updatePointer(glm::dvec2(720 + 500 * std::sin(t * 0.4), 450 + 300 * std::sin(t * 0.7)));
        }
        behavior.update(1.0 / 30.0);
        t += 1.0 / 30.0;
        benchmark::DoNotOptimize(behavior.state().position.x);
    }
    state.counters["simulated_s"] = t;
}

void BM_CatUpdate(benchmark::State& state) { runFrames(state, "cat", false); }
void BM_DogUpdate(benchmark::State& state) { runFrames(state, "dog", false); }
void BM_BabyUpdate(benchmark::State& state) { runFrames(state, "human", false); }
void BM_DogCursorUpdate(benchmark::State& state) { runFrames(state, "dog", true); }

// A dog in a chase with its visitor, restarted whenever it ends.
void BM_DogChaseUpdate(benchmark::State& state) {
    CatBehavior behavior(12345);
    behavior.resize(1440, 900);
    behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
    behavior.setPaused(false);
    for (auto _ : state) {
        if (behavior.state().action != PetAction::squirrel && !behavior.state().pending) {
            behavior.queueAction(PetAction::squirrel, false, std::nullopt);
        }
        behavior.update(1.0 / 30.0);
        benchmark::DoNotOptimize(behavior.state().position.x);
    }
}

} // namespace

BENCHMARK(BM_CatUpdate);
BENCHMARK(BM_DogUpdate);
BENCHMARK(BM_BabyUpdate);
BENCHMARK(BM_DogCursorUpdate);
BENCHMARK(BM_DogChaseUpdate);
