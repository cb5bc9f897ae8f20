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
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "app/stage/PetLighting.h"
#include "bench/support/OffscreenFrameTiming.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace tumbletoe;

void BM_BabyFrame400(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "0", 0);
    auto context = platform::gl::OffscreenContext::create();
    platform::gl::Renderer renderer(context->loader());
    // Each frame draws every part, as a moving scene's does, not the layer of still ones.
    renderer.settings.stillLayers = false;
    platform::gl::RenderTarget target(context->functions(), 400, 400);

    platform::Entity scene("bench scene");
    PetLighting lighting(scene);
    lighting.configure(CompanionSpecies::human);
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    BabyRig rig(scene, settings, tumbletoe::programBabyRigSources());
    CatBehavior behavior(7);
    behavior.configure({{"species", std::string("human")}});
    rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30.0);
    const auto camera = bench_support::framingCamera(rig.root->visualBounds(true, nullptr, true));

    bench_support::timeOffscreenFrames(state, *context, renderer, target, scene, *camera, "BABY_BENCH_PICTURE");
    state.counters["rigTriangles"] = static_cast<double>(rig.triangles());
}

} // namespace

BENCHMARK(BM_BabyFrame400)->Unit(benchmark::kMillisecond)->UseRealTime();
