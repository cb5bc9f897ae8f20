// The texture painters, timed. A coat's set is what one palette preparation paints for one coat:
// for a cat its body fur and the coat images of "body", "chest", "head" and "leg" (the head over
// the face fur, which the shared batch paints once for every coat) and the iris; for a dog the
// furs of its "head" and "muzzle" profiles, those two coat images and the iris. Then each painter
// alone, at every size it is used at: 512 pixels for the "head" and "body" coat images, 256 for
// the other coat images, the furs, the iris, the shadow and the props, 128 for the dog's nose.
#include <benchmark/benchmark.h>

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/CatTextureImages.h"
#include "app/modelkit/DogAppearance.h"

#include <cstdint>
#include <map>
#include <string>

namespace tumbletoe {

namespace {

namespace paint = CatTextureImages;

CatCoat catCoat(const char* id) { return *CatCoat::find(id); }

// The grains the cat coat images are painted over, painted once.
const CatFurGrain& bodyGrain() {
    static const CatFurGrain grain = paint::fur(false).grain;
    return grain;
}

const CatFurGrain& faceGrain() {
    static const CatFurGrain grain = paint::fur(true).grain;
    return grain;
}

void keep(const platform::RGBA8Image& image) { benchmark::DoNotOptimize(image.pixels.data()); }

void BM_CatCoatSet(benchmark::State& state) {
    const CatCoat coat = catCoat("orange-tabby");
    const CatFurGrain& face = faceGrain();
    for (auto _ : state) {
        const CatFurImages body = paint::fur(false);
        keep(paint::coat(coat, "body", body.grain));
        keep(paint::coat(coat, "chest", body.grain));
        keep(paint::coat(coat, "head", face));
        keep(paint::coat(coat, "leg", body.grain));
        keep(paint::iris(coat));
    }
}

void BM_DogCoatSet(benchmark::State& state) {
    const CatCoat coat = DogAppearance::coat("husky", "silver-white");
    for (auto _ : state) {
        // Profiles of the same key share one fur, as the library shares its field.
        std::map<std::string, CatFurGrain> furs;
        for (const char* kind : {"head", "muzzle"}) {
            const DogFurProfile profile = DogAppearance::furProfile(coat, kind);
            auto fur = furs.find(profile.key);
            if (fur == furs.end()) fur = furs.emplace(profile.key, paint::dogFur(profile).grain).first;
            keep(paint::coat(coat, kind, fur->second));
        }
        keep(paint::iris(coat));
    }
}

// One coat image of each pattern family; the kind decides the size (512 for "head" and "body").
void BM_Coat(benchmark::State& state, const CatCoat& coat, const char* kind) {
    const CatFurGrain& grain = bodyGrain();
    for (auto _ : state) keep(paint::coat(coat, kind, grain));
}

void BM_Iris(benchmark::State& state, const CatCoat& coat) {
    for (auto _ : state) keep(paint::iris(coat));
}

void BM_CatFur(benchmark::State& state, bool face) {
    for (auto _ : state) benchmark::DoNotOptimize(paint::fur(face).grain.values.data());
}

void BM_DogFur(benchmark::State& state, const char* breed, const char* color, const char* kind) {
    const DogFurProfile profile = DogAppearance::furProfile(DogAppearance::coat(breed, color), kind);
    for (auto _ : state) benchmark::DoNotOptimize(paint::dogFur(profile).grain.values.data());
}

void BM_DogNose(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(paint::dogNose().grain.values.data());
}

void BM_Shadow(benchmark::State& state) {
    for (auto _ : state) keep(paint::shadow());
}

void BM_Prop(benchmark::State& state, const char* name, std::uint32_t color) {
    for (auto _ : state) keep(paint::prop(name, color));
}

BENCHMARK(BM_CatCoatSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DogCoatSet)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Coat, tabby_body_512, catCoat("orange-tabby"), "body")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, tabby_head_512, catCoat("orange-tabby"), "head")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, tabby_chest_256, catCoat("orange-tabby"), "chest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, tabby_leg_256, catCoat("orange-tabby"), "leg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, tortie_body_512, catCoat("tortoiseshell"), "body")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, calico_body_512, catCoat("calico"), "body")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, ragdoll_head_512, catCoat("ragdoll"), "head")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, husky_head_512, DogAppearance::coat("husky", "silver-white"), "head")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Coat, corgi_muzzle_256, DogAppearance::coat("corgi", "tricolor"), "muzzle")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iris, cat_256, catCoat("siamese"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iris, dog_256, DogAppearance::coat("husky", "silver-white"))->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_CatFur, body_256, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CatFur, face_256, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DogFur, silky_body_256, "golden-retriever", "golden", "body")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DogFur, fine_face_256, "husky", "silver-white", "head")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DogFur, fine_lengthwise_256, "beagle", "tricolor", "leg")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DogNose)->Name("BM_DogNose/128")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shadow)->Name("BM_Shadow/256")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prop, wing_256, "wing-gold", 0xEABB72)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prop, wool_256, "wool", 0x967BB3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prop, tape_256, "tape", 0xD8BE91)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace tumbletoe
