// The material library's preparation ahead of use: the same work as the synchronous builders, with
// the painting on background work and the textures made there too, so that the builders, run last,
// find everything in the hand-over caches and only assemble materials.
#include "app/modelkit/CatMaterialLibrary.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/CatCoatPainting.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatTextureImages.h"
#include "app/modelkit/DogAppearance.h"
#include "app/stage/PetBackgroundWork.h"
#include "app/stage/PetResourceLoading.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe {

namespace {

using Texture = CatMaterialLibrary::Texture;
using Semantic = platform::TextureResource::Semantic;
using TextureMap = std::map<std::string, Texture, std::less<>>;

// The body-part kinds a coat's palette paints, in order (palette() tells dogs by the pattern too).
std::vector<std::string> paintedKinds(const CatCoat& coat) {
    std::vector<std::string> kinds;
    const auto add = [&](const auto& roles) {
        for (const auto& [role, kind] : roles) kinds.emplace_back(kind);
    };
    if (coat.pattern.starts_with("dog-"))
        add(CatMaterialLibrary::dogFurRoles);
    else
        add(CatMaterialLibrary::catFurRoles);
    return kinds;
}

bool holdsSideBySide(const CatFurGrain& grain) {
    return grain.side > 0 &&
           grain.values.size() == static_cast<std::size_t>(grain.side) * static_cast<std::size_t>(grain.side);
}

// Puts `textures` into the hand-over cache (a key already there takes the new texture) for the
// length of `build`, and takes exactly those keys out again whether or not it throws. Nothing in
// between suspends, so no other code sees the cache filled.
template <class Build> auto withPreparedTextures(const TextureMap& textures, Build&& build) {
    for (const auto& [key, texture] : textures) CatMaterialLibrary::preparedTextures.insert_or_assign(key, texture);
    struct Remove {
        const TextureMap& textures;
        ~Remove() {
            for (const auto& entry : textures) CatMaterialLibrary::preparedTextures.erase(entry.first);
        }
    } remove{textures};
    return build();
}

} // namespace

platform::Task<CatMaterialLibrary::CatFurField> CatMaterialLibrary::upload(CatFurImages images, std::string name) {
    CatFurField made;
    made.normal = co_await PetResourceLoading::texture(std::move(images.normal),
                                                       CatGeometry::namePrefix + name + "-normal", Semantic::normal);
    if (images.roughness) {
        made.roughness = co_await PetResourceLoading::texture(
            std::move(*images.roughness), CatGeometry::namePrefix + name + "-roughness", Semantic::raw);
    }
    made.grain = std::move(images.grain.values);
    made.side = images.grain.side;
    made.colorStrength = images.grain.colorStrength;
    co_return made;
}

// ---- The shared library ----------------------------------------------------------------------

platform::Task<CatMaterialLibrary*> CatMaterialLibrary::prepareShared() {
    if (CatMaterialLibrary* library = cached()) co_return library;
    if (sharedPreparation) {
        const platform::TaskHandle<CatMaterialLibrary*> running = *sharedPreparation;
        co_return co_await running.value();
    }
    const auto context = co_await platform::currentTaskContext();
    const platform::TaskHandle<CatMaterialLibrary*> build = platform::startTask(context->environment, buildShared());
    sharedPreparation = build;
    CatMaterialLibrary* library = nullptr;
    std::exception_ptr failure;
    try {
        library = co_await build.value();
    } catch (...) {
        failure = std::current_exception();
    }
    sharedPreparation.reset();
    if (failure) std::rethrow_exception(failure);
    co_return library;
}

platform::Task<CatMaterialLibrary*> CatMaterialLibrary::buildShared() {
    auto paint = [](std::stop_token stop) { return CatTextureImages::shared(stop); };
    CatSharedImages images = co_await PetBackgroundWork::run(std::move(paint));

    CatFurField body = co_await upload(std::move(images.body), "plush-body");
    CatFurField face = co_await upload(std::move(images.face), "combed-face");
    CatFurField nose = co_await upload(std::move(images.nose), "dog-nose");
    TextureMap textures;
    for (auto& [name, image] : images.images) {
        const Semantic semantic = name == "gaussian-contact-opacity" ? Semantic::raw : Semantic::color;
        textures[name] =
            co_await PetResourceLoading::texture(std::move(image), CatGeometry::namePrefix + name, semantic);
    }

    // A rig that found no library made one itself meanwhile: it stays (rigs hold on to it).
    if (CatMaterialLibrary* existing = cached()) co_return existing;

    preparedFields = {{"body", std::move(body)}, {"face", std::move(face)}, {"nose", std::move(nose)}};
    struct EmptyFields {
        ~EmptyFields() { preparedFields.clear(); }
    } emptyFields;
    std::unique_ptr<CatMaterialLibrary> made =
        withPreparedTextures(textures, [] { return std::make_unique<CatMaterialLibrary>(); });
    CatMaterialLibrary* library = made.get();
    setCached(std::move(made));
    co_return library;
}

