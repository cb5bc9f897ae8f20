// What the render thread costs the main thread for a real desktop cat at rest (the cat rig under
// the pet's light rig, framed by its visible bounds, 400 by 400 pixels):
//   BM_CatCapture        taking the scene's snapshot (the walk and the copies)
//   BM_CatCompare        deciding that a snapshot draws the same picture as the last one
//   BM_CatSkippedFrame   a view's whole step for a cat that did not move: capture, then "unchanged"
//   BM_CatMovingSubmit   a view's whole step for a cat that moves: capture, then hand-over
//                        (the render thread draws meanwhile; its CPU a frame is renderCpuMs)
// Times are the main thread's CPU and wall time per step; draws is the snapshot's model count.
// This machine is shared and its figures wander: compare the least of several runs
// (--benchmark_repetitions).

#include "bench/gl/RealCatScene.h"
#include "platform/core/MemoryRetention.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/RenderView.h"
#include "platform/gl/SceneSnapshot.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"
#include "platform/scene/ModelEntity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace platform;

// The program keeps freed memory; so do the benchmarks.
[[maybe_unused]] const bool memoryRetained = retainFreedMemory();

constexpr int kSide = 400;

using bench_gl::RealCat;

void countDraws(benchmark::State& state, const gl::SceneSnapshot& snapshot) {
    std::size_t joints = 0;
    for (const auto& model : snapshot.models()) joints += model.joints.size();
    state.counters["draws"] = static_cast<double>(snapshot.models().size());
    state.counters["joints"] = static_cast<double>(joints);
}

void BM_CatCapture(benchmark::State& state) {
    RealCat cat;
    gl::SceneSnapshot snapshot;
    snapshot.capture(cat.root, *cat.camera, kSide, kSide);
    for (auto _ : state) {
        snapshot.capture(cat.root, *cat.camera, kSide, kSide);
        benchmark::DoNotOptimize(snapshot.models().data());
    }
    countDraws(state, snapshot);
}

void BM_CatCompare(benchmark::State& state) {
    RealCat cat;
    gl::SceneSnapshot last, next;
    last.capture(cat.root, *cat.camera, kSide, kSide);
    next.capture(cat.root, *cat.camera, kSide, kSide);
    bool same = true;
    for (auto _ : state) {
        same = next.drawsSameAs(last) && same;
        benchmark::DoNotOptimize(same);
    }
    if (!same) state.SkipWithError("the same cat compared unequal");
    countDraws(state, next);
}

void BM_CatSkippedFrame(benchmark::State& state) {
    RealCat cat;
    ManualMainLoop loop;
    auto thread = std::make_shared<gl::RenderThread>();
    gl::RenderView view(thread, loop, [](const gl::RenderedFrame&) {});
    view.submit(cat.root, *cat.camera, kSide, kSide);
    thread->waitUntilIdle();
    loop.runPending();
    std::size_t drawn = 0;
    for (auto _ : state) drawn += view.submit(cat.root, *cat.camera, kSide, kSide) != gl::Submission::unchanged;
    if (drawn) state.SkipWithError("a cat at rest was drawn again");
    countDraws(state, view.snapshot());
}

// The whole cat moves a little each step, so every model's matrix changes.
void BM_CatMovingSubmit(benchmark::State& state) {
    RealCat cat;
    ManualMainLoop loop;
    auto thread = std::make_shared<gl::RenderThread>();
    double renderCpu = 0.0;
    std::size_t frames = 0;
    gl::RenderView view(thread, loop, [&](const gl::RenderedFrame& frame) {
        renderCpu += frame.cpuSeconds;
        ++frames;
    });
    const glm::vec3 rest = cat.rig.world->position();
    int step = 0;
    for (auto _ : state) {
        cat.rig.world->setPosition(rest + glm::vec3(0.001f * float(++step % 50), 0, 0));
        view.submit(cat.root, *cat.camera, kSide, kSide);
        loop.runPending();
    }
    thread->waitUntilIdle();
    loop.runPending();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["renderCpuMs"] = frames ? renderCpu * 1e3 / static_cast<double>(frames) : 0.0;
    countDraws(state, view.snapshot());
}

} // namespace

BENCHMARK(BM_CatCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatCompare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatSkippedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatMovingSubmit)->Unit(benchmark::kMicrosecond);
