/*
 * Checks how shapes given in one entity's space are carried into the space of another entity above
 * it, and how stretched, flattened or skewed transforms are handled. Each rig test hangs a small
 * chain of three entities together, changes scale, rotation or position along it, and compares the
 * resulting volume or point with values worked out by hand. Setters act on the entities in place,
 * so later expectations in a test build on the transforms set earlier. The capsule test needs no
 * entities, because its points are passed through directly.
 */
#include "app/modelkit/PetRigContact.h"

#include "platform/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace tumbletoe {

namespace {

struct Rig {
    std::shared_ptr<platform::Entity> root = std::make_shared<platform::Entity>("root");
    std::shared_ptr<platform::Entity> body = std::make_shared<platform::Entity>("body");
    std::shared_ptr<platform::Entity> paw = std::make_shared<platform::Entity>("paw");

    Rig() {
        root->setPosition({10, 20, 30}); // the root's own placement never matters
        root->addChild(body);
        body->addChild(paw);
    }
};

void expectNear(const PetContact::Vector& actual, const PetContact::Vector& expected, double tolerance = 1e-6) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(PetRigContact, IdentityAndUniformScale) {
    Rig rig;
    // With identity transforms the signs of the given radii are dropped: {-0.5, 0.25, -2} becomes
    // {0.5, 0.25, 2}. The root's position of {10, 20, 30} must not show up in the centre.
    const PetContact::Volume same = PetRigContact::ellipsoid(*rig.paw, *rig.root, {1, 2, 3}, {-0.5f, 0.25f, -2});
    EXPECT_EQ(same.shape, PetContact::Volume::Shape::ellipsoid);
    expectNear(same.center, {1, 2, 3});
    expectNear(same.radii, {0.5, 0.25, 2});
    expectNear(same.right, {1, 0, 0});
    expectNear(same.up, {0, 1, 0});
    expectNear(same.forward, {0, 0, 1});
    EXPECT_EQ(same.end, same.center);
    EXPECT_EQ(same.radius, 0.0);
    EXPECT_DOUBLE_EQ(same.enclosingRadius, 2.0);
    EXPECT_TRUE(same.valid());

    // The body doubles sizes and turns a quarter about z, so the paw's offset {1, 0, 0} becomes
    // {2, 0, 0} and then {0, 2, 0}. The axes turn too, but stay unit length, since the scale goes
    // into the radii.
    rig.body->setScale(glm::vec3(2.0f));
    rig.body->setOrientation(platform::quaternion(std::numbers::pi_v<float> / 2, {0, 0, 1}));
    rig.paw->setPosition({1, 0, 0});
    const PetContact::Volume scaled = PetRigContact::ellipsoid(*rig.paw, *rig.root, {0, 0, 0}, {0.5f, 0.25f, 1});
    expectNear(scaled.center, {0, 2, 0});
    expectNear(scaled.radii, {1, 0.5, 2});
    expectNear(scaled.right, {0, 1, 0});
    expectNear(scaled.up, {-1, 0, 0});
    EXPECT_NEAR(glm::length(scaled.forward), 1.0, 1e-6);
    EXPECT_NEAR(scaled.enclosingRadius, 2.0, 1e-6);

    const glm::vec3 origin = PetRigContact::point({0, 0, 0}, *rig.paw, *rig.root);
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 2.0f, 1e-6f);
    // Paw offset 1 plus local 0.5 gives 1.5, doubled to 3 and turned from x onto y.
    const glm::vec3 tip = PetRigContact::point({0.5f, 0, 0}, *rig.paw, *rig.root);
    EXPECT_NEAR(tip.y, 3.0f, 1e-6f);
}

TEST(PetRigContact, CollapsedAndShearedTransforms) {
    Rig rig;
    rig.body->setScale({1, 0, 1});
    const PetContact::Volume flat = PetRigContact::ellipsoid(*rig.body, *rig.root, {0, 0, 0}, {1, 2, 1});
    expectNear(flat.up, {0, 0, 0});
    // The y axis has no length, so the radius 2 is multiplied by a floor of 0.000001 and the
    // result stays above zero. The zero up vector still makes the volume invalid.
    EXPECT_NEAR(flat.radii.y, 2 * 0.000001, 1e-12);
    EXPECT_FALSE(flat.valid());

    // A non-uniform scale above a rotated child shears the child's axes.
    rig.body->setScale({3, 1, 1});
    rig.paw->setOrientation(platform::quaternion(std::numbers::pi_v<float> / 4, {0, 0, 1}));
    // Skewed axes cannot serve as an ellipsoid's right-angled axes, so the result is a sphere on
    // the root's axes. Its radius is the length of the vector of the three column lengths: here
    // the columns measure √5, √5 and 1, giving √11, about 3.32.
    const PetContact::Volume sheared = PetRigContact::ellipsoid(*rig.paw, *rig.root, {0, 0, 0}, {1, 1, 1});
    const glm::mat4 m = rig.paw->transformMatrix(rig.root.get());
    const float expected = glm::length(
        glm::vec3(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))));
    EXPECT_NEAR(sheared.radii.x, expected, 1e-6);
    EXPECT_EQ(sheared.radii.x, sheared.radii.y);
    EXPECT_EQ(sheared.radii.y, sheared.radii.z);
    expectNear(sheared.right, {1, 0, 0});
    expectNear(sheared.up, {0, 1, 0});
    expectNear(sheared.forward, {0, 0, 1});
    EXPECT_EQ(sheared.enclosingRadius, sheared.radii.x);
    EXPECT_TRUE(sheared.valid());
}

TEST(PetRigContact, CapsuleWidensItsPoints) {
    const PetContact::Volume capsule = PetRigContact::capsule({0, 1, 0}, {0, 2, 0.5f}, 0.25f);
    EXPECT_EQ(capsule.shape, PetContact::Volume::Shape::capsule);
    expectNear(capsule.center, {0, 1, 0});
    expectNear(capsule.end, {0, 2, 0.5});
    EXPECT_EQ(capsule.radius, 0.25);
}

} // namespace

} // namespace tumbletoe
