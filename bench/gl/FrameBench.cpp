// Frame time of the renderer at 400 by 400 pixels: the shared mesh library scene when it is
// registered, the sphere scene otherwise.
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "tools/snapshot/SnapshotScene.h"

#include <benchmark/benchmark.h>

namespace {

const snapshot::SceneEntry* benchScene() {
    const auto& registry = snapshot::SceneRegistry::shared();
    if (const auto* entry = registry.find("mesh-library")) return entry;
    return registry.find("sphere");
}

void frame(benchmark::State& state, bool readBack) {
    auto context = platform::gl::OffscreenContext::create();
    platform::gl::Renderer renderer(context->loader());
    const snapshot::SceneEntry* entry = benchScene();
    if (!entry) {
        state.SkipWithError("no scene to draw");
        return;
    }
    snapshot::Scene scene = entry->build();
    renderer.settings.environment = scene.environment;
    renderer.settings.environmentIntensityExponent = scene.environmentIntensityExponent;
    platform::gl::RenderTarget target(context->functions(), 400, 400);
    renderer.render(*scene.root, *scene.camera, target); // uploads happen here, outside the timing
    for (auto _ : state) {
        renderer.render(*scene.root, *scene.camera, target);
        if (readBack)
            benchmark::DoNotOptimize(target.readPixels());
        else
            context->functions().Finish();
    }
    state.SetLabel(entry->name);
    state.counters["triangles"] = static_cast<double>(renderer.lastFrame().triangles);
    state.counters["draws"] = static_cast<double>(renderer.lastFrame().drawCalls);
}

void BM_Frame400(benchmark::State& state) { frame(state, false); }
void BM_Frame400WithReadBack(benchmark::State& state) { frame(state, true); }

} // namespace

BENCHMARK(BM_Frame400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame400WithReadBack)->Unit(benchmark::kMillisecond);
