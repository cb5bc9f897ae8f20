/*
 * Tests the library that turns a coat into a palette of materials, keeps recent palettes and loads
 * dog skin atlases from files. Most tests put one-pixel textures into the process-wide hand-over
 * caches, build a library from them and count the rows the painters write, which shows what was
 * painted and what was reused. Two tests use a fully painted library that lives as long as the
 * process. The hand-over caches, the row observers and the cached shared library outlive a test,
 * so the helpers clear what they set when they go out of scope.
 */
#include "app/modelkit/CatMaterialLibrary.h"

#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatTextureImages.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/Cancellation.h"
#include "platform/core/Sha256.h"
#include "platform/core/Uuid.h"
#include "platform/core/WholeFile.h"
#include "platform/scene/Image.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

namespace {

using platform::Color;
using platform::PhysicallyBasedMaterial;
using platform::TextureResource;
using Role = CatMaterialRole;
using Semantic = TextureResource::Semantic;
using Texture = CatMaterialLibrary::Texture;
using Library = CatMaterialLibrary;

// Put before each expected texture name; the hand-over keys go without it.
const std::string prefix = CatGeometry::namePrefix;

// An unknown id throws, so a misspelt coat ends the test with its name instead of dereferencing an
// empty optional.
CatCoat catCoat(std::string_view id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    if (!coat) throw std::logic_error("no coat " + std::string(id));
    return *coat;
}

bool isDog(const CatCoat& coat) { return coat.pattern.starts_with("dog-"); }

// The image kinds a coat needs, as they appear in the keys "coat-<id>-<kind>". A kind left out
// here would not be prepared, and the library would paint it and spoil the tests that expect no
// painted rows.
std::vector<std::string> kindsOf(const CatCoat& coat) {
    if (isDog(coat)) return {"head", "muzzle"};
    return {"body", "chest", "head", "leg"};
}

// A one-pixel texture, standing in for one the preparation uploaded.
Texture tiny(const std::string& name, Semantic semantic = Semantic::color) {
    platform::RGBA8Image image(1, 1);
    // One pixel, four bytes, as the 1 by 1 image requires.
    image.pixels = {90, 120, 200, 255};
    return TextureResource::generate(image, name, {semantic});
}

// Fills the hand-over caches as the preparation does, and empties what it filled when it goes.
class Handover {
public:
    Handover() = default;
    // A copy would erase the same keys when it went, while the original still counted on them.
    Handover(const Handover&) = delete;
    Handover& operator=(const Handover&) = delete;
    // Removes entries by key, so a key the test has already erased itself does no harm. Two
    // hand-overs alive at once must not fill the same key, because the first to go would take the
    // other's entry with it.
    ~Handover() {
        for (const std::string& key : textures_) Library::preparedTextures.erase(key);
        for (const std::string& key : fields_) Library::preparedFields.erase(key);
    }

