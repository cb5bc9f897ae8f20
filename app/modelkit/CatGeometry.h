#pragma once

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/MeshShapes.h"
#include "platform/scene/MeshResource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

// A generated mesh: the platform resource, shared by every entity that shows it, and its
// triangle count (rigs and prop builders add these up).
struct CatMesh {
    std::shared_ptr<platform::MeshResource> resource;
    std::int64_t triangles = 0;
};

// The two-part cat ear built from one vertex grid.
struct CatEarMesh {
    CatMesh shell;
    CatMesh lining;
    std::vector<glm::vec3> rootVertices;
};

// A library of generated meshes every rig and care prop draws from, and the generators behind
// it. The program's library is shared(), created on first use and then kept for the life of the
// process; main thread only (no locks).
class CatGeometry {
public:
    // Every generated resource is named this prefix followed by the generator's name.
    static constexpr const char* namePrefix = "Pemberfold Tumbletoe-";

    // Turns a finished descriptor into the resource the library keeps.
    using MeshMaker = std::function<std::shared_ptr<platform::MeshResource>(const platform::MeshDescriptor&)>;

    // The program's library, built on first use. A failed creation leaves nothing cached, so the
    // next call tries again from scratch. Throws CatBuildError or the platform's generation error.
    static CatGeometry& shared();

    // A library of its own whose meshes and tubes all come from `make` (the platform's generator
    // when empty), built in the order below. Throws what `make` or the generators throw; what was
    // made is released then.
    explicit CatGeometry(MeshMaker make = {});

    // The tube cache: the first request for a name fixes the tube's shape; later requests with
    // that name return it whatever their arguments. A failed build caches nothing.
    CatMesh curve(const std::string& name, const std::vector<glm::vec3>& points, float radius, int segments, int sides,
                  float tipScale);
    const std::map<std::string, CatMesh>& curves() const { return curves_; }
    // How many resources this library has made through its maker (the platform's rounded box is
    // not one), its tubes included.
    std::int64_t meshesMade() const { return meshesMade_; }

    // Generators. Each builds a new resource; failures are CatBuildError(invalidMesh) or the
    // platform's error, passed on unchanged.
    static CatMesh makeSphere(int slices, int rings, const std::string& name);
    // `make` turns the sculpt into its resource; the platform's generator when empty.
    static CatMesh sculptedSphere(const std::string& name, int slices, int rings, const MeshShapes::Deformation& deform,
                                  const MeshMaker& make = {});
    static CatMesh makeEyelid();
    static CatMesh makeCheekTuft();
    static CatEarMesh makeCatEar();
    static CatMesh makeHeart();
    static CatMesh makeTorus(float radius, float tube, int segments, int sides);
    static CatMesh makeBowl();
    static CatMesh makeTube(const std::vector<glm::vec3>& points, float radius, int segments, int sides, float tipScale,
                            const std::string& name);

    static std::vector<glm::vec3> smoothNormals(const std::vector<glm::vec3>& positions,
                                                const std::vector<std::uint32_t>& indices, int rowWidth,
                                                bool weldPoles);
    // Validates the arrays and turns them into a resource named namePrefix + name.
    static CatMesh finishMesh(const std::string& name, const std::vector<glm::vec3>& positions,
                              const std::vector<glm::vec3>& normals, const std::vector<glm::vec2>& textureCoordinates,
                              const std::vector<std::uint32_t>& indices);

    CatGeometry(const CatGeometry&) = delete;
    CatGeometry& operator=(const CatGeometry&) = delete;

private:
    MeshMaker make_;
    std::int64_t meshesMade_ = 0;
    std::map<std::string, CatMesh> curves_;

public:
    // Built in this order when the library is created.
    const CatMesh sphere;       // "round-prop"
    const CatMesh mediumSphere; // "soft-joint"
    const CatMesh smallSphere;  // "small-detail"
    const CatMesh tailSphere;   // "tail-link"
    const CatMesh tailSegment;  // "tail-segment"
    const CatMesh torso;        // "sculpted-torso"
    const CatMesh skull;        // "sculpted-skull"
    const CatMesh muzzle;       // "sculpted-muzzle"
    const CatMesh paw;          // "sculpted-paw"
    const CatMesh eyelid;       // "soft-eyelid"
    const CatMesh cheekTuft;    // "cheek-tuft"

private:
    const CatEarMesh catEar_;

public:
    const CatMesh catEarShell;                       // "cat-closed-pinna"
    const CatMesh catEarLining;                      // "cat-inset-concha"
    const std::vector<glm::vec3> catEarRootVertices; // rows 0 to 12 of the ear grid
    const CatMesh heart;                             // "pillow-heart"
    const CatMesh yarnRing;                          // "wool-strand"
    const CatMesh bowl;                              // "ceramic-bowl"
    const CatMesh roundedCube;                       // the platform's rounded box, counted as 108
    const CatMesh shadowPlane;                       // "contact-shadow"

private:
    // The finishing step behind finishMesh and the static generators: validates the arrays and
    // makes the resource through `make` (the platform's generator when empty).
    static CatMesh finish(const std::string& name, platform::MeshArrays mesh, const MeshMaker& make = {});
    // The same for the library's own meshes, through its maker, counted.
    CatMesh made(const std::string& name, platform::MeshArrays mesh);
    CatMesh madeSculpted(int slices, int rings, const std::string& kind, const std::string& name);
    CatEarMesh madeCatEar();
    // The cat's ear, each of its two meshes finished by `finishing`.
    static CatEarMesh catEarThrough(const std::function<CatMesh(const std::string&, platform::MeshArrays)>& finishing);
};

} // namespace tumbletoe
