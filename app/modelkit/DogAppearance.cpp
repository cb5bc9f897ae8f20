#include "app/modelkit/DogAppearance.h"

#include "app/behaviour/PetCatalog.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tumbletoe {

namespace {

// The fourteen dog coats; each breed's first row is its first coat, which every colour that is
// not one of the breed's other rows falls to.
struct DogCoatRow {
    DogBreed breed;
    std::string_view color;
    std::string_view pattern;
    std::uint32_t base, light, dark, accent, eye;
};

using B = DogBreed;
constexpr std::array<DogCoatRow, 14> dogCoatRows{{
    {B::goldenRetriever, "golden", "dog-retriever", 0xBA7836, 0xD9AD68, 0x80532A, 0xD69C4E, 0x865B38},
    {B::goldenRetriever, "cream", "dog-retriever", 0xDACCB0, 0xEBDFC8, 0xAA9472, 0xE3D5BB, 0x865B38},
    {B::labrador, "yellow", "dog-solid", 0xD7BB84, 0xE7CEA1, 0xAA8756, 0xDFBF87, 0x865B38},
    {B::labrador, "black", "dog-solid", 0x262C32, 0x47515B, 0x141B22, 0x303A43, 0x96774F},
    {B::labrador, "chocolate", "dog-solid", 0x73503D, 0x98745C, 0x443127, 0x88614B, 0x987650},
    {B::corgi, "red-white", "dog-blaze", 0xC17A45, 0xF7ECDD, 0x4A3326, 0xC18D58, 0x865B38},
    {B::corgi, "tricolor", "dog-tricolor", 0x303034, 0xF7ECDD, 0x4A3326, 0xC18D58, 0x865B38},
    {B::dachshund, "red", "dog-solid", 0xA35F3A, 0xC38A5B, 0x51352B, 0xBA7B46, 0x865B38},
    {B::dachshund, "black-tan", "dog-tan", 0x302B29, 0xBB8855, 0x51352B, 0xBA7B46, 0x865B38},
    {B::beagle, "tricolor", "dog-saddle", 0xB88352, 0xF6EBDD, 0x2E2D31, 0xB88352, 0x865B38},
    {B::beagle, "lemon-white", "dog-saddle", 0xD2B57D, 0xF6EBDD, 0xC4A46B, 0xD2B57D, 0x865B38},
    {B::husky, "silver-white", "dog-mask", 0x82919C, 0xF3EEE5, 0x4C5964, 0xB0BBC1, 0x789DA9},
    {B::husky, "black-white", "dog-mask", 0x3B434A, 0xF3EEE5, 0x20272E, 0x66727B, 0x789DA9},
    {B::husky, "red-white", "dog-mask", 0xA9684F, 0xF3EEE5, 0x693F35, 0xC78F70, 0x789DA9},
}};

constexpr bool everyBreedHasRows() {
    for (auto breed : {B::goldenRetriever, B::labrador, B::corgi, B::dachshund, B::beagle, B::husky}) {
        bool found = false;
        for (const DogCoatRow& row : dogCoatRows) found = found || row.breed == breed;
        if (!found) return false;
    }
    return true;
}
static_assert(everyBreedHasRows());

// The breed's row of `color`, or the breed's first row.
const DogCoatRow& rowOf(DogBreed breed, std::string_view color) {
    const DogCoatRow* first = nullptr;
    for (const DogCoatRow& row : dogCoatRows) {
        if (row.breed != breed) continue;
        if (row.color == color) return row;
        if (first == nullptr) first = &row;
    }
    return *first;
}

// The fur's texture word, with its stroke lengths, base roughness and relief for the coat group.
struct FurTexture {
    std::string_view word;
    double length, tuftLength;
    float roughness;
    // A coat group that is fine uses the fine relief below instead of its own.
    bool fineCoat;
    float normalStrength, colorStrength;
};

constexpr FurTexture silky{"silky", 12, 31, 0.8f, false, 1.18f, 0.42f};
constexpr FurTexture doubleCoat{"double", 7.5, 19, 0.85f, false, 1.45f, 0.42f};
constexpr FurTexture smooth{"smooth", 3.8, 9, 0.61f, false, 0.95f, 0.3f};
constexpr FurTexture shortCoat{"short", 3.8, 9, 0.67f, true, 0.9f, 0.25f};

const FurTexture& textureOf(std::string_view id) {
    if (id.starts_with("dog-golden-retriever-")) return silky;
    if (id.starts_with("dog-husky-") || id.starts_with("dog-corgi-")) return doubleCoat;
    if (id.starts_with("dog-dachshund-")) return smooth;
    return shortCoat;
}

} // namespace

namespace DogAppearance {

CatCoat coat(std::string_view breed, std::string_view color) {
    const DogMorphology& morphology = DogMorphology::find(breed);
    const std::vector<std::string>& coats = morphology.coats;
    if (std::find(coats.begin(), coats.end(), color) == coats.end()) {
        // The breed's first coat; the table's first row of the breed should the list be empty.
        color = coats.empty() ? rowOf(morphology.breed, {}).color : std::string_view(coats.front());
    }
    const DogCoatRow& row = rowOf(morphology.breed, color);
    return CatCoat{
        PetCatalog::appearanceID("dog", rawValue(morphology.breed), color),
        morphology.title,
        row.base,
        row.light,
        row.dark,
        row.accent,
        row.eye,
        std::string(row.pattern),
        1.0f,
    };
}

DogFurProfile furProfile(const CatCoat& coat, std::string_view kind) {
    using Flow = DogFurProfile::Flow;
    const FurTexture& texture = textureOf(coat.id);

    Flow flow = Flow::body;
    bool shortFur = false;
    if (kind == "head" || kind == "muzzle") {
        flow = Flow::face;
        shortFur = true;
    } else if (kind == "leg" || kind == "foot") {
        flow = Flow::lengthwise;
        shortFur = true;
    } else if (kind == "ear" || kind == "tail") {
        flow = Flow::lengthwise;
    }

    const bool fine = shortFur || texture.fineCoat;
    DogFurProfile profile;
    profile.flow = flow;
    profile.length = shortFur ? 4.0 : texture.length;
    profile.tuftLength = shortFur ? 10.0 : texture.tuftLength;
    if (fine) {
        profile.roughness = texture.roughness + 0.025f;
        profile.normalStrength = 0.9f;
        profile.colorStrength = 0.25f;
    } else {
        profile.roughness = texture.roughness;
        profile.normalStrength = texture.normalStrength;
        profile.colorStrength = texture.colorStrength;
    }
    // The short coats' ear and tail profile shares its key with the leg and foot profile while
    // its strokes are shorter: the key seeds the painter, so it stays as it is.
    profile.key.append(texture.word).append(fine ? "-fine-" : "-coat-").append(rawValue(flow));
    return profile;
}

} // namespace DogAppearance

} // namespace tumbletoe
