#pragma once

#include <glm/ext/vector_uint4_sized.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// The vertex data of one mesh, the form every mesh has before it becomes a MeshResource, whether
// generated in code or read from a scene file. Each vertex has one position, one normal and one
// texture coordinate; the primitive is a triangle list (three indices a triangle, counter-clockwise
// seen from the front). A skinned mesh adds per vertex up to four joint indices (into its
// skeleton's joint list) and their weights; both stay empty for a rigid mesh.
struct MeshArrays {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> textureCoordinates;
    std::vector<std::uint32_t> triangleIndices;
    std::vector<glm::u16vec4> jointIndices;
    std::vector<glm::vec4> jointWeights;

    std::size_t triangleCount() const { return triangleIndices.size() / 3; }
};

// The first problem that makes the arrays unusable, as a phrase for an error sentence, or nothing.
// In this order: no vertices; a normal or texture coordinate count that differs from the position
// count; no indices, or an index count that is not a multiple of three; a position, normal or
// texture coordinate with a component that is not finite; an index past the last vertex; and, when
// skinned, skinning data that does not cover every vertex, a weight that is not finite, or a
// vertex that gives weight to a joint index of jointCount or more.
std::optional<std::string> validationProblem(const MeshArrays& mesh, std::size_t jointCount = 0);

// A mesh could not be made; the message is a sentence for the user.
struct MeshGenerationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace platform
