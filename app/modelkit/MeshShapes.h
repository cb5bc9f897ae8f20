#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

// Vertex data of a generated mesh before it becomes a platform resource: one position, normal
// and texture coordinate per vertex, a plain triangle list of 32-bit indices. Mesh space is y-up,
// shapes are centred on the origin at unit size.
struct MeshArrays {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> textureCoordinates;
    std::vector<std::uint32_t> indices;
};

// The two-part cat ear: one shared vertex grid, two index lists and the root points.
struct CatEarArrays {
    MeshArrays shell;    // shares positions, normals and texture coordinates with the lining
    std::vector<std::uint32_t> liningIndices;
    std::vector<glm::vec3> rootVertices;
};

// The pure generators behind CatGeometry: the same arguments always give the same vertex data.
// Geometry failures throw CatBuildError(invalidMesh).
namespace MeshShapes {

// The largest float below pi; the model kit's angles all use it.
inline constexpr float pi = 3.1415925f;

using Deformation = std::function<glm::vec3(glm::vec3)>;

// Throws invalidMesh unless the arrays describe a well-formed triangle list with finite values.
void validate(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normals,
              const std::vector<glm::vec2>& textureCoordinates, const std::vector<std::uint32_t>& indices);

// Area-weighted vertex normals; grids with rowWidth >= 2 are welded along the texture seam and,
// when weldPoles is set or the row collapses to a point, across the first and last rows.
std::vector<glm::vec3> smoothNormals(const std::vector<glm::vec3>& positions,
                                     const std::vector<std::uint32_t>& indices, int rowWidth, bool weldPoles);

// The built-in shape of the kind "torso", "skull", "muzzle" or "paw" applied to a unit-sphere
// point; any other kind throws invalidMesh.
glm::vec3 deform(const std::string& kind, glm::vec3 point);

MeshArrays sphere(int slices, int rings);
MeshArrays sculptedSphere(int slices, int rings, const Deformation& deform);
MeshArrays eyelid();
MeshArrays ear();
CatEarArrays catEar();
MeshArrays heart();
MeshArrays torus(float radius, float tube, int segments, int sides);
MeshArrays bowl();
MeshArrays tube(const std::vector<glm::vec3>& points, float radius, int segments, int sides, float tipScale);
MeshArrays shadowPlane();

} // namespace MeshShapes
