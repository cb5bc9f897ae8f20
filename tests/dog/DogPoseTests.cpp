// The dog's rest pose and the head's look helpers, pure functions of their arguments.
#include "app/dog/DogRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace tumbletoe {
namespace {

// Stays NaN when narrowed to float in the gaze cases.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The four fields the expected places depend on are overwritten, so the literals hold whichever
// breed comes first. The paws are compared with the gait profile of the same altered breed.
TEST(DogPose, TheRestPoseOfGivenProportions) {
    DogMorphology breed = DogMorphology::all().front();
    breed.bodyHeight = 0.5;
    breed.headHeight = 0.3;
    breed.headDepth = 0.25;
    breed.shoulder = 0.4;
    const DogPose pose(breed);
    EXPECT_EQ(pose.bodyPosition, glm::vec3(0.0f, 0.5f, 0.0f));
    EXPECT_EQ(pose.headPosition, glm::vec3(0.0f, 0.252f, 0.555f));
    EXPECT_EQ(pose.wag, 0.28f);
    EXPECT_EQ(pose.gaze, glm::vec3(0.0f, 1.5f, 4.0f));
    EXPECT_EQ(pose.gazeWeight, 0.55f);
    EXPECT_EQ(pose.pawOverride, 0.0f);
    const QuadrupedGaitProfile gait = QuadrupedGaitProfile::dog(breed);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pose.paws[i], gait.paws[i]);
}

// The cases fit half axes of 0.2 in x and 0.29 in y: (0.1, 0.1) lies inside and keeps its x and y,
// 0.4 is cut to 0.2. The z part is dropped, and one non-finite component zeroes the whole look.
TEST(DogHeadMotion, TheGazeIsBoundedInAnEllipseAndTurnsAboutXThenYThenZ) {
    struct Case {
        glm::vec3 look;
        glm::vec3 bounded;
    };
    const Case cases[] = {
        {{0.1f, 0.1f, 0.3f}, {0.1f, 0.1f, 0.0f}},
        {{0.4f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.0f}},
        {{0.0f, -0.58f, 0.0f}, {0.0f, -0.29f, 0.0f}},
        {{float(nan), 0.1f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.1f, std::numeric_limits<float>::infinity(), 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const glm::vec3 got = DogHeadMotion::boundedGaze(c.look);
        EXPECT_LT(glm::length(got - c.bounded), 1e-6f) << c.look.x << " " << c.look.y;
    }
    // Slightly under pi/2, so the turned vectors miss the axes by about 1e-7, within the 1e-6
    // allowed.
    const float quarter = 3.1415925f / 2;
    // About x first: +z goes to -y; then about y that stays; about z, -y goes to +x.
    EXPECT_LT(glm::length(DogHeadMotion::rotated({0, 0, 1}, {quarter, 0, 0}) - glm::vec3(0, -1, 0)), 1e-6f);
    // Tells the orders apart: with z first, +z would stay put and end at -y.
    EXPECT_LT(glm::length(DogHeadMotion::rotated({0, 0, 1}, {quarter, 0, quarter}) - glm::vec3(1, 0, 0)), 1e-6f);
}

} // namespace
} // namespace tumbletoe
