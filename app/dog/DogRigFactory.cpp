#include "app/dog/DogRigFactory.h"

#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"

#include <memory>
#include <utility>

namespace tumbletoe {

PetRigFactory::Maker dogRigMaker(VisitingCat::Maker visitingCat) {
    return [visitingCat = std::move(visitingCat)](platform::Entity& parent,
                                                  const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<DogRig>(parent, settings, visitingCat);
    };
}

void addDogRig(PetRigFactory& factory) {
    factory.dog = dogRigMaker(factory.visitingCat);
    DogSkinTemplates::installAsBreedSurfacePreparation();
}

} // namespace tumbletoe
