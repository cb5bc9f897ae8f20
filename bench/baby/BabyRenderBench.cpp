// One baby drawn offscreen at 400 by 400 pixels.
//
// BM_BabyFrame400: a baby in the default look, given one frame update of an idle behaviour, under
// the baby's light rig, framed by its visible bounds from the front, a little from above and from
// its left. The timed loop is the steady frame (render and glFinish); llvmpipe draws on the calling
// thread (LP_NUM_THREADS=0, as the program runs it, unless the environment says otherwise), so the
// thread's CPU time is the frame's. Counters: triangles and draws of the frame
// (Renderer::lastFrame()), rigTriangles (every model the rig made, hidden props and hair included),
// firstFrameMs (the first frame, which uploads meshes and textures and compiles the shaders) and
// processCpuMs. BABY_BENCH_PICTURE=<file.png> saves the first frame, to check the framing.
#include "app/baby/BabyRig.h"
#include "app/behaviour/CatBehavior.h"
#include "app/stage/PetLighting.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Image.h"
#include "platform/scene/Lights.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace {

using namespace tumbletoe;
using Clock = std::chrono::steady_clock;

double processCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::shared_ptr<platform::PerspectiveCamera> framingCamera(const platform::BoundingBox& bounds) {
    constexpr float fieldOfView = 30.0f;
    auto camera = std::make_shared<platform::PerspectiveCamera>();
    camera->camera.fieldOfViewInDegrees = fieldOfView;
    const float radius = std::max(bounds.boundingRadius(), 0.1f);
    const float distance = 1.1f * radius / std::sin(glm::radians(fieldOfView * 0.5f));
    const glm::vec3 direction = glm::normalize(glm::vec3(0.35f, 0.4f, 1.0f));
    camera->look(bounds.center(), bounds.center() + direction * distance, {0, 1, 0}, nullptr);
    return camera;
}

void BM_BabyFrame400(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "0", 0);
    auto context = platform::gl::OffscreenContext::create();
    platform::gl::Renderer renderer(context->loader());
    platform::gl::RenderTarget target(context->functions(), 400, 400);

    platform::Entity scene("bench scene");
    PetLighting lighting(scene);
    lighting.configure("human");
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    BabyRig rig(scene, settings);
    CatBehavior behavior(7);
    behavior.configure({{"species", std::string("human")}});
    rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30.0);
    const auto camera = framingCamera(rig.root->visualBounds(true, nullptr, true));

    const Clock::time_point firstStart = Clock::now();
    renderer.render(scene, *camera, target);
    context->functions().Finish();
    const double firstFrame = std::chrono::duration<double, std::milli>(Clock::now() - firstStart).count();
    if (const char* picture = std::getenv("BABY_BENCH_PICTURE"))
        platform::writePng(picture, platform::gl::unpremultiplied(target.readPixels()));
    for (int i = 0; i < 3; ++i) renderer.render(scene, *camera, target);
    context->functions().Finish();

    double processCpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        renderer.render(scene, *camera, target);
        context->functions().Finish();
        processCpu += processCpuMilliseconds() - before;
    }
    state.counters["triangles"] = static_cast<double>(renderer.lastFrame().triangles);
    state.counters["draws"] = static_cast<double>(renderer.lastFrame().drawCalls);
    state.counters["rigTriangles"] = static_cast<double>(rig.triangles());
    state.counters["firstFrameMs"] = firstFrame;
    state.counters["processCpuMs"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_BabyFrame400)->Unit(benchmark::kMillisecond)->UseRealTime();
