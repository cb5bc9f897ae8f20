#pragma once

// The one place the pets' surface materials are made: the shared materials that do not depend on
// the coat (contact shadow, eyes, glints, tongue, ear skin, the dog's face, the props), one palette
// of materials per coat, kept in a small cache whose entries in use are protected by reservations,
// and the material of a dog's skinned surface from its breed's coat atlas.
//
// Everything starts from images painted in code (CatTextureImages). The library paints what it
// needs itself, on the calling (main) thread, unless the asynchronous preparation has already
// painted and uploaded a texture and left it in preparedTextures or preparedFields, which are
// always consulted first. Main thread only, statics included; nothing is locked.
//
// The preparation (prepareShared, preparePalette, prepareDogSkinMaterial; CatMaterialPreparation.cpp)
// does the same work ahead of use as tasks on the main loop: images are painted on background
// work, textures made there too and handed back one at a time, and the results land in the caches
// where the synchronous builders find them.

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/PetPreparationWork.h"
#include "platform/core/Task.h"
#include "platform/core/Uuid.h"
#include "platform/core/WholeFile.h"
#include "platform/scene/Image.h"
#include "platform/scene/Material.h"
#include "platform/scene/TextureResource.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tumbletoe {

struct CatFurImages;
struct CatFurGrain;

// The surfaces of a palette, in this order.
enum class CatMaterialRole {
    body,
    chest,
    head,
    leg,
    tail,
    tailStripe,
    ear,
    cream,
    muzzle,
    foot,
    dark,
    nose,
    paw,
    iris,
    whisker,
};

// One coat's materials: every role for a cat coat; body-part fur (head, muzzle), nose, paw and iris
// for a dog coat.
using CatPalette = std::map<CatMaterialRole, platform::PhysicallyBasedMaterial>;

// A dog coat's atlas picture on disk and what the model catalogue promises about it. A caller that
// has just read and checked the file hands its bytes along, so that the file is read only once.
struct CoatAtlasFile {
    std::filesystem::path path;
    std::uint64_t byteCount = 0;
    std::string sha256; // 64 lower-case hexadecimal digits
    // The file's bytes, when already read.
    std::shared_ptr<const platform::FileBytes> bytes;
};

// The atlas file cannot be read or is not the file the catalogue describes.
struct CoatAtlasError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the atlas file once, checks its size and SHA-256 against the catalogue's before anything
// else looks at the bytes, and only then decodes the PNG from those same bytes. Bytes handed along
// have been digested by whoever read them: only their size is checked before they are decoded, so
// that a coat's texture is hashed once. Any thread.
// Throws CoatAtlasError when the file cannot be read or does not match (never reading more than one
// byte past the promised size), platform::ImageFileError when the verified bytes are no picture,
// and platform::CancellationError when `stop` is requested (between chunks, before the digest and
// before decoding).
platform::RGBA8Image readVerifiedAtlas(const CoatAtlasFile& file, std::stop_token stop = {});

class CatMaterialLibrary {
    // The asynchronous preparations of palettes and of dog skin materials, one run per coat id;
    // first, so that they go last.
    PetPreparationWork<void> palettePreparations;
    PetPreparationWork<void> atlasPreparations;

public:
    using Texture = std::shared_ptr<platform::TextureResource>;

    // What is left of a painted fur (CatFurImages) once its images are textures: the normal map, an
    // optional roughness map, and the height grain the coat painter shades with.
    struct CatFurField {
        Texture normal;
        Texture roughness; // null when the fur has none (the cat furs)
        std::vector<float> grain;
        int side = 0;
        float colorStrength = 0;

        // The grain as the coat painter takes it.
        CatFurGrain painterGrain() const;
    };

    // The cat palette's textured fur roles and the body-part kind each is painted for.
    static constexpr std::array<std::pair<CatMaterialRole, std::string_view>, 4> catFurRoles{{
        {CatMaterialRole::body, "body"},
        {CatMaterialRole::chest, "chest"},
        {CatMaterialRole::head, "head"},
        {CatMaterialRole::leg, "leg"},
    }};
    // The dog palette's fur roles and the body-part kind each is painted for.
    static constexpr std::array<std::pair<CatMaterialRole, std::string_view>, 2> dogFurRoles{{
        {CatMaterialRole::head, "head"},
        {CatMaterialRole::muzzle, "muzzle"},
    }};

    // The most recent palettes kept beyond the reserved ones and "grey-tabby".
    static constexpr std::size_t paletteCacheLimit = 8;

