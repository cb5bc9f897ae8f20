// Every mesh of the shared library, hashed bit for bit against a recording: positions, normals,
// texture coordinates and indices in their order. The recorded hashes are the generators as they
// stand; a change meant to keep the geometry must leave them as they are.
//
// TUMBLETOE_PRINT_MESH_HASHES=1 prints the hashes of the current code in the form of the table.
#include "app/modelkit/CatGeometry.h"
#include "tests/support/TraceHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

// The traces' hash over the exact bytes of each array, each preceded by its length.
class MeshHash : public test_support::TraceHash {
public:
    template <typename T> void add(const std::vector<T>& values) {
        const std::uint64_t count = values.size();
        bytes(&count, sizeof count);
        bytes(values.data(), values.size() * sizeof(T));
    }
    void add(const platform::MeshResource& mesh) {
        for (const platform::MeshResource::Part& part : mesh.parts()) {
            add(part.positions);
            add(part.normals);
            add(part.textureCoordinates);
            add(part.triangleIndices);
        }
    }
};

std::uint64_t hashOf(const CatMesh& mesh) {
    MeshHash hash;
    hash.add(*mesh.resource);
    return hash.value();
}

TEST(MeshBytes, EveryLibraryMeshKeepsItsRecordedBytes) {
    CatGeometry& geometry = CatGeometry::shared();
    MeshHash roots;
    roots.add(geometry.catEarRootVertices);
    const CatMesh tube = CatGeometry::makeTube({{0, 0, 0}, {0, 1, 0}, {0.5f, 1.5f, 0}}, 0.1f, 12, 6, 0.5f, "tube");
    const CatMesh sculpt = CatGeometry::sculptedSphere(
        "sculpt", 20, 14, [](glm::vec3 p) { return glm::vec3(p.x * 1.1f, p.y * 0.9f, p.z); });
    struct Case {
        const char* name;
        std::uint64_t actual;
        std::uint64_t recorded;
    } cases[] = {
        {"sphere", hashOf(geometry.sphere), 0x2876FAB6190E8575ULL},
        {"mediumSphere", hashOf(geometry.mediumSphere), 0x2425B9A9E3CE493BULL},
        {"smallSphere", hashOf(geometry.smallSphere), 0x360EF13BB0ABA2EEULL},
        {"tailSphere", hashOf(geometry.tailSphere), 0x1FE834A010DAD159ULL},
        {"tailSegment", hashOf(geometry.tailSegment), 0xB9FACA31798FB94EULL},
        {"torso", hashOf(geometry.torso), 0x8FB634035188FCB1ULL},
        {"skull", hashOf(geometry.skull), 0x2B3B6FBA393A4A7EULL},
        {"muzzle", hashOf(geometry.muzzle), 0x92E2C587B74F132BULL},
        {"paw", hashOf(geometry.paw), 0xB4F0A84E69E5D9A1ULL},
        {"eyelid", hashOf(geometry.eyelid), 0x8494EA466D199127ULL},
        {"cheekTuft", hashOf(geometry.cheekTuft), 0xB06A1FFE6434473CULL},
        {"catEarShell", hashOf(geometry.catEarShell), 0x5BEC72AABA576F01ULL},
        {"catEarLining", hashOf(geometry.catEarLining), 0x8E1F745502523C52ULL},
        {"catEarRootVertices", roots.value(), 0x7D76D633050D84A5ULL},
        {"heart", hashOf(geometry.heart), 0xBB7D8058130BBE6FULL},
        {"yarnRing", hashOf(geometry.yarnRing), 0x649523C8BD1C9B88ULL},
        {"bowl", hashOf(geometry.bowl), 0x53E506FF2FD35738ULL},
        {"roundedCube", hashOf(geometry.roundedCube), 0x67936C5C40C3E9D2ULL},
        {"shadowPlane", hashOf(geometry.shadowPlane), 0x33858321EF5917E5ULL},
        {"tube", hashOf(tube), 0x234E45C6224AAC10ULL},
        {"sculpted sphere", hashOf(sculpt), 0x9294682E1C45248CULL},
    };
    const char* print = std::getenv("TUMBLETOE_PRINT_MESH_HASHES");
    for (const Case& c : cases) {
        if (print && *print == '1') {
            std::printf("%s 0x%016llXULL\n", c.name, static_cast<unsigned long long>(c.actual));
        }
        EXPECT_EQ(c.actual, c.recorded) << c.name;
    }
}

} // namespace

} // namespace tumbletoe
