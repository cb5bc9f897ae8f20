#pragma once

#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRigFactory.h"

namespace tumbletoe {

// The scene driver's maker of the dog: a DogRig of the settings' breed and coat under the parent,
// built from the services' libraries and the program's skin templates, its chase visited by the
// cat that visitingCat makes.
PetRigFactory::Maker dogRigMaker(const PetRigServices& services, VisitingCat::Maker visitingCat);

// Adds the dog to a rig factory: its maker (visited by the factory's visiting cat, so add the cat
// first), and the breed's skin template and coat atlas as the
// dog's share of every appearance preparation (so a rig is built only once they are ready). The
// program calls it once where it chooses its rigs.
void addDogRig(PetRigFactory& factory, const PetRigServices& services);

} // namespace tumbletoe
