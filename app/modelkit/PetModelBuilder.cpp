/*
 * Makes the entities that props are built from and hangs each under the parent it is given. Parts
 * with a mesh are also recorded in the builder, so their owner can later go through them or read
 * the triangle total; joints leave no record.
 */
#include "app/modelkit/PetModelBuilder.h"

#include "platform/scene/SceneMath.h"

#include <utility>

namespace tumbletoe {

std::shared_ptr<platform::ModelEntity> PetModelBuilder::model(const CatMesh& mesh, const platform::Material& material,
                                                              platform::Entity& parent, glm::vec3 position,
                                                              glm::vec3 scale, glm::quat rotation) {
    auto entity = std::make_shared<platform::ModelEntity>(mesh.resource, std::vector<platform::Material>{material});
    entity->transform = platform::Transform(scale, rotation, position);
    parent.addChild(entity, false);
    // Added for each part, so a mesh shared by two parts counts twice.
    triangles_ += mesh.triangles;
    // Shares ownership with the caller, so the part stays valid here even if the caller drops the
    // result.
    models_.push_back(entity);
    return entity;
}

std::shared_ptr<platform::Entity> PetModelBuilder::joint(platform::Entity& parent, glm::vec3 position, std::string name,
                                                         glm::vec3 scale, glm::quat rotation) {
    auto joint = std::make_shared<platform::Entity>(std::move(name));
    joint->setPosition(position);
    joint->setScale(scale);
    joint->setOrientation(rotation);
    parent.addChild(joint, false);
    return joint;
}

glm::quat PetModelBuilder::rotation(float x, float y, float z) {
    return platform::quaternion(z, {0.0f, 0.0f, 1.0f}) * platform::quaternion(y, {0.0f, 1.0f, 0.0f}) *
           platform::quaternion(x, {1.0f, 0.0f, 0.0f});
}

} // namespace tumbletoe
