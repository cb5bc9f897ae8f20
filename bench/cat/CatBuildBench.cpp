// Building a cat and drawing it.
//
// BM_FirstCat (one iteration, and only as the first thing the process does): the first cat of the
// process makes the shared meshes, the material library and its coat's palette on the way. They are
// made here one by one in the order the program's factory and the rig's constructor make them
// (CatGeometry::shared(), CatMaterialLibrary::shared(), the palette), then the rig itself takes them and
// builds the cached tubes and every entity of body, head and props. Each step is timed on its own
// and the whole is their sum:
//   <step>Ms        wall time (steady clock)
//   <step>CpuMs     the whole process's user plus system time (getrusage)
//   <step>RssMB     growth of the resident memory (/proc/self/statm) over the step
// with <step> one of sharedMeshes, materialLibrary, palette, firstRig and firstCat (the total).
//
// BM_SecondCat/0 (desktop cat with props) and /1 (a visiting cat, no props): further cats of the
// same coat, sharing all of that. Every cat built stays alive until the end of the run, so the
// memory figure is what each one holds:
//   processCpuMs    process CPU per cat
//   rssKB           resident memory growth per cat
//   meshesGenerated meshes the cats generated (0 when everything comes from the shared caches)
//   triangles       the rig's triangle count (every model piece, hidden props included)
//
// BM_CatAtRestFrame400: one desktop cat, given one frame update of an idle behaviour (the rest pose,
// its props hidden), under the cat's light
// rig, drawn offscreen at 400 by 400 pixels and framed by its visible bounds. The timed loop is the
// steady frame (render and glFinish); llvmpipe draws on the calling thread (LP_NUM_THREADS=0, as
// the program runs it, unless the environment says otherwise), so the thread's CPU time is the
// frame's. Counters: triangles and draws of the frame (Renderer::lastFrame()), firstFrameMs (the
// first frame, which uploads the meshes and textures and compiles the shaders) and processCpuMs.
// CAT_BENCH_PICTURE=<file.png> saves the first frame, to check the framing.
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/stage/PetLighting.h"
#include "bench/support/OffscreenFrameTiming.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Image.h"
#include "platform/scene/Lights.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tumbletoe;
using Clock = std::chrono::steady_clock;

constexpr const char* coatID = "orange-tabby";

// Set by every benchmark that touches the shared caches: the first cat's figures mean something
// only while nothing has built them yet.
bool sharedCachesTouched = false;

// User plus system time of the whole process, in milliseconds.
double processCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The resident memory now, in kilobytes.
double residentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

CatCoat benchCoat() { return CatCoat::find(coatID).value_or(CatCoat::all().front()); }

// What one step cost: wall time, process CPU and resident memory growth.
struct StepCost {
    double wallMs = 0;
    double cpuMs = 0;
    double rssKB = 0;

    template <class Work> static StepCost of(Work&& work) {
        const double rss = residentKilobytes();
        const double cpu = processCpuMilliseconds();
        const Clock::time_point start = Clock::now();
        work();
        StepCost cost;
        cost.wallMs = millisecondsSince(start);
        cost.cpuMs = processCpuMilliseconds() - cpu;
        cost.rssKB = residentKilobytes() - rss;
        return cost;
    }

    void report(benchmark::State& state, const std::string& step) const {
        state.counters[step + "Ms"] = wallMs;
        state.counters[step + "CpuMs"] = cpuMs;
        state.counters[step + "RssMB"] = rssKB / 1024.0;
    }
};

