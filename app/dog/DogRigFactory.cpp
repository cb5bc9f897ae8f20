#include "app/dog/DogRigFactory.h"

#include "app/dog/DogRig.h"
#include "app/dog/DogSkinTemplates.h"

#include <memory>

namespace tumbletoe {

PetRigFactory::Maker dogRigMaker() {
    return [](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<DogRig>(parent, settings);
    };
}

void addDogRig(PetRigFactory& factory) {
    factory.dog = dogRigMaker();
    DogSkinTemplates::installAsBreedSurfacePreparation();
}

} // namespace tumbletoe
