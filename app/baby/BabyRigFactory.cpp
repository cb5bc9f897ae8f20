#include "app/baby/BabyRigFactory.h"

#include "app/baby/BabyRig.h"

#include <memory>

namespace tumbletoe {

PetRigFactory::Maker babyRigMaker() {
    return [](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<BabyRig>(parent, settings);
    };
}

void addBabyRig(PetRigFactory& factory) { factory.baby = babyRigMaker(); }

} // namespace tumbletoe
