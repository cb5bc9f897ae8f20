#pragma once

#include "app/stage/PetRigFactory.h"

namespace tumbletoe {

// The scene driver's maker of the baby: a BabyRig of the settings' looks under the parent.
PetRigFactory::Maker babyRigMaker();

// Adds the baby to a rig factory. It needs no preparation ahead of the build: every mesh and
// texture is made in code. The program calls it once where it chooses its rigs.
void addBabyRig(PetRigFactory& factory);

} // namespace tumbletoe