void BM_FirstCat(benchmark::State& state) {
    if (sharedCachesTouched || CatMaterialLibrary::cached()) {
        state.SkipWithError("the shared caches are already built: run this benchmark first");
        return;
    }
    sharedCachesTouched = true;
    const CatCoat coat = benchCoat();
    platform::Entity scene("bench scene");
    std::unique_ptr<CatRig> rig;
    StepCost meshes, library, palette, construction;
    for (auto _ : state) {
        meshes = StepCost::of([] { benchmark::DoNotOptimize(&CatGeometry::shared()); });
        library = StepCost::of([] { benchmark::DoNotOptimize(&CatMaterialLibrary::shared()); });
        palette = StepCost::of([&] { benchmark::DoNotOptimize(CatMaterialLibrary::shared().palette(coat)); });
        construction = StepCost::of([&] {
            rig = std::make_unique<CatRig>(scene, coat, false, CatGeometry::shared(), CatMaterialLibrary::shared());
        });
    }
    meshes.report(state, "sharedMeshes");
    library.report(state, "materialLibrary");
    palette.report(state, "palette");
    construction.report(state, "firstRig");
    StepCost total;
    for (const StepCost& step : {meshes, library, palette, construction}) {
        total.wallMs += step.wallMs;
        total.cpuMs += step.cpuMs;
        total.rssKB += step.rssKB;
    }
    total.report(state, "firstCat");
    state.counters["triangles"] = static_cast<double>(rig->triangles());
    state.counters["tubes"] = static_cast<double>(CatGeometry::shared().curves().size());
}

void BM_SecondCat(benchmark::State& state) {
    sharedCachesTouched = true;
    const bool visiting = state.range(0) != 0;
    const CatCoat coat = benchCoat();
    platform::Entity scene("bench scene");
    CatGeometry& geometry = CatGeometry::shared();
    CatMaterialLibrary& materials = CatMaterialLibrary::shared();
    CatRig first(scene, coat, false, geometry, materials); // fills the shared caches when nothing came before

    const std::int64_t made = geometry.meshesMade();
    std::vector<std::unique_ptr<CatRig>> cats;
    cats.reserve(static_cast<std::size_t>(state.max_iterations));
    const double rss = residentKilobytes();
    const double cpu = processCpuMilliseconds();
    for (auto _ : state) cats.push_back(std::make_unique<CatRig>(scene, coat, visiting, geometry, materials));
    const double cpuSpent = processCpuMilliseconds() - cpu;
    const double rssGrowth = residentKilobytes() - rss;

    state.SetLabel(visiting ? "visiting" : "desktop");
    state.counters["processCpuMs"] = benchmark::Counter(cpuSpent, benchmark::Counter::kAvgIterations);
    state.counters["rssKB"] = benchmark::Counter(rssGrowth, benchmark::Counter::kAvgIterations);
    state.counters["meshesGenerated"] = static_cast<double>(geometry.meshesMade() - made);
    state.counters["triangles"] = cats.empty() ? 0.0 : static_cast<double>(cats.back()->triangles());
}

// A camera looking at the centre of bounds from the front, a little from above and from the cat's
// left, far enough for the bounding sphere to fill most of the picture.
void BM_CatAtRestFrame400(benchmark::State& state) {
    sharedCachesTouched = true;
    setenv("LP_NUM_THREADS", "0", 0);
    auto context = platform::gl::OffscreenContext::create();
    platform::gl::Renderer renderer(context->loader());
    // Each frame draws every part, as a moving scene's does, not the layer of still ones.
    renderer.settings.stillLayers = false;
    platform::gl::RenderTarget target(context->functions(), 400, 400);

    platform::Entity scene("bench scene");
    PetLighting lighting(scene);
    CatRig rig(scene, benchCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatBehavior behavior(7);
    rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30.0); // the rest pose, as the first frame of idling
    const auto camera = bench_support::framingCamera(rig.world().visualBounds(true, nullptr, true));

    bench_support::timeOffscreenFrames(state, *context, renderer, target, scene, *camera, "CAT_BENCH_PICTURE");
    state.counters["rigTriangles"] = static_cast<double>(rig.triangles());
}

} // namespace

// The first cat goes first: it is the process's first use of the shared caches.
BENCHMARK(BM_FirstCat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SecondCat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatAtRestFrame400)->Unit(benchmark::kMillisecond)->UseRealTime();
