/*
 * Turns images painted in code into textures and materials, and caches them by coat. Painted
 * textures are requested through textureFor and shared fur fields through preparedOr; both look in
 * the static hand-over maps first, so filling those maps before a call replaces the painting
 * inside it. The small material functions take a material by value and return it changed, which
 * lets them nest. The constructor derives the shared materials from the two cat furs, and
 * palette() then builds per coat and evicts by recency. A dog's skin takes its own route, from
 * checked file bytes to a decoded atlas, but leaves the cache together with the palette of the
 * same coat id.
 */
#include "app/modelkit/CatMaterialLibrary.h"

#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatTextureImages.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

namespace tumbletoe {

namespace {

// The butterfly gold keeps a little sheen, so that the wings catch the light as they flap.
constexpr float butterflyGoldRoughness = 0.62f;

using platform::Color;
using platform::PhysicallyBasedMaterial;
using platform::TextureResource;
using platform::UnlitMaterial;
using Texture = CatMaterialLibrary::Texture;
using Semantic = TextureResource::Semantic;

std::unique_ptr<CatMaterialLibrary> cachedLibrary;
// The contact shadow's opacity, made once per process.
Texture shadowTexture;

// The prepared texture under `key`, else one made here from what `paint` paints, named with the
// prefix and with its whole mip chain.
template <class Paint> Texture textureFor(const std::string& key, Semantic semantic, Paint&& paint) {
    // On a hit neither `paint` nor `semantic` is used, so whoever fills the map must already have
    // made the texture with the semantic this key calls for.
    if (auto found = CatMaterialLibrary::preparedTextures.find(key);
        found != CatMaterialLibrary::preparedTextures.end()) {
        // The returned pointer shares ownership, so the texture outlives the emptying of the map.
        return found->second;
    }
    return TextureResource::generate(paint(), CatGeometry::namePrefix + key,
                                     {semantic, TextureResource::MipmapsMode::allocateAndGenerateAll});
}

// Tint and roughness, metallic 0, nothing else.
PhysicallyBasedMaterial lit(std::uint32_t rgb, float roughness) {
    PhysicallyBasedMaterial material;
    material.baseColor = {Color::rgb(rgb), nullptr};
    material.roughness = {roughness, nullptr};
    material.metallic = {0.0f, nullptr};
    return material;
}

// The base colour becomes the texture under a white tint.
PhysicallyBasedMaterial textured(PhysicallyBasedMaterial material, Texture texture) {
    // Tint and texture are replaced together, so a colour given to lit() beforehand is lost: an
    // iris material starts from coat.eye and still ends with a white tint over its painted image.
    material.baseColor = {Color::white(), std::move(texture)};
    return material;
}

PhysicallyBasedMaterial withNormal(PhysicallyBasedMaterial material, const CatMaterialLibrary::CatFurField& fur) {
    material.normal.texture = fur.normal;
    return material;
}

PhysicallyBasedMaterial withSpecular(PhysicallyBasedMaterial material, float specular) {
    material.specular = {specular, nullptr};
    return material;
}

// The fur's roughness map in place of the roughness, when the fur has one.
PhysicallyBasedMaterial withRoughnessMap(PhysicallyBasedMaterial material, const CatMaterialLibrary::CatFurField& fur) {
    // The number and the map change together. A fur without a map keeps the roughness given to
    // lit(); the dog nose's 0.46 holds only in that case.
    if (fur.roughness) material.roughness = {1.0f, fur.roughness};
    return material;
}

// A prop's surface: its painted texture under a white tint.
PhysicallyBasedMaterial prop(std::string_view name, std::uint32_t rgb, float roughness,
                             const CatMaterialLibrary::CatFurField* fur = nullptr) {
    // The key carries the name but not the colour, so one prop name must stand for one colour. The
    // painter runs inside this call or not at all, which is why it may capture by reference.
    Texture surface =
        textureFor("prop-" + std::string(name), Semantic::color, [&] { return CatTextureImages::prop(name, rgb); });
    PhysicallyBasedMaterial material = textured(lit(rgb, roughness), std::move(surface));
    return fur != nullptr ? withNormal(std::move(material), *fur) : material;
}

// `make` runs only on a miss, so a prepared field spares both the painting and the textures behind
// it.
CatMaterialLibrary::CatFurField preparedOr(std::string_view key,
                                           std::function<CatMaterialLibrary::CatFurField()> make) {
    if (auto found = CatMaterialLibrary::preparedFields.find(key); found != CatMaterialLibrary::preparedFields.end()) {
        return found->second;
    }
    return make();
}

std::string systemReason() { return std::strerror(errno); }

} // namespace

// The braces fill CatFurGrain by position, so this order has to follow its declaration.
CatFurGrain CatMaterialLibrary::CatFurField::painterGrain() const { return {grain, side, colorStrength}; }

namespace {

// Refuses bytes of another size than the catalogue's.
void checkAtlasSize(const CoatAtlasFile& file, std::span<const std::uint8_t> bytes);
// Refuses bytes of another size or digest than the catalogue's.
void checkAtlas(const CoatAtlasFile& file, std::span<const std::uint8_t> bytes, std::stop_token stop);

} // namespace

platform::RGBA8Image readVerifiedAtlas(const CoatAtlasFile& file, std::stop_token stop) {
    platform::throwIfStopRequested(stop);
    if (file.bytes) {
        // Digested by the check that read them: hashing them again would only cost the time.
        checkAtlasSize(file, file.bytes->bytes());
        platform::throwIfStopRequested(stop);
        return platform::decodePng(file.bytes->bytes());
    }
    const std::string shown = file.path.string();
    std::ifstream in(file.path, std::ios::binary);
    if (!in) throw CoatAtlasError("The coat file " + shown + " cannot be read: " + systemReason() + ".");

    // One byte more than promised is enough to know the file is too long.
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t chunk = 1 << 20;
    // For a promised 3,000,000 bytes the limit is 3,000,001 and the reads ask for 1,048,576,
    // 1,048,576 and 902,849 bytes. A file of the right length delivers one byte less on the last
    // read; a longer one fills the limit and fails the size check.
    const std::uint64_t limit = file.byteCount + 1;
    while (in && bytes.size() < limit) {
        platform::throwIfStopRequested(stop);
        const std::size_t start = bytes.size();
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - start));
        bytes.resize(start + wanted);
        in.read(reinterpret_cast<char*>(bytes.data() + start), static_cast<std::streamsize>(wanted));
        // The last read can deliver fewer bytes than asked. Shrinking to the delivered count makes
        // the vector's size the true length that the size check relies on.
        bytes.resize(start + static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end of the file sets the eof and fail flags, which is normal here; bad()
    // singles out a real read error. A file that is merely too short passes this line and is
    // refused by its size.
    if (in.bad()) throw CoatAtlasError("The coat file " + shown + " cannot be read: " + systemReason() + ".");
    checkAtlas(file, bytes, stop);
    return platform::decodePng(bytes);
}

namespace {

void checkAtlasSize(const CoatAtlasFile& file, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != file.byteCount) {
        // The reader stops one byte past the promise, so the full length of an oversized file is
        // not known: with 100 promised and 101 held, the message says "more than 100".
        const std::string held = bytes.size() > file.byteCount ? "more than " + std::to_string(file.byteCount)
                                                               : std::to_string(bytes.size());
        throw CoatAtlasError("The coat file " + file.path.string() + " does not match its catalogue entry: it holds " +
                             held + " bytes where the catalogue gives " + std::to_string(file.byteCount) + ".");
    }
}

void checkAtlas(const CoatAtlasFile& file, std::span<const std::uint8_t> bytes, std::stop_token stop) {
    // The size comparison costs nothing, so a file of the wrong length is refused before the
    // digest is computed.
    checkAtlasSize(file, bytes);
    platform::throwIfStopRequested(stop);
    // This compares text exactly, so the letter case of the catalogue's digits matters.
    if (platform::sha256Hex(bytes) != file.sha256) {
        throw CoatAtlasError("The coat file " + file.path.string() +
                             " does not match its catalogue entry: its SHA-256 digest differs from the catalogue's.");
    }
    // The digest is given no stop token, so a stop requested while it runs takes effect here,
    // before the decoding.
    platform::throwIfStopRequested(stop);
}

} // namespace

