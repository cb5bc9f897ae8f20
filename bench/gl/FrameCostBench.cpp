// The cost of one 3D frame at 400 by 400 pixels on this machine's renderer, per remedy.
//
// The scenes: a cat-sized stand-in (250 draws of 400 triangles each, 100,000 triangles, covering
// about a quarter of the picture, most parts wearing a colour and a normal map like a coat) and a
// real desktop cat at rest (the cat rig under the pet's light rig, framed by its visible bounds).
// Each benchmark's arguments choose the remedies:
//   samples        4 (the renderer's 4x multisampling) or 0 (what the platform gives on llvmpipe)
//   variants       1: shaders compiled per material variant; 0: the one general shader
//   harmonics      1: reflections from the sky's harmonics; 0: the sky sampled per pixel
//   edges          1: the edge filter over a picture without multisampling; 0: none
//   crop           1: only the pixels the models can cover (a snapshot cropped to its content with
//                  the pet window's margin of 4 pixels, drawn into a target of that size), as the
//                  pet window draws; 0: the whole picture
// and two more come from the environment, as they must be settled before the first context or the
// first allocation:
//   LP_NUM_THREADS unset: 0 (llvmpipe draws on the calling thread); set: the user's choice
//   FRAME_COST_GLIBC_MALLOC=1 leaves glibc's trimming as it is instead of retainFreedMemory()
// Counters per frame (render and glFinish): processCpuMs (user plus system time of the whole
// process, getrusage; with llvmpipe's own threads the benchmark's CPU column is the calling
// thread's only), wall time is the benchmark's real time, pageFaults (minor and major, getrusage);
// and the frame's triangles, draws, samples, the share of the picture covered, its pixels,
// levelsFromSampled, the largest difference (of 255) between the picture with reflections from the
// harmonics and the one with the sky sampled, and with the edge filter edgeFilterMs and
// edgeFilterShare, its CPU a frame and its share of the frame's (frames with and without it in
// turn). The timed frames draw at the levels of detail, once every mesh has them.
//
// This machine is shared and its figures wander by a fifth from run to run: compare the least of
// several runs (--benchmark_repetitions).
#include "bench/gl/RealCatScene.h"
#include "platform/core/MemoryRetention.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/gl/SceneSnapshot.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/UvSphere.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace platform;

// Before any thread or allocation of note.
const bool memoryRetained = [] {
    const char* keep = std::getenv("FRAME_COST_GLIBC_MALLOC");
    return !(keep && *keep == '1') && retainFreedMemory();
}();

constexpr int kSide = 400;
constexpr int kPetPictureMargin = 4;
constexpr int kParts = 250;

struct Usage {
    double cpuMs;
    double faults;
    static Usage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        return {ms(usage.ru_utime) + ms(usage.ru_stime), static_cast<double>(usage.ru_minflt + usage.ru_majflt)};
    }
};

// A busy picture, so that nothing downstream can take a short cut.
RGBA8Image noisePicture(int side, std::uint32_t seed, bool normalMap) {
    RGBA8Image image(side, side);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        image.pixels[i] =
            normalMap ? static_cast<std::uint8_t>(112 + (state >> 27)) : static_cast<std::uint8_t>(state >> 24);
        image.pixels[i + 1] =
            normalMap ? static_cast<std::uint8_t>(112 + ((state >> 19) & 31)) : static_cast<std::uint8_t>(state >> 16);
        image.pixels[i + 2] = normalMap ? 255 : static_cast<std::uint8_t>(state >> 8);
        image.pixels[i + 3] = 255;
    }
    return image;
}

// 250 small spheres of 400 triangles heaped into a cat's body, head and tail, under a key light
// and a fill light. Seven parts in ten wear a colour and a normal map, two a colour map alone, one
// a plain colour.
struct StandIn {
    Entity root{"stand-in"};
    std::shared_ptr<PerspectiveCamera> camera = std::make_shared<PerspectiveCamera>();

