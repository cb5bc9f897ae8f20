#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <limits>

namespace platform {

// Scale, rotation and translation of an entity relative to its parent. The matrix applies the
// scale first, then the rotation, then the translation.
struct Transform {
    glm::vec3 scale{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};

    Transform() = default;
    Transform(glm::vec3 scale, glm::quat rotation, glm::vec3 translation)
        : scale(scale), rotation(rotation), translation(translation) {}
    // Decomposes an affine matrix without shear; a negative determinant flips the x scale.
    explicit Transform(const glm::mat4& matrix);

    glm::mat4 matrix() const;

    friend bool operator==(const Transform&, const Transform&) = default;
};

// Rotation by angle (radians) about axis (normalised here; a zero axis gives the identity).
glm::quat quaternion(float angle, glm::vec3 axis);
// The shortest rotation that takes the direction of from onto the direction of to (their lengths
// do not matter); opposite vectors turn half a circle about an axis perpendicular to from. A zero
// or non-finite vector on either side gives the identity.
glm::quat quaternion(glm::vec3 from, glm::vec3 to);
// The rotation of an orthonormal rotation matrix.
glm::quat quaternion(const glm::mat3& rotation);

// Axis-aligned box; empty until something is added.
struct BoundingBox {
    glm::vec3 min{std::numeric_limits<float>::infinity()};
    glm::vec3 max{-std::numeric_limits<float>::infinity()};

    BoundingBox() = default;
    BoundingBox(glm::vec3 min, glm::vec3 max) : min(min), max(max) {}

    bool isEmpty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
    glm::vec3 center() const { return isEmpty() ? glm::vec3(0.0f) : (min + max) * 0.5f; }
    glm::vec3 extents() const { return isEmpty() ? glm::vec3(0.0f) : max - min; }
    float boundingRadius() const;

    void add(glm::vec3 point);
    BoundingBox unioned(const BoundingBox& other) const;
    // The box around this box's eight corners moved by the matrix.
    BoundingBox transformed(const glm::mat4& matrix) const;
};

} // namespace platform
