/*
 * Wraps the dog's construction in a closure the factory keeps, so a rig is built only when that
 * closure is called.
 */
#include "app/dog/DogRigFactory.h"

#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"

#include <memory>
#include <utility>

namespace tumbletoe {

PetRigFactory::Maker dogRigMaker(const PetRigServices& services, VisitingCat::Maker visitingCat) {
    // Captured by value, because the maker runs after these parameters are gone.
    return [services, visitingCat = std::move(visitingCat)](platform::Entity& parent,
                                                            const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<DogRig>(parent, settings, services, DogSkinTemplates::shared(), visitingCat);
    };
}

void addDogRig(PetRigFactory& factory, const PetRigServices& services) {
    // Copies the visiting cat as it is now; one set later would not reach the dog.
    factory.dog = dogRigMaker(services, factory.visitingCat);
    DogSkinTemplates::installAsBreedSurfacePreparation();
}

} // namespace tumbletoe
