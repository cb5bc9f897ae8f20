// One behaviour update of one pet per iteration: a 1/30 s frame of four sub-steps, the way the
// scene driver advances it. Each species runs its automatic activities; the dog's run includes
// fetch games and chases, the cursor case follows a moving pointer.
//
// The cost of a frame depends on what the pet is doing, so every run simulates the same stretch:
// a fixed number of frames from the same seed. A run whose pet never began an action measured
// nothing and reports an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/behaviour/CatBehavior.h"

namespace tumbletoe {

namespace {

constexpr int frames = 300000; // 10,000 simulated seconds
constexpr double frame = 1.0 / 30.0;

void checkThePetActed(benchmark::State& state, const CatBehavior& behavior) {
    const CatBehavior::State& pet = behavior.state();
    const bool onStage = std::isfinite(pet.position.x) && std::isfinite(pet.position.y) && pet.position.x >= 0 &&
                         pet.position.x <= behavior.width() && pet.position.y >= 0 &&
                         pet.position.y <= behavior.height();
    if (pet.enterNumber == 0 || !onStage) state.SkipWithError("the pet never began an action or left the stage");
}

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
        behavior.update(frame);
        t += frame;
        benchmark::DoNotOptimize(behavior.state().position.x);
    }
    state.counters["simulated_s"] = t;
    checkThePetActed(state, behavior);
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
        behavior.update(frame);
        benchmark::DoNotOptimize(behavior.state().position.x);
    }
    checkThePetActed(state, behavior);
}

} // namespace

BENCHMARK(BM_CatUpdate)->Iterations(frames);
BENCHMARK(BM_DogUpdate)->Iterations(frames);
BENCHMARK(BM_BabyUpdate)->Iterations(frames);
BENCHMARK(BM_DogCursorUpdate)->Iterations(frames);
BENCHMARK(BM_DogChaseUpdate)->Iterations(frames);

} // namespace tumbletoe