CatMaterialLibrary* CatMaterialLibrary::cached() { return cachedLibrary.get(); }

CatMaterialLibrary& CatMaterialLibrary::shared() {
    if (!cachedLibrary) {
        // Assigned only once the whole library is built; a failure releases what was made.
        auto made = std::make_unique<CatMaterialLibrary>();
        cachedLibrary = std::move(made);
    }
    return *cachedLibrary;
}

// The previous library is destroyed here, which ends references from shared() and pointers from
// cached(). The contact shadow's texture is held outside the library and stays.
void CatMaterialLibrary::setCached(std::unique_ptr<CatMaterialLibrary> library) { cachedLibrary = std::move(library); }

// Members are initialised in the order the class declares them, whatever the order written here.
// bodyFur and faceFur must stay declared before the materials that take their normal maps, such as
// dogEarInner, wool and toyFelt.
CatMaterialLibrary::CatMaterialLibrary()
    : bodyFur(preparedOr("body", [] { return field(CatTextureImages::fur(false), "plush-body"); })),
      faceFur(preparedOr("face", [] { return field(CatTextureImages::fur(true), "combed-face"); })),
      shadow(makeShadow()), eyeBlack(lit(0x10191C, 0.16f)), eyeSocket(lit(0x463C38, 0.78f)),
      glint(Color::rgb(0xFFFDF5)), dogEyeBlack(withSpecular(lit(0x101518, 0.35f), 0.18f)),
      dogEyeSocket(lit(0x302B29, 0.76f)), dogNostril(withSpecular(lit(0x151315, 0.91f), 0.06f)),
      dogGlint(Color::rgb(0xD9E0DE)), dogEarInner(withSpecular(withNormal(lit(0xB6A29B, 0.91f), faceFur), 0.25f)),
      dogNose(makeDogNose()), earPink(lit(0xDCA0A0, 0.91f)), tongue(lit(0xEAA1A2, 0.45f)),
      wool(prop("wool", 0x967BB3, 0.97f, &bodyFur)), woolHighlight(prop("wool-highlight", 0xCAB7DC, 0.97f, &bodyFur)),
      cardboard(prop("cardboard", 0xBA946D, 0.96f, &bodyFur)),
      cardboardInside(prop("cardboard-inside", 0xA5805C, 0.98f, &bodyFur)), packingTape(prop("tape", 0xD8BE91, 0.64f)),
      ceramic(prop("ceramic", 0x8CAFAA, 0.31f)), biscuit(prop("biscuit", 0xBC8B50, 0.95f)),
      butterflyGold(prop("wing-gold", CatTextureImages::wingGold, butterflyGoldRoughness)),
      butterflyCoral(prop("wing-coral", 0xD89087, 0.85f)), toyFelt(prop("felt", 0x9EB8B3, 0.98f, &bodyFur)) {}

