#include "platform/scene/SceneMath.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace platform {

Transform::Transform(const glm::mat4& m) {
    translation = glm::vec3(m[3]);
    glm::vec3 x(m[0]), y(m[1]), z(m[2]);
    scale = glm::vec3(glm::length(x), glm::length(y), glm::length(z));
    if (glm::dot(glm::cross(x, y), z) < 0.0f) scale.x = -scale.x;
    glm::mat3 r(scale.x != 0.0f ? x / scale.x : glm::vec3(1, 0, 0), scale.y != 0.0f ? y / scale.y : glm::vec3(0, 1, 0),
                scale.z != 0.0f ? z / scale.z : glm::vec3(0, 0, 1));
    rotation = quaternion(r);
}

glm::mat4 Transform::matrix() const {
    glm::mat4 r = glm::mat4_cast(rotation);
    r[0] *= scale.x;
    r[1] *= scale.y;
    r[2] *= scale.z;
    r[3] = glm::vec4(translation, 1.0f);
    return r;
}

glm::quat quaternion(float angle, glm::vec3 axis) {
    float length = glm::length(axis);
    if (!(length > 0.0f)) return glm::quat(1, 0, 0, 0);
    return glm::angleAxis(angle, axis / length);
}

namespace {

// The unit vector along v, or nothing when v is zero or not finite. Dividing by the largest
// component first keeps very short and very long vectors from under- or overflowing the length.
std::optional<glm::vec3> direction(glm::vec3 v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return std::nullopt;
    const float largest = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
    if (!(largest > 0.0f)) return std::nullopt;
    return glm::normalize(v / largest);
}

} // namespace

glm::quat quaternion(glm::vec3 from, glm::vec3 to) {
    const std::optional<glm::vec3> f = direction(from), t = direction(to);
    if (!f || !t) return glm::quat(1, 0, 0, 0);
    const float c = glm::dot(*f, *t);
    // The axis is the cross product made exactly perpendicular to from: near a half turn the cross
    // product is short and its rounding would otherwise tilt the axis and miss to.
    glm::vec3 axis = glm::cross(*f, *t);
    const float s = glm::length(axis);
    axis -= glm::dot(axis, *f) * *f;
    const float axisLength = glm::length(axis);
    if (!(axisLength > 1e-18f)) {
        if (c > 0.0f) return glm::quat(1, 0, 0, 0);
        axis = glm::cross(glm::vec3(1, 0, 0), *f);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(glm::vec3(0, 1, 0), *f);
        return glm::angleAxis(std::numbers::pi_v<float>, glm::normalize(axis));
    }
    return glm::angleAxis(std::atan2(s, c), axis / axisLength);
}

glm::quat quaternion(const glm::mat3& rotation) { return glm::normalize(glm::quat_cast(rotation)); }

float BoundingBox::boundingRadius() const { return isEmpty() ? 0.0f : glm::length(max - min) * 0.5f; }

void BoundingBox::add(glm::vec3 p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
}

BoundingBox BoundingBox::unioned(const BoundingBox& other) const {
    if (other.isEmpty()) return *this;
    if (isEmpty()) return other;
    return BoundingBox(glm::min(min, other.min), glm::max(max, other.max));
}

BoundingBox BoundingBox::transformed(const glm::mat4& m) const {
    if (isEmpty()) return {};
    BoundingBox result;
    for (int i = 0; i < 8; ++i) {
        glm::vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        result.add(glm::vec3(m * glm::vec4(corner, 1.0f)));
    }
    return result;
}

} // namespace platform
