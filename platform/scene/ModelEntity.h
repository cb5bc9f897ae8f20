#pragma once

#include "platform/scene/Entity.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshResource.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ModelComponent {
    std::shared_ptr<MeshResource> mesh;
    std::vector<Material> materials;

    ModelComponent() = default;
    ModelComponent(std::shared_ptr<MeshResource> mesh, std::vector<Material> materials)
        : mesh(std::move(mesh)), materials(std::move(materials)) {}
};

// An entity that shows a mesh. Part i of the mesh is drawn with materials[materialIndex of the
// part]; a missing slot draws with the last material, and no material at all draws a plain
// grey. A skinned mesh follows jointTransforms: one local transform (relative to the parent
// joint) per joint of the mesh's skeleton, written by the owner each frame; while the list does not
// match the joint count the mesh is drawn in its bind pose.
class ModelEntity : public Entity {
public:
    ModelEntity() = default;
    ModelEntity(std::shared_ptr<MeshResource> mesh, std::vector<Material> materials)
        : model(ModelComponent(std::move(mesh), std::move(materials))) {}

    std::optional<ModelComponent> model;
    std::vector<Transform> jointTransforms;

    // The skeleton's joint names of the current mesh (empty for a rigid one).
    const std::vector<std::string>& jointNames() const;
    std::size_t triangleCount() const;

protected:
    std::shared_ptr<Entity> cloneNode() const override;
    BoundingBox localBounds() const override;
};

} // namespace platform
