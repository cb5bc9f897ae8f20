#include "platform/scene/SceneMath.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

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

glm::quat quaternion(glm::vec3 from, glm::vec3 to) {
    from = glm::normalize(from);
    to = glm::normalize(to);
    float c = glm::dot(from, to);
    if (c < -0.999999f) {
        glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), from);
        if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(glm::vec3(0, 1, 0), from);
        return glm::angleAxis(std::numbers::pi_v<float>, glm::normalize(axis));
    }
    glm::vec3 axis = glm::cross(from, to);
    float s = std::sqrt((1.0f + c) * 2.0f);
    return glm::normalize(glm::quat(s * 0.5f, axis.x / s, axis.y / s, axis.z / s));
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