    // The process's library once made, or null.
    static CatMaterialLibrary* cached();
    // The process's library, built here, synchronously, when there is none yet (a rig that comes
    // first does this). A failed build leaves nothing cached; the next call starts over.
    static CatMaterialLibrary& shared();
    // Makes `library` the process's library (the preparation hands over what it built; null
    // releases the library and every material and cache it holds).
    static void setCached(std::unique_ptr<CatMaterialLibrary> library);

    // The hand-over caches: filled by the preparation immediately before it calls into the library
    // and emptied right after. Textures by key ("coat-<id>-<kind>", "iris-<id>", "prop-<name>",
    // "gaussian-contact-opacity", "<fur field>-normal", "<fur field>-roughness"); fur fields by
    // "body", "face" and "nose".
    static inline std::map<std::string, Texture, std::less<>> preparedTextures;
    static inline std::map<std::string, CatFurField, std::less<>> preparedFields;

    // Builds the fur fields and every shared material, painting whatever is not prepared. Throws
    // CatBuildError(textureCreation) for a painting failure and the platform's error for a texture
    // that cannot be made; nothing is kept then.
    CatMaterialLibrary();
    CatMaterialLibrary(const CatMaterialLibrary&) = delete;
    CatMaterialLibrary& operator=(const CatMaterialLibrary&) = delete;

    // The contact shadow: a soft black disc, at most 20 % opaque, unlit and without tone mapping.
    // Its opacity texture is made once per process, on first use (from preparedTextures when there),
    // and shared by every shadow made afterwards.
    static platform::UnlitMaterial makeShadow();

    // The coat's palette: the cached one (now the most recently used, nothing trimmed) or a new one,
    // which is cached before the cache is trimmed. Coats whose pattern begins "dog-" get the dog
    // palette. A failure changes neither the palettes nor their order (a dog fur painted on the way
    // is kept: it is valid).
    CatPalette palette(const CatCoat& coat);

    // The material of a dog coat's skinned surface, made from the coat's verified atlas the first
    // time and then cached under the coat id (until the coat's palette is evicted). Throws what
    // readVerifiedAtlas throws, or the platform's texture error; a failure stores nothing.
    platform::PhysicallyBasedMaterial dogSkinMaterial(const CatCoat& coat, const CoatAtlasFile& atlas);

    // While more than paletteCacheLimit palettes are cached, evicts the least recently used one
    // that is neither "grey-tabby" nor in any reservation, with the dog skin material of that coat
    // id; stops early when every cached id is protected.
    void trimPaletteCache();

    // Coat ids that must stay cached, per holder: a holder adds one entry before it prepares an
    // appearance and removes it (then calls trimPaletteCache()) when the appearance goes.
    std::unordered_map<platform::Uuid, std::set<std::string>> paletteReservations;

    // ---- Preparation ahead of use: tasks on the main loop, painting on background work ----

    // The process's library: cached() at once when there is one; else the build that is running,
    // joined; else a new build, started as a task of its own that nothing cancels (a caller whose
    // task is cancelled still gets the library). The build paints the shared images in one
    // background job, makes the three fur fields and the shared textures one after another, hands
    // them to the constructor and caches the library. A library that a rig made meanwhile stays
    // and is what every caller gets. A failure reaches every caller and leaves nothing behind: the
    // next call builds again.
    static platform::Task<CatMaterialLibrary*> prepareShared();
    // Whether a shared build is running.
    static bool isPreparingShared() { return sharedPreparation.has_value(); }

    // Afterwards the coat's palette is cached. A cached one only becomes the most recently used.
    // Otherwise one run per coat id for all callers: the dog furs it lacks, each painted in a
    // background job of its own and kept once stored (also when the run fails later); the coat's
    // images in one background job; their textures; then palette() over them. Throws
    // CatBuildError(textureCreation) when a fur grain is missing or not side x side (before any
    // image is painted), and CancellationError when the caller was cancelled.
    platform::Task<void> preparePalette(const CatCoat& coat);

    // Afterwards dogSkinMaterials() holds the coat's material. A stored one returns at once and the
    // file is not looked at; otherwise one run per coat id (a second caller with another file for
    // the same coat gets the first one's outcome): the file read, verified and decoded in the
    // background (readVerifiedAtlas), its texture made, the material stored.
    platform::Task<void> prepareDogSkinMaterial(const CatCoat& coat, const CoatAtlasFile& atlas);

