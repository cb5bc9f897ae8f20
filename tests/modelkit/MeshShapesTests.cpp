/*
 * Exercises the mesh generators on plain arrays: vertex and triangle counts, grid layout, normals,
 * landmarks of each shape, and the refusal of bad input. Most shapes are grids stored row by row,
 * with the first column repeated at the end to close the seam, so a vertex is found at row *
 * (slices + 1) + column. The tests lean on that order, and a generator that reorders its vertices
 * breaks them even if the shape looks the same. Bad input must surface as a CatBuildError with the
 * invalidMesh code, thrown either by a generator or by the validation of its result.
 */
#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/MeshShapes.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <string>

namespace tumbletoe {

namespace {

using platform::MeshArrays;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Compares each component separately, so the tolerance bounds the error per axis and not the
// distance. Tests that need bit-equal vectors use EXPECT_EQ instead.
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void validate(const MeshArrays& mesh) { MeshShapes::validate(mesh); }

// True only for a CatBuildError carrying invalidMesh. Returning normally or throwing the error
// with another code gives false, and an exception of another type passes through and fails the
// test by itself.
bool refused(const std::function<void()>& make) {
    try {
        make();
    } catch (const CatBuildError& error) {
        return error.code() == CatBuildError::invalidMesh;
    }
    return false;
}

// A closed grid has (slices + 1) * (rings + 1) vertices and 2 * slices * (rings - 1) triangles,
// because the two pole rows give one triangle per slice instead of two. For 48 by 32 that is 49 *
// 33 = 1617 and 2 * 48 * 31 = 2976. Open shapes differ: the eyelid has one pole, so 15 rows of 41
// give 2 * 40 * 14 - 40 = 1080, and the bowl has no collapsed row, so 2 * 64 * 18 = 2304.
TEST(MeshShapes, GeneratorsGiveTheirExactCounts) {
    auto sculpt = [](const char* kind, int slices, int rings) {
        return MeshShapes::sculptedSphere(slices, rings, [kind](glm::vec3 p) { return MeshShapes::deform(kind, p); });
    };
    const CatEarArrays catEar = MeshShapes::catEar();
    struct Case {
        const char* name;
        MeshArrays mesh;
        std::size_t vertices;
        std::size_t triangles;
    } cases[] = {
        {"round-prop", MeshShapes::sphere(48, 32), 1617, 2976},
        {"soft-joint", MeshShapes::sphere(32, 22), 33 * 23, 1344},
        {"small-detail", MeshShapes::sphere(20, 12), 21 * 13, 440},
        {"tail-link", MeshShapes::sphere(24, 16), 25 * 17, 720},
        {"tail-segment", MeshShapes::tailSegment(24, 16), 25 * 17, 720},
        {"torso", sculpt("torso", 56, 36), 57 * 37, 3920},
        {"skull", sculpt("skull", 64, 40), 65 * 41, 4992},
        {"muzzle", sculpt("muzzle", 36, 24), 37 * 25, 1656},
        {"paw", sculpt("paw", 32, 22), 33 * 23, 1344},
        {"eyelid", MeshShapes::eyelid(), 615, 1080},
        {"cheek tuft", MeshShapes::cheekTuft(), 3 * 13 * 17, 1104},
        {"cat ear shell", catEar.shell, 3185, 5088},
        {"heart", MeshShapes::heart(), 931, 1632},
        {"torus", MeshShapes::torus(0.337f, 0.0105f, 64, 6), 455, 768},
        {"bowl", MeshShapes::bowl(), 1235, 2304},
        {"shadow", MeshShapes::shadowPlane(), 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mesh.positions.size(), c.vertices);
        EXPECT_EQ(c.mesh.triangleIndices.size(), c.triangles * 3);
        EXPECT_NO_THROW(validate(c.mesh));
        // Validation is only shown to reject non-finite normals, so their unit length is checked
        // here. ASSERT stops at the first bad one instead of reporting thousands.
        for (const glm::vec3& n : c.mesh.normals) {
            ASSERT_NEAR(glm::length(n), 1.0f, 1e-5f);
        }
    }
    // Shell and lining divide one grid of 49 rows by 65 columns: 5088 + 928 = 6016 = 2 * 64 * 47
    // triangles. The 845 root vertices are 13 of its rows.
    EXPECT_EQ(catEar.liningIndices.size(), 928u * 3);
    EXPECT_EQ(catEar.rootVertices.size(), 845u);
}

// Row 0 is the north pole and each row has 49 vertices, so index 49 opens row 1 and index 97
// closes it. Those two share a position but not a texture coordinate: u runs from 0 to 1 across
// the seam, and v there is 1 - 1/32 = 0.96875.
TEST(MeshShapes, SphereGridLayout) {
    const MeshArrays sphere = MeshShapes::sphere(48, 32);
    EXPECT_EQ(sphere.positions[0], glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(sphere.textureCoordinates[0], glm::vec2(0.0f, 1.0f));
    expectNear(sphere.positions[97], sphere.positions[49]);
    EXPECT_FLOAT_EQ(sphere.textureCoordinates[97].x, 1.0f);
    EXPECT_FLOAT_EQ(sphere.textureCoordinates[97].y, 0.96875f);
    expectNear(sphere.positions.back(), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(sphere.textureCoordinates.back(), glm::vec2(1.0f, 0.0f));
    // Angles use the float just below pi, so the south pole sits a hair on the +x side.
    EXPECT_FLOAT_EQ(sphere.positions[32 * 49].x, 1.509958e-7f);
    // On a unit sphere at the origin the normal is the position itself, so the arrays must match
    // exactly.
    EXPECT_EQ(sphere.normals, sphere.positions);
    // Pole quads give one triangle each, the rest two; winding faces outward.
    const glm::vec3 a = sphere.positions[sphere.triangleIndices[0]];
    const glm::vec3 b = sphere.positions[sphere.triangleIndices[1]];
    const glm::vec3 c = sphere.positions[sphere.triangleIndices[2]];
    // The cross product gives the side the winding faces, and a + b + c points from the centre
    // towards the triangle; a positive dot product means the two agree.
    EXPECT_GT(glm::dot(glm::cross(b - a, c - a), a + b + c), 0.0f);
}

// Where validate wraps the call, either the generator or the validation may refuse. The calls
// without it must throw by themselves: negative counts, and a kind that deform does not know, even
// when it is reached through sculptedSphere's callback.
TEST(MeshShapes, DegenerateGridsAndBadKindsAreRefused) {
    EXPECT_TRUE(refused([] { validate(MeshShapes::sphere(16, 1)); }));
    EXPECT_TRUE(refused([] { validate(MeshShapes::sphere(0, 8)); }));
    EXPECT_TRUE(refused([] { validate(MeshShapes::sphere(8, 0)); }));
    EXPECT_TRUE(refused([] { MeshShapes::sphere(-1, 8); }));
    EXPECT_TRUE(refused([] { MeshShapes::torus(1.0f, 0.1f, -2, 6); }));
    EXPECT_TRUE(refused([] { MeshShapes::deform("tail", {0.0f, 1.0f, 0.0f}); }));
    EXPECT_TRUE(refused(
        [] { MeshShapes::sculptedSphere(8, 6, [](glm::vec3 p) { return MeshShapes::deform("whisker", p); }); }));
    // A deformation that yields NaN anywhere is caught by validation.
    int calls = 0;
    // Spoils one coordinate on the twentieth call only, so validation has to look beyond the first
    // vertices to find it.
    const MeshArrays poisoned = MeshShapes::sculptedSphere(
        8, 6, [&calls](glm::vec3 p) { return ++calls == 20 ? glm::vec3(p.x, nan, p.z) : p; });
    EXPECT_TRUE(refused([&] { validate(poisoned); }));
}

TEST(MeshShapes, ValidationRefusesMalformedArrays) {
    // The plane has four vertices and six indices, the smallest mesh here, so each case can break
    // one rule on its own copy. Its largest valid index is 3, which makes 4 the first value past
    // the end.
    const MeshArrays good = MeshShapes::shadowPlane();
    struct Case {
        const char* name;
        std::function<void(MeshArrays&)> spoil;
    } cases[] = {
        {"no vertices",
         [](MeshArrays& m) {
             // Indices are put back after the reset so that the mesh is not refused merely for
             // having none, which is a separate case.
             m = MeshArrays{};
             m.triangleIndices = {0, 0, 0};
         }},
        {"missing normal", [](MeshArrays& m) { m.normals.pop_back(); }},
        {"extra texture coordinate",
         [](MeshArrays& m) {
             m.textureCoordinates.push_back({0.0f, 0.0f});
         }},
        {"no indices", [](MeshArrays& m) { m.triangleIndices.clear(); }},
        {"index count not a multiple of three", [](MeshArrays& m) { m.triangleIndices.push_back(1); }},
        {"index past the last vertex", [](MeshArrays& m) { m.triangleIndices[4] = 4; }},
        {"infinite position", [](MeshArrays& m) { m.positions[2].y = inf; }},
        {"NaN normal", [](MeshArrays& m) { m.normals[1].z = nan; }},
        {"NaN texture coordinate", [](MeshArrays& m) { m.textureCoordinates[3].x = nan; }},
        {"infinite texture coordinate", [](MeshArrays& m) { m.textureCoordinates[0].y = -inf; }},
    };
    // The untouched mesh must pass first; otherwise the refusals below would prove nothing about
    // the individual faults.
    EXPECT_NO_THROW(validate(good));
    for (const Case& c : cases) {
        MeshArrays mesh = good;
        c.spoil(mesh);
        EXPECT_TRUE(refused([&] { validate(mesh); })) << c.name;
    }
}

TEST(MeshShapes, SmoothingWeighsWeldsAndFallsBack) {
    // Vertex 3 belongs only to a zero-area triangle.
    const std::vector<glm::vec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, {5, 5, 5}};
    // The first triangle lies flat, and (1,0,0) x (0,0,-1) = (0,1,0) is its normal. Vertex 3
    // gathers a zero sum that cannot be normalised, so it must get exactly +y instead of NaN. The
    // third argument, 0, leaves out the joining of grid rows.
    const std::vector<glm::vec3> normals = MeshShapes::smoothNormals(positions, {0, 1, 2, 3, 3, 3}, 0, false);
    expectNear(normals[0], {0, 1, 0});
    EXPECT_EQ(normals[3], glm::vec3(0, 1, 0));

    // Two rows of three; row 0 collapses to one point, row 1 spreads out.
    const std::vector<glm::vec3> grid{{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {-1, 0.5f, 0}};
    const std::vector<std::uint32_t> triangles{1, 3, 4, 2, 4, 5, 3, 4, 5};
    // With rows of three, a row whose points coincide shares one normal, while a spread row joins
    // only its first and last columns. Vertices 3 and 5 lie at different positions here and still
    // match, so the seam is found by column and not by comparing points.
    const std::vector<glm::vec3> welded = MeshShapes::smoothNormals(grid, triangles, 3, false);
    EXPECT_EQ(welded[0], welded[1]);
    EXPECT_EQ(welded[1], welded[2]);
    EXPECT_NE(welded[3], welded[4]);
    EXPECT_EQ(welded[3], welded[5]); // only the seam pair is joined
    EXPECT_NE(welded[0], welded[3]);

    // The flag joins whole rows even when their points are apart, so row 1, which kept distinct
    // normals above, now has one.
    const std::vector<glm::vec3> forced = MeshShapes::smoothNormals(grid, triangles, 3, true);
    EXPECT_EQ(forced[3], forced[4]);
    EXPECT_EQ(forced[4], forced[5]);
}

// Shading would show a crease wherever coincident vertices had different normals, so the pole rows
// and the two seam columns must agree bit for bit. With 24 slices and 14 rings a row is 25 wide,
// and the last one starts at 375 - 25 = 350.
TEST(MeshShapes, SculptedSphereSharesNormalsAtPolesAndSeam) {
    for (const char* kind : {"torso", "skull", "muzzle", "paw"}) {
        SCOPED_TRACE(kind);
        const int slices = 24, rings = 14;
        const MeshArrays mesh =
            MeshShapes::sculptedSphere(slices, rings, [kind](glm::vec3 p) { return MeshShapes::deform(kind, p); });
        const std::size_t w = slices + 1;
        for (std::size_t k = 1; k < w; ++k) {
            EXPECT_EQ(mesh.normals[k], mesh.normals[0]);
            EXPECT_EQ(mesh.normals[mesh.normals.size() - w + k], mesh.normals[mesh.normals.size() - w]);
        }
        for (std::size_t row = 0; row <= std::size_t(rings); ++row) {
            EXPECT_EQ(mesh.normals[row * w], mesh.normals[row * w + w - 1]);
        }
        // The sculpt keeps the shape closed and roughly unit sized with outward normals.
        for (std::size_t k = 0; k < mesh.positions.size(); ++k) {
            EXPECT_LT(glm::length(mesh.positions[k]), 1.2f);
            // The test works because the shape surrounds the origin: a vertex position then serves
            // as a rough outward direction for its normal.
            EXPECT_GT(glm::dot(mesh.normals[k], mesh.positions[k]), 0.0f);
        }
    }
}

TEST(MeshShapes, EyelidAndCheekTuft) {
    const MeshArrays lid = MeshShapes::eyelid();
    // Row 14 is the last of the lid's 15 rows. It lies at y = 0 with v at 0.5, so the mesh stops
    // at the equator and leaves an open rim.
    for (std::size_t k = 14 * 41; k < 15 * 41; ++k) {
        EXPECT_NEAR(lid.positions[k].y, 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(lid.textureCoordinates[k].y, 0.5f);
    }

    // The tuft's three locks each close in one point (the middle one at the top), and the mesh is
    // its own mirror image across x, so the left cheek's tuft is the right one's turned.
    const MeshArrays tuft = MeshShapes::cheekTuft();
    // The three locks follow one another, each with 13 rows of 17 vertices, or 221. A lock's apex
    // is its row 12, so the middle one starts at 221 + 204 = 425.
    const std::size_t w = 17, lock = 13 * w;
    for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t apex = j * lock + 12 * w;
        for (std::size_t k = apex; k < apex + w; ++k) {
            EXPECT_EQ(tuft.positions[k], tuft.positions[apex]);
            EXPECT_EQ(tuft.normals[k], tuft.normals[apex]);
        }
    }
    expectNear(tuft.positions[lock + 12 * w], {0.0f, 1.0f, 0.0f});
    // Reflects the first lock and looks for each point in the third. Searching for the nearest
    // vertex, not the same index, keeps the check independent of the order in which the mirrored
    // lock runs round.
    for (std::size_t k = 0; k < lock; ++k) {
        const glm::vec3 mirrored = tuft.positions[k] * glm::vec3(-1.0f, 1.0f, 1.0f);
        float nearest = 1.0f;
        for (std::size_t m = 2 * lock; m < 3 * lock; ++m)
            nearest = std::min(nearest, glm::length(tuft.positions[m] - mirrored));
        EXPECT_LT(nearest, 1e-5f) << "vertex " << k;
    }
}

TEST(MeshShapes, CatEarSplitsShellAndLining) {
    const CatEarArrays ear = MeshShapes::catEar();
    const std::size_t w = 65;
    // Splits each index back into grid row and column to confine the lining to a patch. Rows 16 to
    // 45 and columns 8 to 24 enclose 29 * 16 = 464 quads, which is the 928 triangles counted
    // earlier.
    for (std::uint32_t index : ear.liningIndices) {
        const std::size_t row = index / w, column = index % w;
        EXPECT_GE(row, 16u);
        EXPECT_LE(row, 45u);
        EXPECT_GE(column, 8u);
        EXPECT_LE(column, 24u);
    }
    // Lining faces open towards +z; shell and lining share one set of normals.
    glm::vec3 sum(0.0f);
    // Vertices count once per use, so those shared by more triangles weigh more. Only the net
    // direction is tested; single normals may lean elsewhere.
    for (std::uint32_t index : ear.liningIndices) {
        sum += ear.shell.normals[index];
    }
    EXPECT_GT(sum.z, 0.0f);
    // The root vertices are an exact copy of the start of the shell's positions, so the two must
    // change together.
    for (std::size_t k = 0; k < ear.rootVertices.size(); ++k) {
        ASSERT_EQ(ear.rootVertices[k], ear.shell.positions[k]);
    }
    // The lining is only an index list, so it borrows the shell's vertex arrays to become a mesh
    // that validation can take.
    MeshArrays lining = ear.shell;
    lining.triangleIndices = ear.liningIndices;
    EXPECT_NO_THROW(validate(lining));
}

TEST(MeshShapes, TorusBowlAndHeartLandmarks) {
    const MeshArrays torus = MeshShapes::torus(0.337f, 0.0105f, 64, 6);
    // Vertex 0 sits on the outer edge along +x, where the two radii add up: 0.337 + 0.0105 =
    // 0.3475.
    EXPECT_FLOAT_EQ(torus.positions[0].x, 0.3475f);
    EXPECT_EQ(torus.positions[0].y, 0.0f);
    EXPECT_EQ(torus.positions[0].z, 0.0f);
    EXPECT_EQ(torus.normals[0], glm::vec3(1, 0, 0));

    const MeshArrays bowl = MeshShapes::bowl();
    // The bowl's profile has 19 rows of 65, running from the underside at row 0, up the outer
    // wall, over and down the inner wall, to the inside floor at row 18.
    const std::size_t w = 65;
    for (std::size_t k = 0; k < w; ++k) {
        expectNear(bowl.normals[k], {0, -1, 0});
        expectNear(bowl.normals[18 * w + k], {0, 1, 0});
    }
    // The outer wall faces away from the axis, the inner wall towards it.
    EXPECT_GT(bowl.normals[5 * w].x, 0.5f);
    // The first column lies on the +x side, so a negative x here points back to the axis.
    EXPECT_LT(bowl.normals[13 * w].x, -0.5f);

    const MeshArrays heart = MeshShapes::heart();
    // The heart's first row shares one normal facing +z, and the last vertex faces -z, so the
    // front comes first in the arrays.
    EXPECT_EQ(heart.normals[0], heart.normals[10]);
    EXPECT_GT(heart.normals[0].z, 0.99f);
    EXPECT_LT(heart.normals.back().z, -0.99f);
}

TEST(MeshShapes, TubesFollowTheCurveAndTaper) {
    // Eight segments give nine rings, and six sides give seven vertices per ring with the seam
    // repeated. The triangle count is 2 * 8 * 6 = 96, which leaves nothing over for end caps.
    const MeshArrays cylinder = MeshShapes::tube({{0, 0, 0}, {0, 2, 0}}, 0.1f, 8, 6, 1.0f);
    EXPECT_EQ(cylinder.positions.size(), 9u * 7u);
    EXPECT_EQ(cylinder.triangleIndices.size(), 2u * 8u * 6u * 3u);
    for (std::size_t k = 0; k < cylinder.positions.size(); ++k) {
        const glm::vec3 p = cylinder.positions[k];
        EXPECT_NEAR(std::hypot(p.x, p.z), 0.1f, 1e-6f);
        EXPECT_NEAR(cylinder.normals[k].y, 0.0f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(cylinder.positions.back().y, 2.0f);
    // Along y the first ring starts on +x (reference axis z).
    expectNear(cylinder.positions[0], {0.1f, 0, 0});

    const MeshArrays taper = MeshShapes::tube({{0, 0, 0}, {0, 1, 0}}, 0.2f, 10, 8, 0.5f);
    const std::size_t w = 9;
    // Ring 10 is the tip, with radius 0.2 * 0.5 = 0.1. The end normals stay square to the curve
    // while the middle ones tilt; a straight cone of this slope would tilt by about 0.1 at its
    // ends as well.
    EXPECT_NEAR(glm::length(taper.positions[10 * w] - glm::vec3(0, 1, 0)), 0.1f, 1e-6f);
    EXPECT_NEAR(taper.normals[0].y, 0.0f, 1e-6f);
    EXPECT_NEAR(taper.normals[10 * w].y, 0.0f, 1e-6f);
    EXPECT_GT(taper.normals[5 * w].y, 0.01f); // leans towards the thin end

    // Along z the reference axis is x, so the first ring starts on +y.
    const MeshArrays alongZ = MeshShapes::tube({{0, 0, 0}, {0, 0, 1}}, 0.5f, 2, 4, 1.0f);
    expectNear(alongZ.positions[0], {0, 0.5f, 0});

    // A bent curve passes through its control points and keeps its rings round.
    const MeshArrays bent = MeshShapes::tube({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0.05f, 20, 6, 1.0f);
    // Ring 10 of 20 segments falls on the second of three control points. Only six of its seven
    // vertices are averaged, since the repeated seam vertex would pull the centre to one side.
    glm::vec3 middle(0.0f);
    for (std::size_t k = 0; k < 6; ++k) {
        middle += bent.positions[10 * 7 + k];
    }
    expectNear(middle / 6.0f, {0, 1, 0}, 1e-5f);
    EXPECT_NO_THROW(validate(bent));
}

// The tube checks its arguments before any validation of the result. It needs two or more finite
// points, more than one segment, at least three sides, a finite radius above zero and a tip scale
// above 0 and up to 1. NaN has cases of its own because comparisons with it are false, so a check
// written as "radius <= 0" would let it through.
TEST(MeshShapes, TubeArgumentsAreChecked) {
    const std::vector<glm::vec3> two{{0, 0, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        std::vector<glm::vec3> points;
        float radius;
        int segments;
        int sides;
        float tipScale;
    } cases[] = {
        {"one point", {{0, 0, 0}}, 0.1f, 4, 6, 1.0f},
        {"one segment", two, 0.1f, 1, 6, 1.0f},
        {"two sides", two, 0.1f, 4, 2, 1.0f},
        {"zero radius", two, 0.0f, 4, 6, 1.0f},
        {"NaN radius", two, nan, 4, 6, 1.0f},
        {"infinite radius", two, inf, 4, 6, 1.0f},
        {"zero tip", two, 0.1f, 4, 6, 0.0f},
        {"tip above one", two, 0.1f, 4, 6, 1.5f},
        {"NaN tip", two, 0.1f, 4, 6, nan},
        {"non-finite point", {{0, 0, 0}, {0, inf, 0}}, 0.1f, 4, 6, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(refused([&] { MeshShapes::tube(c.points, c.radius, c.segments, c.sides, c.tipScale); })) << c.name;
    }
}

TEST(CatBuildError, DescribesEachCase) {
    // STREQ compares the characters; what() returns a pointer, and EQ would compare addresses.
    EXPECT_STREQ(CatBuildError(CatBuildError::textureCreation).what(), "The companion's coat could not be prepared.");
    EXPECT_EQ(CatBuildError(CatBuildError::invalidMesh).localizedDescription(),
              "The companion's geometry could not be prepared.");
}

} // namespace

} // namespace tumbletoe