UnlitMaterial CatMaterialLibrary::makeShadow() {
    // If making the texture throws, the pointer stays null and the next call tries again.
    if (!shadowTexture) {
        shadowTexture =
            textureFor("gaussian-contact-opacity", Semantic::raw, [] { return CatTextureImages::shadow(); });
    }
    UnlitMaterial material(Color::black());
    material.applyPostProcessToneMap = false;
    material.blending = platform::Blending::transparent({1.0f, shadowTexture});
    return material;
}

CatMaterialLibrary::CatFurField CatMaterialLibrary::field(const CatFurImages& images, const std::string& name) {
    CatFurField made;
    made.normal = textureFor(name + "-normal", Semantic::normal, [&] { return images.normal; });
    if (images.roughness) {
        made.roughness = textureFor(name + "-roughness", Semantic::raw, [&] { return *images.roughness; });
    }
    // The grain is copied out of the images because coats are painted from it long after the
    // images are gone.
    made.grain = images.grain.values;
    made.side = images.grain.side;
    made.colorStrength = images.grain.colorStrength;
    return made;
}

// A prepared texture is found by coat id and kind alone, for example "coat-black-head", and `fur`
// then plays no part. Whoever prepares it must paint with the same fur's grain.
Texture CatMaterialLibrary::makeCoatTexture(const CatCoat& coat, std::string_view kind, const CatFurField& fur) {
    return textureFor("coat-" + coat.id + "-" + std::string(kind), Semantic::color,
                      [&] { return CatTextureImages::coat(coat, kind, fur.painterGrain()); });
}

