#pragma once
// What every rig and prop shares when it poses its entities each frame: inputs that are not finite
// count as 0, and transforms and enabled flags are written only when they change (an unchanged
// entity is never touched, so the scene sees no write for it).
#include "platform/scene/Entity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe::petkit {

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
inline void setTransform(platform::Entity& entity, const platform::Transform& transform) {
    if (entity.transform != transform) entity.transform = transform;
}
inline void enable(platform::Entity& entity, bool enabled) {
    if (entity.isEnabled != enabled) entity.isEnabled = enabled;
}

// An amount at or below this hides a prop shown by amount.
inline constexpr float hiddenAmount = 0.001f;
// Shows a prop scaled uniformly by amount (clamped to 0 to 1, NaN counts as 0), or hides it when the
// amount is at or below hiddenAmount; a hidden prop keeps its last scale.
inline void showScaled(platform::Entity& entity, float amount) {
    const float a = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
    const bool visible = a > hiddenAmount;
    enable(entity, visible);
    if (visible) scaleTo(entity, glm::vec3(a));
}

} // namespace tumbletoe::petkit
