#include "app/dog/DogGeometry.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/MeshShapes.h"
#include "platform/scene/MeshResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using Shape = DogGeometry::Shape;

const DogMorphology& beagle() { return DogMorphology::find(DogBreed::beagle); }

TEST(DogGeometry, JawAndNoseMeshesHaveTheirGridsAndTriangleCounts) {
    const DogGeometry geometry(beagle());
    ASSERT_TRUE(geometry.lowerJaw().resource && geometry.nose().resource);
    EXPECT_EQ(geometry.lowerJaw().triangles, 4992);
    EXPECT_EQ(geometry.nose().triangles, 12096);
    EXPECT_EQ(geometry.lowerJaw().resource->parts().at(0).positions.size(), 65u * 41u);
    EXPECT_EQ(geometry.nose().resource->parts().at(0).positions.size(), 97u * 65u);
    EXPECT_EQ(geometry.lowerJaw().resource->name(), std::string(CatGeometry::namePrefix) + "dog-beagle-jaw");
    EXPECT_EQ(geometry.nose().resource->name(), std::string(CatGeometry::namePrefix) + "dog-beagle-nose");
}

// The front of the nose is pebbled leather, not a smooth cap: along the grid's rows its depth
// ripples from vertex to vertex (a fourth difference, which a smooth curve all but cancels).
TEST(DogGeometry, TheNosesFrontIsGrained) {
    const DogGeometry geometry(beagle());
    const auto& positions = geometry.nose().resource->parts().at(0).positions;
    float front = 0;
    for (const glm::vec3& p : positions) front = std::max(front, p.z);
    double ripple = 0;
    int counted = 0;
    for (std::size_t i = 2; i + 2 < positions.size(); ++i) {
        bool near = positions[i].z > 0.8f * front;
        for (std::size_t k = i - 2; k <= i + 2; ++k)
            near = near && glm::distance(positions[k], positions[i]) < 0.25f * front;
        if (!near) continue;
        const float d = positions[i - 2].z - 4.0f * positions[i - 1].z + 6.0f * positions[i].z -
                        4.0f * positions[i + 1].z + positions[i + 2].z;
        ripple += std::abs(d);
        ++counted;
    }
    ASSERT_GT(counted, 100);
    EXPECT_GT(ripple / counted, 0.05 * front);
}

TEST(DogGeometry, SphereMeshPolesShareOneNormalAndTheSeamColumnsAgree) {
    const auto made = DogGeometry::sphereMesh(beagle(), Shape::jaw, 64, 40);
    const auto& part = made.mesh.resource->parts().at(0);
    const std::size_t width = 65;
    for (std::size_t row = 0; row <= 40; ++row) {
        const auto& first = part.normals[row * width];
        const auto& last = part.normals[row * width + width - 1];
        EXPECT_NEAR(glm::length(first - last), 0.0f, 1e-6f) << "row " << row;
    }
    for (std::size_t i = 1; i < width; ++i) {
        EXPECT_NEAR(glm::length(part.normals[i] - part.normals[0]), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::length(part.normals[40 * width + i] - part.normals[40 * width]), 0.0f, 1e-6f);
    }
    EXPECT_GT(part.normals[0].y, 0.99f);
    EXPECT_LT(part.normals[40 * width].y, -0.99f);
}

// Every measured radius is at least its shape's base x 1.002, also where the sculpted shape lies
// inside the base ellipsoid (the jaw, nose and paw all stay within the unit sphere).
TEST(DogGeometry, RadiiAreNeverBelowTheBaseProportionsWidened) {
    for (const DogMorphology& breed : DogMorphology::all()) {
        const DogGeometry geometry(breed);
        const std::pair<Shape, glm::vec3> radii[] = {
            {Shape::body, geometry.bodyRadii()},     {Shape::skull, geometry.skullRadii()},
            {Shape::muzzle, geometry.muzzleRadii()}, {Shape::jaw, geometry.jawRadii()},
            {Shape::nose, geometry.noseRadii()},     {Shape::paw, geometry.pawRadii()},
        };
        for (const auto& [shape, measured] : radii) {
            const glm::vec3 floor = DogGeometry::baseProportions(shape) * 1.002f;
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_GE(measured[axis], floor[axis] * (1.0f - 1e-6f))
                    << rawValue(breed.breed) << " " << DogGeometry::shapeName(shape) << " axis " << axis;
        }
        EXPECT_FLOAT_EQ(geometry.jawRadii().x, 1.002f);
        for (float clearance : {geometry.foreUpperClearance(), geometry.hindUpperClearance(),
                                geometry.foreLowerClearance(), geometry.hindLowerClearance()})
            EXPECT_GT(clearance, 0.003f);
    }
}

