#include "app/stage/PetStageSpace.h"
#include "platform/scene/Entity.h"
#include "platform/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tumbletoe {

namespace {

TEST(PetStageSpace, MapsWindowPointsOntoTheTiltedPlane) {
    const glm::vec3 centre = PetStageSpace::point({400.0f, 300.0f}, 800.0, 600.0);
    EXPECT_EQ(centre, glm::vec3(0.0f));

    // The top edge of the window rises and recedes.
    const glm::vec3 top = PetStageSpace::point({400.0f, 0.0f}, 800.0, 600.0);
    const float v = 300.0f / 57.0f;
    EXPECT_FLOAT_EQ(top.x, 0.0f);
    EXPECT_FLOAT_EQ(top.y, v * PetStageSpace::cosPitch);
    EXPECT_FLOAT_EQ(top.z, -v * PetStageSpace::sinPitch);
    EXPECT_FLOAT_EQ(PetStageSpace::cosPitch, std::cos(PetStageSpace::pitch));
    EXPECT_FLOAT_EQ(PetStageSpace::sinPitch, std::sin(PetStageSpace::pitch));

    // The bottom edge sinks and comes toward the viewer.
    const glm::vec3 bottom = PetStageSpace::point({400.0f, 600.0f}, 800.0, 600.0);
    EXPECT_LT(bottom.y, 0.0f);
    EXPECT_GT(bottom.z, 0.0f);

    EXPECT_FLOAT_EQ(PetStageSpace::point({0.0f, 100.0f}, 570.0, 200.0).x, -5.0f);
    EXPECT_FLOAT_EQ(PetStageSpace::point({570.0f, 100.0f}, 570.0, 200.0).x, 5.0f);
}

TEST(PetStageSpace, RotatesGroundVectorsLikeAYawAboutUp) {
    const glm::vec2 quarter = PetStageSpace::rotate({0.0f, 1.0f}, std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(quarter.x, 1.0f, 1e-6f);
    EXPECT_NEAR(quarter.y, 0.0f, 1e-6f);

    EXPECT_EQ(PetStageSpace::rotate({0.25f, -3.0f}, 0.0f), glm::vec2(0.25f, -3.0f));

    // +x turns towards -z, as a right-handed rotation about +y does.
    const glm::vec2 side = PetStageSpace::rotate({1.0f, 0.0f}, std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(side.x, 0.0f, 1e-6f);
    EXPECT_NEAR(side.y, -1.0f, 1e-6f);
}

TEST(PetSpring, FirstAdvanceSnapsAndNonPositiveDeltasHold) {
    for (float delta :
         {0.0f, 0.016f, 5.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        PetSpring spring;
        spring.velocity = glm::vec3(0.5f, 0.0f, -4.0f); // a velocity given before the first call is kept
        const glm::vec3 target(1.5f, -2.0f, 0.25f);
        EXPECT_EQ(spring.advance(target, delta, 12.0f), target) << delta;
        EXPECT_TRUE(spring.initialized);
        EXPECT_EQ(spring.velocity, glm::vec3(0.5f, 0.0f, -4.0f)) << delta;
    }

    PetSpring spring;
    spring.advance({0.0f, 0.0f, 0.0f}, 0.1f, 8.0f);
    const glm::vec3 moved = spring.advance({1.0f, 1.0f, 1.0f}, 0.05f, 8.0f);
    const glm::vec3 velocity = spring.velocity;
    EXPECT_EQ(spring.advance({4.0f, 4.0f, 4.0f}, 0.0f, 8.0f), moved);
    EXPECT_EQ(spring.advance({4.0f, 4.0f, 4.0f}, std::numeric_limits<float>::quiet_NaN(), 8.0f), moved);
    EXPECT_EQ(spring.velocity, velocity);
}

TEST(PetSpring, FollowsTheCriticallyDampedSolution) {
    // From rest at 0 towards 1: x(t) = 1 - (1 + w t) e^(-w t), v(t) = w^2 t e^(-w t).
    const float w = 6.0f;
    PetSpring spring;
    spring.advance(glm::vec3(0.0f), 0.0f, w);
    const glm::vec3 value = spring.advance(glm::vec3(1.0f), 0.2f, w);
    const float expected = 1.0f - (1.0f + w * 0.2f) * std::exp(-w * 0.2f);
    EXPECT_NEAR(value.x, expected, 1e-6f);
    EXPECT_NEAR(spring.velocity.y, w * w * 0.2f * std::exp(-w * 0.2f), 1e-5f);

    // One long step equals many short ones: the step is exact.
    PetSpring stepped;
    stepped.advance(glm::vec3(0.0f), 0.0f, w);
    for (int i = 0; i < 200; ++i) {
        stepped.advance(glm::vec3(1.0f), 0.001f, w);
    }
    EXPECT_NEAR(stepped.value.z, expected, 1e-4f);

    // A large frequency times delta lands on the target with negligible velocity.
    PetSpring stiff;
    stiff.advance(glm::vec3(-3.0f), 0.0f, 200.0f);
    const glm::vec3 landed = stiff.advance(glm::vec3(2.0f), 1.0f, 200.0f);
    EXPECT_NEAR(landed.x, 2.0f, 1e-6f);
    EXPECT_NEAR(stiff.velocity.x, 0.0f, 1e-6f);
}

TEST(PetSpring, ZeroFrequencyDriftsLinearly) {
    PetSpring spring;
    spring.advance(glm::vec3(0.0f), 0.0f, 0.0f);
    spring.velocity = glm::vec3(2.0f, 0.0f, -1.0f);
    spring.advance(glm::vec3(10.0f), 0.5f, 0.0f);
    spring.advance(glm::vec3(-10.0f), 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(spring.value.x, 2.0f);
    EXPECT_FLOAT_EQ(spring.value.z, -1.0f);
    EXPECT_EQ(spring.velocity, glm::vec3(2.0f, 0.0f, -1.0f));
}

TEST(PlacePetEntity, SetsTheWholeTransformAndSkipsAnUnchangedOne) {
    platform::Entity entity;
    entity.transform = platform::Transform(glm::vec3(3.0f), platform::quaternion(1.0f, {1, 0, 0}), glm::vec3(9.0f));
    placePetEntity(entity, {1.0f, -0.5f, 2.0f}, 0.75f, std::numbers::pi_v<float> / 2);
    EXPECT_EQ(entity.transform.scale, glm::vec3(0.75f));
    EXPECT_EQ(entity.transform.translation, glm::vec3(1.0f, -0.5f, 2.0f));
    const glm::vec3 facing = entity.transform.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(facing.x, 1.0f, 1e-6f);
    EXPECT_NEAR(facing.y, 0.0f, 1e-6f);
    // The entity turns the same way as the stage's ground-plane rotation.
    const glm::vec2 rotated = PetStageSpace::rotate({0.3f, -0.8f}, 0.6f);
    placePetEntity(entity, glm::vec3(0.0f), 1.0f, 0.6f);
    const glm::vec3 turned = entity.transform.rotation * glm::vec3(0.3f, 0.0f, -0.8f);
    EXPECT_NEAR(turned.x, rotated.x, 1e-6f);
    EXPECT_NEAR(turned.z, rotated.y, 1e-6f);

    // The same rotation with negated components is a different transform and is rewritten.
    const platform::Transform placed = entity.transform;
    entity.transform.rotation = -placed.rotation;
    placePetEntity(entity, glm::vec3(0.0f), 1.0f, 0.6f);
    EXPECT_EQ(entity.transform, placed);
    placePetEntity(entity, glm::vec3(0.0f), 1.0f, 0.6f);
    EXPECT_EQ(entity.transform, placed);
}

} // namespace

} // namespace tumbletoe
