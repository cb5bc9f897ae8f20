/*
 * Builds the sphere in two passes over the same grid: first the vertices row by row from the pole
 * at +y, then the triangles, which find their corners by index arithmetic alone. The second pass
 * therefore relies on the exact order in which the first appends.
 */
#include "platform/scene/UvSphere.h"

#include <cmath>
#include <limits>
#include <utility>

namespace platform {

MeshArrays UvSphere::arrays() const {
    const std::uint64_t vertexCount = (std::uint64_t(rings) + 1) * (std::uint64_t(slices) + 1);
    // The product is taken in 64 bits, where two int counts cannot overflow it, so the limit is
    // tested before anything is reserved.
    if (slices < 0 || rings < 0 || vertexCount > std::numeric_limits<std::uint32_t>::max())
        throw MeshGenerationError(
            "A sphere needs counts of slices and rings that are not negative and fit 32-bit indices.");
    MeshArrays mesh;
    mesh.positions.reserve(vertexCount);
    mesh.normals.reserve(vertexCount);
    mesh.textureCoordinates.reserve(vertexCount);
    const float turn = 2.0f * pi;
    const bool mirrored = seam == Seam::minusX;
    for (int i = 0; i <= rings; ++i) {
        const float theta = pi * float(i) / float(rings);
        const float st = std::sin(theta);
        const float ct = std::cos(theta);
        for (int j = 0; j <= slices; ++j) {
            const float phi = turn * float(j) / float(slices);
            const float x = st * std::cos(phi);
            const glm::vec3 p(mirrored ? -x : x, ct, st * std::sin(phi));
            mesh.positions.push_back(p * radius);
            mesh.normals.push_back(p);
            mesh.textureCoordinates.push_back({float(j) / float(slices), 1.0f - float(i) / float(rings)});
        }
    }
    // Mirroring x turns the triangles inside out; swapping two corners turns them back.
    const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (mirrored) std::swap(b, c);
        mesh.triangleIndices.insert(mesh.triangleIndices.end(), {a, b, c});
    };
    // With 48 slices a row is 49 vertices, so quad (1, 0) has a = 49 and b = 98 and gives (49, 50,
    // 98) and (50, 99, 98).
    const std::uint32_t width = std::uint32_t(slices) + 1;
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < slices; ++j) {
            const std::uint32_t a = std::uint32_t(i) * width + std::uint32_t(j);
            const std::uint32_t b = a + width;
            // In the first row a and a + 1 both lie on the pole, in the last b and b + 1 do.
            if (i != 0) triangle(a, a + 1, b);
            if (i != rings - 1) triangle(a + 1, b + 1, b);
        }
    }
    return mesh;
}

} // namespace platform
