/*
 * Checks a PetHand against a table written by hand and against geometry worked out in the tests. A
 * depth-first walk of the entity tree is matched row by row with expectedTree(), so the order of
 * the rows counts as much as their values. The curl test reads each finger's bend back from its
 * quaternion, and the support tests hang the hand in a small scene and measure how far it was
 * moved. Meshes come from CatGeometry::shared(), so parts are told apart by their mesh resource,
 * while each test builds its own hands and can pose them freely.
 */
#include "app/modelkit/PetHand.h"

#include "platform/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

constexpr float tolerance = 1e-5f;

// Compares one coordinate at a time, so a failure shows which axis is off.
void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what, float within = tolerance) {
    EXPECT_NEAR(actual.x, expected.x, within) << what;
    EXPECT_NEAR(actual.y, expected.y, within) << what;
    EXPECT_NEAR(actual.z, expected.z, within) << what;
}

// The shared mesh a part draws; medium and small stand for mediumSphere and smallSphere of
// CatGeometry.
enum class Mesh { none, sphere, medium, small };

// One entity of the hand's tree, depth first.
struct Node {
    std::string name;
    std::string parent;
    Mesh mesh;
    std::uint32_t tint; // sRGB; 0 for the pivots
    float roughness;
    // Position and scale are local to the parent. Pivots keep scale 1, so they do not stretch the
    // parts hung on them.
    glm::vec3 position;
    glm::vec3 scale;
};

constexpr std::uint32_t skin = 0xDEAA86, lightSkin = 0xE8B99B, nail = 0xEDC9B4, sleeve = 0x5F8C88;

// Rows must stand in the order the hand adds its entities, each parent directly ahead of its own
// children, because the test pairs row i with entity i of the walk.
std::vector<Node> expectedTree() {
    std::vector<Node> rows{
        {"palm", "Visible affection hand", Mesh::sphere, skin, 0.68f, {0, 0.055f, -0.025f}, {0.28f, 0.095f, 0.34f}},
        {"thumb pad",
         "Visible affection hand",
         Mesh::medium,
         lightSkin,
         0.74f,
         {-0.12f, 0.01f, 0.04f},
         {0.14f, 0.063f, 0.19f}},
        {"wrist", "Visible affection hand", Mesh::medium, skin, 0.68f, {0, 0.055f, -0.39f}, {0.18f, 0.09f, 0.23f}},
        {"sleeve cuff",
         "Visible affection hand",
         Mesh::medium,
         sleeve,
         0.93f,
         {0, 0.065f, -0.64f},
         {0.205f, 0.12f, 0.25f}},
    };
    const char* fingers[] = {"index finger", "middle finger", "ring finger", "little finger"};
    const float lengths[] = {0.29f, 0.34f, 0.31f, 0.24f};
    const float pivotX[] = {-0.195f, -0.065f, 0.065f, 0.195f};
    // Lengths along a finger are fractions of l. For the middle finger, l = 0.34: the first
    // segment is centred at z 0.1326 with half length 0.2108 and ends at 0.3434, while the second
    // is centred at 0.2924 with half length 0.0952 and starts at 0.1972, so the two overlap and
    // leave no gap at the knuckle.
    for (int i = 0; i < 4; ++i) {
        const std::string f = fingers[i];
        const float l = lengths[i];
        rows.push_back({f, "Visible affection hand", Mesh::none, 0, 0, {pivotX[i], 0.055f, 0.23f}, {1, 1, 1}});
        rows.push_back(
            {f + " first segment", f, Mesh::medium, skin, 0.68f, {0, 0, 0.39f * l}, {0.072f, 0.073f, 0.62f * l}});
        rows.push_back({f + " second segment",
                        f,
                        Mesh::medium,
                        skin,
                        0.68f,
                        {0, -0.018f, 0.86f * l},
                        {0.065f, 0.062f, 0.28f * l}});
        rows.push_back({f + " nail", f, Mesh::small, nail, 0.35f, {0, 0.038f, 0.94f * l}, {0.041f, 0.01f, 0.16f * l}});
    }
    // The joint's turn has no column in the table; the tree test checks it on its own.
    rows.push_back({"thumb joint", "Visible affection hand", Mesh::none, 0, 0, {-0.245f, 0.045f, 0.015f}, {1, 1, 1}});
    rows.push_back({"thumb", "thumb joint", Mesh::medium, skin, 0.68f, {0, 0, 0.13f}, {0.085f, 0.081f, 0.21f}});
    rows.push_back(
        {"thumb nail", "thumb joint", Mesh::small, nail, 0.35f, {0, 0.06f, 0.25f}, {0.047f, 0.011f, 0.065f}});
    return rows;
}

