/*
 * Converts window pixels to stage units, places entities, and smooths motion with a spring. Ground
 * vectors and entities turn in the same sense: a positive yaw takes +z toward +x. The spring alone
 * keeps state between calls.
 */
#include "app/stage/PetStageSpace.h"

#include "platform/scene/Entity.h"
#include "platform/scene/SceneMath.h"

#include <cmath>

namespace tumbletoe {

glm::vec3 PetStageSpace::point(glm::vec2 point, double width, double height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float x = (point.x - w * 0.5f) / pixelsPerUnit;
    // Pixel y grows downward, hence the reversed difference. In a 1000 by 800 window the point
    // (557, 343) gives x = 1 and v = 1, so the result is about (1, 0.958, -0.286).
    const float v = (h * 0.5f - point.y) / pixelsPerUnit;
    return {x, v * cosPitch, v * -sinPitch};
}

glm::vec2 PetStageSpace::rotate(glm::vec2 vector, float yaw) {
    const float s = std::sin(yaw);
    const float c = std::cos(yaw);
    return {vector.x * c + vector.y * s, vector.y * c - vector.x * s};
}

void placePetEntity(platform::Entity& entity, glm::vec3 position, float size, float yaw) {
    const platform::Transform wanted(glm::vec3(size), platform::quaternion(yaw, {0.0f, 1.0f, 0.0f}), position);
    const platform::Transform& current = entity.transform;
    if (current.scale == wanted.scale && current.rotation.x == wanted.rotation.x &&
        current.rotation.y == wanted.rotation.y && current.rotation.z == wanted.rotation.z &&
        current.rotation.w == wanted.rotation.w && current.translation == wanted.translation) {
        return;
    }
    entity.transform = wanted;
}

glm::vec3 PetSpring::advance(glm::vec3 to, float delta, float frequency) {
    if (!initialized) {
        // The first call only snaps: with no history there is nothing to smooth, and an
        // unbounded delta must not turn the fresh value into NaN.
        value = to;
        initialized = true;
        return value;
    }
    if (!(delta > 0.0f)) {
        return value;
    }
    // From value 1, target 0, no velocity, frequency 10 and delta 0.1, f is 0.368 and t is 1, so
    // value becomes 0.736 and velocity -3.68.
    const glm::vec3 x = value - to;
    const float f = std::exp(-frequency * delta);
    const glm::vec3 t = (frequency * x + velocity) * delta;
    value = (x + t) * f + to;
    velocity = (velocity - frequency * t) * f;
    return value;
}

} // namespace tumbletoe