Texture CatMaterialLibrary::makeIris(const CatCoat& coat) {
    return textureFor("iris-" + coat.id, Semantic::color, [&] { return CatTextureImages::iris(coat); });
}

PhysicallyBasedMaterial CatMaterialLibrary::makeDogNose() {
    // The field itself is local: its grain is dropped on return, while its textures live on
    // through the material.
    const CatFurField nose = preparedOr("nose", [] { return field(CatTextureImages::dogNose(), "dog-nose"); });
    return withSpecular(withRoughnessMap(withNormal(lit(0x28282A, 0.46f), nose), nose), 0.32f);
}

CatPalette CatMaterialLibrary::palette(const CatCoat& coat) {
    if (auto found = palettes_.find(coat.id); found != palettes_.end()) {
        // Moving the id to the back keeps the least recently used one in front: after a hit on a,
        // the order a, b, c becomes b, c, a.
        std::erase(recentPalettes_, coat.id);
        recentPalettes_.push_back(coat.id);
        return found->second;
    }
    // The pattern, not the id, chooses the builder. Both containers are touched only after it
    // returns, so a build that throws leaves them as they were.
    CatPalette made = coat.pattern.starts_with("dog-") ? dogPalette(coat) : catPalette(coat);
    palettes_.emplace(coat.id, made);
    recentPalettes_.push_back(coat.id);
    // The new palette is last in line but not exempt: if eight others are all protected and this
    // one is not, it is evicted at once. The caller still gets its own copy in `made`.
    trimPaletteCache();
    return made;
}

CatPalette CatMaterialLibrary::catPalette(const CatCoat& coat) const {
    using R = CatMaterialRole;
    const std::string& id = coat.id;
    const float rho = id == "black" ? 0.92f : id == "snowball" ? 0.97f : 0.94f;
    const bool point = coat.pattern == "point";
    const bool tortie = coat.pattern == "tortie";
    // The tests run in order: siamese takes the dark colour, then black, russian-blue and tortie
    // coats the base colour, and the rest the light one.
    const std::uint32_t faceAndFoot = id == "siamese"                                   ? coat.dark
                                      : id == "black" || id == "russian-blue" || tortie ? coat.base
                                                                                        : coat.light;
    const std::uint32_t tail = point ? coat.dark : coat.base;
    const bool darkSkin = id == "black" || id == "siamese" || tortie;

    CatPalette palette;
    // Only these four roles get a painted coat image; the other furry roles below are plain
    // colours that share a fur's normal map.
    for (const auto& [role, kind] : catFurRoles) {
        const CatFurField& fur = kind == "head" ? faceFur : bodyFur;
        palette[role] = withNormal(textured(lit(0xFFFFFF, rho), makeCoatTexture(coat, kind, fur)), fur);
    }
    palette[R::tail] = withNormal(lit(tail, rho), bodyFur);
    // A stripe stands out only on a tabby, dark against a base-coloured tail. On a point coat both
    // are dark and on other coats both are base, so the two materials come out equal.
    palette[R::tailStripe] = withNormal(lit(point || coat.pattern == "tabby" ? coat.dark : coat.base, rho), bodyFur);
    palette[R::ear] = withNormal(lit(tail, rho), bodyFur);
    // This makes the same choice as faceAndFoot except for siamese, which stays light here.
    palette[R::cream] =
        withNormal(lit(id == "black" || id == "russian-blue" || tortie ? coat.base : coat.light, rho), bodyFur);
    palette[R::muzzle] = withNormal(lit(faceAndFoot, rho), faceFur);
    palette[R::foot] = withNormal(lit(faceAndFoot, rho), bodyFur);
    palette[R::dark] = lit(coat.dark, 0.95f);
    palette[R::nose] = lit(darkSkin ? 0x6E535A : 0xBD8490, 0.54f);
    palette[R::paw] = lit(darkSkin ? 0x725D66 : 0xC9979F, 0.88f);
    palette[R::iris] = textured(lit(coat.eye, 0.28f), makeIris(coat));
    palette[R::whisker] = lit(id == "snowball" ? 0xC8C2BB : 0xD9D4C9, 0.96f);
    palette[R::whisker].thinLine = true;
    return palette;
}

