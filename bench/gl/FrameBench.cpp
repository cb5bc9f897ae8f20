// Frame time of the renderer at 400 by 400 pixels: the shared mesh library scene when it is
// registered, the sphere scene otherwise. Then the first frame that draws a coat's five new
// textures (two 512 by 512, three 256 by 256, colour and normal maps) against a steady frame of
// the same scene, the same textures uploaded ahead instead, and the time to make their mip chains.
//
// The benchmark's CPU time is the calling thread's only; llvmpipe draws and copies on threads of its
// own when LP_NUM_THREADS says so (the offscreen context makes it 0 unless the user set it), so the
// texture benchmarks also give "processCpu" (getrusage of the whole process, in ms per iteration,
// over the timed part only).
#include "platform/core/MemoryRetention.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/ModelEntity.h"
#include "tools/snapshot/SnapshotScene.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace platform;

// As the program does, before anything of note is allocated.
const bool memoryRetained = retainFreedMemory();

const snapshot::SceneEntry* benchScene() {
    const auto& registry = snapshot::SceneRegistry::shared();
    if (const auto* entry = registry.find("mesh-library")) return entry;
    return registry.find("sphere");
}

void frame(benchmark::State& state, bool readBack) {
    auto context = gl::OffscreenContext::create();
    gl::Renderer renderer(context->loader());
    // Each frame draws every part, as a moving scene's does, not the layer of still ones.
    renderer.settings.stillLayers = false;
    const snapshot::SceneEntry* entry = benchScene();
    if (!entry) {
        state.SkipWithError("no scene to draw");
        return;
    }
    snapshot::Scene scene = entry->build();
    renderer.settings.environment = scene.environment;
    renderer.settings.environmentIntensityExponent = scene.environmentIntensityExponent;
    gl::RenderTarget target(context->functions(), 400, 400);
    renderer.render(*scene.root, *scene.camera, target); // uploads happen here, outside the timing
    for (auto _ : state) {
        renderer.render(*scene.root, *scene.camera, target);
        if (readBack)
            benchmark::DoNotOptimize(target.readPixels());
        else
            context->functions().Finish();
    }
    state.SetLabel(entry->name + (memoryRetained ? "" : " (glibc kept its trimming)"));
    state.counters["triangles"] = static_cast<double>(renderer.lastFrame().triangles);
    state.counters["draws"] = static_cast<double>(renderer.lastFrame().drawCalls);
}

void BM_Frame400(benchmark::State& state) { frame(state, false); }
void BM_Frame400WithReadBack(benchmark::State& state) { frame(state, true); }

// ---- New textures ---------------------------------------------------------------------------------

// User plus system time of the whole process, in milliseconds.
double processCpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A busy picture (no two neighbours alike), so nothing downstream can take a short cut.
RGBA8Image noisePicture(int side, std::uint32_t seed, bool normalMap) {
    RGBA8Image image(side, side);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        image.pixels[i] = static_cast<std::uint8_t>(state >> 24);
        image.pixels[i + 1] = static_cast<std::uint8_t>(state >> 16);
        image.pixels[i + 2] = normalMap ? 255 : static_cast<std::uint8_t>(state >> 8);
        image.pixels[i + 3] = 255;
    }
    return image;
}

struct CoatTexture {
    int side;
    TextureResource::Semantic semantic;
};

// Two 512 by 512 (the body's colour and normal map), three 256 by 256 (the head's colour and
// normal map, the tail's colour).
constexpr std::array<CoatTexture, 5> kCoatTextures{{{512, TextureResource::Semantic::color},
                                                    {512, TextureResource::Semantic::normal},
                                                    {256, TextureResource::Semantic::color},
                                                    {256, TextureResource::Semantic::normal},
                                                    {256, TextureResource::Semantic::color}}};

// The benchmark scene with three coated spheres in front of it, wearing the coat's textures.
struct CoatScene {
    snapshot::Scene scene;
    std::array<std::shared_ptr<ModelEntity>, 3> models;
    std::array<RGBA8Image, kCoatTextures.size()> pictures;

    CoatScene() {
        scene = benchScene()->build();
        for (std::size_t i = 0; i < models.size(); ++i) {
            models[i] = std::make_shared<ModelEntity>(MeshResource::generateSphere(1.2f),
                                                      std::vector<Material>{PhysicallyBasedMaterial()});
            models[i]->setPosition({(float(i) - 1.0f) * 3.0f, 0.0f, 4.0f});
            scene.root->addChild(models[i]);
        }
        for (std::size_t i = 0; i < pictures.size(); ++i)
            pictures[i] = noisePicture(kCoatTextures[i].side, 17u + static_cast<std::uint32_t>(i),
                                       kCoatTextures[i].semantic == TextureResource::Semantic::normal);
    }

    // A new resource for every texture, as a change of coat makes them.
    std::array<std::shared_ptr<TextureResource>, kCoatTextures.size()> makeTextures() const {
        std::array<std::shared_ptr<TextureResource>, kCoatTextures.size()> textures;
        for (std::size_t i = 0; i < textures.size(); ++i)
            textures[i] = TextureResource::generate(pictures[i], "coat", {kCoatTextures[i].semantic});
        return textures;
    }

