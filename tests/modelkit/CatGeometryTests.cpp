/*
 * Pins the meshes of the process-wide library by name, triangle count and vertex count, then tests
 * how tubes are cached and how the finishing step refuses bad input. The library is built on first
 * use and shared by the tests, and the tubes one test asks for are stored in it under their names.
 * The last test needs no library, since the finishing and sculpting functions are static.
 */
#include "app/modelkit/CatGeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace tumbletoe {

namespace {

// Reports a part count other than one without stopping the test. The reference points into the
// mesh's resource and is good only while that resource lives.
const platform::MeshResource::Part& onlyPart(const CatMesh& mesh) {
    EXPECT_EQ(mesh.resource->parts().size(), 1u);
    return mesh.resource->parts().front();
}

TEST(CatGeometry, LibraryHoldsEveryMeshWithItsNameAndCount) {
    CatGeometry& geometry = CatGeometry::shared();
    // Vertex counts written as products are grids with one extra column for the texture seam and
    // one extra row. For soft-joint, 33 * 23 means 32 slices by 22 stacks, and as the two pole
    // rows give one triangle per slice, it has 2 * 32 * 21 = 1344 triangles.
    struct Case {
        const CatMesh& mesh;
        const char* name;
        std::int64_t triangles;
        std::size_t vertices;
    } cases[] = {
        {geometry.sphere, "round-prop", 2976, 1617},
        {geometry.mediumSphere, "soft-joint", 1344, 33 * 23},
        {geometry.smallSphere, "small-detail", 440, 21 * 13},
        {geometry.tailSphere, "tail-link", 720, 25 * 17},
        {geometry.tailSegment, "tail-segment", 720, 25 * 17},
        {geometry.torso, "sculpted-torso", 3920, 57 * 37},
        {geometry.skull, "sculpted-skull", 4992, 65 * 41},
        {geometry.muzzle, "sculpted-muzzle", 1656, 37 * 25},
        {geometry.paw, "sculpted-paw", 1344, 33 * 23},
        {geometry.eyelid, "soft-eyelid", 1080, 615},
        {geometry.cheekTuft, "cheek-tuft", 1104, 3 * 13 * 17},
        {geometry.catEarShell, "cat-closed-pinna", 5088, 3185},
        {geometry.catEarLining, "cat-inset-concha", 928, 3185},
        {geometry.heart, "pillow-heart", 1632, 931},
        {geometry.yarnRing, "wool-strand", 768, 455},
        {geometry.bowl, "ceramic-bowl", 2304, 1235},
        {geometry.shadowPlane, "contact-shadow", 2, 4},
    };
    // Starts from the rounded cube's 108 triangles, because the cube is not in the table; the 17
    // others add 31018.
    std::int64_t total = geometry.roundedCube.triangles;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.mesh.resource);
        EXPECT_EQ(c.mesh.resource->name(), std::string("Pemberfold Tumbletoe-") + c.name);
        EXPECT_EQ(c.mesh.triangles, c.triangles);
        EXPECT_EQ(c.mesh.resource->triangleCount(), std::size_t(c.triangles));
        EXPECT_EQ(onlyPart(c.mesh).positions.size(), c.vertices);
        total += c.mesh.triangles;
    }
    EXPECT_EQ(total, 31126);
    EXPECT_EQ(geometry.catEarRootVertices.size(), 845u);
    // The ear's shell and lining are cut from one set of vertices and differ in the triangles they
    // use, 5088 against 928.
    EXPECT_EQ(onlyPart(geometry.catEarShell).positions, onlyPart(geometry.catEarLining).positions);

    ASSERT_TRUE(geometry.roundedCube.resource);
    EXPECT_EQ(geometry.roundedCube.triangles, 108);

    const auto& shadow = onlyPart(geometry.shadowPlane);
    for (const glm::vec3& normal : shadow.normals) {
        EXPECT_EQ(normal, glm::vec3(0.0f, 1.0f, 0.0f));
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    EXPECT_EQ(shadow.triangleIndices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));

    // The resource carries the texture coordinates as generated (v = 1 at the north pole).
    const auto& sphere = onlyPart(geometry.sphere);
    // The sphere has 49 vertices to a row and 32 stacks. Index 97 is therefore the last vertex of
    // the second row, one stack below the pole, where v is 1 - 1/32 = 0.96875.
    EXPECT_EQ(sphere.textureCoordinates[0], glm::vec2(0.0f, 1.0f));
    EXPECT_FLOAT_EQ(sphere.textureCoordinates[97].y, 0.96875f);
}

