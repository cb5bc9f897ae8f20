#pragma once

#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRigFactory.h"

namespace tumbletoe {

// The scene driver's maker of the baby: a BabyRig of the settings' looks under the parent, its
// shared meshes from the services' mesh library.
PetRigFactory::Maker babyRigMaker(const PetRigServices& services);

// Adds the baby to a rig factory. It needs no preparation ahead of the build: every mesh and
// texture is made in code. The program calls it once where it chooses its rigs.
void addBabyRig(PetRigFactory& factory, const PetRigServices& services);

} // namespace tumbletoe
