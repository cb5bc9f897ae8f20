#pragma once

#include "app/behaviour/PetCatalog.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/RecentResourceCache.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tumbletoe {

// What the skinned breed model does not give the dog rig: the procedural lower jaw and nose, and
// per breed the enclosing radii of the sculpted unit shapes and the clearances of the four leg
// segments that stand in for the body when paws, props and the mouth must keep out of it. All
// shapes are deformations of the unit sphere in the shape's own unit space (x to the dog's side, y
// up, z forward); the rig's carriers scale them. Immutable once built.
class DogGeometry {
public:
    enum class Shape { body, skull, muzzle, jaw, nose, paw };

    // Builds every mesh and radius of the breed. Throws CatBuildError(invalidMesh) or the mesh
    // generator's error for the first mesh that cannot be made.
    explicit DogGeometry(const DogMorphology& breed);

    const CatMesh& lowerJaw() const { return lowerJaw_; }
    const CatMesh& nose() const { return nose_; }
    // The enclosing radii of the sculpted shapes, in their unit space.
    glm::vec3 bodyRadii() const { return bodyRadii_; }
    glm::vec3 skullRadii() const { return skullRadii_; }
    glm::vec3 muzzleRadii() const { return muzzleRadii_; }
    glm::vec3 jawRadii() const { return jawRadii_; }
    glm::vec3 noseRadii() const { return noseRadii_; }
    glm::vec3 pawRadii() const { return pawRadii_; }
    // The clearance radii of the leg segments (legEnvelope).
    float foreUpperClearance() const { return foreUpperClearance_; }
    float hindUpperClearance() const { return hindUpperClearance_; }
    float foreLowerClearance() const { return foreLowerClearance_; }
    float hindLowerClearance() const { return hindLowerClearance_; }
    const DogMorphology& breed() const { return breed_; }

    // The process's geometry of the three most recently used breeds, by breed id (main thread).
    static RecentResourceCache<std::string, std::shared_ptr<const DogGeometry>>& cache();
    // The breed's cached geometry (now the most recently used), or built and inserted.
    static std::shared_ptr<const DogGeometry> cached(const DogMorphology& breed);

    // The shape's base proportions, the smallest ellipsoid its measured radii may have.
    static glm::vec3 baseProportions(Shape shape);
    // The shape's case name as mesh names use it ("jaw").
    static const char* shapeName(Shape shape);

    // The sculpted surface point for a unit direction.
    static glm::vec3 surface(glm::vec3 direction, Shape shape, const DogMorphology& breed);

    // Walks the unit sphere ring by ring, both poles and the seam column included, handing each
    // surface point and its texture coordinate (u, 1 - v) to visit; returns the enclosing radii:
    // base x (max(m, 1) + 0.002) with m the largest length of a point divided by the base.
    using Visitor = std::function<void(glm::vec3 point, glm::vec2 textureCoordinate)>;
    static glm::vec3 sphereRadii(const DogMorphology& breed, Shape shape, int slices, int rings,
                                 const Visitor& visit = {});

    struct ShapeMesh {
        CatMesh mesh;
        glm::vec3 radius{0.0f};
    };
    // The shape as a mesh named "dog-<breed>-<shape>", with its enclosing radii.
    static ShapeMesh sphereMesh(const DogMorphology& breed, Shape shape, int slices, int rings);
    // The triangles of a ring-major sphere grid of (slices + 1) x (rings + 1) vertices, without
    // the degenerate triangles at the poles: 6 slices (rings - 1) indices.
    static std::vector<std::uint32_t> sphereIndices(int slices, int rings);

    // Validates the arrays and makes the mesh with smooth normals (welded along the texture seam
    // every rowWidth vertices, and across every row that collapses to a pole). Refused with
    // invalidMesh before any normal is summed: no positions, texture coordinates that differ in
    // count or are not finite, no indices or a count that is not a multiple of three, a position
    // that is not finite, or an index past the last vertex.
    static CatMesh mesh(const std::string& name, const std::vector<glm::vec3>& positions,
                        const std::vector<glm::vec2>& uvs, const std::vector<std::uint32_t>& indices, int rowWidth);

    // The leg profile: the surface point of a leg segment at t (0 at its joint, 1 past its bone's
    // end) and angle phi round the bone, in the segment joint's space (bone along -y).
    static glm::vec3 legPoint(const DogMorphology& breed, bool front, bool upper, float t, float phi);
    // The clearance radius of one leg segment: the largest distance of its profile from the bone
    // segment, plus 0.003.
    static float legEnvelope(const DogMorphology& breed, bool front, bool upper);

    struct Grip {
        float pitch = 0;
        float stretch = 1;
    };
    // How far the lower jaw opens (pitch, radians about x) and stretches forward (1...1.5) to hold
    // a ball of the radius at ball, all in the jaw pivot's space.
    static Grip fetchGripPose(glm::vec3 ball, float radius, glm::vec3 jawCenter, glm::vec3 jawScale);

private:
    CatMesh lowerJaw_;
    CatMesh nose_;
    glm::vec3 bodyRadii_{0.0f};
    glm::vec3 skullRadii_{0.0f};
    glm::vec3 muzzleRadii_{0.0f};
    glm::vec3 jawRadii_{0.0f};
    glm::vec3 noseRadii_{0.0f};
    glm::vec3 pawRadii_{0.0f};
    float foreUpperClearance_ = 0;
    float hindUpperClearance_ = 0;
    float foreLowerClearance_ = 0;
    float hindLowerClearance_ = 0;
    DogMorphology breed_;
};

} // namespace tumbletoe
