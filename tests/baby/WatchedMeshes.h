#pragma once
// Meshes for tests that watch the baby's meshes being made.
#include "app/modelkit/CatGeometry.h"

#include <functional>
#include <string>

namespace tumbletoe {

// A mesh maker that first tells watch, when it is set, each mesh's name without the common prefix
// ("baby-eye"): watch counts them or makes the creation fail by throwing. watch must outlive the
// maker.
inline CatGeometry::MeshMaker watchedMeshes(const std::function<void(const std::string& name)>& watch) {
    return [&watch](const platform::MeshDescriptor& descriptor) {
        if (watch) watch(descriptor.name.substr(std::string(CatGeometry::namePrefix).size()));
        return platform::MeshResource::generate(descriptor);
    };
}

} // namespace tumbletoe
