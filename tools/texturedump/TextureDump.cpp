/*
 * Paints the textures in one pass and hands each to the caller's writer as soon as it is ready, so
 * an exception part way leaves the earlier images already delivered. The shared batch comes first
 * because the cat coats are painted with its body grain. The dog coats go through the same coat
 * and kind pairs twice: first to gather the distinct fur profiles, whose furs are then painted,
 * and again to find the grain that each coat image needs. The baby images use none of this state.
 */
#include "tools/texturedump/TextureDump.h"

#include "app/baby/BabyMaterials.h"
#include "app/behaviour/PetCatalog.h"
#include "app/core/CompanionSettings.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/CatTextureImages.h"
#include "app/modelkit/DogAppearance.h"
#include "app/modelkit/DogFurProfile.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tumbletoe {

namespace {

constexpr std::string_view catKinds[] = {"body", "chest", "head", "leg"};
// The dog palette asks for "head" and "muzzle"; the rest show the patterns on the other parts.
constexpr std::string_view dogKinds[] = {"head", "muzzle", "body", "leg", "ear", "tail", "foot"};

// Stroke lengths as a file-name part: "4x10", "3.8x9".
std::string lengths(const DogFurProfile& profile) {
    char text[64];
    // %g drops trailing zeros, so lengths 4.0 and 10.0 give "4x10", while 3.8 keeps its decimal.
    std::snprintf(text, sizeof text, "%gx%g", profile.length, profile.tuftLength);
    return text;
}

std::vector<CatCoat> dogCoats() {
    std::vector<CatCoat> coats;
    for (const DogMorphology& breed : DogMorphology::all()) {
        for (const std::string& color : breed.coats) coats.push_back(DogAppearance::coat(rawValue(breed.breed), color));
    }
    return coats;
}

} // namespace

int dumpTextures(const TextureWriter& write) {
    int written = 0;
    auto out = [&](const std::string& file, const platform::RGBA8Image& image) {
        write(file, image);
        ++written;
    };

    // The batch every palette shares: the cat furs, the dog nose, the shadow and the props.
    const CatSharedImages shared = CatTextureImages::shared();
    out("fur-cat-body-normal.png", shared.body.normal);
    out("fur-cat-face-normal.png", shared.face.normal);
    out("dog-nose-normal.png", shared.nose.normal);
    if (shared.nose.roughness) out("dog-nose-roughness.png", *shared.nose.roughness);
    for (const auto& [name, image] : shared.images) out(name + ".png", image);

    for (const CatCoat& coat : CatCoat::all()) {
        for (std::string_view kind : catKinds) {
            // Every kind, the head included, takes the grain of the body fur.
            out("cat-" + coat.id + "-" + std::string(kind) + ".png",
                CatTextureImages::coat(coat, kind, shared.body.grain));
        }
        out("iris-" + coat.id + ".png", CatTextureImages::iris(coat));
    }

    // Each distinct fur profile is painted once; its file names carry the key, and the stroke
    // lengths too where two profiles share a key.
    const std::vector<CatCoat> dogs = dogCoats();
    std::vector<DogFurProfile> profiles;
    for (const CatCoat& coat : dogs) {
        for (std::string_view kind : dogKinds) {
            const DogFurProfile profile = DogAppearance::furProfile(coat, kind);
            if (std::find(profiles.begin(), profiles.end(), profile) == profiles.end()) profiles.push_back(profile);
        }
    }
    // Counted only once the list is complete, so that the first of two profiles sharing a key gets
    // its lengths in the name too.
    std::map<std::string, int> profilesOfKey;
    for (const DogFurProfile& profile : profiles) ++profilesOfKey[profile.key];

    std::vector<CatFurImages> furs;
    furs.reserve(profiles.size());
    for (const DogFurProfile& profile : profiles) {
        // Furs are added in the order of the profiles, so furs[i] belongs to profiles[i]; the coat
        // loop below relies on this.
        const CatFurImages& fur = furs.emplace_back(CatTextureImages::dogFur(profile));
        std::string stem = "fur-" + profile.key;
        if (profilesOfKey[profile.key] > 1) stem += "-" + lengths(profile);
        out(stem + "-normal.png", fur.normal);
        if (fur.roughness) out(stem + "-roughness.png", *fur.roughness);
    }

    for (const CatCoat& coat : dogs) {
        for (std::string_view kind : dogKinds) {
            const DogFurProfile profile = DogAppearance::furProfile(coat, kind);
            // The search must succeed: these are the same pairs that filled the list, and a miss
            // would index one past the end of furs.
            const auto index = std::find(profiles.begin(), profiles.end(), profile) - profiles.begin();
            out(coat.id + "-" + std::string(kind) + ".png", CatTextureImages::coat(coat, kind, furs[index].grain));
        }
        // Cats and dogs share the "iris-" prefix, so their coat ids must differ for the file names
        // to stay distinct.
        out("iris-" + coat.id + ".png", CatTextureImages::iris(coat));
    }

    // The baby: both shadings, each skin's face calm and flushed, and the outfit fabrics.
    out("baby-shading-portrait.png", BabyMaterials::shadeImage(false));
    out("baby-shading-soft.png", BabyMaterials::shadeImage(true));
    for (const BabyProfile::Option& skin : BabyProfile::skinTones) {
        const std::string stem = "baby-face-" + std::string(skin.identifier);
        const std::uint32_t flushed = BabyMaterials::blend(skin.color, 0xF44548, 0.48f);
        // The first entry names std::pair so that the list's element type can be deduced; the bare
        // braces of the second convert to it.
        for (const auto& [file, color] : {std::pair{stem + ".png", skin.color}, {stem + "-flushed.png", flushed}}) {
            const std::optional<platform::RGBA8Image> face = BabyMaterials::faceImage(color);
            // A missing face ends the whole dump, unlike a missing roughness, which is just
            // skipped and not counted.
            if (!face) throw std::runtime_error("the baby's face could not be painted");
            out(file, *face);
        }
    }
    for (const BabyProfile::Outfit& outfit : BabyProfile::outfits)
        out("baby-fabric-" + std::string(outfit.identifier) + ".png", BabyMaterials::fabricImage(outfit));
    return written;
}

} // namespace tumbletoe