    // Replaces what the cache held under the key and returns the texture, so that a test can
    // compare it with what a material ends up using.
    Texture texture(const std::string& key, Semantic semantic = Semantic::color) {
        Texture made = tiny("prepared-" + key, semantic);
        Library::preparedTextures[key] = made;
        textures_.push_back(key);
        return made;
    }
    // The normal and roughness maps carry different semantics, as the painted ones do, and their
    // names differ by suffix.
    Library::CatFurField field(const std::string& key) {
        Library::CatFurField made{tiny("prepared-" + key + "-normal", Semantic::normal),
                                  tiny("prepared-" + key + "-roughness", Semantic::raw),
                                  {0.0f},
                                  1,
                                  0.25f};
        Library::preparedFields[key] = made;
        fields_.push_back(key);
        return made;
    }
    // Everything the library's constructor would paint but the contact shadow, whose texture the
    // process keeps from its first use on: it stays the painted one.
    void shared() {
        // Three fur fields and ten prop textures. If the constructor came to paint another
        // texture, its key would have to be added here, or the test that counts no rows during
        // construction would fail.
        for (const char* key : {"body", "face", "nose"}) field(key);
        for (const char* name : {"wool", "wool-highlight", "cardboard", "cardboard-inside", "tape", "ceramic",
                                 "biscuit", "wing-gold", "wing-coral", "felt"}) {
            texture("prop-" + std::string(name));
        }
    }
    // A coat's images: its coat kinds and, unless left out, its iris.
    void coat(const CatCoat& coat, bool iris = true) {
        // Without the iris, the palette still finds its coat images but has to paint the iris
        // itself. The failure test uses this to choose where the painter breaks.
        for (const std::string& kind : kindsOf(coat)) texture("coat-" + coat.id + "-" + kind);
        if (iris) texture("iris-" + coat.id);
    }

private:
    std::vector<std::string> textures_;
    std::vector<std::string> fields_;
};

// A library built from stand-in textures: nothing painted, for the tests of the caches.
std::unique_ptr<Library> quickLibrary() {
    // The hand-over is needed only while the constructor runs. It goes at the return, and the
    // library keeps the textures it has taken, so a later test starts with empty caches. Coat
    // images are not included: a test that asks for a palette hands them over itself.
    Handover handover;
    handover.shared();
    return std::make_unique<Library>();
}

// The library as a rig builds it, everything painted: made once for the whole binary.
Library& paintedLibrary() {
    // Built by the first test that asks for it, and its palettes stay from test to test. A test
    // that expects painting must therefore use a coat no other test has requested from this
    // library, or it gets a cached palette.
    static const std::unique_ptr<Library> library = std::make_unique<Library>();
    return *library;
}

// Counts the rows the painters write on this thread while it exists: those of the coat and iris
// painter, and those of the other textures (furs, nose, shadow, props). `onCoatRow` may throw to
// make the coat or iris painter fail there.
class PaintedRows {
public:
    explicit PaintedRows(std::function<void()> onCoatRow = {}) : onCoatRow_(std::move(onCoatRow)) {
        // The observer captures this object's address, so the object must stay where it is until
        // the destructor has cleared the observer. That is also why copying is deleted.
        CatTextureImages::detail::observeRows([this](int) {
            // Counted before the callback runs, so a row on which the callback throws is included.
            ++coatRows_;
            if (onCoatRow_) onCoatRow_();
        });
        CatTextureImages::detail::observeTextureRows([this](int) { ++textureRows_; });
    }
    PaintedRows(const PaintedRows&) = delete;
    PaintedRows& operator=(const PaintedRows&) = delete;
    ~PaintedRows() {
        // Clears both observers, whoever set them last. Two counters must not overlap: the end of
        // the first would silence the second, whose count would then stay at zero and let a check
        // for no painting pass for the wrong reason.
        CatTextureImages::detail::observeRows({});
        CatTextureImages::detail::observeTextureRows({});
    }
    int coatRows() const { return coatRows_; }
    int textureRows() const { return textureRows_; }
    int rows() const { return coatRows_ + textureRows_; }

private:
    std::function<void()> onCoatRow_;
    int coatRows_ = 0;
    int textureRows_ = 0;
};

// Textures are compared as handles, so two textures with equal pixels painted separately count as
// different. That is what tells a reused palette from a repainted one.
void expectSameMaterial(const PhysicallyBasedMaterial& a, const PhysicallyBasedMaterial& b, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(a.baseColor.tint, b.baseColor.tint);
    EXPECT_EQ(a.baseColor.texture, b.baseColor.texture);
    EXPECT_EQ(a.roughness.scale, b.roughness.scale);
    EXPECT_EQ(a.roughness.texture, b.roughness.texture);
    EXPECT_EQ(a.metallic.scale, b.metallic.scale);
    EXPECT_EQ(a.specular.scale, b.specular.scale);
    EXPECT_EQ(a.normal.texture, b.normal.texture);
}

// The map yields its keys in alphabetical order, not in order of use; compare the result with a
// sorted list.
std::vector<std::string> keysOf(const std::map<std::string, CatPalette, std::less<>>& palettes) {
    std::vector<std::string> keys;
    for (const auto& entry : palettes) keys.push_back(entry.first);
    return keys;
}

// Takes its own copy, so the caller's list keeps its order of use.
std::vector<std::string> sorted(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every texture of the materials, by name, with the semantic and mip chain it was made with.
struct TextureFacts {
    Semantic semantic;
    // True if the texture asked for all mip levels and really has more than one.
    bool fullChain;
};

// An unset slot is skipped. Entries are keyed by name, so a texture used by several materials
// appears once, and the expected lists can name each texture a single time.
void collect(std::map<std::string, TextureFacts>& into, const Texture& texture) {
    if (!texture) return;
    // The level count is checked besides the mode, so a one-pixel texture would fail: it has no
    // smaller level to generate. The naming test therefore needs the painted library and not the
    // quick one.
    into[texture->name()] = {texture->semantic(),
                             texture->mipmapsMode() == TextureResource::MipmapsMode::allocateAndGenerateAll &&
                                 texture->levels().size() > 1};
}

// Goes through the five slots that can hold a texture. A material with a texture in a further slot
// would need it added here to be checked.
void collect(std::map<std::string, TextureFacts>& into, const PhysicallyBasedMaterial& material) {
    collect(into, material.baseColor.texture);
    collect(into, material.roughness.texture);
    collect(into, material.metallic.texture);
    collect(into, material.specular.texture);
    collect(into, material.normal.texture);
}

TEST(CatMaterialLibrary, ASecondPaletteOfACoatIsTheFirstAndPaintsNothing) {
    Library& library = paintedLibrary();
    // One cat and one dog, since their palettes have different roles and the dog brings its own
    // fur maps.
    for (const CatCoat& coat : {catCoat("orange-tabby"), DogAppearance::coat("beagle", "tricolor")}) {
        SCOPED_TRACE(coat.id);
        CatPalette first;
        {
            // This counter has its own scope so that it is gone before the next one starts;
            // otherwise its destructor would clear the second counter's observers.
            PaintedRows painted;
            first = library.palette(coat);
            // Shows that the first request was a miss. Without this, the zero below would prove
            // nothing.
            EXPECT_GT(painted.rows(), 0);
        }
        PaintedRows painted;
        const CatPalette second = library.palette(coat);
        EXPECT_EQ(painted.rows(), 0);
        // Equal sizes plus a lookup of each role of the first palette rule out both missing and
        // extra roles.
        ASSERT_EQ(second.size(), first.size());
        for (const auto& [role, material] : first) expectSameMaterial(material, second.at(role), "role");
        // A hit also moves the coat to the newest end of the list.
        EXPECT_EQ(library.recentPalettes().back(), coat.id);
    }
}

TEST(CatMaterialLibrary, EveryPaintedTextureIsNamedByItsKeyWithItsSemanticAndFullMipmaps) {
    Library& library = paintedLibrary();
    const CatCoat cat = catCoat("calico");
    const CatCoat dog = DogAppearance::coat("husky", "silver-white");
    const std::string dogFur = DogAppearance::furProfile(dog, "head").key;
    // The expected list below has one pair of fur maps for both head and muzzle. That holds only
    // while the two share a profile key, so it is asserted first.
    ASSERT_EQ(DogAppearance::furProfile(dog, "muzzle").key, dogFur);

    std::map<std::string, TextureFacts> catTextures;
    for (const auto& [role, material] : library.palette(cat)) collect(catTextures, material);
    std::map<std::string, TextureFacts> dogTextures;
    for (const auto& [role, material] : library.palette(dog)) collect(dogTextures, material);
    std::map<std::string, TextureFacts> shared;
    for (const PhysicallyBasedMaterial* material :
         {&library.eyeBlack, &library.eyeSocket, &library.dogEyeBlack, &library.dogEyeSocket, &library.dogNostril,
          &library.dogEarInner, &library.dogNose, &library.earPink, &library.tongue, &library.wool,
          &library.woolHighlight, &library.cardboard, &library.cardboardInside, &library.packingTape, &library.ceramic,
          &library.biscuit, &library.butterflyGold, &library.butterflyCoral, &library.toyFelt}) {
        collect(shared, *material);
    }
    // The shadow is an unlit material whose texture sits in its opacity, which the overload for
    // lit materials does not cover.
    collect(shared, library.shadow.blending.opacity.texture);

    // Compares the names first, both lists being in the maps' alphabetical order, so that a
    // missing and an unexpected texture both show.
    const auto expect = [&](const std::map<std::string, TextureFacts>& made,
                            const std::map<std::string, Semantic>& wanted, const char* what) {
        SCOPED_TRACE(what);
        std::vector<std::string> madeNames, wantedNames;
        for (const auto& entry : made) madeNames.push_back(entry.first);
        for (const auto& entry : wanted) wantedNames.push_back(entry.first);
        EXPECT_EQ(madeNames, wantedNames);
        for (const auto& [name, facts] : made) {
            // An unexpected name has been reported by the comparison above, and looking it up with
            // at() would throw and end the test.
            if (!wanted.contains(name)) continue;
            EXPECT_EQ(facts.semantic, wanted.at(name)) << name;
            EXPECT_TRUE(facts.fullChain) << name;
        }
    };
    // The cat palette: its five painted textures and the two cat fur normals.
    expect(catTextures,
           {{prefix + "coat-calico-body", Semantic::color},
            {prefix + "coat-calico-chest", Semantic::color},
            {prefix + "coat-calico-head", Semantic::color},
            {prefix + "coat-calico-leg", Semantic::color},
            {prefix + "iris-calico", Semantic::color},
            {prefix + "plush-body-normal", Semantic::normal},
            {prefix + "combed-face-normal", Semantic::normal}},
           "cat palette");
    // Unlike the cat's, this palette has roughness maps as well as normal maps. These hold plain
    // data, so their semantic is raw and not color.
    expect(dogTextures,
           {{prefix + "coat-" + dog.id + "-head", Semantic::color},
            {prefix + "coat-" + dog.id + "-muzzle", Semantic::color},
            {prefix + "iris-" + dog.id, Semantic::color},
            {prefix + "fur-" + dogFur + "-normal", Semantic::normal},
            {prefix + "fur-" + dogFur + "-roughness", Semantic::raw},
            {prefix + "dog-nose-normal", Semantic::normal},
            {prefix + "dog-nose-roughness", Semantic::raw}},
           "dog palette");
    // Far fewer textures than materials: eye, ear and tongue materials bring no colour texture of
    // their own, and the fur and nose maps are reused.
    expect(shared,
           {{prefix + "plush-body-normal", Semantic::normal},
            {prefix + "combed-face-normal", Semantic::normal},
            {prefix + "dog-nose-normal", Semantic::normal},
            {prefix + "dog-nose-roughness", Semantic::raw},
            {prefix + "gaussian-contact-opacity", Semantic::raw},
            {prefix + "prop-wool", Semantic::color},
            {prefix + "prop-wool-highlight", Semantic::color},
            {prefix + "prop-cardboard", Semantic::color},
            {prefix + "prop-cardboard-inside", Semantic::color},
            {prefix + "prop-tape", Semantic::color},
            {prefix + "prop-ceramic", Semantic::color},
            {prefix + "prop-biscuit", Semantic::color},
            {prefix + "prop-wing-gold", Semantic::color},
            {prefix + "prop-wing-coral", Semantic::color},
            {prefix + "prop-felt", Semantic::color}},
           "shared materials");
    // The same handles, not merely the same names: shared materials borrow the library's fur
    // normals, while the ceramic has none.
    EXPECT_EQ(library.dogEarInner.normal.texture, library.faceFur.normal);
    EXPECT_EQ(library.wool.normal.texture, library.bodyFur.normal);
    EXPECT_EQ(library.ceramic.normal.texture, nullptr);
}

TEST(CatMaterialLibrary, PreparedTexturesAndFieldsAreTakenInsteadOfPainting) {
    // The hand-over does not supply the contact shadow. Making it here first keeps its rows out of
    // the count below when no earlier test has painted it.
    Library::makeShadow();
    Handover handover;
    handover.shared();
    // Declared outside the block so that it survives the counter, which has to cover the
    // constructor alone.
    std::unique_ptr<Library> library;
    {
        PaintedRows painted;
        library = std::make_unique<Library>();
        EXPECT_EQ(painted.rows(), 0);
    }
    EXPECT_EQ(library->bodyFur.normal, Library::preparedFields.at("body").normal);
    EXPECT_EQ(library->faceFur.normal, Library::preparedFields.at("face").normal);
    EXPECT_EQ(library->dogNose.normal.texture, Library::preparedFields.at("nose").normal);
    EXPECT_EQ(library->dogNose.roughness.texture, Library::preparedFields.at("nose").roughness);
    EXPECT_EQ(library->wool.baseColor.texture, Library::preparedTextures.at("prop-wool"));

    const CatCoat coat = catCoat("brown-tabby");
    // Handed over after the library was built: coat images are looked up when a palette is
    // requested, not at construction.
    handover.coat(coat);
    PaintedRows painted;
    const CatPalette palette = library->palette(coat);
    // Zero rows for coat, iris and the other textures together; the two checks that follow show
    // where the images came from instead.
    EXPECT_EQ(painted.rows(), 0);
    EXPECT_EQ(palette.at(Role::leg).baseColor.texture, Library::preparedTextures.at("coat-brown-tabby-leg"));
    EXPECT_EQ(palette.at(Role::iris).baseColor.texture, Library::preparedTextures.at("iris-brown-tabby"));
}

TEST(CatMaterialLibrary, TheCacheEvictsTheOldestUnprotectedPaletteBeyondEight) {
    // The ids are listed oldest first. Nine palettes against a limit of eight means that exactly
    // one has to go, unless all nine are protected.
    struct Case {
        const char* name;
        std::vector<std::string> ids; // in the order their palettes are made
        std::vector<std::set<std::string>> reservations;
        std::vector<std::string> evicted;
    };
    const std::vector<std::string> nine{"orange-tabby", "black",         "snowball", "brown-tabby", "tuxedo",
                                        "calico",       "tortoiseshell", "siamese",  "ragdoll"};
    // Puts the grey tabby in the oldest place. It is kept although nobody reserves it, so the
    // second oldest, black, is evicted in its stead.
    std::vector<std::string> greyFirst = nine;
    greyFirst.front() = "grey-tabby";
    // In the third case two holders together protect the two oldest, so snowball goes; the
    // reserved cream is not in the cache and changes nothing. In the fourth the eight oldest are
    // reserved, so ragdoll goes although it was requested last. In the fifth the eight
    // reservations and the grey tabby cover all nine, and the cache stays above its limit.
    const std::vector<Case> cases{
        {"nine coats", nine, {}, {"orange-tabby"}},
        {"grey tabby oldest", greyFirst, {}, {"black"}},
        {"oldest reserved by two holders", nine, {{"orange-tabby"}, {"black", "cream"}}, {"snowball"}},
        {"all but the newest reserved",
         nine,
         {{"orange-tabby", "black", "snowball", "brown-tabby"}, {"tuxedo", "calico", "tortoiseshell", "siamese"}},
         {"ragdoll"}},
        {"all protected",
         greyFirst,
         {{"black", "snowball", "brown-tabby", "tuxedo", "calico", "tortoiseshell"}, {"siamese", "ragdoll"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Library> library = quickLibrary();
        // Each set gets a holder of its own, so the test covers the union of reservations. They
        // are in place before the first palette because trimming happens while palettes are being
        // made.
        for (const std::set<std::string>& held : c.reservations)
            library->paletteReservations[platform::Uuid::random()] = held;
        Handover handover;
        for (const std::string& id : c.ids) {
            // The coat's images come from the caches, so building nine palettes paints nothing.
            handover.coat(catCoat(id));
            library->palette(catCoat(id));
        }
        std::vector<std::string> kept;
        // Keeps the order of the ids, which is also the order recentPalettes() reports, oldest
        // first.
        std::copy_if(c.ids.begin(), c.ids.end(), std::back_inserter(kept), [&](const std::string& id) {
            return std::find(c.evicted.begin(), c.evicted.end(), id) == c.evicted.end();
        });
        EXPECT_EQ(library->recentPalettes(), kept);
        // The map and the list of recent ids must name the same coats; an eviction that updated
        // only one of them would show here.
        EXPECT_EQ(keysOf(library->palettes()), sorted(kept));
    }
}

TEST(CatMaterialLibrary, ReleasedReservationsAreTrimmedByTheNextTrimNotByAHit) {
    std::unique_ptr<Library> library = quickLibrary();
    Handover handover;
    const platform::Uuid holder = platform::Uuid::random();
    std::vector<std::string> ids;
    for (const CatCoat& coat : CatCoat::all()) {
        // The table has twelve coats and nine are enough to pass the limit of eight.
        if (ids.size() == 9) break;
        ids.push_back(coat.id);
        // Reserved before its palette is made. The other way round, the ninth palette would trim
        // the cache before its own reservation counted.
        library->paletteReservations[holder].insert(coat.id);
        handover.coat(coat);
        library->palette(coat);
    }
    ASSERT_EQ(library->palettes().size(), 9u);

    // From here nothing but the limit and the order of use decides, with nine palettes still
    // cached.
    library->paletteReservations.erase(holder);
    library->palette(catCoat(ids.front())); // a hit: now the newest, nothing trimmed
    EXPECT_EQ(library->palettes().size(), 9u);
    library->trimPaletteCache();
    EXPECT_EQ(library->palettes().size(), 8u);
    // The hit moved the first id to the newest place, which left the second as the oldest, so the
    // trim removes that one and keeps the first.
    EXPECT_FALSE(library->palettes().contains(ids[1]));
    EXPECT_TRUE(library->palettes().contains(ids[0]));
}

// A small coat atlas written as the model catalogue's files are, and what the catalogue says of it.
struct AtlasFixture {
    test_support::TempFolder folder{"coat-atlas"};
    platform::RGBA8Image picture;
    CoatAtlasFile file;

    AtlasFixture() {
        picture = platform::RGBA8Image(4, 2);
        // Fills 4 * 2 * 4 = 32 bytes with a pattern that wraps at 256: byte 9 is 279 - 256 = 23.
        // The multiplier is odd, so the 32 values all differ and a swapped channel or pixel would
        // show.
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(31 * i);
        // The pattern has written the alpha bytes too, so they are set to opaque afterwards.
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) picture.pixel(x, y)[3] = 255;
        file = write("atlas.png", [&](const std::filesystem::path& path) { platform::writePng(path, picture); });
    }

    // Size and digest are taken from the bytes read back from disk, so the entry is true of the
    // file whatever the writer put there. The null pointer at the end means that no bytes are
    // handed along and the file has to be read.
    template <class Writer> CoatAtlasFile write(const std::string& name, Writer&& writer) {
        const std::filesystem::path path = folder / name;
        writer(path);
        const std::vector<std::uint8_t> bytes = read(path);
        return {path, bytes.size(), platform::sha256Hex(bytes), nullptr};
    }
    CoatAtlasFile writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before write() reads it back.
        return write(name, [&](const std::filesystem::path& path) {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
    }
    // Binary mode and unformatted iterators keep each byte, line ends and blanks included; the
    // digest depends on it.
    static std::vector<std::uint8_t> read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST(CatMaterialLibrary, TheSkinMaterialIsMadeFromTheVerifiedAtlasOnce) {
    std::unique_ptr<Library> library = quickLibrary();
    AtlasFixture atlas;
    const CatCoat coat = DogAppearance::coat("labrador", "yellow");

    // No palette of this coat has been requested, so the skin material does not depend on one.
    const PhysicallyBasedMaterial material = library->dogSkinMaterial(coat, atlas.file);
    // A reference into the material above, which must stay alive while it is used.
    const Texture& texture = material.baseColor.texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->name(), "canine-atlas-dog-labrador-yellow");
    EXPECT_EQ(texture->semantic(), Semantic::color);
    EXPECT_EQ(texture->mipmapsMode(), TextureResource::MipmapsMode::allocateAndGenerateAll);
    // Byte for byte the picture that was written: neither the PNG round trip nor the upload may
    // alter it.
    EXPECT_EQ(texture->image().pixels, atlas.picture.pixels);
    EXPECT_EQ(material.baseColor.tint, Color::white());
    // The roughness comes from the coat's profile for the body, whereas the palette's fur maps go
    // by the head and muzzle.
    EXPECT_EQ(material.roughness.scale, DogAppearance::furProfile(coat, "body").roughness);
    EXPECT_EQ(material.metallic.scale, 0.0f);
    EXPECT_EQ(material.specular.scale, 0.28f);

    // Cached by coat id: the file is not read again.
    std::filesystem::remove(atlas.file.path);
    EXPECT_EQ(library->dogSkinMaterial(coat, atlas.file).baseColor.texture, texture);
}

TEST(CatMaterialLibrary, AnAtlasThatDoesNotMatchItsCatalogueIsRefusedAndNothingStored) {
    AtlasFixture atlas;
    std::string otherDigest = atlas.file.sha256;
    // Changes one hexadecimal digit and keeps the length, so only a full comparison notices. A
    // final 0 becomes 1 and any other digit becomes 0, so the result differs in each case.
    otherDigest.back() = otherDigest.back() == '0' ? '1' : '0';
    struct Case {
        const char* name;
        CoatAtlasFile file;
        // Part of the expected message. All the cases throw the same type, and the text tells a
        // file that could not be read from one that did not match.
        const char* says;
    };
    const std::vector<Case> cases{
        {"one byte short of the promise",
         {atlas.file.path, atlas.file.byteCount + 1, atlas.file.sha256, nullptr},
         "does not match its catalogue entry"},
        {"one byte past the promise",
         {atlas.file.path, atlas.file.byteCount - 1, atlas.file.sha256, nullptr},
         "does not match its catalogue entry"},
        {"another digest",
         {atlas.file.path, atlas.file.byteCount, otherDigest, nullptr},
         "does not match its catalogue entry"},
        {"no file", {atlas.folder / "missing.png", atlas.file.byteCount, atlas.file.sha256, nullptr}, "cannot be read"},
    };
    // The cases share one library and one coat, so anything a refused atlas left in the cache
    // would show in the cases after it.
    std::unique_ptr<Library> library = quickLibrary();
    const CatCoat coat = DogAppearance::coat("corgi", "tricolor");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            library->dogSkinMaterial(coat, c.file);
            ADD_FAILURE() << "accepted";
        } catch (const CoatAtlasError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        EXPECT_FALSE(library->dogSkinMaterials().contains(coat.id));
    }
    // The earlier refusals must not stick to the coat: its proper file is still accepted.
    EXPECT_NE(library->dogSkinMaterial(coat, atlas.file).baseColor.texture, nullptr);
}

TEST(CatMaterialLibrary, AtlasBytesAreCheckedBeforeTheyAreDecoded) {
    AtlasFixture atlas;
    const std::vector<std::uint8_t> notAPicture{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'};
    // The entry gives the true size and digest of these bytes, so the checks pass and only the
    // decoder can object. The type of the exception then tells how far the bytes came.
    CoatAtlasFile garbage = atlas.writeBytes("garbage.png", notAPicture);
    // What the catalogue promises holds: the bytes reach the decoder, which refuses them.
    EXPECT_THROW(readVerifiedAtlas(garbage), platform::ImageFileError);
    // It does not: the decoder never sees them.
    garbage.sha256 = atlas.file.sha256;
    EXPECT_THROW(readVerifiedAtlas(garbage), CoatAtlasError);

    std::stop_source stop;
    // Stopped before the call, on a file that would otherwise pass; the same file without the
    // token is read in full below.
    stop.request_stop();
    EXPECT_THROW(readVerifiedAtlas(atlas.file, stop.get_token()), platform::CancellationError);
    EXPECT_EQ(readVerifiedAtlas(atlas.file).pixels, atlas.picture.pixels);
}

// Bytes handed along were digested by the check that read them: they are sized again, not hashed,
// so bytes whose catalogue digest is not theirs still decode.
TEST(CatMaterialLibrary, HandedAtlasBytesAreSizedButNotDigestedAgain) {
    AtlasFixture atlas;
    CoatAtlasFile handed = atlas.file;
    handed.bytes = std::make_shared<const platform::FileBytes>(platform::readWholeFile(atlas.file.path));
    // With the file gone, only the bytes in memory can provide the picture.
    std::filesystem::remove(atlas.file.path);
    handed.sha256 = std::string(64, '0');
    EXPECT_EQ(readVerifiedAtlas(handed).pixels, atlas.picture.pixels);
    // One byte less and one byte more than the bytes handed along, so the size has to match
    // exactly and is not just an upper or lower bound.
    for (const std::uint64_t promised : {atlas.file.byteCount - 1, atlas.file.byteCount + 1}) {
        handed.byteCount = promised;
        EXPECT_THROW(readVerifiedAtlas(handed), CoatAtlasError) << promised;
    }
}

TEST(CatMaterialLibrary, EvictingADogCoatDropsItsSkinMaterial) {
    std::unique_ptr<Library> library = quickLibrary();
    AtlasFixture atlas;
    Handover handover;
    const CatCoat dog = DogAppearance::coat("dachshund", "red");
    handover.coat(dog);
    // Makes the dog the oldest palette. The skin material is stored separately and is to go when
    // this palette does.
    library->palette(dog);
    const Texture first = library->dogSkinMaterial(dog, atlas.file).baseColor.texture;

    int added = 0;
    for (const CatCoat& coat : CatCoat::all()) {
        // Eight cats after the dog make nine palettes, one over the limit. The dog is the oldest
        // and has no reservation, so it is the one evicted.
        if (added == 8) break;
        handover.coat(coat);
        library->palette(coat);
        ++added;
    }
    // Asserted because the next check means something only if the dog was evicted.
    ASSERT_FALSE(library->palettes().contains(dog.id));
    EXPECT_FALSE(library->dogSkinMaterials().contains(dog.id));
    const Texture again = library->dogSkinMaterial(dog, atlas.file).baseColor.texture;
    ASSERT_NE(again, nullptr);
    // A different identifier proves that the atlas was read and uploaded again. The first texture
    // is still held here, so the two exist side by side when they are compared.
    EXPECT_NE(again->identifier(), first->identifier());
}

TEST(CatMaterialLibrary, OnlyTheChocolateLabradorHasABrownNose) {
    std::unique_ptr<Library> library = quickLibrary();
    Handover handover;
    struct Case {
        const char* breed;
        const char* color;
        std::uint32_t nose;
    };
    // The chocolate coat comes first, so if its brown tint leaked into the shared nose material,
    // the coats after it would show it.
    for (const Case& c : {Case{"labrador", "chocolate", 0x4A3431}, Case{"labrador", "yellow", 0x28282A},
                          Case{"labrador", "black", 0x28282A}, Case{"husky", "red-white", 0x28282A}}) {
        const CatCoat coat = DogAppearance::coat(c.breed, c.color);
        SCOPED_TRACE(coat.id);
        handover.coat(coat);
        const CatPalette palette = library->palette(coat);
        std::set<Role> roles;
        for (const auto& entry : palette) roles.insert(entry.first);
        // A dog palette has five roles, against fifteen for a cat. The whole set is compared, so
        // an added role fails as well as a missing one.
        EXPECT_EQ(roles, (std::set<Role>{Role::head, Role::muzzle, Role::nose, Role::paw, Role::iris}));
        const PhysicallyBasedMaterial& nose = palette.at(Role::nose);
        EXPECT_EQ(nose.baseColor.tint, Color::rgb(c.nose));
        // The leather's maps stay whatever the tint.
        EXPECT_EQ(nose.normal.texture, library->dogNose.normal.texture);
        EXPECT_EQ(nose.roughness.texture, library->dogNose.roughness.texture);
        EXPECT_EQ(nose.specular.scale, 0.32f);
    }
    // The tint belongs to the palette's own copy of the material; the library's nose keeps the
    // default.
    EXPECT_EQ(library->dogNose.baseColor.tint, Color::rgb(0x28282A));
}

TEST(CatMaterialLibrary, CatColoursFollowTheCoatAndItsPattern) {
    // Names which of the coat's own colours a role takes, so the table states the rule and not a
    // colour value for each coat.
    enum Tone { base, light, dark };
    struct Case {
        const char* id;
        // The ear is checked against the tail's tone, and muzzle and foot share one.
        Tone tail, stripe, cream, muzzleAndFoot;
        bool darkSkin;
        float roughness;
    };
    // Point coats: dark ears and tail. Tabbies: a dark stripe on a base tail. Siamese alone of the
    // point coats has a dark muzzle; black, russian blue and the tortie a base one.
    const std::vector<Case> cases{
        {"siamese", dark, dark, light, dark, true, 0.94f},
        {"ragdoll", dark, dark, light, light, false, 0.94f},
        {"orange-tabby", base, dark, light, light, false, 0.94f},
        {"black", base, base, base, base, true, 0.92f},
        {"tortoiseshell", base, base, base, base, true, 0.94f},
        {"russian-blue", base, base, base, base, false, 0.94f},
        {"snowball", base, base, light, light, false, 0.97f},
    };
    std::unique_ptr<Library> library = quickLibrary();
    Handover handover;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CatCoat coat = catCoat(c.id);
        // Resolves a tone against the coat at hand: dark for siamese is the dark colour in that
        // coat's own row.
        const auto tone = [&](Tone t) {
            return Color::rgb(t == base ? coat.base : t == light ? coat.light : coat.dark);
        };
        handover.coat(coat);
        const CatPalette palette = library->palette(coat);
        // Asserted before the roles are looked up, since at() throws on a missing one.
        ASSERT_EQ(palette.size(), 15u);
        EXPECT_EQ(palette.at(Role::tail).baseColor.tint, tone(c.tail));
        EXPECT_EQ(palette.at(Role::ear).baseColor.tint, tone(c.tail));
        EXPECT_EQ(palette.at(Role::tailStripe).baseColor.tint, tone(c.stripe));
        EXPECT_EQ(palette.at(Role::cream).baseColor.tint, tone(c.cream));
        EXPECT_EQ(palette.at(Role::muzzle).baseColor.tint, tone(c.muzzleAndFoot));
        EXPECT_EQ(palette.at(Role::foot).baseColor.tint, tone(c.muzzleAndFoot));
        EXPECT_EQ(palette.at(Role::dark).baseColor.tint, tone(dark));
        // Dark skin changes the nose and the paw pads together.
        EXPECT_EQ(palette.at(Role::nose).baseColor.tint, Color::rgb(c.darkSkin ? 0x6E535A : 0xBD8490));
        EXPECT_EQ(palette.at(Role::paw).baseColor.tint, Color::rgb(c.darkSkin ? 0x725D66 : 0xC9979F));
        EXPECT_EQ(palette.at(Role::whisker).baseColor.tint,
                  Color::rgb(std::string_view(c.id) == "snowball" ? 0xC8C2BB : 0xD9D4C9));
        for (Role role : {Role::body, Role::head, Role::tail, Role::muzzle, Role::foot})
            EXPECT_EQ(palette.at(role).roughness.scale, c.roughness);
        // Head and muzzle take the finer face fur normal, the foot the body's.
        EXPECT_EQ(palette.at(Role::muzzle).normal.texture, library->faceFur.normal);
        EXPECT_EQ(palette.at(Role::head).normal.texture, library->faceFur.normal);
        EXPECT_EQ(palette.at(Role::foot).normal.texture, library->bodyFur.normal);
        // A white tint leaves the painted iris texture as it is.
        EXPECT_EQ(palette.at(Role::iris).baseColor.tint, Color::white());
    }
}

TEST(CatMaterialLibrary, AFailedPaletteLeavesTheCacheAsItWas) {
    std::unique_ptr<Library> library = quickLibrary();
    Handover handover;
    for (const char* id : {"tuxedo", "cream"}) {
        handover.coat(catCoat(id));
        library->palette(catCoat(id));
    }
    // Two cached palettes in a known order, so a failure that dropped, added or reordered an entry
    // would show.
    const std::vector<std::string> before = library->recentPalettes();

    // Each coat's images are prepared but its iris: the palette fails while painting it, last.
    for (const CatCoat& coat : {catCoat("calico"), DogAppearance::coat("beagle", "lemon-white")}) {
        SCOPED_TRACE(coat.id);
        handover.coat(coat, false);
        {
            // Throws on the first row of the coat and iris painter. The coat images are prepared,
            // so that row belongs to the iris. The dog's fur goes through the other painter and is
            // finished by then.
            PaintedRows failing([] { throw std::runtime_error("the painter failed"); });
            EXPECT_THROW(library->palette(coat), std::runtime_error);
        }
        // Both the order and the map are checked: a palette must enter them only once it is
        // complete.
        EXPECT_EQ(library->recentPalettes(), before);
        EXPECT_EQ(keysOf(library->palettes()), sorted(before));
    }
    // The dog fur painted before the failure stays: it is valid.
    const CatCoat beagle = DogAppearance::coat("beagle", "lemon-white");
    EXPECT_TRUE(library->dogFurFields().contains(DogAppearance::furProfile(beagle, "head").key));
    // A retry with a painter that works. No texture rows means that the fur from the failed
    // attempt was reused, while the coat rows are the iris being painted at last.
    PaintedRows painted;
    library->palette(beagle);
    EXPECT_TRUE(library->palettes().contains(beagle.id));
    EXPECT_EQ(painted.textureRows(), 0);
    EXPECT_GT(painted.coatRows(), 0);
}

TEST(CatMaterialLibrary, TheShadowTextureIsPaintedOncePerProcess) {
    // Made before the counter starts, because this call paints the texture if no earlier test has.
    const platform::UnlitMaterial first = Library::makeShadow();
    PaintedRows painted;
    const platform::UnlitMaterial second = Library::makeShadow();
    EXPECT_EQ(painted.rows(), 0);
    ASSERT_NE(first.blending.opacity.texture, nullptr);
    // The material is made anew on each call, but its texture is the one the process keeps.
    EXPECT_EQ(second.blending.opacity.texture, first.blending.opacity.texture);
    EXPECT_EQ(second.color.tint, Color::black());
    EXPECT_EQ(second.color.texture, nullptr);
    EXPECT_EQ(second.blending.mode, platform::Blending::Mode::transparent);
    // A scale of one leaves the strength of the shadow to the texture, and without a threshold its
    // soft edge is blended and not cut off.
    EXPECT_EQ(second.blending.opacity.scale, 1.0f);
    EXPECT_FALSE(second.opacityThreshold.has_value());
    EXPECT_FALSE(second.applyPostProcessToneMap);
}

TEST(CatMaterialLibrary, AFailedBuildLeavesNoLibraryAndTheNextOneStartsOver) {
    // Drops a library that another test may have left, since shared() would return it without
    // building anything.
    Library::setCached(nullptr);
    Handover handover;
    handover.shared();
    // The hand-over still lists this key and erases it again at the end, which has no effect.
    Library::preparedTextures.erase("prop-felt"); // the last prop is painted here
    {
        // Not used for counting: its destructor clears the throwing observer set on the next line,
        // so the painters work again after the block.
        PaintedRows failing;
        CatTextureImages::detail::observeTextureRows([](int) { throw std::runtime_error("the painter failed"); });
        EXPECT_THROW(Library::shared(), std::runtime_error);
    }
    // The cache may be set only after the constructor has succeeded, so no half-built library can
    // be handed out.
    EXPECT_EQ(Library::cached(), nullptr);

    // Starts over with the same hand-over and paints the felt for real this time.
    Library& made = Library::shared();
    EXPECT_EQ(Library::cached(), &made);
    EXPECT_EQ(&Library::shared(), &made);
    // Leaves no library behind for tests that run later in the process.
    Library::setCached(nullptr);
}

} // namespace

} // namespace tumbletoe