TEST(CatGeometry, SharedOnceAndTubesCachedByName) {
    CatGeometry& first = CatGeometry::shared();
    CatGeometry& second = CatGeometry::shared();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.skull.resource, second.skull.resource);

    const CatMesh tail = first.curve("test-tail", {{0, 0, 0}, {0, 1, 0}, {0.5f, 1.5f, 0}}, 0.1f, 12, 6, 0.5f);
    EXPECT_EQ(tail.resource->name(), "Pemberfold Tumbletoe-test-tail");
    EXPECT_EQ(tail.triangles, 2 * 12 * 6);
    // Other points, radius and segment counts under a known name: the name alone decides, so the
    // first tube comes back unchanged.
    const CatMesh again = second.curve("test-tail", {{0, 0, 0}, {3, 0, 0}}, 0.4f, 4, 3, 1.0f);
    EXPECT_EQ(again.resource, tail.resource);
    EXPECT_EQ(again.triangles, tail.triangles);

    // Caught by hand because the error's code and message are checked as well as its type.
    try {
        first.curve("test-broken", {{0, 0, 0}}, 0.1f, 4, 6, 1.0f);
        ADD_FAILURE() << "a one-point tube was built";
    } catch (const CatBuildError& error) {
        EXPECT_EQ(error.code(), CatBuildError::invalidMesh);
        EXPECT_STREQ(error.what(), "The companion's geometry could not be prepared.");
    }
    // A refused tube must leave no entry, or the name would be taken by a mesh that does not
    // exist.
    EXPECT_EQ(first.curves().count("test-broken"), 0u);
    EXPECT_EQ(first.curves().count("test-tail"), 1u);
    // A later good request under the failed name builds it.
    EXPECT_EQ(first.curve("test-broken", {{0, 0, 0}, {1, 0, 0}}, 0.1f, 4, 6, 1.0f).triangles, 48);
}

TEST(CatGeometry, FinishingStepRefusesBadDataAndNamesTheResource) {
    const std::vector<glm::vec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<glm::vec3> normals(3, glm::vec3(0, 0, 1));
    const std::vector<glm::vec2> uvs(3, glm::vec2(0.5f));
    const CatMesh mesh = CatGeometry::finishMesh("probe", positions, normals, uvs, {0, 1, 2});
    EXPECT_EQ(mesh.resource->name(), "Pemberfold Tumbletoe-probe");
    EXPECT_EQ(mesh.triangles, 1);

    // Two indices make no triangle, and in the next call index 3 is one past the last of three
    // vertices.
    EXPECT_THROW(CatGeometry::finishMesh("probe", positions, normals, uvs, {0, 1}), CatBuildError);
    EXPECT_THROW(CatGeometry::finishMesh("probe", positions, normals, uvs, {0, 1, 3}), CatBuildError);
    // An error thrown by the sculpting function must reach the caller.
    EXPECT_THROW(CatGeometry::sculptedSphere(
                     "baby-bad", 8, 6, [](glm::vec3) -> glm::vec3 { throw CatBuildError(CatBuildError::invalidMesh); }),
                 CatBuildError);

    // A caller's own sculpt (as the baby model passes one) welds both poles.
    const CatMesh baby = CatGeometry::sculptedSphere(
        "baby-head", 20, 14, [](glm::vec3 p) { return glm::vec3(p.x * 1.1f, p.y * 0.9f, p.z); });
    EXPECT_EQ(baby.resource->name(), "Pemberfold Tumbletoe-baby-head");
    // 2 * 20 * (14 - 1) = 520, the same count as for the library's spheres.
    EXPECT_EQ(baby.triangles, 20 * 26);
    const auto& normals0 = baby.resource->parts().front().normals;
    // The first row is the pole repeated once per column, so its normals must agree or the shading
    // would show a crease there.
    EXPECT_EQ(normals0[0], normals0[7]);
    // A row has 21 vertices, so this is the first of the bottom row compared with its last.
    EXPECT_EQ(normals0.back(), normals0[normals0.size() - 21]);
}

} // namespace

} // namespace tumbletoe
