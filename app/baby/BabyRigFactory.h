#pragma once

#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/modelkit/PetRigServices.h"
#include "app/stage/PetRigFactory.h"

#include <memory>

namespace tumbletoe {

// The baby's shared meshes and materials, handed to every rig built from this supply's sources:
// they are kept while such a rig is shown (and after a build that failed), and emptied once the
// last of those rigs is gone. Copies share one supply. Main thread only.
class BabyRigSupply {
public:
    // The materials' textures are made through `makeTexture`, the meshes through `makeMesh` (the
    // platform's generator when empty).
    explicit BabyRigSupply(BabyMaterials::TextureMaker makeTexture = BabyMaterials::generateTexture,
                           CatGeometry::MeshMaker makeMesh = {});

    // The program's one supply, made on first use.
    static const BabyRigSupply& program();

    // What a rig is built from: these meshes and materials, the hair locks of BabyHairGeometry
    // and the shared mesh library of services.
    BabyRig::Sources sources(PetRigServices services) const;

    BabyGeometry& geometry() const;
    BabyMaterials& materials() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// A rig's sources from the program's supply and the program's rig services.
BabyRig::Sources programBabyRigSources();

// The scene driver's maker of the baby: a BabyRig of the settings' looks under the parent, its
// shared meshes from the services' mesh library, its own from the program's supply.
PetRigFactory::Maker babyRigMaker(const PetRigServices& services);

// Adds the baby to a rig factory. It needs no preparation ahead of the build: every mesh and
// texture is made in code. The program calls it once where it chooses its rigs.
void addBabyRig(PetRigFactory& factory, const PetRigServices& services);

} // namespace tumbletoe
