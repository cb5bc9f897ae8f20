/*
 * Checks vertex arrays and words the first problem found as a phrase without capital or full stop,
 * which the caller sets into its own sentence. Counts are tested before contents, because the
 * loops use one index across several arrays and rely on their sizes being equal.
 */
#include "platform/scene/MeshArrays.h"

#include <cmath>

namespace platform {

namespace {

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(glm::vec4 v) { return finite(glm::vec3(v)) && std::isfinite(v.w); }

} // namespace

std::optional<std::string> validationProblem(const MeshArrays& mesh, std::size_t jointCount) {
    // The binding follows the declaration order of MeshArrays. Positions and normals share a type,
    // so exchanging those two names would still compile and the messages would blame the wrong
    // array.
    const auto& [positions, normals, textureCoordinates, triangleIndices, jointIndices, jointWeights] = mesh;
    const std::size_t count = positions.size();
    if (count == 0) return "it has no vertices";
    if (normals.size() != count)
        return "it has " + std::to_string(normals.size()) + " normals for " + std::to_string(count) + " positions";
    if (textureCoordinates.size() != count)
        return "it has " + std::to_string(textureCoordinates.size()) + " texture coordinates for " +
               std::to_string(count) + " positions";
    if (triangleIndices.empty()) return "it has no triangles";
    if (triangleIndices.size() % 3 != 0)
        return "its index count " + std::to_string(triangleIndices.size()) + " is not a multiple of three";
    for (std::size_t i = 0; i < count; ++i) {
        if (!finite(positions[i])) return "position " + std::to_string(i) + " is not finite";
        if (!finite(normals[i])) return "normal " + std::to_string(i) + " is not finite";
        if (!finite(textureCoordinates[i])) return "texture coordinate " + std::to_string(i) + " is not finite";
    }
    // Indices are unsigned, so an upper bound is enough: with 4 vertices, 3 passes and 4 is
    // refused.
    for (std::size_t i = 0; i < triangleIndices.size(); ++i)
        if (triangleIndices[i] >= count)
            return "index " + std::to_string(i) + " (" + std::to_string(triangleIndices[i]) +
                   ") is past the last vertex";
    // One filled array is enough to enter, so indices without weights are reported as well.
    if (!jointIndices.empty() || !jointWeights.empty()) {
        if (jointIndices.size() != count || jointWeights.size() != count)
            return "its skinning data does not cover every vertex";
        for (std::size_t i = 0; i < count; ++i) {
            if (!finite(jointWeights[i])) return "joint weight " + std::to_string(i) + " is not finite";
            // A joint index with weight zero is not looked at, so unused influences may hold any
            // number.
            for (int k = 0; k < 4; ++k)
                if (jointWeights[i][k] != 0.0f && jointIndices[i][k] >= jointCount)
                    return "vertex " + std::to_string(i) + " names a joint past the skeleton";
        }
    }
    return std::nullopt;
}

} // namespace platform
