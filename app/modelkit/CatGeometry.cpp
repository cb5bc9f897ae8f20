/*
 * Turns the raw arrays computed by MeshShapes into named mesh resources and keeps them as one
 * shared library. Construction makes the fixed set at once, and curve() adds tubes under their
 * names when first asked. Library meshes built from arrays pass through made(), which counts them,
 * and finish(), which validates, names and generates. The separate make functions go to finish()
 * directly, so their results are neither stored nor counted.
 */
#include "app/modelkit/CatGeometry.h"

#include <utility>

namespace tumbletoe {

namespace {

std::unique_ptr<CatGeometry> cached;

} // namespace

CatGeometry& CatGeometry::shared() {
    // After a failed build cached is still empty, so the next call starts again from the
    // beginning.
    if (!cached) {
        // Assigned only once the whole library is built; a failure releases what was made.
        auto made = std::make_unique<CatGeometry>();
        cached = std::move(made);
    }
    return *cached;
}

// Members are initialised in the order the class declares them, whatever order this list has.
// made() uses make_ and meshesMade_, so both must be declared before the first mesh, and catEar_
// before the ear members that are read from it. An empty make is replaced by the platform's
// generator.
CatGeometry::CatGeometry(MeshMaker make)
    : make_(make ? std::move(make) : MeshMaker([](const platform::MeshDescriptor& descriptor) {
          return platform::MeshResource::generate(descriptor);
      })),
      curves_(), sphere(made("round-prop", MeshShapes::sphere(48, 32))),
      mediumSphere(made("soft-joint", MeshShapes::sphere(32, 22))),
      smallSphere(made("small-detail", MeshShapes::sphere(20, 12))),
      tailSphere(made("tail-link", MeshShapes::sphere(24, 16))),
      tailSegment(made("tail-segment", MeshShapes::tailSegment(24, 16))),
      torso(madeSculpted(56, 36, "torso", "sculpted-torso")), skull(madeSculpted(64, 40, "skull", "sculpted-skull")),
      muzzle(madeSculpted(36, 24, "muzzle", "sculpted-muzzle")), paw(madeSculpted(32, 22, "paw", "sculpted-paw")),
      eyelid(made("soft-eyelid", MeshShapes::eyelid())), cheekTuft(made("cheek-tuft", MeshShapes::cheekTuft())),
      catEar_(madeCatEar()), catEarShell(catEar_.shell), catEarLining(catEar_.lining),
      catEarRootVertices(catEar_.rootVertices), heart(made("pillow-heart", MeshShapes::heart())),
      yarnRing(made("wool-strand", MeshShapes::torus(0.337f, 0.0105f, 64, 6))),
      bowl(made("ceramic-bowl", MeshShapes::bowl())), roundedCube{platform::MeshResource::generateBox(1.0f, 0.035f),
                                                                  108},
      shadowPlane(made("contact-shadow", MeshShapes::shadowPlane())) {}

CatMesh CatGeometry::curve(const std::string& name, const std::vector<glm::vec3>& points, float radius, int segments,
                           int sides, float tipScale) {
    // The name alone is the key: a second call with the same name but other points or sizes gets
    // the first mesh back.
    if (auto found = curves_.find(name); found != curves_.end()) {
        return found->second;
    }
    CatMesh mesh = made(name, MeshShapes::tube(points, radius, segments, sides, tipScale));
    // Reached only when made() has succeeded, so a failed tube leaves no entry and can be asked
    // for again.
    return curves_.emplace(name, std::move(mesh)).first->second;
}

CatMesh CatGeometry::made(const std::string& name, platform::MeshArrays mesh) {
    CatMesh finished = finish(name, std::move(mesh), make_);
    // Counted after finish() returns, so a mesh that throws is left out.
    ++meshesMade_;
    return finished;
}

CatMesh CatGeometry::madeSculpted(int slices, int rings, const std::string& kind, const std::string& name) {
    // kind is captured by reference, which holds because the arrays are computed before this
    // function returns.
    return made(
        name, MeshShapes::sculptedSphere(slices, rings, [&kind](glm::vec3 p) { return MeshShapes::deform(kind, p); }));
}

// Passes made() as the finishing step, so both ear meshes are counted and use make_. makeCatEar()
// shares the same steps but passes finish().
CatEarMesh CatGeometry::madeCatEar() {
    return catEarThrough(
        [this](const std::string& name, platform::MeshArrays mesh) { return made(name, std::move(mesh)); });
}

CatMesh CatGeometry::makeSphere(int slices, int rings, const std::string& name) {
    return finish(name, MeshShapes::sphere(slices, rings));
}

CatMesh CatGeometry::sculptedSphere(const std::string& name, int slices, int rings,
                                    const MeshShapes::Deformation& deform, const MeshMaker& make) {
    return finish(name, MeshShapes::sculptedSphere(slices, rings, deform), make);
}

CatMesh CatGeometry::makeEyelid() { return finish("soft-eyelid", MeshShapes::eyelid()); }

CatMesh CatGeometry::makeCheekTuft() { return finish("cheek-tuft", MeshShapes::cheekTuft()); }

CatEarMesh CatGeometry::makeCatEar() {
    return catEarThrough(
        [](const std::string& name, platform::MeshArrays mesh) { return finish(name, std::move(mesh)); });
}

CatEarMesh
CatGeometry::catEarThrough(const std::function<CatMesh(const std::string&, platform::MeshArrays)>& finishing) {
    const CatEarArrays arrays = MeshShapes::catEar();
    CatEarMesh ear;
    // The shell's arrays are copied and not moved, because the lining below is built from them.
    ear.shell = finishing("cat-closed-pinna", arrays.shell);
    // A failing lining throws here and the shell is released with `ear`.
    platform::MeshArrays lining = arrays.shell;
    // The lining keeps the shell's vertices and replaces only the triangles.
    lining.triangleIndices = arrays.liningIndices;
    ear.lining = finishing("cat-inset-concha", std::move(lining));
    ear.rootVertices = arrays.rootVertices;
    return ear;
}

CatMesh CatGeometry::makeHeart() { return finish("pillow-heart", MeshShapes::heart()); }

CatMesh CatGeometry::makeTorus(float radius, float tube, int segments, int sides) {
    return finish("wool-strand", MeshShapes::torus(radius, tube, segments, sides));
}

CatMesh CatGeometry::makeBowl() { return finish("ceramic-bowl", MeshShapes::bowl()); }

CatMesh CatGeometry::makeTube(const std::vector<glm::vec3>& points, float radius, int segments, int sides,
                              float tipScale, const std::string& name) {
    return finish(name, MeshShapes::tube(points, radius, segments, sides, tipScale));
}

std::vector<glm::vec3> CatGeometry::smoothNormals(const std::vector<glm::vec3>& positions,
                                                  const std::vector<std::uint32_t>& indices, int rowWidth,
                                                  bool weldPoles) {
    return MeshShapes::smoothNormals(positions, indices, rowWidth, weldPoles);
}

CatMesh CatGeometry::finishMesh(const std::string& name, const std::vector<glm::vec3>& positions,
                                const std::vector<glm::vec3>& normals, const std::vector<glm::vec2>& textureCoordinates,
                                const std::vector<std::uint32_t>& indices) {
    // The caller's arrays are copied, stay unchanged, and go through the same validation as the
    // built-in shapes.
    platform::MeshArrays mesh;
    mesh.positions = positions;
    mesh.normals = normals;
    mesh.textureCoordinates = textureCoordinates;
    mesh.triangleIndices = indices;
    return finish(name, std::move(mesh));
}

CatMesh CatGeometry::finish(const std::string& name, platform::MeshArrays mesh, const MeshMaker& make) {
    // Validation comes first, so arrays it rejects never reach the generator.
    MeshShapes::validate(mesh);
    // Must be read before the arrays are moved into the descriptor on the next line.
    const auto triangles = static_cast<std::int64_t>(mesh.triangleCount());
    // The prefix is added here, so callers pass bare names, and curve() keys its entries by the
    // bare name too.
    platform::MeshDescriptor descriptor(namePrefix + name, std::move(mesh));
    CatMesh finished;
    // Calling an empty std::function would throw, so an empty maker selects the platform's
    // generator.
    finished.resource = make ? make(descriptor) : platform::MeshResource::generate(descriptor);
    finished.triangles = triangles;
    return finished;
}

} // namespace tumbletoe