// ---- Palettes --------------------------------------------------------------------------------

platform::Task<void> CatMaterialLibrary::preparePalette(const CatCoat& coat) { return preparePaletteOf(this, coat); }

platform::Task<void> CatMaterialLibrary::preparePaletteOf(CatMaterialLibrary* library, CatCoat coat) {
    if (library->palettes_.contains(coat.id)) {
        library->palette(coat);
        co_return;
    }
    auto operation = [library, coat] { return paletteRun(library, coat); };
    co_await library->palettePreparations.value(coat.id, std::move(operation));
}

platform::Task<void> CatMaterialLibrary::paletteRun(CatMaterialLibrary* library, CatCoat coat) {
    const std::vector<std::string> kinds = paintedKinds(coat);
    const bool dog = coat.pattern.starts_with("dog-");

    // The grain each kind's coat image is shaded with; a dog fur not met before is painted and
    // made a field first, one background job per profile key.
    std::map<std::string, CatFurGrain> grains;
    for (const std::string& kind : kinds) {
        if (!dog) {
            grains[kind] = (kind == "head" ? library->faceFur : library->bodyFur).painterGrain();
            continue;
        }
        const DogFurProfile profile = DogAppearance::furProfile(coat, kind);
        if (!library->dogFurFields_.contains(profile.key)) {
            auto paint = [profile](std::stop_token stop) { return CatTextureImages::dogFur(profile, stop); };
            CatFurImages images = co_await PetBackgroundWork::run(std::move(paint));
            CatFurField field = co_await upload(std::move(images), "fur-" + profile.key);
            co_await platform::checkCancellation();
            // Another coat's run with the same profile may have stored it meanwhile: the first stays.
            library->dogFurFields_.try_emplace(profile.key, std::move(field));
        }
        grains[kind] = library->dogFurFields_.at(profile.key).painterGrain();
    }

    // Every grain is checked before anything is painted: a missing one or one that does not hold
    // side x side values fails the whole batch at once.
    auto paintCoat = [coat, kinds, grains](std::stop_token stop) {
        for (const std::string& kind : kinds) {
            const auto found = grains.find(kind);
            if (found == grains.end() || !holdsSideBySide(found->second)) {
                throw CatBuildError(CatBuildError::textureCreation);
            }
        }
        CatImageBatch batch;
        for (const std::string& kind : kinds) {
            platform::throwIfStopRequested(stop);
            batch.images.emplace("coat-" + coat.id + "-" + kind,
                                 CatTextureImages::coat(coat, kind, grains.at(kind), stop));
        }
        batch.images.emplace("iris-" + coat.id, CatTextureImages::iris(coat, stop));
        return batch;
    };
    CatImageBatch batch = co_await PetBackgroundWork::run(std::move(paintCoat));

    TextureMap textures;
    for (auto& [key, image] : batch.images) {
        textures[key] =
            co_await PetResourceLoading::texture(std::move(image), CatGeometry::namePrefix + key, Semantic::color);
    }
    co_await platform::checkCancellation();
    withPreparedTextures(textures, [&] { library->palette(coat); });
}

// ---- Dog skin materials ----------------------------------------------------------------------

platform::Task<void> CatMaterialLibrary::prepareDogSkinMaterial(const CatCoat& coat, const CoatAtlasFile& atlas) {
    return prepareDogSkinOf(this, coat, atlas);
}

platform::Task<void> CatMaterialLibrary::prepareDogSkinOf(CatMaterialLibrary* library, CatCoat coat,
                                                          CoatAtlasFile atlas) {
    if (library->dogSkinMaterials_.contains(coat.id)) co_return;
    auto operation = [library, coat, atlas] { return dogSkinRun(library, coat, atlas); };
    co_await library->atlasPreparations.value(coat.id, std::move(operation));
}

platform::Task<void> CatMaterialLibrary::dogSkinRun(CatMaterialLibrary* library, CatCoat coat, CoatAtlasFile atlas) {
    // Verified and decoded from the same bytes, in the background.
    auto read = [atlas](std::stop_token stop) { return readVerifiedAtlas(atlas, stop); };
    platform::RGBA8Image image = co_await PetBackgroundWork::run(std::move(read));
    Texture texture =
        co_await PetResourceLoading::texture(std::move(image), "canine-atlas-" + coat.id, Semantic::color);
    co_await platform::checkCancellation();
    // One the synchronous path made meanwhile stays.
    library->dogSkinMaterials_.try_emplace(coat.id, atlasMaterial(coat, std::move(texture)));
}

} // namespace tumbletoe