    // Whether a palette or skin material run for the coat id is going.
    bool isPreparingPalette(const std::string& id) const { return palettePreparations.isRunning(id); }
    bool isPreparingDogSkin(const std::string& id) const { return atlasPreparations.isRunning(id); }

    const std::map<std::string, CatPalette, std::less<>>& palettes() const { return palettes_; }
    // Coat ids of the cached palettes, least recently used first.
    const std::vector<std::string>& recentPalettes() const { return recentPalettes_; }
    // Dog furs by fur profile key; grows, never shrinks.
    const std::map<std::string, CatFurField, std::less<>>& dogFurFields() const { return dogFurFields_; }
    const std::map<std::string, platform::PhysicallyBasedMaterial, std::less<>>& dogSkinMaterials() const {
        return dogSkinMaterials_;
    }

private:
    // The shared build that is running, cleared by the caller that started it once it has ended.
    static inline std::optional<platform::TaskHandle<CatMaterialLibrary*>> sharedPreparation;

    // The preparation's coroutines: static, with their arguments by value (the library lives for
    // the process and is passed as a pointer).
    static platform::Task<CatMaterialLibrary*> buildShared();
    static platform::Task<void> preparePaletteOf(CatMaterialLibrary* library, CatCoat coat);
    static platform::Task<void> paletteRun(CatMaterialLibrary* library, CatCoat coat);
    static platform::Task<void> prepareDogSkinOf(CatMaterialLibrary* library, CatCoat coat, CoatAtlasFile atlas);
    static platform::Task<void> dogSkinRun(CatMaterialLibrary* library, CatCoat coat, CoatAtlasFile atlas);
    // A fur's images as a field, its textures made one after the other: name + "-normal" and, when
    // the fur has one, name + "-roughness".
    static platform::Task<CatFurField> upload(CatFurImages images, std::string name);

    std::map<std::string, CatFurField, std::less<>> dogFurFields_;
    std::map<std::string, platform::PhysicallyBasedMaterial, std::less<>> dogSkinMaterials_;
    std::map<std::string, CatPalette, std::less<>> palettes_;
    std::vector<std::string> recentPalettes_;

public:
    // Built in this order.
    const CatFurField bodyFur; // the cat's body fur, "plush-body"
    const CatFurField faceFur; // the cat's face fur, "combed-face"
    const platform::UnlitMaterial shadow;
    const platform::PhysicallyBasedMaterial eyeBlack;  // cat pupil
    const platform::PhysicallyBasedMaterial eyeSocket; // cat eye rim
    const platform::UnlitMaterial glint;               // cat eye highlight
    const platform::PhysicallyBasedMaterial dogEyeBlack;
    const platform::PhysicallyBasedMaterial dogEyeSocket;
    const platform::PhysicallyBasedMaterial dogNostril;
    const platform::UnlitMaterial dogGlint;
    const platform::PhysicallyBasedMaterial dogEarInner;
    const platform::PhysicallyBasedMaterial dogNose; // the dog's nose leather
    const platform::PhysicallyBasedMaterial earPink; // the cat's ear skin
    const platform::PhysicallyBasedMaterial tongue;
    // The props' materials.
    const platform::PhysicallyBasedMaterial wool;
    const platform::PhysicallyBasedMaterial woolHighlight;
    const platform::PhysicallyBasedMaterial cardboard;
    const platform::PhysicallyBasedMaterial cardboardInside;
    const platform::PhysicallyBasedMaterial packingTape;
    const platform::PhysicallyBasedMaterial ceramic;
    const platform::PhysicallyBasedMaterial biscuit;
    const platform::PhysicallyBasedMaterial butterflyGold;
    const platform::PhysicallyBasedMaterial butterflyCoral;
    const platform::PhysicallyBasedMaterial toyFelt;

private:
    // A fur's images as a field: textures from preparedTextures under name + "-normal" and
    // name + "-roughness", else made here.
    static CatFurField field(const CatFurImages& images, const std::string& name);
    // The coat image of a kind shaded by `fur`'s grain ("coat-<id>-<kind>"), and the iris
    // ("iris-<id>").
    static Texture makeCoatTexture(const CatCoat& coat, std::string_view kind, const CatFurField& fur);
    static Texture makeIris(const CatCoat& coat);
    static platform::PhysicallyBasedMaterial makeDogNose();
    CatPalette catPalette(const CatCoat& coat) const;
    CatPalette dogPalette(const CatCoat& coat);
    static platform::PhysicallyBasedMaterial atlasMaterial(const CatCoat& coat, Texture texture);
};

} // namespace tumbletoe
