/*
 * Checks that PetModelBuilder hangs new entities under a given parent with exactly the local
 * transform passed in, while it keeps a list of the models and a running triangle count. Joints
 * are made by a static call and need no builder. The rotation helper is compared with a matrix
 * product to pin its order of turns.
 */
#include "app/modelkit/PetModelBuilder.h"

#include "platform/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace tumbletoe {

namespace {

TEST(PetModelBuilder, MakesPartsInOrderAndAddsUpTriangles) {
    CatGeometry& geometry = CatGeometry::shared();
    platform::Entity parent;
    // Away from the origin, so a local placement differs from a world one: the bowl must stay at
    // local (0, 1, 2), where keeping a world placement would give (-5, 1, 2).
    parent.setPosition({5.0f, 0.0f, 0.0f});
    PetModelBuilder builder;
    EXPECT_EQ(builder.triangles(), 0);

    platform::PhysicallyBasedMaterial red;
    red.baseColor.tint = platform::Color::white();
    const glm::quat turn = platform::quaternion(0.5f, {0, 1, 0});
    auto bowl = builder.model(geometry.bowl, red, parent, {0, 1, 2}, {2, 2, 2}, turn);
    auto knob = builder.model(geometry.smallSphere, platform::UnlitMaterial(), parent, {0, 0, 1}, {0.1f, 0.1f, 0.1f});

    // The bowl's and the small sphere's counts, 2744 together. A change in the detail of either
    // shared mesh changes this number.
    EXPECT_EQ(builder.triangles(), 2304 + 440);
    ASSERT_EQ(builder.models().size(), 2u);
    EXPECT_EQ(builder.models()[0], bowl);
    EXPECT_EQ(builder.models()[1], knob);
    EXPECT_EQ(parent.children().size(), 2u);
    EXPECT_EQ(bowl->parent(), &parent);
    // The local transform is the one given, not adjusted to keep a world placement.
    EXPECT_EQ(bowl->transform, platform::Transform(glm::vec3(2.0f), turn, glm::vec3(0, 1, 2)));
    EXPECT_EQ(knob->transform.rotation, glm::quat(1, 0, 0, 0));
    ASSERT_TRUE(bowl->model);
    EXPECT_EQ(bowl->model->mesh, geometry.bowl.resource);
    EXPECT_EQ(bowl->model->materials.size(), 1u);
}

TEST(PetModelBuilder, AJointIsANamedEmptyEntityWithTheGivenLocalTransform) {
    platform::Entity parent;
    parent.setPosition({5.0f, 0.0f, 0.0f});
    const glm::quat turn = platform::quaternion(0.5f, {0, 1, 0});
    const auto hip = PetModelBuilder::joint(parent, {0, 1, 2}, "Leg 0", {1, 2, 3}, turn);
    // Left out, the name is empty, the scale 1 and the turn none.
    const auto knee = PetModelBuilder::joint(*hip, {0, -0.5f, 0});
    EXPECT_EQ(hip->name, "Leg 0");
    EXPECT_EQ(hip->parent(), &parent);
    EXPECT_EQ(hip->transform, platform::Transform(glm::vec3(1, 2, 3), turn, glm::vec3(0, 1, 2)));
    EXPECT_TRUE(knee->name.empty());
    EXPECT_EQ(knee->parent(), hip.get());
    EXPECT_EQ(knee->transform, platform::Transform(glm::vec3(1.0f), glm::quat(1, 0, 0, 0), glm::vec3(0, -0.5f, 0)));
    EXPECT_TRUE(hip->visualBounds(true, hip.get(), false).isEmpty()) << "a joint draws nothing";
}

TEST(PetModelBuilder, RotationAppliesXThenYThenZ) {
    const float x = 0.3f, y = -1.1f, z = 0.7f;
    glm::mat4 expected(1.0f);
    // Each glm::rotate multiplies on the right, giving Z * Y * X, so a vector meets x first. (1,
    // 0, 0) is unchanged by x, becomes about (0.454, 0, 0.891) by y and ends at (0.347, 0.292,
    // 0.891) by z.
    expected = glm::rotate(expected, z, {0, 0, 1});
    expected = glm::rotate(expected, y, {0, 1, 0});
    expected = glm::rotate(expected, x, {1, 0, 0});
    const glm::quat q = PetModelBuilder::rotation(x, y, z);
    // Turned vectors are compared instead of quaternions, so the sign of q does not matter.
    for (const glm::vec3 v : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0.2f, -0.4f, 0.9f)}) {
        const glm::vec3 a = q * v;
        const glm::vec3 b(expected * glm::vec4(v, 0.0f));
        EXPECT_NEAR(a.x, b.x, 1e-6f);
        EXPECT_NEAR(a.y, b.y, 1e-6f);
        EXPECT_NEAR(a.z, b.z, 1e-6f);
    }
}

} // namespace

} // namespace tumbletoe
