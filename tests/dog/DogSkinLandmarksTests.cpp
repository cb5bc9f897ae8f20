/*
 * Checks the geometry derived from a breed's measured data: the ellipsoid round a box, the belly
 * point and normal found for a direction, and the eight capsules that enclose a tail. The inputs
 * are small hand-made patches and sample lines, so the expected numbers can be worked out by hand.
 * The belly tests share one 9 by 9 grid whose points spell out their own column and row, and the
 * tail tests share a helper that fills in just the centreline and radii. The widening of 0.003
 * recurs in the box and tail results.
 */
#include "app/dog/DogSkinLandmarks.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using DogSkinLandmarks::center;
using DogSkinLandmarks::radii;
using DogSkinLandmarks::sample;
using DogSkinLandmarks::tailEnclosures;

// A radius is the half size times the square root of 3, plus 0.003, which puts the box's corners
// inside the ellipsoid. The cube's half size 1 gives 1.7320508 + 0.003. The flat box has no
// height, so its y radius is the bare 0.003 and never zero, while its z half size 0.5 gives
// 0.8660254 + 0.003.
TEST(DogSkinLandmarks, BoxCentreAndEnclosingEllipsoid) {
    const DogSkinBounds cube{{0, 0, 0}, {2, 2, 2}};
    EXPECT_EQ(center(cube), glm::vec3(1, 1, 1));
    EXPECT_NEAR(radii(cube).x, 1.7320508f + 0.003f, 1e-6f);
    const DogSkinBounds flat{{-1, 0.5f, 3}, {1, 0.5f, 4}};
    EXPECT_EQ(center(flat), glm::vec3(0, 0.5f, 3.5f));
    EXPECT_FLOAT_EQ(radii(flat).y, 0.003f);
    EXPECT_NEAR(radii(flat).z, 0.8660254f + 0.003f, 1e-6f);
}

// A patch whose point at (row r, column c) is (c, 0, r) and whose normals all point one way but
// the top-left corner's, so a sample shows which cells and fractions it blended.
DogSkinBellyPatch gridPatch() {
    DogSkinBellyPatch patch;
    patch.steps = 9;
    patch.span = 0.25f;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            // Entries go in row by row, so (r, c) sits at index r * 9 + c and the centre (4, 4) at
            // index 40. The normals have length 2, so a result of length 1 shows that the sample
            // normalises.
            patch.points.push_back({static_cast<float>(c), 0.0f, static_cast<float>(r)});
            patch.normals.push_back({0.0f, -2.0f, 0.0f});
        }
    return patch;
}

// The expected column is (x / depth + span) / (2 * span) * 8, with depth = -y held to at least
// 0.001, and the row comes from z in the same way. For (0.125, -2, 0) the quotient is 0.0625, so
// the column is 0.3125 / 0.5 * 8 = 5. Results are clamped to 0 to 8.
TEST(DogSkinLandmarks, BellySampleMapsDirectionsOntoTheGrid) {
    const DogSkinBellyPatch patch = gridPatch();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        glm::vec3 direction;
        glm::vec3 point;
    };
    const Case cases[] = {
        {"straight down: the centre entry", {0, -1, 0}, {4, 0, 4}},
        {"on the span's corner: cell 7 at fraction 1", {0.25f, -1, 0.25f}, {8, 0, 8}},
        {"half a cell across", {0.25f / 8.0f, -1, -0.25f / 8.0f * 2.0f}, {4.5f, 0, 3}},
        {"a deeper direction divides by its depth", {0.125f, -2, 0}, {5, 0, 4}},
        {"far outside the span: the border", {30, -1, -30}, {8, 0, 0}},
        {"level: depth 0.001, so any sideways part is the edge", {0.01f, 0, 0}, {8, 0, 4}},
        {"upwards, a tiny sideways part stays inside", {0.0001f, 1, 0}, {5.6f, 0, 4}},
        {"not a number: the first row and column", {nan, -1, nan}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto result = sample(patch, c.direction);
        // The distance between the points is compared, with a small tolerance because blending
        // fractions in floats need not be exact.
        EXPECT_NEAR(glm::length(result.point - c.point), 0.0f, 1e-4f)
            << c.what << ": " << result.point.x << ", " << result.point.z;
        EXPECT_EQ(result.normal, glm::vec3(0, -1, 0)) << c.what;
    }
}

