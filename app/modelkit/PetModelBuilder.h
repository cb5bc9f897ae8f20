#pragma once

#include "app/modelkit/CatGeometry.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Material.h"
#include "platform/scene/ModelEntity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

// The one factory through which procedural props make their model parts. It keeps the parts in
// making order and adds up their triangle counts. Main thread only, while the prop is built.
class PetModelBuilder {
public:
    // Sum of the triangle counts of every part made through this builder.
    std::int64_t triangles() const { return triangles_; }
    // Every part made through this builder, in making order.
    const std::vector<std::shared_ptr<platform::ModelEntity>>& models() const { return models_; }

    // A model entity showing mesh with the single material, its whole local transform set at
    // once, added as a child of parent (world transform not preserved).
    std::shared_ptr<platform::ModelEntity> model(const CatMesh& mesh, const platform::Material& material,
                                                 platform::Entity& parent, glm::vec3 position, glm::vec3 scale,
                                                 glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // A joint: a plain entity named `name` (none when empty) with the whole local transform set,
    // added as a child of parent (world transform not preserved). Joints hold no mesh and count
    // no triangles.
    static std::shared_ptr<platform::Entity> joint(platform::Entity& parent, glm::vec3 position, std::string name = {},
                                                   glm::vec3 scale = glm::vec3(1.0f),
                                                   glm::quat rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // The rotation Rz(z) * Ry(y) * Rx(x) the props give a part (the rotation about x acts first).
    static glm::quat rotation(float x, float y, float z);

private:
    std::int64_t triangles_ = 0;
    std::vector<std::shared_ptr<platform::ModelEntity>> models_;
};

} // namespace tumbletoe
