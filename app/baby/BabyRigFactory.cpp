#include "app/baby/BabyRigFactory.h"

#include "app/baby/BabyRig.h"

#include <memory>

namespace tumbletoe {

PetRigFactory::Maker babyRigMaker(const PetRigServices& services) {
    return [services](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<BabyRig>(parent, settings, services);
    };
}

void addBabyRig(PetRigFactory& factory, const PetRigServices& services) { factory.baby = babyRigMaker(services); }

} // namespace tumbletoe
