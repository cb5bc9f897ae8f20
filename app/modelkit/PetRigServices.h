#pragma once

#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"

#include <functional>

namespace tumbletoe {

// What a rig is built from, handed to it by whoever makes it: the mesh library its parts come
// from and the material library they wear. Each is asked for when a rig is built, so a library
// that cannot be made throws from that rig's construction and is asked for again by the next one.
// Main thread only.
struct PetRigServices {
    std::function<CatGeometry&()> geometry;
    std::function<CatMaterialLibrary&()> materials;
};

// The program's services: the process-wide mesh and material libraries, each made on first use.
inline PetRigServices programRigServices() {
    return {[]() -> CatGeometry& { return CatGeometry::shared(); },
            []() -> CatMaterialLibrary& { return CatMaterialLibrary::shared(); }};
}

} // namespace tumbletoe
