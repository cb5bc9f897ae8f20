/*
 * Chooses the maker by species, with the cat's as the default, and turns a missing maker or a null
 * rig into the same error.
 */
#include "app/stage/PetRigFactory.h"

#include <stdexcept>

namespace tumbletoe {

std::unique_ptr<PetRig> PetRigFactory::make(platform::Entity& parent, const CatSettings& settings) const {
    const Maker* maker = &cat;
    const char* missing = "The cat cannot be drawn in this build.";
    if (settings.species == CompanionSpecies::dog) {
        maker = &dog;
        missing = "The dog cannot be drawn in this build.";
    } else if (settings.species == CompanionSpecies::human) {
        maker = &baby;
        missing = "The baby cannot be drawn in this build.";
    }
    // Calling an empty std::function would throw std::bad_function_call, without the species' own
    // message.
    if (!*maker) throw std::runtime_error(missing);
    std::unique_ptr<PetRig> rig = (*maker)(parent, settings);
    if (!rig) throw std::runtime_error(missing);
    return rig;
}

} // namespace tumbletoe
