// What the render thread costs the main thread for a real desktop cat at rest (the cat rig under
// the pet's light rig, framed by its visible bounds, 400 by 400 pixels):
//   BM_CatCapture        taking the scene's snapshot (the walk and the copies)
//   BM_CatCompare        deciding that a snapshot draws the same picture as the last one
//   BM_CatSkippedFrame   a view's whole step for a cat that did not move: capture, then "unchanged"
//   BM_CatMovingSubmit   a view's whole step for a cat that moves: capture, then hand-over
//                        (the render thread draws meanwhile; its CPU a frame is renderCpuMs)
// Times are the main thread's CPU and wall time per step; draws is the snapshot's model count.
//
// And what a frame as large as a screen costs the render thread beyond drawing it:
//   BM_ScreenSizedFrame  a small ball moving in a 1920 by 1080 view, a frame drawn, read back and
//                        handed to the main loop each step; the time is the process's CPU (both
//                        threads), renderCpuMs the render thread's CPU a frame
//   BM_ReadBack/r/o      reading a 1920 by 1080 target back (process CPU): r 0 into a new image
//                        each time, 1 into the same one; o 0 in R, G, B, A bytes, 1 in ARGB32
//                        words; the label is the driver's preferred read format and type
// Measured here with llvmpipe: BM_ReadBack 2.0 to 2.4 ms into a new image, 0.9 to 1.3 ms into the
// same one, 1.8 to 2.3 ms in words; BM_ScreenSizedFrame 9.4 to 10.6 ms of process CPU a frame
// (10.1 to 11.3 ms when each frame's picture was a new image in bytes, flipped through a row of its
// own); words there save the main thread far more when it paints (bench gl_PetImagePaint).
// This machine is shared and its figures wander: compare the least of several runs
// (--benchmark_repetitions).

#include "bench/gl/RealCatScene.h"
#include "platform/core/MemoryRetention.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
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
#include <string>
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
    const glm::vec3 rest = cat.rig.world().position();
    int step = 0;
    for (auto _ : state) {
        cat.rig.visitorWorld().setPosition(rest + glm::vec3(0.001f * float(++step % 50), 0, 0));
        view.submit(cat.root, *cat.camera, kSide, kSide);
        loop.runPending();
    }
    thread->waitUntilIdle();
    loop.runPending();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["renderCpuMs"] = frames ? renderCpu * 1e3 / static_cast<double>(frames) : 0.0;
    countDraws(state, view.snapshot());
}

// The ball is small: most of a frame's cost is clearing the picture, reading it back and handing
// it over.
void BM_ScreenSizedFrame(benchmark::State& state) {
    constexpr int kWidth = 1920, kHeight = 1080;
    Entity root("ball scene");
    auto light = std::make_shared<DirectionalLight>();
    light->light.intensity = 1500.0f;
    light->look({0, 0, 0}, {2, 3, 4}, {0, 1, 0}, nullptr);
    root.addChild(light);
    PhysicallyBasedMaterial matte;
    matte.baseColor.tint = Color(0.9f, 0.2f, 0.2f);
    auto ball = std::make_shared<ModelEntity>(MeshResource::generateSphere(0.3f), std::vector<Material>{matte});
    root.addChild(ball);
    PerspectiveCamera camera;
    camera.camera.fieldOfViewInDegrees = 40.0f;
    camera.look({0, 0, 0}, {0, 0, 6}, {0, 1, 0}, nullptr);

    ManualMainLoop loop;
    auto thread = std::make_shared<gl::RenderThread>();
    double renderCpu = 0.0;
    std::size_t frames = 0;
    gl::RenderView view(thread, loop, [&](const gl::RenderedFrame& frame) {
        renderCpu += frame.cpuSeconds;
        ++frames;
    });
    int step = 0;
    const auto draw = [&] {
        ball->setPosition({0.01f * float(++step % 50), 0, 0});
        view.submit(root, camera, kWidth, kHeight);
        thread->waitUntilIdle();
        loop.runPending();
    };
    for (int i = 0; i < 3; ++i) draw(); // the target and the shaders are made here
    renderCpu = 0.0;
    frames = 0;
    for (auto _ : state) draw();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["renderCpuMs"] = frames ? renderCpu * 1e3 / static_cast<double>(frames) : 0.0;
}

// Reading a cleared 1920 by 1080 target back: into a new image each time, as the render thread
// did, or into the same image, in either order.
void BM_ReadBack(benchmark::State& state) {
    const bool reuse = state.range(0) != 0;
    const auto order = state.range(1) != 0 ? ChannelOrder::argb32 : ChannelOrder::rgba;
    auto context = gl::OffscreenContext::create();
    const gl::Functions& functions = context->functions();
    gl::RenderTarget target(functions, 1920, 1080);
    functions.BindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer());
    functions.ClearColor(0.2f, 0.3f, 0.4f, 0.5f);
    functions.Clear(GL_COLOR_BUFFER_BIT);
    functions.BindFramebuffer(GL_FRAMEBUFFER, 0);
    RGBA8Image image;
    for (auto _ : state) {
        if (reuse)
            target.readPixels(image, order);
        else
            image = target.readPixels();
        benchmark::DoNotOptimize(image.pixels.data());
    }
    GLint format = 0, type = 0;
    functions.BindFramebuffer(GL_READ_FRAMEBUFFER, target.resolvedFramebuffer());
    functions.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    functions.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    state.SetLabel("driver prefers format " + std::to_string(format) + " type " + std::to_string(type));
}

} // namespace

BENCHMARK(BM_CatCapture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatCompare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatSkippedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatMovingSubmit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBack)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ScreenSizedFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