    StandIn() {
        MeshDescriptor sphere("part");
        static_cast<MeshArrays&>(sphere) = UvSphere{.slices = 20, .rings = 11, .radius = 1.0f}.arrays();
        const auto mesh = MeshResource::generate(sphere);
        const auto colour = TextureResource::generate(noisePicture(512, 3, false), "coat", {});
        const auto normal =
            TextureResource::generate(noisePicture(512, 5, true), "coat-normal", {TextureResource::Semantic::normal});
        std::uint32_t state = 11;
        const auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f;
        };
        for (int i = 0; i < kParts; ++i) {
            PhysicallyBasedMaterial material;
            material.baseColor.tint = Color(0.9f, 0.6f, 0.35f);
            material.roughness.scale = 0.6f + 0.3f * next();
            const int kind = i % 10;
            if (kind < 9) material.baseColor.texture = colour;
            if (kind < 7) material.normal.texture = normal;
            auto part = std::make_shared<ModelEntity>(mesh, std::vector<Material>{material});
            // Body an ellipsoid along x, head a ball at its front, a tail curling up behind.
            glm::vec3 at;
            float size;
            const float a = next() * 6.2832f, b = next() * 2.0f - 1.0f, r = std::sqrt(1.0f - b * b);
            if (i < 160) {
                at = glm::vec3(1.1f * r * std::cos(a), 0.55f * b, 0.55f * r * std::sin(a)) * (0.7f + 0.3f * next());
                size = 0.32f;
            } else if (i < 220) {
                at = glm::vec3(1.25f, 0.55f, 0.0f) + glm::vec3(r * std::cos(a), b, r * std::sin(a)) * 0.38f;
                size = 0.2f;
            } else {
                const float t = static_cast<float>(i - 220) / 30.0f;
                at = glm::vec3(-1.2f - 0.5f * t, 0.2f + 1.1f * t * t, 0.0f);
                size = 0.1f;
            }
            part->setPosition(at);
            part->transform.scale = glm::vec3(size);
            root.addChild(part);
        }
        auto key = std::make_shared<DirectionalLight>();
        key->light.intensity = 1650.0f;
        key->look({0, 0, 0}, {-4, 7, 5}, {0, 1, 0}, nullptr);
        root.addChild(key);
        auto fill = std::make_shared<DirectionalLight>();
        fill->light.intensity = 500.0f;
        fill->look({0, 0, 0}, {5, 2, 3}, {0, 1, 0}, nullptr);
        root.addChild(fill);
        camera->camera.fieldOfViewInDegrees = 30.0f;
        camera->look({0, 0.2f, 0}, glm::vec3(2.2f, 2.5f, 9.5f) * 0.8f, {0, 1, 0}, nullptr);
    }
};

using bench_gl::RealCat;

