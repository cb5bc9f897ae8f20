#pragma once

#include "app/contact/PetContact.h"
#include "platform/scene/Entity.h"

#include <glm/vec3.hpp>

namespace tumbletoe {

// Builders that take a body part's entity-local point or ellipsoid into the space of the rig's
// reference entity (typically its root), where the rig keeps its contact volumes.
struct PetRigContact {
    // The entity-local point expressed in the reference's space.
    static glm::vec3 point(glm::vec3 point, const platform::Entity& in, const platform::Entity& relativeTo);

    // The entity-local ellipsoid in the reference's space. A sheared transform gets the sphere that
    // encloses the ellipsoid instead.
    static PetContact::Volume ellipsoid(const platform::Entity& entity, const platform::Entity& relativeTo,
                                        glm::vec3 center, glm::vec3 radii);

    // A capsule between two points already in the caller's space.
    static PetContact::Volume capsule(glm::vec3 from, glm::vec3 to, float radius);
};

} // namespace tumbletoe