// The radii hold every vertex of the shape: a sample scaled by the radii lies inside the unit
// ball (the body's chest ruff of a feathered breed pushes its radii past the base).
TEST(DogGeometry, RadiiEncloseEverySurfaceSample) {
    const DogMorphology& golden = DogMorphology::find(DogBreed::goldenRetriever);
    for (Shape shape : {Shape::body, Shape::skull, Shape::muzzle, Shape::paw}) {
        const glm::vec3 radii = DogGeometry::sphereRadii(golden, shape, 56, 36);
        float largest = 0;
        DogGeometry::sphereRadii(golden, shape, 56, 36,
                                 [&](glm::vec3 p, glm::vec2) { largest = std::max(largest, glm::length(p / radii)); });
        EXPECT_LE(largest, 1.0f) << DogGeometry::shapeName(shape);
        EXPECT_GT(largest, 0.95f) << DogGeometry::shapeName(shape);
    }
}

TEST(DogGeometry, MeshRefusesBrokenArraysAsInvalidMesh) {
    const std::vector<glm::vec3> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<glm::vec2> uvs(4, glm::vec2(0.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<glm::vec3> positions;
        std::vector<glm::vec2> uvs;
        std::vector<std::uint32_t> indices;
    };
    const Case cases[] = {
        {"no positions", {}, {}, {0, 1, 2}},
        {"fewer texture coordinates", points, {uvs.begin(), uvs.end() - 1}, {0, 1, 2}},
        {"no indices", points, uvs, {}},
        {"an index count not a multiple of three", points, uvs, {0, 1, 2, 3}},
        {"a position that is not finite", {{0, 0, 0}, {nan, 0, 0}, {0, 1, 0}, {0, 0, 1}}, uvs, {0, 1, 2}},
        {"a texture coordinate that is not finite", points, {{0, 0}, {nan, 0}, {0, 1}, {1, 1}}, {0, 1, 2}},
        {"an index past the last vertex", points, uvs, {0, 1, 4}},
    };
    for (const Case& c : cases) {
        try {
            DogGeometry::mesh("broken", c.positions, c.uvs, c.indices, 0);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const CatBuildError& error) {
            EXPECT_EQ(error.code(), CatBuildError::invalidMesh) << c.what;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.what << ": " << error.what();
        }
    }
    EXPECT_EQ(DogGeometry::mesh("fine", points, uvs, {0, 1, 2, 0, 2, 3}, 0).triangles, 2);
}

// A grid of three rows of three: the pole row's first two vertices each touch one triangle of the
// row below or above (face normals +z and +x), its last vertex none; the third row touches nothing.
// The pole row's vertices lie along x, spread apart by `spread`.
struct PoleGrid {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    std::uint32_t pole;

    PoleGrid(std::uint32_t poleRow, float spread) : positions(9), pole(3 * poleRow) {
        const std::uint32_t other = poleRow == 0 ? 3 : 0, filler = 6;
        for (std::uint32_t k = 0; k < 3; ++k) {
            positions[pole + k] = {spread * static_cast<float>(k), 0, 0};
            positions[filler + k] = glm::vec3(5.0f + static_cast<float>(k));
        }
        positions[other] = {1, 0, 0};
        positions[other + 1] = {0, 1, 0};
        positions[other + 2] = {0, 0, 1};
        indices = {pole, other, other + 1, pole + 1, other + 1, other + 2};
    }

    std::vector<glm::vec3> normals() const {
        const CatMesh made = DogGeometry::mesh("grid", positions, std::vector<glm::vec2>(9), indices, 3);
        return made.resource->parts().at(0).normals;
    }
};

// A row is a pole when all its vertices lie within a squared distance of 1e-7 of its first, in any
// row of the grid; its vertices then share the sum of all the row's normals, the seam's (already
// the sum of the first and last) counted at both ends.
TEST(DogGeometry, MeshNormalsShareOneNormalAcrossEveryPoleRow) {
    const glm::vec3 pole = glm::normalize(glm::vec3(1, 0, 2)); // (+z on the seam, twice) + x
    struct Case {
        const char* what;
        std::uint32_t row;
        float spread;
        bool isPole;
    };
    const Case cases[] = {
        {"a point in the first row", 0, 0.0f, true},
        {"a point in the middle row", 1, 0.0f, true},
        {"a row within 1e-7 (squared 4e-8 at its far end)", 0, 1e-4f, true},
        {"a row past 1e-7 (squared 1.6e-7 at its far end)", 0, 2e-4f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PoleGrid grid(c.row, c.spread);
        const std::vector<glm::vec3> normals = grid.normals();
        const glm::vec3 expected[3] = {c.isPole ? pole : glm::vec3(0, 0, 1), c.isPole ? pole : glm::vec3(1, 0, 0),
                                       c.isPole ? pole : glm::vec3(0, 0, 1)};
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_LT(glm::length(normals[grid.pole + k] - expected[k]), 1e-3f) << "vertex " << k;
    }
}

// Only a normal of length 1e-7 or less is taken for missing: it becomes +y; a faint one keeps its
// direction.
TEST(DogGeometry, MeshNormalsKeepFaintFaces) {
    const std::vector<glm::vec3> positions{
        {0, 0, 0}, {1e-3f, 0, 0}, {0, 5e-4f, 0}, // face normal (0, 0, 5e-7)
        {0, 0, 1}, {1e-4f, 0, 1}, {0, 5e-4f, 1}, // face normal (0, 0, 5e-8)
        {2, 2, 2},                               // in no triangle
    };
    const CatMesh made = DogGeometry::mesh("faint", positions, std::vector<glm::vec2>(7), {0, 1, 2, 3, 4, 5}, 0);
    const std::vector<glm::vec3>& normals = made.resource->parts().at(0).normals;
    for (std::size_t i = 0; i < 7; ++i) {
        const glm::vec3 expected = i < 3 ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        EXPECT_LT(glm::length(normals[i] - expected), 1e-5f) << "vertex " << i;
    }
}

TEST(DogGeometry, GripStretchStaysWithinOneAndOneAndAHalf) {
    const glm::vec3 jawCenter(0, 0.03f, 0.1f), jawScale(0.26f, 0.11f, 0.16f);
    struct Case {
        glm::vec3 ball;
        float stretch;
    };
    // The jaw front lies at 0.1 + 0.99 x 0.16 = 0.2584 and its top at 0.03 + 0.86 x 0.11 = 0.1246.
    const Case cases[] = {
        {{0, 0.3046f, 0.13f}, 1.0f},                    // on the top: no distance at all
        {{0, 0.3046f, 0.13f + 0.2584f * 1.25f}, 1.25f}, // a quarter past the front
        {{0, 3.0f, 3.0f}, 1.5f},                        // far away: at most 1.5
        {{0, -2.0f, -2.0f}, 1.5f},
    };
    for (const Case& c : cases) {
        const auto grip = DogGeometry::fetchGripPose(c.ball, 0.23f, jawCenter, jawScale);
        EXPECT_NEAR(grip.stretch, c.stretch, 1e-5f) << c.ball.y << ", " << c.ball.z;
        EXPECT_GE(grip.stretch, 1.0f);
        EXPECT_LE(grip.stretch, 1.5f);
    }
}

TEST(DogGeometry, GripPitchBisectsTowardsTheSideThatClearsTheJaw) {
    const glm::vec3 jawCenter(0, 0, 0), jawScale(0.2f, 0.1f, 0.2f);
    // A ball far ahead of the jaw never touches it: the pitch falls to the lower bound.
    const glm::vec3 clear(0, 0.0f, 2.0f);
    const auto away = DogGeometry::fetchGripPose(clear, 0.1f, jawCenter, jawScale);
    EXPECT_NEAR(away.pitch, std::atan2(-clear.y, clear.z), 0.001f);
    // A ball that sits on the jaw for every opening below a right angle: the pitch rises to it.
    const auto inside = DogGeometry::fetchGripPose({0, 0.0f, 0.0f}, 0.5f, jawCenter, jawScale);
    EXPECT_NEAR(inside.pitch, MeshShapes::floatBelowPi / 2.0f, 0.001f);
}

TEST(DogGeometry, FeatherlessBreedHasNoFurInItsShapes) {
    DogMorphology bare = DogMorphology::find(DogBreed::husky);
    bare.feathering = 0;
    DogMorphology fluffy = bare;
    fluffy.feathering = 1;
    // The husky's cheek fur pushes the skull's sides out; without feathering the skull is plain.
    const glm::vec3 side = glm::normalize(glm::vec3(1, -0.2f, 0.1f));
    EXPECT_GT(DogGeometry::surface(side, Shape::skull, fluffy).x, DogGeometry::surface(side, Shape::skull, bare).x);
    EXPECT_LT(DogGeometry::legEnvelope(bare, true, true), DogGeometry::legEnvelope(fluffy, true, true));
}

} // namespace
} // namespace tumbletoe

