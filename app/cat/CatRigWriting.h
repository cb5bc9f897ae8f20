#pragma once
// What every frame function of the rig shares: inputs that are not finite count as 0, and
// transforms and enabled flags are written only when they change.
#include "platform/scene/Entity.h"

#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe::catrig {

inline float finiteOr0(float value) { return std::isfinite(value) ? value : 0.0f; }
// A behaviour number as the rig's 32-bit float; one beyond the float range counts as 0 too (the
// narrowing cast of it would be undefined).
inline float finiteOr0(double value) {
    return std::isfinite(value) && std::abs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value)
                                                                                        : 0.0f;
}
inline glm::vec3 finiteOr0(glm::vec3 v) { return {finiteOr0(v.x), finiteOr0(v.y), finiteOr0(v.z)}; }
inline bool isFinite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline void place(platform::Entity& entity, glm::vec3 position) {
    if (entity.position() != position) entity.setPosition(position);
}
inline void turn(platform::Entity& entity, glm::quat orientation) {
    if (entity.orientation() != orientation) entity.setOrientation(orientation);
}
inline void scaleTo(platform::Entity& entity, glm::vec3 scale) {
    if (entity.scale() != scale) entity.setScale(scale);
}
inline void enable(platform::Entity& entity, bool enabled) {
    if (entity.isEnabled != enabled) entity.isEnabled = enabled;
}

} // namespace tumbletoe::catrig