// Appends each child before going down into it, and leaves out the entity it was called with. The
// pointers are borrowed, so the hand must outlive the list.
void collect(const platform::Entity& entity, std::vector<const platform::Entity*>& into) {
    for (const auto& child : entity.children()) {
        into.push_back(child.get());
        collect(*child, into);
    }
}

// Identifies a mesh by its resource, not by its shape. An unknown mesh also gives none, which
// fails any row that expects a sphere.
Mesh meshOf(const platform::Entity& entity, const CatGeometry& geometry) {
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    if (!model || !model->model) return Mesh::none;
    if (model->model->mesh == geometry.sphere.resource) return Mesh::sphere;
    if (model->model->mesh == geometry.mediumSphere.resource) return Mesh::medium;
    if (model->model->mesh == geometry.smallSphere.resource) return Mesh::small;
    return Mesh::none;
}

// The bend of a pivot turned about its x axis only.
float bendOf(const platform::Entity& pivot) {
    // A turn about x alone leaves y and z at zero; otherwise the angle below would mean nothing.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    const glm::quat q = pivot.orientation();
    EXPECT_NEAR(q.y, 0.0f, 1e-6f) << pivot.name;
    EXPECT_NEAR(q.z, 0.0f, 1e-6f) << pivot.name;
    // With x = sin(a/2) and w = cos(a/2), a bend of -0.1 is stored as about (-0.04998, 0.99875)
    // and atan2 gives back -0.05, doubled to -0.1. The sign survives, which acos of w alone would
    // lose.
    return 2.0f * std::atan2(q.x, q.w);
}

TEST(PetHand, TreeHoldsEveryPartWithItsMeshMaterialAndPlacement) {
    CatGeometry& geometry = CatGeometry::shared();
    PetHand hand(geometry);
    ASSERT_EQ(hand.root()->name, "Visible affection hand");
    EXPECT_EQ(hand.root()->parent(), nullptr); // built detached
    EXPECT_EQ(hand.root()->transform, platform::Transform());

    std::vector<const platform::Entity*> tree;
    collect(*hand.root(), tree);
    const std::vector<Node> expected = expectedTree();
    // Stops here on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(tree.size(), expected.size());
    std::vector<const platform::Entity*> models;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const platform::Entity& entity = *tree[i];
        const Node& row = expected[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entity.name, row.name);
        EXPECT_EQ(entity.parent()->name, row.parent);
        EXPECT_TRUE(entity.isEnabled);
        EXPECT_EQ(meshOf(entity, geometry), row.mesh);
        expectNear(entity.position(), row.position, row.name);
        expectNear(entity.scale(), row.scale, row.name);
        // Pivots draw nothing and may be turned, so the checks for a childless, unturned part with
        // one material skip them.
        if (row.mesh == Mesh::none) continue;
        models.push_back(&entity);
        EXPECT_TRUE(entity.children().empty());
        EXPECT_EQ(entity.orientation(), glm::quat(1, 0, 0, 0));
        // The cast to a reference throws for an entity that is no ModelEntity, as std::get below
        // does for another kind of material, so a wrong type fails the test.
        const auto& materials = dynamic_cast<const platform::ModelEntity&>(entity).model->materials;
        ASSERT_EQ(materials.size(), 1u);
        const auto& material = std::get<platform::PhysicallyBasedMaterial>(materials[0]);
        EXPECT_EQ(material.baseColor.tint, platform::Color::rgb(row.tint));
        EXPECT_EQ(material.baseColor.texture, nullptr);
        EXPECT_FLOAT_EQ(material.roughness.scale, row.roughness);
        EXPECT_EQ(material.metallic.scale, 0.0f);
    }

    // The builder keeps the 18 parts in making order, which is the tree's order.
    ASSERT_EQ(hand.builder().models().size(), 18u);
    // Compares addresses, so the builder must hold the very entities that hang in the tree, not
    // equal copies.
    for (std::size_t i = 0; i < models.size(); ++i) EXPECT_EQ(hand.builder().models()[i].get(), models[i]);

    ASSERT_EQ(hand.fingers().size(), 4u);
    const char* fingers[] = {"index finger", "middle finger", "ring finger", "little finger"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(hand.fingers()[i]->name, fingers[i]);
        EXPECT_EQ(hand.fingers()[i]->parent(), hand.root().get());
    }

    // The fixed turn of the thumb, about 0.756 radians and mostly about negative y. The check is
    // by component, so the negated quaternion would fail although it is the same rotation.
    const glm::quat thumb = hand.root()->findEntity("thumb joint")->orientation();
    EXPECT_NEAR(thumb.x, 0.018306f, 1e-6f);
    EXPECT_NEAR(thumb.y, -0.365815f, 1e-6f);
    EXPECT_NEAR(thumb.z, 0.046506f, 1e-6f);
    EXPECT_NEAR(thumb.w, 0.929345f, 1e-6f);
}

