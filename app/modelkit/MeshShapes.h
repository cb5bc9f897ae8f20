#pragma once

#include "platform/scene/MeshArrays.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

// The two-part cat ear: one shared vertex grid, two index lists and the root points.
struct CatEarArrays {
    platform::MeshArrays shell; // shares positions, normals and texture coordinates with the lining
    std::vector<std::uint32_t> liningIndices;
    std::vector<glm::vec3> rootVertices;
};

// The pure generators behind CatGeometry: the same arguments always give the same vertex data, a
// rigid triangle list in y-up mesh space, centred on the origin at unit size. Geometry failures
// throw CatBuildError(invalidMesh).
namespace MeshShapes {

// Every angle of the model kit takes pi as the largest float below it, one step under the float
// nearest to pi (which lies above it): sin(floatBelowPi) is +1.509958e-7.
inline constexpr float floatBelowPi = 3.1415925f;
static_assert(std::bit_cast<std::uint32_t>(floatBelowPi) + 1 ==
              std::bit_cast<std::uint32_t>(std::numbers::pi_v<float>));

using Deformation = std::function<glm::vec3(glm::vec3)>;

// Throws invalidMesh when the platform's validation finds a problem with the arrays.
void validate(const platform::MeshArrays& mesh);

// Area-weighted vertex normals; grids with rowWidth >= 2 are welded along the texture seam and,
// when weldPoles is set or the row collapses to a point, across the first and last rows.
std::vector<glm::vec3> smoothNormals(const std::vector<glm::vec3>& positions, const std::vector<std::uint32_t>& indices,
                                     int rowWidth, bool weldPoles);

// The built-in shape of the kind "torso", "skull", "muzzle" or "paw" applied to a unit-sphere
// point; any other kind throws invalidMesh.
glm::vec3 deform(const std::string& kind, glm::vec3 point);

// The platform's UV sphere of radius 1 with its seam on +x and floatBelowPi for pi.
platform::MeshArrays sphere(int slices, int rings);
// The cat's tail link: the UV sphere of sphere(slices, rings) whose normals stand square to its
// axis (y) over its middle, turning to the sphere's own towards the poles. The links overlap
// along the tail, so only a middle band of each shows; shaded like one tube there, neighbouring
// links show no ring where one leaves off and the next begins, while the last link's far end
// still shades round.
platform::MeshArrays tailSegment(int slices, int rings);
platform::MeshArrays sculptedSphere(int slices, int rings, const Deformation& deform);
platform::MeshArrays eyelid();
// A tuft of fur: three pointed locks fanned out from one root at the origin in the x-y plane,
// the middle one along +y and longest, each flat across z and narrowing to its point. Symmetric
// in x and z, so a mirrored pair of tufts is the same mesh turned. Its texture coordinates all
// lie in a small patch of the skull's layout at the cheek, so it wears the cheek's coat colour.
platform::MeshArrays cheekTuft();
CatEarArrays catEar();
platform::MeshArrays heart();
platform::MeshArrays torus(float radius, float tube, int segments, int sides);
platform::MeshArrays bowl();
platform::MeshArrays tube(const std::vector<glm::vec3>& points, float radius, int segments, int sides, float tipScale);
platform::MeshArrays shadowPlane();

} // namespace MeshShapes

} // namespace tumbletoe