    void wear(const std::array<std::shared_ptr<TextureResource>, kCoatTextures.size()>& textures) {
        auto& body = std::get<PhysicallyBasedMaterial>(models[0]->model->materials[0]);
        body.baseColor.texture = textures[0];
        body.normal.texture = textures[1];
        auto& head = std::get<PhysicallyBasedMaterial>(models[1]->model->materials[0]);
        head.baseColor.texture = textures[2];
        head.normal.texture = textures[3];
        std::get<PhysicallyBasedMaterial>(models[2]->model->materials[0]).baseColor.texture = textures[4];
    }
};

// Steady: the coat scene drawn again and again with the same textures.
void BM_CoatSteadyFrame(benchmark::State& state) {
    auto context = gl::OffscreenContext::create();
    gl::Renderer renderer(context->loader());
    CoatScene coat;
    coat.wear(coat.makeTextures());
    gl::RenderTarget target(context->functions(), 400, 400);
    for (int i = 0; i < 3; ++i) renderer.render(*coat.scene.root, *coat.scene.camera, target);
    context->functions().Finish();
    double processCpu = 0.0;
    for (auto _ : state) {
        const double before = processCpuMilliseconds();
        renderer.render(*coat.scene.root, *coat.scene.camera, target);
        context->functions().Finish();
        processCpu += processCpuMilliseconds() - before;
    }
    state.counters["processCpu"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
}

// The first frame after a change of coat: five new texture resources (made outside the timing, as
// background work makes them, with their mip chains) drawn for the first time, with the upload
// budget given in KB (0: the renderer's default; -1: no limit, every level in this frame).
void BM_CoatFirstFrame(benchmark::State& state) {
    auto context = gl::OffscreenContext::create();
    gl::Renderer renderer(context->loader());
    if (state.range(0) != 0)
        renderer.settings.textureUploadBudget =
            state.range(0) < 0 ? SIZE_MAX : static_cast<std::size_t>(state.range(0)) * 1024;
    CoatScene coat;
    coat.wear(coat.makeTextures());
    gl::RenderTarget target(context->functions(), 400, 400);
    for (int i = 0; i < 12; ++i) renderer.render(*coat.scene.root, *coat.scene.camera, target);
    context->functions().Finish();
    double processCpu = 0.0, bytes = 0.0, framesToComplete = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        coat.wear(coat.makeTextures());
        const double before = processCpuMilliseconds();
        state.ResumeTiming();
        renderer.render(*coat.scene.root, *coat.scene.camera, target);
        context->functions().Finish();
        state.PauseTiming();
        processCpu += processCpuMilliseconds() - before;
        bytes += static_cast<double>(renderer.lastFrame().textureBytesUploaded);
        // The frames after it, until the coat is sharp (not timed).
        int frames = 1;
        while (renderer.lastFrame().texturesIncomplete > 0) {
            renderer.render(*coat.scene.root, *coat.scene.camera, target);
            ++frames;
        }
        framesToComplete += frames;
        context->functions().Finish();
        state.ResumeTiming();
    }
    state.counters["processCpu"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
    state.counters["uploadedKB"] = benchmark::Counter(bytes / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["frames"] = benchmark::Counter(framesToComplete, benchmark::Counter::kAvgIterations);
}

// The scene driver's way: the new coat uploaded ahead, a budget per call, before the frame that
// swaps it in. One iteration is every call until the coat is complete; "calls" says how many.
void BM_CoatUploadAhead(benchmark::State& state) {
    auto context = gl::OffscreenContext::create();
    gl::Renderer renderer(context->loader());
    CoatScene coat;
    gl::RenderTarget target(context->functions(), 400, 400);
    renderer.render(*coat.scene.root, *coat.scene.camera, target);
    double processCpu = 0.0, calls = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto made = coat.makeTextures();
        const std::vector<std::shared_ptr<TextureResource>> textures(made.begin(), made.end());
        context->functions().Finish();
        const double before = processCpuMilliseconds();
        state.ResumeTiming();
        for (bool complete = false; !complete; calls += 1.0) complete = renderer.uploadAhead(textures);
        context->functions().Finish();
        state.PauseTiming();
        processCpu += processCpuMilliseconds() - before;
        coat.wear(made);
        renderer.render(*coat.scene.root, *coat.scene.camera, target); // lets the cache drop the old coat
        state.ResumeTiming();
    }
    state.counters["processCpu"] = benchmark::Counter(processCpu, benchmark::Counter::kAvgIterations);
    state.counters["calls"] = benchmark::Counter(calls, benchmark::Counter::kAvgIterations);
}

// Making the five texture resources: their mip chains, on whichever thread makes them.
void BM_CoatMipChains(benchmark::State& state) {
    CoatScene coat;
    for (auto _ : state) benchmark::DoNotOptimize(coat.makeTextures());
}

// One 512 by 512 colour texture's chain (linear-light averaging) and one normal map's (bytes).
void BM_MipChain512(benchmark::State& state) {
    const auto semantic = static_cast<TextureResource::Semantic>(state.range(0));
    const RGBA8Image picture = noisePicture(512, 5, semantic == TextureResource::Semantic::normal);
    for (auto _ : state) benchmark::DoNotOptimize(TextureResource::generate(picture, "coat", {semantic}));
    state.SetLabel(semantic == TextureResource::Semantic::color ? "colour" : "normal");
}

} // namespace

BENCHMARK(BM_Frame400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame400WithReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoatSteadyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoatFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1024)->Arg(-1);
BENCHMARK(BM_CoatUploadAhead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CoatMipChains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChain512)
    ->Unit(benchmark::kMillisecond)
    ->Arg(static_cast<int>(TextureResource::Semantic::color))
    ->Arg(static_cast<int>(TextureResource::Semantic::normal));