template <typename Scene> void frameCost(benchmark::State& state) {
    auto context = gl::OffscreenContext::create();
    gl::Renderer renderer(context->loader());
    // Each frame draws every part, as a moving scene's does, not the layer of still ones.
    renderer.settings.stillLayers = false;
    renderer.settings.materialShaders = state.range(1) != 0;
    renderer.settings.sampledReflections = state.range(2) == 0;
    renderer.settings.edgeFilter = state.range(3) != 0;
    Scene scene;
    gl::SceneSnapshot snapshot;
    snapshot.capture(scene.root, *scene.camera, kSide, kSide);
    const bool crop = state.range(4) != 0;
    if (crop) snapshot.cropToContent(kPetPictureMargin);
    const gl::PixelRect region = snapshot.region();
    gl::RenderTarget target(context->functions(), region.width, region.height, static_cast<int>(state.range(0)));
    const auto render = [&] {
        if (crop)
            renderer.render(snapshot, target);
        else
            renderer.render(scene.root, *scene.camera, target);
    };
    // Uploads, shader compiles, the levels of detail and the driver's own first-use work happen
    // here, outside the timing.
    for (int i = 0; i < 3; ++i) render();
    renderer.cache()->awaitLevels(std::chrono::steady_clock::now() + std::chrono::minutes(2));
    render();
    // The figures below compare pictures as drawn, before any edge filter.
    const bool edgeFilter = renderer.settings.edgeFilter;
    renderer.settings.edgeFilter = false;
    render();
    const RGBA8Image picture = target.readPixels();
    state.counters["levelsFromSampled"] = 0;
    if (!renderer.settings.sampledReflections) {
        // How far the harmonics' reflections are from the sampled sky's, in levels of 255.
        renderer.settings.sampledReflections = true;
        render();
        const RGBA8Image sampled = target.readPixels();
        renderer.settings.sampledReflections = false;
        int largest = 0;
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            largest = std::max(largest, std::abs(int(picture.pixels[i]) - int(sampled.pixels[i])));
        state.counters["levelsFromSampled"] = largest;
    }
    renderer.settings.edgeFilter = edgeFilter;
    render();
    int covered = 0;
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) covered += picture.pixels[i] != 0;

    const Usage before = Usage::now();
    for (auto _ : state) {
        render();
        context->functions().Finish();
    }
    const Usage after = Usage::now();
    // The filter's own share: frames with and without it in turn, so that the machine's drift
    // falls on both alike.
    if (renderer.settings.edgeFilter) {
        double with = 0.0, without = 0.0;
        constexpr int kPairs = 40;
        for (int i = 0; i < kPairs; ++i)
            for (const bool filter : {true, false}) {
                renderer.settings.edgeFilter = filter;
                const double before = Usage::now().cpuMs;
                render();
                context->functions().Finish();
                (filter ? with : without) += Usage::now().cpuMs - before;
            }
        renderer.settings.edgeFilter = true;
        state.counters["edgeFilterMs"] = (with - without) / kPairs;
        state.counters["edgeFilterShare"] = with > 0.0 ? (with - without) / with : 0.0;
    }
    const auto perFrame = [&](double value) { return benchmark::Counter(value, benchmark::Counter::kAvgIterations); };
    state.counters["processCpuMs"] = perFrame(after.cpuMs - before.cpuMs);
    state.counters["pageFaults"] = perFrame(after.faults - before.faults);
    state.counters["triangles"] = static_cast<double>(renderer.lastFrame().triangles);
    state.counters["draws"] = static_cast<double>(renderer.lastFrame().drawCalls);
    state.counters["vertexLit"] = static_cast<double>(renderer.lastFrame().vertexLitParts);
    state.counters["covered"] = static_cast<double>(covered) / (region.width * region.height);
    state.counters["pixels"] = static_cast<double>(region.width * region.height);
    state.counters["samples"] = target.samples();
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "") +
                   (memoryRetained ? " retained" : " glibc-trim"));
}

void BM_StandInFrame(benchmark::State& state) { frameCost<StandIn>(state); }
void BM_CatAtRestFrame(benchmark::State& state) { frameCost<RealCat>(state); }

// Multisampling and the general shader first, then each remedy added in turn: no multisampling,
// variants, harmonics; then the edge filter, which softens the edges multisampling would have.
void remedies(benchmark::internal::Benchmark* b) {
    b->ArgNames({"samples", "variants", "harmonics", "edges", "crop"});
    b->Args({4, 0, 0, 0, 0})->Args({0, 0, 0, 0, 0})->Args({0, 1, 0, 0, 0})->Args({0, 1, 1, 0, 0});
    b->Args({4, 1, 1, 0, 0})->Args({0, 1, 1, 1, 0})->Args({0, 1, 1, 0, 1})->Args({0, 1, 1, 1, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_StandInFrame)->Apply(remedies);
BENCHMARK(BM_CatAtRestFrame)->Apply(remedies);
