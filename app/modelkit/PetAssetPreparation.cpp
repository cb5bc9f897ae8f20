/*
 * Readies what a cat or dog needs before it can be drawn, and keeps its palettes reserved in the
 * shared material library meanwhile. prepare() gets the library, enters the needed coat ids under
 * a fresh key and only then builds the palettes, so the entry stands through all the slow work.
 * Success hands the key to the caller, who gives it back through release(); failure or
 * cancellation passes through release() here and is then raised again. A replaceable hook supplies
 * the dog's surface.
 */
#include "app/modelkit/PetAssetPreparation.h"

#include "app/behaviour/CatSettings.h"
#include "app/behaviour/PetCatalog.h"
#include "app/core/CompanionCatalog.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/Cancellation.h"

#include <exception>
#include <set>
#include <string>
#include <utility>

namespace tumbletoe::PetAssetPreparation {

namespace {

// Main thread only, like the rest of the preparation.
BreedSurfacePreparation& breedSurface() {
    // Built on the first call, so the hook can be set or read at any point of start-up. Until one
    // is set it is an empty function, which tests false.
    static BreedSurfacePreparation installed;
    return installed;
}

// The breed's surface, then the coat's skin material from the atlas it names.
platform::Task<void> prepareBreedSkin(CatMaterialLibrary* materials, std::string breed, CatCoat coat) {
    // A copy: the hook may be replaced while this waits on it.
    const BreedSurfacePreparation surface = breedSurface();
    if (!surface) co_return;
    const CoatAtlasFile atlas = co_await surface(breed, coat);
    co_await platform::checkCancellation();
    co_await materials->prepareDogSkinMaterial(coat, atlas);
}

} // namespace

const CatCoat& fallbackCoat() {
    static const CatCoat coat{
        "orange-tabby", "Marmalade \u00B7 Orange tabby", 0xD99656, 0xFFF0D4, 0x8F542E, 0xBE783D, 0x93B984, "tabby",
        1.17f};
    return coat;
}

const CatCoat& visitingCatCoat() {
    static const CatCoat coat{
        "grey-tabby", "Silver \u00B7 Grey tabby", 0x9CA7AF, 0xE8E6DE, 0x48525D, 0x9CA7AF, 0x93B58F, "tabby", 1.0f};
    return coat;
}

// Runs the three names through a default CatSettings and reads back what merge() made of them, so
// the rules for unknown names stay in the settings alone.
PetRendererConfiguration normalized(PetRendererConfiguration configuration) {
    CatSettings settings;
    const PetModelValues appearance{
        {"species", configuration.species}, {"breed", configuration.breed}, {"coat", configuration.coat}};
    settings.merge(appearance);
    configuration.species = rawValue(settings.species);
    configuration.breed = rawValue(settings.breed);
    configuration.coat = settings.coat;
    return configuration;
}

std::string identifier(const PetRendererConfiguration& configuration) {
    return PetCatalog::appearanceID(configuration.species, configuration.breed, configuration.coat);
}

platform::Task<std::optional<PreparedAppearance>> prepare(PetRendererConfiguration configuration) {
    const CompanionSpecies species = companionSpecies(configuration.species);
    if (species == CompanionSpecies::human) co_return std::nullopt;

    CatMaterialLibrary* materials = co_await CatMaterialLibrary::prepareShared();
    co_await platform::checkCancellation();

    const bool dog = species == CompanionSpecies::dog;
    const CatCoat coat = dog ? DogAppearance::coat(configuration.breed, configuration.coat)
                             : CatCoat::find(configuration.coat).value_or(fallbackCoat());
    // Filled before either palette is built, so that the first is already reserved while the
    // second is being prepared.
    std::set<std::string> reserved{coat.id};
    if (dog) reserved.insert(visitingCatCoat().id);
    PreparedAppearance prepared;
    prepared.materials = materials;
    // A random key for each call keeps two preparations of the same coat apart: releasing one
    // leaves the other's entry standing.
    prepared.paletteReservation = platform::Uuid::random();
    materials->paletteReservations[prepared.paletteReservation] = std::move(reserved);

    // From here on nothing may leave with the reservation still in place but a success. (No
    // co_await inside a handler: the failure is kept and raised after the release.)
    std::exception_ptr failure;
    try {
        co_await materials->preparePalette(coat);
        if (dog) {
            co_await platform::checkCancellation();
            co_await prepareBreedSkin(materials, configuration.breed, coat);
            co_await materials->preparePalette(visitingCatCoat());
        }
        // Has to stay inside the try: a cancellation that arrives during the last palette must
        // still pass through the release below.
        co_await platform::checkCancellation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        release(prepared);
        std::rethrow_exception(failure);
    }
    co_return prepared;
}

void release(const PreparedAppearance& prepared) {
    CatMaterialLibrary* materials = prepared.materials;
    // The stored pointer is compared before it is followed, since it may have outlived its
    // library.
    if (materials == nullptr || materials != CatMaterialLibrary::cached()) return;
    if (materials->paletteReservations.erase(prepared.paletteReservation) != 0) materials->trimPaletteCache();
}

void setBreedSurfacePreparation(BreedSurfacePreparation preparation) { breedSurface() = std::move(preparation); }

} // namespace tumbletoe::PetAssetPreparation
