// Loading one dog breed as a rig's construction does, from the generated resource folder: the
// catalogue read and decoded, the breed's entry validated with its model file's digest, the model
// imported (DogSkinTemplates::templateFor does these three), the skin cloned from the template,
// the coat's atlas read, verified, decoded and made a texture with its mipmaps, and the skin bound
// to a bare joint tree and dressed.
//
// BM_LoadBreed/<breed index>: each iteration starts from nothing cached (a new template cache and a
// new material library, made with the timer paused, since the library's shared textures belong to
// the first pet of any kind). Counters, per iteration:
//   templateMs   catalogue, validation with the model digest, and import
//   atlasMs      the coat's atlas texture
//   skinMs       clone and binding
//   rssMB        resident memory growth over the first load, everything it made still held
#include "app/dog/DogSkin.h"
#include "app/dog/DogRestPose.h"
#include "app/modelkit/DogAppearance.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace tumbletoe;
using Clock = std::chrono::steady_clock;

double residentMB() {
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_LoadBreed(benchmark::State& state) {
    const DogMorphology& breed = DogMorphology::all().at(static_cast<std::size_t>(state.range(0)));
    const std::string id(rawValue(breed.breed));
    const CatCoat coat = DogAppearance::coat(id, breed.coats.front());
    double templateMs = 0, atlasMs = 0, skinMs = 0, rss = 0;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto materials = std::make_unique<CatMaterialLibrary>();
        auto templates = std::make_unique<DogSkinTemplates>();
        auto parent = std::make_shared<platform::Entity>("root");
        const double before = residentMB();
        state.ResumeTiming();

        auto start = Clock::now();
        const DogSkinTemplates::Template made = templates->templateFor(id);
        templateMs += since(start);

        start = Clock::now();
        const DogSkinCoatTexture& texture = made.definition.coatTextures.at(breed.coats.front());
        CoatAtlasFile atlas{templates->resources() / texture.file, static_cast<std::uint64_t>(texture.bytes),
                            texture.sha256, nullptr};
        benchmark::DoNotOptimize(materials->dogSkinMaterial(coat, atlas));
        atlasMs += since(start);

        start = Clock::now();
        DogSkin skin(id, *parent, *templates);
        std::vector<std::shared_ptr<platform::Entity>> joints;
        DogSkin::LiveJoints live;
        for (std::size_t i = 0; i < 17; ++i) {
            const std::string name(DogSkinFormat::jointNames[i]);
            auto joint = std::make_shared<platform::Entity>(name);
            joint->setPosition(skin.jointPosition(name));
            const int p = DogRestPose::jointParents()[i];
            (p < 0 ? *parent : *joints[static_cast<std::size_t>(p)]).addChild(joint);
            joints.push_back(joint);
            live[name] = joint.get();
        }
        skin.bind(live, coat, *materials);
        skinMs += since(start);

        state.PauseTiming();
        if (first) rss = residentMB() - before;
        first = false;
        state.ResumeTiming();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["templateMs"] = templateMs / n;
    state.counters["atlasMs"] = atlasMs / n;
    state.counters["skinMs"] = skinMs / n;
    state.counters["rssMB"] = rss;
}

BENCHMARK(BM_LoadBreed)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
