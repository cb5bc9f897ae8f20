/*
 * Expresses points and shapes in the space of a chosen entity, so that positions and contact
 * volumes can be compared there. The ellipsoid path reads scale and axes out of the matrix between
 * two entities and falls back to a sphere when shear has bent the axes.
 */
#include "app/modelkit/PetRigContact.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

namespace tumbletoe {

glm::vec3 PetRigContact::point(glm::vec3 point, const platform::Entity& in, const platform::Entity& relativeTo) {
    const glm::mat4 m = in.transformMatrix(&relativeTo);
    return glm::vec3(m * glm::vec4(point, 1.0f));
}

PetContact::Volume PetRigContact::ellipsoid(const platform::Entity& entity, const platform::Entity& relativeTo,
                                            glm::vec3 center, glm::vec3 radii) {
    const glm::mat4 m = entity.transformMatrix(&relativeTo);
    const glm::vec3 c0(m[0]), c1(m[1]), c2(m[2]), c3(m[3]);
    const glm::vec3 middle = c0 * center.x + c1 * center.y + c2 * center.z + c3;
    // The floor keeps the divisions below finite when an axis is scaled to 0.
    const float s0 = std::max(glm::length(c0), 0.000001f);
    const float s1 = std::max(glm::length(c1), 0.000001f);
    const float s2 = std::max(glm::length(c2), 0.000001f);
    const glm::vec3 a0 = c0 / s0, a1 = c1 / s1, a2 = c2 / s2;
    const glm::vec3 r(std::fabs(radii.x) * s0, std::fabs(radii.y) * s1, std::fabs(radii.z) * s2);

    const PetContact::Vector centre(middle);
    const bool unsheared = std::fabs(glm::dot(a0, a1)) <= 0.0001f && std::fabs(glm::dot(a0, a2)) <= 0.0001f &&
                           std::fabs(glm::dot(a1, a2)) <= 0.0001f;
    if (unsheared) {
        return PetContact::Volume::ellipsoid(centre, PetContact::Vector(r), PetContact::Vector(a0),
                                             PetContact::Vector(a1), PetContact::Vector(a2));
    }
    // A sphere of this radius holds the sheared shape whatever the angles between its axes: half
    // sizes 1, 2 and 2 give 3.
    const double enclosing = std::max(glm::length(r), 0.000001f);
    return PetContact::Volume::ellipsoid(centre, PetContact::Vector(enclosing));
}

// Applies no transform, so both ends and the radius must already be in the space wanted.
PetContact::Volume PetRigContact::capsule(glm::vec3 from, glm::vec3 to, float radius) {
    return PetContact::Volume::capsule(PetContact::Vector(from), PetContact::Vector(to), double(radius));
}

} // namespace tumbletoe
