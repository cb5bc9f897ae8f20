#pragma once

#include "platform/core/BackgroundWork.h"
#include "platform/scene/Entity.h"
#include "platform/scene/UsdaLayer.h"
#include "platform/scene/UsdzArchive.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Scene files (.usdz): a plain zip whose first entry is a text layer in the subset described in
// UsdaLayer.h. Loading is synchronous and self-contained: it reads only the file, touches no GL
// and no shared state, so background work may run it and hand the entity tree to the main thread.
//
// The entity tree: an unnamed root whose children are the layer's top-level prims, in order. Each
// prim becomes an entity with the prim's name and transform; a Mesh becomes a ModelEntity whose
// mesh has one part per material subset that holds faces (part id = subset name, material index =
// the subset's position among the mesh's subsets; a mesh without subsets is one part named after
// the prim, material index 0). A part made from a subset keeps only the points its triangles use,
// in their order. The model gets one material per slot its mesh expects: the slot's bound Material
// (the subset's binding, else the mesh's), physically based with its colour, roughness and
// metallic, or, when it emits, unlit in its diffuse plus emissive colour; a slot bound to nothing
// gets the default physically based material. A skinned mesh carries its Skeleton's joints (parents from the joint paths, inverse
// bind matrices from the bind transforms) and starts with the rest transforms as its joint
// transforms; its points and joints share the mesh entity's space.
namespace SceneFile {

inline constexpr std::size_t maximumFileBytes = Usdz::maximumArchiveBytes;

// Throws SceneFileError with a sentence that says what is wrong.
std::shared_ptr<Entity> load(const std::string& path);
std::shared_ptr<Entity> loadArchive(std::string_view archive);
std::shared_ptr<Entity> makeEntity(const UsdLayer& layer);

// What a load in the background hands back: the entity tree, or no entity and the sentence that
// says why the file could not be loaded. cancelled: the job was cancelled before the load began.
struct LoadResult {
    std::shared_ptr<Entity> entity;
    std::string error;
    bool cancelled = false;
};

// Loads path on background work; done runs once on the main loop with the result: the entity, an
// error for any failure of the load, or a cancelled result when the job is cancelled before it
// starts (a load that has begun is not interrupted and its result is delivered). Call from the
// main thread.
JobId loadInBackground(BackgroundWork& work, std::string path, std::function<void(LoadResult)> done);

} // namespace SceneFile

// Writes layers as scene files: the layer text as the archive's only entry, aligned as the reader
// wants it. The layer is validated first (SceneFileError), so a file written here always loads.
class UsdzWriter {
public:
    static std::string archive(const UsdLayer& layer, const std::string& layerName = "scene.usda");
    // Writes atomically (AtomicFile.h), readable by everyone (mode 0644 whatever the umask).
    // Throws SceneFileError when the file cannot be written.
    static void write(const UsdLayer& layer, const std::string& path, const std::string& layerName = "scene.usda");
};

} // namespace platform
