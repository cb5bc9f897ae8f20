/*
 * Builds the table of makers through which the stage gets its cats, each a small function that
 * looks up a coat and constructs a CatRig.
 */
#include "app/cat/CatRigFactory.h"

#include "app/cat/CatRig.h"
#include "app/modelkit/PetAssetPreparation.h"

#include <memory>
#include <optional>
#include <string_view>

namespace tumbletoe {

PetRigFactory catRigFactory(const PetRigServices& services) {
    PetRigFactory factory;
    // The services are captured by value, so the maker doesn't depend on the caller's reference
    // staying alive.
    factory.cat = [services](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        const std::optional<CatCoat> coat = CatCoat::find(settings.coat);
        CatGeometry& geometry = services.geometry();
        CatMaterialLibrary& materials = services.materials();
        return std::make_unique<CatRig>(parent, coat ? *coat : PetAssetPreparation::fallbackCoat(), false, geometry,
                                        materials);
    };
    factory.visitingCat = [services](platform::Entity& world) -> std::unique_ptr<VisitingCat> {
        CatGeometry& geometry = services.geometry();
        CatMaterialLibrary& materials = services.materials();
        // The same class serves both makers; the true flag marks the visitor.
        return std::make_unique<CatRig>(world, PetAssetPreparation::visitingCatCoat(), true, geometry, materials);
    };
    factory.catCoatBulk = [](std::string_view id) -> std::optional<float> {
        const std::optional<CatCoat> coat = CatCoat::find(id);
        // An unknown id yields no bulk here, whereas the cat maker above substitutes a coat for
        // it.
        return coat ? std::optional<float>(coat->bulk) : std::nullopt;
    };
    return factory;
}

} // namespace tumbletoe
