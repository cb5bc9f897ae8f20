#pragma once

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRigFactory.h"

namespace tumbletoe {

// A rig factory that draws the cat from the services' libraries (asked for each time a rig is made
// and handed to it): a desktop CatRig (not visiting) in the settings' coat, or in the appearance
// preparation's fallback coat (the orange tabby) when the table lacks it, the visiting CatRig in
// the appearance preparation's visiting coat, and the coat table's bulk. It has no dog or baby
// maker; the program adds those where it has them.
PetRigFactory catRigFactory(const PetRigServices& services);

} // namespace tumbletoe