TEST(PetHand, TrianglesAreTheSharedMeshesCountsAndTheSameOnEveryBuild) {
    CatGeometry& geometry = CatGeometry::shared();
    const PetHand first(geometry);
    const PetHand second(geometry);
    // One palm; twelve medium spheres from the thumb pad, wrist, cuff, eight finger segments and
    // the thumb; five nails. Each count is widened before it is multiplied, so the sum is made in
    // 64 bits.
    const std::int64_t expected = std::int64_t{geometry.sphere.triangles} +
                                  12 * std::int64_t{geometry.mediumSphere.triangles} +
                                  5 * std::int64_t{geometry.smallSphere.triangles};
    EXPECT_EQ(first.builder().triangles(), expected);
    EXPECT_EQ(second.builder().triangles(), expected);
    // Both share the library's meshes: no mesh is made per hand.
    EXPECT_EQ(first.builder().models()[0]->model->mesh, second.builder().models()[0]->model->mesh);
}

TEST(PetHand, CurlSetsEachFingersBendAndLeavesTheThumb) {
    struct Case {
        float amount;
        float time;
        float bends[4];
    };
    // With amount 0 every finger rests at -0.1 whatever the time. With amount 1 at time 0 only the
    // first finger is still at -0.1, so the fingers move out of step, and the row with a negative
    // time shows bends on the other side of the rest value.
    const Case cases[] = {
        {0.0f, 0.0f, {-0.1f, -0.1f, -0.1f, -0.1f}},
        {0.0f, 7.3f, {-0.1f, -0.1f, -0.1f, -0.1f}},
        {1.0f, 0.0f, {-0.1f, -0.10982f, -0.119167f, -0.12759f}},
        {1.0f, 0.5f, {-0.144625f, -0.142284f, -0.137905f, -0.131698f}},
        {0.65f, -2.0f, {-0.085547f, -0.091445f, -0.097755f, -0.104174f}},
    };
    // One hand serves all cases, so a bend left over from an earlier row would show up in the
    // next.
    PetHand hand(CatGeometry::shared());
    const platform::Entity& thumb = *hand.root()->findEntity("thumb joint");
    const platform::Transform thumbBefore = thumb.transform;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " time " << c.time);
        // Set, not added: a second call leaves the same bend.
        for (int repeat = 0; repeat < 2; ++repeat) {
            hand.curl(c.amount, c.time);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(bendOf(*hand.fingers()[i]), c.bends[i], 2e-6f) << "finger " << i;
        }
        EXPECT_EQ(thumb.transform, thumbBefore);
        EXPECT_EQ(hand.root()->transform, platform::Transform());
    }
}

// The hand hangs upside down (half a turn about z) from an arm under the stage, which is the
// reference: the back of the hand faces the floor, and its lowest point in the stage is the top
// of the sleeve cuff, 0.065 + 0.12 above the hand's origin.
struct Stage {
    std::shared_ptr<platform::Entity> stage = std::make_shared<platform::Entity>("stage");
    std::shared_ptr<platform::Entity> arm = std::make_shared<platform::Entity>("arm");
    PetHand hand{CatGeometry::shared()};
    static constexpr glm::vec3 armPosition{1.0f, 2.0f, 0.5f};
    static constexpr float lowest = 2.0f - 0.185f;

    Stage() {
        stage->setPosition({-3, 4, 5}); // the stage's own placement never matters
        stage->addChild(arm);
        arm->setPosition(armPosition);
        // Half a turn about z takes (x, y, z) to (-x, -y, z), so the cuff's top at 0.185 in the
        // hand lies at 2 - 0.185 = 1.815 in the stage.
        arm->setOrientation(platform::quaternion(std::numbers::pi_v<float>, {0, 0, 1}));
        arm->addChild(hand.root());
    }
};