CatPalette CatMaterialLibrary::dogPalette(const CatCoat& coat) {
    CatPalette palette;
    for (const auto& [role, kind] : dogFurRoles) {
        const DogFurProfile profile = DogAppearance::furProfile(coat, kind);
        // Furs are kept by profile key rather than coat id, so coats with the same profile share
        // one field and it is painted once.
        auto found = dogFurFields_.find(profile.key);
        if (found == dogFurFields_.end()) {
            CatFurField made = field(CatTextureImages::dogFur(profile), "fur-" + profile.key);
            found = dogFurFields_.emplace(profile.key, std::move(made)).first;
        }
        // The reference stays valid while later rounds add furs, because inserting into a std::map
        // moves no existing entry.
        const CatFurField& fur = found->second;
        PhysicallyBasedMaterial material = textured(lit(0xFFFFFF, profile.roughness), makeCoatTexture(coat, kind, fur));
        palette[role] = withSpecular(withRoughnessMap(withNormal(std::move(material), fur), fur), 0.34f);
    }
    // This is a copy, so the chocolate tint below does not reach the shared dogNose.
    PhysicallyBasedMaterial nose = dogNose;
    if (coat.id == "dog-labrador-chocolate") nose.baseColor.tint = Color::rgb(0x4A3431);
    palette[CatMaterialRole::nose] = std::move(nose);
    palette[CatMaterialRole::paw] = lit(0x494140, 0.87f);
    palette[CatMaterialRole::iris] = withSpecular(textured(lit(coat.eye, 0.44f), makeIris(coat)), 0.2f);
    return palette;
}

PhysicallyBasedMaterial CatMaterialLibrary::dogSkinMaterial(const CatCoat& coat, const CoatAtlasFile& atlas) {
    // A hit returns before `atlas` is looked at, so a different file for the same coat id has no
    // effect while the entry lives.
    if (auto found = dogSkinMaterials_.find(coat.id); found != dogSkinMaterials_.end()) return found->second;
    // No stop token is passed, so reading, checking and decoding run to their end on the calling
    // thread.
    Texture loaded = TextureResource::generate(readVerifiedAtlas(atlas), "canine-atlas-" + coat.id,
                                               {Semantic::color, TextureResource::MipmapsMode::allocateAndGenerateAll});
    return dogSkinMaterials_.emplace(coat.id, atlasMaterial(coat, std::move(loaded))).first->second;
}

PhysicallyBasedMaterial CatMaterialLibrary::atlasMaterial(const CatCoat& coat, Texture texture) {
    // Only the roughness of the body profile is used; the colour comes from the atlas, and no
    // normal map is set.
    const DogFurProfile profile = DogAppearance::furProfile(coat, "body");
    return withSpecular(textured(lit(0xFFFFFF, profile.roughness), std::move(texture)), 0.28f);
}

void CatMaterialLibrary::trimPaletteCache() {
    const auto isProtected = [this](const std::string& id) {
        if (id == "grey-tabby") return true;
        return std::any_of(paletteReservations.begin(), paletteReservations.end(),
                           [&](const auto& entry) { return entry.second.contains(id); });
    };
    while (recentPalettes_.size() > paletteCacheLimit) {
        // The search starts at the oldest entry. With ten cached and the two oldest reserved, the
        // third and fourth oldest go and eight remain.
        const auto victim = std::find_if_not(recentPalettes_.begin(), recentPalettes_.end(), isProtected);
        // With every id protected the cache stays above its limit until a reservation is removed
        // and trimming is called again.
        if (victim == recentPalettes_.end()) return;
        // The id is copied first because erasing the vector element destroys the string that the
        // two map erasures still need.
        const std::string id = *victim;
        recentPalettes_.erase(victim);
        palettes_.erase(id);
        // For a coat without a skin material this erases nothing. Materials already handed out are
        // copies and keep their textures.
        dogSkinMaterials_.erase(id);
    }
}

} // namespace tumbletoe
