// The squirrel of the dog's "squirrel" activity as built: its hidden tree, its parts' counts and
// triangles, the paired parts of the head and the rest shape of the tail.
#include "app/dog/PetSquirrel.h"

#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/scene/Color.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Material.h"
#include "platform/scene/ModelEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <variant>

namespace tumbletoe {
namespace {

// The constructor takes w first, so this is the rotation by nothing.
const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);

// Builds the squirrel directly, without a visitor, so the tests see it as construction leaves it,
// before any frame has posed it. The parent is declared first because the squirrel is attached to
// it while being built.
struct PetSquirrelBuild : testing::Test {
    CatGeometry& geometry = CatGeometry::shared();
    CatMaterialLibrary& materials = CatMaterialLibrary::shared();
    platform::Entity parent{"dog world"};
    PetSquirrel squirrel{parent, geometry, materials};

    // The tint of a part drawn with one of the squirrel's own lit materials.
    static platform::Color tint(const platform::ModelEntity& model) {
        // A part with another kind of material yields the clear colour, so it cannot match one of
        // the opaque tints expected below. The glint is unlit and is therefore checked by its
        // material type instead.
        const auto* material = std::get_if<platform::PhysicallyBasedMaterial>(&model.model->materials.at(0));
        return material ? material->baseColor.tint : platform::Color::clear();
    }
};

// Adds to the caller's counters, which must start at zero, and counts the entity it is given as
// well as everything beneath it.
void countEntities(const platform::Entity& entity, int& models, int& plain) {
    (dynamic_cast<const platform::ModelEntity*>(&entity) ? models : plain) += 1;
    for (const auto& child : entity.children()) countEntities(*child, models, plain);
}

TEST_F(PetSquirrelBuild, IsAHiddenTreeOfFortyOneModelsOnEightPlainEntities) {
    EXPECT_EQ(squirrel.root->parent(), &parent);
    EXPECT_EQ(squirrel.root->name, "Playful squirrel visitor");
    EXPECT_FALSE(squirrel.root->isEnabled);
    int models = 0;
    int plain = 0;
    countEntities(*squirrel.root, models, plain);
    // The sum is 2 body parts, 11 head parts, 8 for the legs and paws, and 20 tail links.
    EXPECT_EQ(models, 41);
    EXPECT_EQ(plain, 8); // root, body, head, tail and the four limbs
    EXPECT_EQ(squirrel.builder().models().size(), 41u);
    ASSERT_EQ(squirrel.limbs().size(), 4u);
    EXPECT_EQ(squirrel.tailLinks().size(), 20u);

    EXPECT_EQ(squirrel.body->parent(), squirrel.root.get());
    EXPECT_EQ(squirrel.body->position(), glm::vec3(0.0f));
    EXPECT_EQ(squirrel.head->parent(), squirrel.body.get());
    EXPECT_EQ(squirrel.head->position(), glm::vec3(0.0f, 0.42f, 0.26f));
    EXPECT_EQ(squirrel.tail->parent(), squirrel.body.get());
    EXPECT_EQ(squirrel.tail->position(), glm::vec3(0.0f, 0.25f, -0.4f));
    // Front legs first, each pair from -x to +x.
    const glm::vec3 limbAt[] = {
        {-0.15f, 0.14f, 0.14f}, {0.15f, 0.14f, 0.14f}, {-0.15f, 0.14f, -0.27f}, {0.15f, 0.14f, -0.27f}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(squirrel.limbs()[i]->parent(), squirrel.body.get()) << i;
        EXPECT_EQ(squirrel.limbs()[i]->position(), limbAt[i]) << i;
        EXPECT_EQ(squirrel.limbs()[i]->children().size(), 2u) << i; // leg and paw
    }
    for (const PetSquirrel::TailLink& link : squirrel.tailLinks()) EXPECT_EQ(link.model->parent(), squirrel.tail.get());
}

TEST_F(PetSquirrelBuild, CountsTheTrianglesOfEveryMeshItUses) {
    const std::int64_t medium = geometry.mediumSphere.triangles;
    const std::int64_t small = geometry.smallSphere.triangles;
    // Adds up the meshes part by part: two for the body, three single head parts, four on each
    // side of the head, a leg and paw per limb, and the tail. A part added to the squirrel needs a
    // term here as well as a new model count.
    const std::int64_t expected = geometry.torso.triangles + medium + geometry.skull.triangles +
                                  geometry.muzzle.triangles + small + 2 * (medium + small + medium + small) +
                                  4 * (medium + geometry.paw.triangles) + 20 * geometry.tailSphere.triangles;
    EXPECT_EQ(squirrel.builder().triangles(), expected);
    // A second tally, taken from the models themselves, so the builder's running total is checked
    // against what is really attached for drawing.
    std::int64_t drawn = 0;
    for (const auto& model : squirrel.builder().models()) drawn += static_cast<std::int64_t>(model->triangleCount());
    EXPECT_EQ(drawn, expected);
}

TEST_F(PetSquirrelBuild, PairedHeadPartsMirrorButTheGlintsKeepTheirOffset) {
    // Head parts in making order: skull, muzzle, nose, then ear, inner ear, eye, glint per side.
    const auto& models = squirrel.builder().models();
    // Indices into the builder's list, which follows making order. The two body parts take 0 and
    // 1, so the head starts at 2 and its sides at 5 and 9. Making a part earlier shifts every
    // index after it.
    struct Pair {
        std::size_t left, right;
        float leftX, rightX;
    };
    // The ears and eyes sit at equal distances either side of 0. The glints are 0.135 either side
    // of -0.013, giving -0.148 and 0.122, so both highlights are shifted the same way.
    const Pair pairs[] = {
        {5, 9, -0.14f, 0.14f}, {6, 10, -0.14f, 0.14f}, {7, 11, -0.14f, 0.14f}, {8, 12, -0.148f, 0.122f}};
    for (const Pair& pair : pairs) {
        EXPECT_EQ(models[pair.left]->parent(), squirrel.head.get());
        EXPECT_FLOAT_EQ(models[pair.left]->position().x, pair.leftX) << pair.left;
        EXPECT_FLOAT_EQ(models[pair.right]->position().x, pair.rightX) << pair.right;
        EXPECT_EQ(models[pair.left]->scale(), models[pair.right]->scale()) << pair.left;
    }
    // The ears lean outward: -0.14 rad about z on the +x side, +0.14 on the -x side.
    const glm::quat leftEar = models[5]->orientation();
    const glm::quat rightEar = models[9]->orientation();
    // For a rotation purely about z, w is the cosine and z the sine of half the angle, so twice
    // the arctangent gives back the signed lean.
    EXPECT_NEAR(2 * std::atan2(leftEar.z, leftEar.w), 0.14f, 1e-6f);
    EXPECT_NEAR(2 * std::atan2(rightEar.z, rightEar.w), -0.14f, 1e-6f);
    EXPECT_EQ(models[6]->orientation(), identity);
    // The glint is the library's unlit highlight, the eyes and nose its black.
    EXPECT_TRUE(std::holds_alternative<platform::UnlitMaterial>(models[8]->model->materials.at(0)));
    EXPECT_EQ(tint(*models[7]), materials.eyeBlack.baseColor.tint);
    EXPECT_EQ(tint(*models[4]), materials.eyeBlack.baseColor.tint);
    EXPECT_EQ(tint(*models[6]), materials.earPink.baseColor.tint);
    EXPECT_EQ(tint(*models[0]), platform::Color::rgb(0x99745C));
    EXPECT_EQ(tint(*models[1]), platform::Color::rgb(0xDCC8AD));
}

TEST_F(PetSquirrelBuild, TailLinksFollowTheCurveAndTaperAtTheTip) {
    struct LinkCase {
        std::size_t index;
        // The position along the tail is the index over 19, so link 10 lies at 0.5263. The link
        // spans 0.025 to either side, clamped to 0 and 1, which leaves the first and last links
        // with half a span.
        float u, lower, upper;
        bool dark;
        glm::vec3 center;
        // Expected as the link's x and z scale. The y scale is 0.18 for every case, so the tip
        // narrows without its links getting shorter.
        float radius;
        glm::vec3 tangent;
    };
    const LinkCase cases[] = {
        {0, 0, 0, 0.025f, true, {0, 0.09f, 0}, 0.085f, {0, 0.0440804f, -0.0226006f}},
        {10,
         0.5263158f,
         0.5013158f,
         0.5513158f,
         true,
         {0, 0.7817426f, -0.3189070f},
         0.1846584f,
         {0, 0.0244561f, -0.0037327f}},
        {19, 1, 0.975f, 1, false, {0, 0.5489453f, -0.0988855f}, 0.0255f, {0, -0.0331036f, 0.0212475f}},
    };
    for (const LinkCase& expected : cases) {
        SCOPED_TRACE(expected.index);
        const PetSquirrel::TailLink& link = squirrel.tailLinks().at(expected.index);
        EXPECT_FLOAT_EQ(link.u, expected.u);
        EXPECT_FLOAT_EQ(link.lower, expected.lower);
        EXPECT_FLOAT_EQ(link.upper, expected.upper);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(link.center[axis], expected.center[axis], 1e-5f);
            EXPECT_NEAR(link.tangent[axis], expected.tangent[axis], 1e-5f);
        }
        EXPECT_NEAR(link.scale.x, expected.radius, 1e-6f);
        EXPECT_EQ(link.scale.z, link.scale.x);
        EXPECT_EQ(link.scale.y, 0.18f);
        EXPECT_EQ(tint(*link.model), platform::Color::rgb(expected.dark ? 0x755545 : 0x99745C));
        // Laid out by the prey step, not at construction.
        EXPECT_EQ(link.model->transform, platform::Transform());
    }
    // Dark every fifth link.
    for (std::size_t i = 0; i < squirrel.tailLinks().size(); ++i) {
        // Links 0, 5, 10 and 15 are dark, so the tip at index 19 keeps the lighter coat colour.
        const bool dark = tint(*squirrel.tailLinks()[i].model) == platform::Color::rgb(0x755545);
        EXPECT_EQ(dark, i % 5 == 0) << i;
    }
}

} // namespace
} // namespace tumbletoe