TEST(DogSkinLandmarks, BellyNormalIsNormalisedOrFallsBackWhenTooShort) {
    DogSkinBellyPatch patch = gridPatch();
    // Straight down lands exactly on entry 40, so its neighbours carry no weight and this one
    // normal decides the result.
    patch.normals[40] = {0.6f, 0.0f, 0.8f}; // the centre
    EXPECT_EQ(sample(patch, {0, -1, 0}).normal, glm::vec3(0.6f, 0.0f, 0.8f));
    patch.normals[40] = {0.01f, 0.0f, 0.0f}; // squared length 0.0001: too short
    EXPECT_EQ(sample(patch, {0, -1, 0}).normal, glm::vec3(0, -1, 0));
    // Squared length 0.00010201, just over the limit, so this tiny normal is used and scaled up to
    // length 1 instead of being replaced by straight down.
    patch.normals[40] = {0.0101f, 0.0f, 0.0f};
    EXPECT_EQ(sample(patch, {0, -1, 0}).normal, glm::vec3(1, 0, 0));
}

DogSkinBreed tail(std::vector<std::vector<float>> samples, std::vector<float> radii) {
    DogSkinBreed breed;
    breed.tailCenterline = std::move(samples);
    breed.tailRadii = std::move(radii);
    return breed;
}

// Nine samples have eight gaps, so segment k runs from sample k to k + 1. The samples lie on the
// axis, which leaves the radius 0.05 plus the widening 0.003.
TEST(DogSkinLandmarks, StraightTailGivesEightSegmentsOfTheRadiusWidened) {
    std::vector<std::vector<float>> line;
    for (int i = 0; i < 9; ++i) line.push_back({0.0f, 0.0f, -0.1f * static_cast<float>(i)});
    const auto segments = tailEnclosures(tail(line, std::vector<float>(9, 0.05f)));
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(segments[k].start, glm::vec3(0, 0, -0.1f * static_cast<float>(k)));
        EXPECT_EQ(segments[k].end, glm::vec3(0, 0, -0.1f * static_cast<float>(k + 1)));
        EXPECT_FLOAT_EQ(segments[k].radius, 0.053f);
    }
}

TEST(DogSkinLandmarks, TailSegmentsShareBoundarySamplesAndTheLastTakesTheRest) {
    // Ten samples on a bend: segment 7 spans samples 7 to 9, and sample 8 lies off its axis.
    std::vector<std::vector<float>> line;
    for (int i = 0; i < 10; ++i) line.push_back({0.0f, 0.0f, static_cast<float>(i)});
    line[8] = {0.5f, 0.0f, 8.0f};
    std::vector<float> radii(10, 0.1f);
    // Sample 7 belongs to segments 6 and 7. It sets the radius of segment 6, but in segment 7
    // sample 8 reaches further: 0.5 off the axis plus its radius 0.1 is more than 0.2.
    radii[7] = 0.2f;
    const auto segments = tailEnclosures(tail(line, radii));
    EXPECT_EQ(segments[6].start, glm::vec3(0, 0, 6));
    EXPECT_EQ(segments[6].end, glm::vec3(0, 0, 7));
    EXPECT_FLOAT_EQ(segments[6].radius, 0.2f + 0.003f); // its end sample is sample 7
    EXPECT_EQ(segments[7].start, glm::vec3(0, 0, 7));
    EXPECT_EQ(segments[7].end, glm::vec3(0, 0, 9));
    EXPECT_FLOAT_EQ(segments[7].radius, 0.5f + 0.1f + 0.003f);
}

// A segment whose ends coincide has no axis to project on, and dividing by its zero length would
// give no usable number, so distances are taken from the start point.
TEST(DogSkinLandmarks, CoincidentSegmentEndsMeasureFromTheStart) {
    std::vector<std::vector<float>> line(9, std::vector<float>{1, 2, 3});
    line[1] = {1, 2, 3}; // segment 0 from sample 0 to sample 1, both at one place
    const auto segments = tailEnclosures(tail(line, std::vector<float>(9, 0.25f)));
    EXPECT_FLOAT_EQ(segments[0].radius, 0.253f);
    // Seventeen samples: segment 0 spans samples 0 to 2, whose ends coincide, and sample 1 lies
    // off them.
    std::vector<std::vector<float>> longer(17, std::vector<float>{0, 0, 0});
    // Sixteen gaps over eight segments make two gaps a segment. Sample 1 is 0.4 from the shared
    // end point, so the radius is 0.4 + 0.1 + 0.003.
    longer[1] = {0, 0.4f, 0};
    const auto bent = tailEnclosures(tail(longer, std::vector<float>(17, 0.1f)));
    EXPECT_FLOAT_EQ(bent[0].radius, 0.4f + 0.1f + 0.003f);
}

} // namespace
} // namespace tumbletoe