// The plane goes through point, square to normal, and push is the clearance minus the hand's
// present gap. Sunk by 0.25 with a clearance of 0.006, the gap is -0.25 and the push 0.256. The
// rows with a bad normal or clearance put the plane at y 3, far above the hand's lowest point at
// 1.815, so a usable normal and clearance would give a large push there; the expected 0 shows that
// such input moves nothing.
TEST(PetHand, SupportPushesOutAlongTheNormalOnlyWhenTooClose) {
    struct Case {
        const char* what;
        glm::vec3 point;
        glm::vec3 normal;
        float clearance;
        float push;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"well above the floor", {0, Stage::lowest - 0.05f, 0}, {0, 1, 0}, 0.006f, 0.0f},
        {"exactly at the clearance", {0, Stage::lowest - 0.006f, 0}, {0, 1, 0}, 0.006f, 0.0f},
        {"0.02 inside the clearance", {7, Stage::lowest - 0.01f, -3}, {0, 1, 0}, 0.03f, 0.02f},
        {"the normal's length does not matter", {7, Stage::lowest - 0.01f, -3}, {0, 2, 0}, 0.03f, 0.02f},
        {"sunk into the floor", {0, Stage::lowest + 0.25f, 0}, {0, 1, 0}, 0.006f, 0.256f},
        {"a zero normal", {0, 3, 0}, {0, 0, 0}, 0.006f, 0.0f},
        {"a normal too short", {0, 3, 0}, {0, 1e-7f, 0}, 0.006f, 0.0f},
        {"an infinite normal", {0, 3, 0}, {0, inf, 0}, 0.006f, 0.0f},
        {"a normal that is not a number", {0, 3, 0}, {nan, 1, 0}, 0.006f, 0.0f},
        {"a clearance that is not a number", {0, 3, 0}, {0, 1, 0}, nan, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new stage for each case, because support moves the hand and the next case counts on
        // the starting height.
        Stage s;
        const glm::quat turned = s.hand.root()->orientation(s.stage.get());
        const float push = s.hand.support(c.point, c.normal, *s.stage, c.clearance);
        EXPECT_NEAR(push, c.push, 2e-6f);
        // Measured in the stage, where the push is along +y; in the arm's flipped space the same
        // move points along -y.
        expectNear(s.hand.root()->position(s.stage.get()), Stage::armPosition + glm::vec3(0, c.push, 0), "root");
        const glm::quat after = s.hand.root()->orientation(s.stage.get());
        // A quaternion and its negative are the same rotation, so only the size of the dot product
        // counts.
        EXPECT_NEAR(std::fabs(glm::dot(after, turned)), 1.0f, 1e-6f); // never turned
        if (push > 0) {
            // Pushed out, the hand sits at the clearance: a second call moves it no further.
            EXPECT_NEAR(s.hand.support(c.point, c.normal, *s.stage, c.clearance), 0.0f, 2e-6f);
        }
    }
}

TEST(PetHand, SupportAlongATiltedNormalLeavesTheHandAtTheClearance) {
    Stage s;
    // Curled first, so the clearance has to hold for the bent fingers and not just for the pose
    // the hand is built in.
    s.hand.curl(1.0f, 0.3f);
    const glm::vec3 normal = glm::normalize(glm::vec3(0.3f, 1.0f, -0.4f));
    const glm::vec3 point(1.0f, 2.1f, 0.5f); // well inside the hand
    const glm::vec3 before = s.hand.root()->position(s.stage.get());
    // The normal is three times too long on purpose: the returned push must still be a distance
    // along the unit normal.
    const float push = s.hand.support(point, normal * 3.0f, *s.stage, 0.01f);
    ASSERT_GT(push, 0.1f);
    expectNear(s.hand.root()->position(s.stage.get()), before + normal * push, "moved along the normal");
    // Every part now clears the plane by 0.01 or more, the lowest by exactly 0.01.
    float lowest = std::numeric_limits<float>::infinity();
    for (const auto& part : s.hand.builder().models()) {
        const glm::mat4 m = part->transformMatrix(s.stage.get());
        // For a unit sphere carried by m, the distance from its centre to its farthest point along
        // the normal is the length of the normal's dot products with the three axis columns. An
        // unturned palm and a normal along y give (0, 0.095, 0), so 0.095. This is exact for
        // turned ellipsoids, where the corners of a box would reach too far.
        const glm::vec3 reach(glm::dot(glm::vec3(m[0]), normal), glm::dot(glm::vec3(m[1]), normal),
                              glm::dot(glm::vec3(m[2]), normal));
        lowest = std::min(lowest, glm::dot(glm::vec3(m[3]) - point, normal) - glm::length(reach));
    }
    EXPECT_NEAR(lowest, 0.01f, 1e-5f);
}

} // namespace

} // namespace tumbletoe