namespace tumbletoe {
namespace {

TEST(DogGeometryCache, KeepsTheThreeMostRecentlyUsedBreeds) {
    auto& cache = DogGeometry::cache();
    cache.values.clear();
    cache.order.clear();
    const auto& all = DogMorphology::all();
    const auto golden = DogGeometry::cached(all[0]);
    EXPECT_EQ(DogGeometry::cached(all[0]), golden); // a hit is the same geometry
    const auto labrador = DogGeometry::cached(all[1]);
    DogGeometry::cached(all[2]);
    DogGeometry::cached(all[0]); // golden is the most recent again
    DogGeometry::cached(all[3]); // evicts the least recent: labrador
    EXPECT_EQ(cache.order, (std::vector<std::string>{"corgi", "golden-retriever", "dachshund"}));
    EXPECT_EQ(DogGeometry::cached(all[0]), golden);
    // The labrador is built anew (the old one is still held here, so its address is not reused)
    // and evicts the corgi.
    const auto rebuilt = DogGeometry::cached(all[1]);
    EXPECT_NE(rebuilt, labrador);
    EXPECT_EQ(rebuilt->breed().breed, DogBreed::labrador);
    EXPECT_EQ(cache.order, (std::vector<std::string>{"dachshund", "golden-retriever", "labrador"}));
}

} // namespace
} // namespace tumbletoe
