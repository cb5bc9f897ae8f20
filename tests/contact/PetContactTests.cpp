#include "app/contact/PetContact.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace tumbletoe {

namespace {

using V = PetContact::Vector;
using Volume = PetContact::Volume;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

void expectNear(const V& actual, const V& expected, double tolerance = 1e-4) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Volume flatEllipsoid() { return Volume::ellipsoid({0, 0, 0}, {1, 0.5, 0.25}); }

TEST(PetContactSurface, EllipsoidOutsideAndInside) {
    struct Case {
        V query;
        V point;
        V normal;
        double distance;
    };
    const Case cases[] = {
        {{2, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1.0},
        {{0, 2, 0}, {0, 0.5, 0}, {0, 1, 0}, 1.5},
        // The middle lies nearest the smallest semi-axis.
        {{0, 0, 0}, {0, 0, 0.25}, {0, 0, 1}, -0.25},
        {{0.5, 0, 0}, {0.5333, 0, 0.2115}, {}, -0.2141},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.query.x << "," << c.query.y << "," << c.query.z);
        const auto s = PetContact::surface(c.query, flatEllipsoid(), {0, 1, 0});
        expectNear(s.point, c.point);
        EXPECT_NEAR(s.distance, c.distance, 1e-4);
        if (glm::length(c.normal) > 0) expectNear(s.normal, c.normal);
        EXPECT_NEAR(glm::length(s.normal), 1.0, 1e-9);
    }
}

TEST(PetContactSurface, RotatedEllipsoidMatchesAxisAligned) {
    // The same ellipsoid turned a quarter about y: its long axis now lies along -z.
    const auto turned = Volume::ellipsoid({1, 2, 3}, {1, 0.5, 0.25}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    const auto s = PetContact::surface({1, 2, 1}, turned, {0, 1, 0});
    expectNear(s.point, {1, 2, 2});
    expectNear(s.normal, {0, 0, -1});
    EXPECT_NEAR(s.distance, 1.0, 1e-9);
}

TEST(PetContactSurface, CapsuleAxisUsesFallbackMadePerpendicular) {
    const auto capsule = Volume::capsule({0, 0, 0}, {0, 2, 0}, 0.5);
    // Beside the segment and beyond its end cap.
    auto side = PetContact::surface({2, 1, 0}, capsule, {0, 1, 0});
    expectNear(side.point, {0.5, 1, 0});
    EXPECT_NEAR(side.distance, 1.5, 1e-12);
    auto cap = PetContact::surface({0, 4, 0}, capsule, {1, 0, 0});
    expectNear(cap.point, {0, 2.5, 0});
    EXPECT_NEAR(cap.distance, 1.5, 1e-12);

    // On the axis: the fallback loses its component along the axis.
    auto onAxis = PetContact::surface({0, 1, 0}, capsule, {1, 1, 0});
    expectNear(onAxis.normal, {1, 0, 0});
    expectNear(onAxis.point, {0.5, 1, 0});
    EXPECT_NEAR(onAxis.distance, -0.5, 1e-12);

    // A fallback parallel to the axis: the x axis (|d.x| < |d.y|) made perpendicular.
    auto parallel = PetContact::surface({0, 1, 0}, capsule, {0, 1, 0});
    expectNear(parallel.normal, {1, 0, 0});
    // A capsule along x with a parallel fallback takes the y axis.
    auto alongX = PetContact::surface({1, 0, 0}, Volume::capsule({0, 0, 0}, {2, 0, 0}, 0.3), {1, 0, 0});
    expectNear(alongX.normal, {0, 1, 0});
}

TEST(PetContactSurface, InvalidVolumesAndQueriesNeverBlock) {
    auto negative = Volume::capsule({0, 0, 0}, {1, 0, 0}, -0.1);
    auto nonUnit = Volume::ellipsoid({0, 0, 0}, {1, 1, 1}, {2, 0, 0});
    auto skewed = Volume::ellipsoid({0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0.6, 0.8, 0});
    auto flat = Volume::ellipsoid({0, 0, 0}, {1, 0, 1});
    auto notFinite = Volume::ellipsoid({nan, 0, 0}, {1, 1, 1});
    for (const Volume& volume : {negative, nonUnit, skewed, flat, notFinite}) {
        EXPECT_FALSE(volume.valid());
        auto s = PetContact::surface({0.1, 0.1, 0.1}, volume, {0, 0, 2});
        EXPECT_TRUE(std::isinf(s.distance));
        expectNear(s.point, {0.1, 0.1, 0.1});
        expectNear(s.normal, {0, 0, 1});
        std::vector<Volume> only{volume};
        auto motion = PetContact::moveSphere({-2, 0, 0}, {2, 0, 0}, 0.2, only);
        EXPECT_FALSE(motion.blocked);
        expectNear(motion.point, {2, 0, 0});
    }
    auto lost = PetContact::surface({nan, 0, 0}, flatEllipsoid(), {0, 0, 0});
    expectNear(lost.point, {0, 0, 0});
    expectNear(lost.normal, {0, 1, 0});
    EXPECT_TRUE(std::isinf(lost.distance));
}

TEST(PetContactPad, GapAccountsForPadExtent) {
    const auto pad = Volume::ellipsoid({0, 0, 0}, {0.1, 0.05, 0.1});
    const auto floor = Volume::ellipsoid({0, -1, 0}, {5, 0.5, 5});
    // Pad centre moved to y = 0: floor top is at -0.5, pad reaches 0.05 below its centre.
    auto above = PetContact::padContact(pad, {0, 0, 0}, floor);
    EXPECT_NEAR(above.distance, 0.45, 1e-9);
    expectNear(above.normal, {0, 1, 0});
    auto sunk = PetContact::padContact(pad, {0, -0.52, 0}, floor);
    EXPECT_NEAR(sunk.distance, -0.07, 1e-9);
    // Far away the quick test answers with the gap of the bounding spheres.
    auto far = PetContact::padContact(pad, {0, 20, 0}, Volume::ellipsoid({0, 0, 0}, {1, 1, 1}));
    EXPECT_NEAR(far.distance, 20 - 0.1 - 1, 1e-12);
    expectNear(far.point, {0, 0, 0});
}

TEST(PetContactPad, ReachablePadStaysWithinReachAndAboveFloor) {
    const auto pad = Volume::ellipsoid({0.3, 0, 0}, {0.05, 0.05, 0.05});
    const V shoulder{0, 1, 0};
    const V resting{0, 0, 0};

    // No volumes: only fitted (raised to the lower height and pulled into reach).
    auto free = PetContact::reachablePad({3, -1, 0}, resting, shoulder, 1.0, pad, {});
    EXPECT_LE(glm::length(free - shoulder), 1.0 + 1e-12);
    EXPECT_GE(free.y, -1.0);

    // A body in the way of the requested spot pushes the paw out of it.
    const std::vector<Volume> body{Volume::ellipsoid({0.3, 0, 0}, {0.2, 0.2, 0.2})};
    const V requested{0.3, 0.0, 0};
    auto placed = PetContact::reachablePad(requested, resting, shoulder, 1.2, pad, body);
    EXPECT_LE(glm::length(placed - shoulder), 1.2 + 1e-9);
    EXPECT_GE(placed.y, 0.0 - 1e-12);
    EXPECT_GE(PetContact::padContact(pad, placed - requested, body[0]).distance, -0.00001);

    // When nothing reachable is clear the blocked fallback point is returned as it is.
    const std::vector<Volume> everywhere{Volume::ellipsoid({0, 0, 0}, {9, 9, 9})};
    auto blocked = PetContact::reachablePad(requested, resting, shoulder, 1.0, pad, everywhere);
    expectNear(blocked, {0, 2, 0}, 1e-9); // reach along unit(shoulder - centre)
}

TEST(PetContactSphere, ProjectPushesOutAndRejectsBadInput) {
    const std::vector<Volume> ball{Volume::ellipsoid({0, 0, 0}, {1, 1, 1})};
    auto out = PetContact::projectSphere({0.5, 0, 0}, 0.25, ball, {0, 1, 0});
    EXPECT_NEAR(glm::length(out), 1.25, 1e-5);
    expectNear(PetContact::unit(out, {}), {1, 0, 0});
    expectNear(PetContact::projectSphere({nan, 0, 0}, 0.25, ball, {0, 1, 0}), {0, 0, 0});
    expectNear(PetContact::projectSphere({0.5, 0, 0}, -1, ball, {0, 1, 0}), {0.5, 0, 0});
}

TEST(PetContactSphere, MoveWithoutVolumesOrPath) {
    auto free = PetContact::moveSphere({0, 0, 0}, {1, 2, 3}, 0.1, {});
    EXPECT_FALSE(free.blocked);
    EXPECT_EQ(free.fraction, 1);
    expectNear(free.point, {1, 2, 3});

    // A zero-length path from inside a ball ends at the pushed-out start.
    const std::vector<Volume> ball{Volume::ellipsoid({0, 0, 0}, {1, 1, 1})};
    auto still = PetContact::moveSphere({0.9, 0, 0}, {0.9, 0, 0}, 0.2, ball);
    EXPECT_NEAR(glm::length(still.point), 1.2, 1e-5);

    auto bad = PetContact::moveSphere({0, 0, 0}, {nan, 0, 0}, 0.1, ball);
    EXPECT_TRUE(bad.blocked);
    EXPECT_EQ(bad.fraction, 0);
    auto lost = PetContact::moveSphere({nan, 0, 0}, {1, 0, 0}, 0.1, ball);
    expectNear(lost.point, {0, 0, 0});
    EXPECT_TRUE(lost.blocked);
}

TEST(PetContactSphere, MoveStopsAtWallAndSlidesAlong) {
    // A tall flat wall at x in [-0.1, 0.1].
    const std::vector<Volume> wall{Volume::ellipsoid({0, 0, 0}, {0.1, 50, 50})};
    auto head_on = PetContact::moveSphere({-2, 0, 0}, {2, 0, 0}, 0.2, wall);
    EXPECT_TRUE(head_on.blocked);
    EXPECT_NEAR(head_on.point.x, -0.3, 1e-3);
    EXPECT_NEAR(head_on.fraction, (2 - 0.3) / 4, 1e-3);
    expectNear(head_on.normal, {-1, 0, 0}, 1e-3);

    // A slanted path keeps its motion along the wall.
    auto slanted = PetContact::moveSphere({-2, 0, 0}, {2, 1, 0}, 0.2, wall);
    EXPECT_TRUE(slanted.blocked);
    EXPECT_NEAR(slanted.point.x, -0.3, 1e-3);
    EXPECT_NEAR(slanted.point.y, 1.0, 1e-2);
    EXPECT_LT(slanted.fraction, 1);

    // Starting inside, the sphere is first pushed back toward where it came from.
    const std::vector<Volume> ball{Volume::ellipsoid({0, 0, 0}, {1, 1, 1})};
    auto escaped = PetContact::moveSphere({0.1, 0, 0}, {-3, 0, 0}, 0.2, ball);
    EXPECT_GT(escaped.point.x, 1.0);
}

} // namespace

} // namespace tumbletoe
