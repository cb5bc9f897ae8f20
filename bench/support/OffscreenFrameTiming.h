#pragma once

// The offscreen frame benches: a scene drawn by the OpenGL renderer into a target of a fixed size.
// The first frame (which uploads meshes and textures and compiles the shaders) is timed apart; then
// each benchmark iteration is one steady frame (render and glFinish) with the whole process's CPU
// time over it. llvmpipe draws on the calling thread, as the program runs it.
#include "bench/support/RigFrameTiming.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Image.h"
#include "platform/scene/Lights.h"

#include <benchmark/benchmark.h>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace bench_support {

// A 30-degree camera framing the bounds' sphere from the front, a little from above and from the
// subject's left.
inline std::shared_ptr<platform::PerspectiveCamera> framingCamera(const platform::BoundingBox& bounds) {
    constexpr float fieldOfView = 30.0f;
    auto camera = std::make_shared<platform::PerspectiveCamera>();
    camera->camera.fieldOfViewInDegrees = fieldOfView;
    const float radius = std::max(bounds.boundingRadius(), 0.1f);
    const float distance = 1.1f * radius / std::sin(glm::radians(fieldOfView * 0.5f));
    const glm::vec3 direction = glm::normalize(glm::vec3(0.35f, 0.4f, 1.0f));
    camera->look(bounds.center(), bounds.center() + direction * distance, {0, 1, 0}, nullptr);
    return camera;
}

// Draws the first frame (counter firstFrameMs; saved unpremultiplied to the PNG file the
// environment variable `pictureVariable` names, when it is set), waits for the meshes' levels of
// detail, draws three more untimed, then one per iteration. Counters: triangles drawn, the whole
// meshes' triangles and draws of the last frame, processCpuMs per frame.
inline void timeOffscreenFrames(benchmark::State& state, platform::gl::OffscreenContext& context,
                                platform::gl::Renderer& renderer, platform::gl::RenderTarget& target,
                                const platform::Entity& scene, const platform::PerspectiveCamera& camera,
                                const char* pictureVariable) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point firstStart = Clock::now();
    renderer.render(scene, camera, target);
    context.functions().Finish();
    const double firstFrame = std::chrono::duration<double, std::milli>(Clock::now() - firstStart).count();
    if (const char* picture = std::getenv(pictureVariable))
        platform::writePng(picture, platform::gl::unpremultiplied(target.readPixels()));
    // The meshes' levels of detail, made meanwhile on the level worker, are in before the timing.
    renderer.cache()->awaitLevels(Clock::now() + std::chrono::minutes(2));
    for (int i = 0; i < 3; ++i) renderer.render(scene, camera, target);
    context.functions().Finish();

    double processCpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        renderer.render(scene, camera, target);
        context.functions().Finish();
        processCpu += processCpuSeconds() - before;
    }
    state.counters["triangles"] = static_cast<double>(renderer.lastFrame().triangles);
    state.counters["wholeTriangles"] = static_cast<double>(renderer.lastFrame().wholeTriangles);
    state.counters["draws"] = static_cast<double>(renderer.lastFrame().drawCalls);
    state.counters["firstFrameMs"] = firstFrame;
    state.counters["processCpuMs"] = benchmark::Counter(1000.0 * processCpu, benchmark::Counter::kAvgIterations);
}

} // namespace bench_support
