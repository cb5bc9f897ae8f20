#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace platform {
class Entity;
}

namespace tumbletoe {

// The one mapping between the behaviour's window pixels (origin top left, y down) and stage units
// (x right, y up, z toward the viewer, origin at the window centre). The window plane is tilted
// back about the stage's x axis, so a vertical window offset becomes both height and depth.
struct PetStageSpace {
    static constexpr float pixelsPerUnit = 57.0f;
    static constexpr float pitch = 0.29f;
    static constexpr float cosPitch = 0.9582439f;
    static constexpr float sinPitch = 0.2859522f;

    // A window point (pixels) on the tilted window plane, in stage units.
    static glm::vec3 point(glm::vec2 point, double width, double height);

    // A ground-plane vector given as (x, z) rotated about +y by yaw, in the same sense as the
    // rotation placePetEntity gives an entity.
    static glm::vec2 rotate(glm::vec2 vector, float yaw);
};

// Sets the entity's whole local transform: uniform size, yaw radians about +y (no pitch, no
// roll) and position in stage units. Leaves the entity alone when its transform already equals
// exactly that.
void placePetEntity(platform::Entity& entity, glm::vec3 position, float size, float yaw);

// Critically damped spring used by the rigs to smooth head, eye, balance, tail, ear and prop
// motion. The step is the exact solution for any step length.
struct PetSpring {
    glm::vec3 value{0.0f};
    glm::vec3 velocity{0.0f};
    bool initialized = false;

    // Advances towards target over delta seconds with angular frequency (radians per second) and
    // returns the new value. The first call snaps to the target; a delta that is not positive
    // (NaN included) leaves the spring as it is.
    glm::vec3 advance(glm::vec3 to, float delta, float frequency);
};

} // namespace tumbletoe
