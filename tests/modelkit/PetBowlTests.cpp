/*
 * Builds feeding bowls and checks their tree, then poses them at chosen moments of a serving and
 * checks what is shown and where. The constructor makes each entity once; after that serve()
 * moves, sizes and enables them from the age, the duration, water or food, the strength of the
 * lapping and a weight, and returns the height of the surface. Tests jump straight to the ages
 * they need, so a frame has to follow from its arguments and not from the frames before it. Each
 * test makes its own bowls, while the geometry and the materials are shared by the whole process
 * and must not be changed here.
 */
#include "app/modelkit/PetBowl.h"

#include "app/modelkit/CatTextureImages.h"

#include "platform/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

// Neighbouring floats just above 1 are about 1.2e-7 apart, so this leaves room for the rounding of
// a chain of operations while still catching a wrong constant.
constexpr float tolerance = 1e-5f;

// The middle of the jug handle's outer bar, in the jug's space: the handle is the yarn ring
// (radius 0.337) at (0.29, 0.23, 0) scaled 0.45 across.
const glm::vec3 handleBar{0.29f + 0.337f * 0.45f, 0.23f, 0.0f};

// Compares each axis by itself, so a failure names the one that is off. The reported line lies in
// this helper, which is why callers pass `what`.
void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what, float within = tolerance) {
    EXPECT_NEAR(actual.x, expected.x, within) << what;
    EXPECT_NEAR(actual.y, expected.y, within) << what;
    EXPECT_NEAR(actual.z, expected.z, within) << what;
}

// Expects a model whose first material is physically based: an empty list or another kind of
// material throws, which fails the test. The reference points into the entity and lives no longer
// than its bowl.
const platform::PhysicallyBasedMaterial& materialOf(const platform::ModelEntity& model) {
    return std::get<platform::PhysicallyBasedMaterial>(model.model->materials.at(0));
}

// Counts each entity's own flag and ignores its parents: a ripple left enabled under disabled
// water would still be counted.
int enabledCount(const PetBowl::Models& models) {
    int count = 0;
    for (const auto& model : models) count += model->isEnabled ? 1 : 0;
    return count;
}

// Every content the bowl shows during a serving, disabled.
void expectContentsHidden(const PetBowl& bowl) {
    // The bowl's body is left out on purpose, as it stays enabled and is hidden only through the
    // root. The kibbles of the heap are covered by their parent, the food entity.
    EXPECT_FALSE(bowl.food().isEnabled);
    EXPECT_FALSE(bowl.water().isEnabled);
    EXPECT_FALSE(bowl.vessel().isEnabled);
    EXPECT_FALSE(bowl.waterJet().isEnabled);
    EXPECT_EQ(enabledCount(bowl.droplets()), 0);
    EXPECT_EQ(enabledCount(bowl.fallingKibble()), 0);
    EXPECT_EQ(enabledCount(bowl.ripples()), 0);
    EXPECT_EQ(bowl.level(), 0.0f);
    EXPECT_FALSE(bowl.isPouring());
}

struct Fixture : testing::Test {
    CatGeometry& geometry = CatGeometry::shared();
    CatMaterialLibrary& materials = CatMaterialLibrary::shared();
};

using PetBowlTest = Fixture;

TEST_F(PetBowlTest, TreeIsBuiltOnceAndHidden) {
    PetBowl bowl(geometry, materials);
    const platform::Entity& root = *bowl.root();
    // A new bowl hangs under nothing; placing its root in a scene is left to whoever made it.
    EXPECT_TRUE(root.isEnabled);
    EXPECT_EQ(root.parent(), nullptr);

    struct Child {
        std::string name;
        std::size_t children;
        bool enabled;
    };
    // The order of the children is checked along with their names, since the body is later fetched
    // as child 2. The 42 children of the food are the heap's kibbles, and the 5 droplets and 7
    // falling kibbles bring the total to 17.
    std::vector<Child> expected{{"bowl food", 42, false},
                                {"bowl water", 4, false},
                                {"bowl body", 0, true},
                                {"jug", 4, false},
                                {"water jet", 0, false}};
    for (int i = 0; i < 5; ++i) expected.push_back({"droplet " + std::to_string(i), 0, false});
    for (int i = 0; i < 7; ++i) expected.push_back({"falling kibble " + std::to_string(i), 0, false});
    ASSERT_EQ(root.children().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(root.children()[i]->name, expected[i].name);
        EXPECT_EQ(root.children()[i]->children().size(), expected[i].children);
        EXPECT_EQ(root.children()[i]->isEnabled, expected[i].enabled);
    }
    expectContentsHidden(bowl);

    const std::vector<std::string> waterChildren{"water surface", "ripple 0", "ripple 1", "ripple 2"};
    const std::vector<std::string> jugChildren{"jug body", "jug handle", "jug lip", "Visible affection hand"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bowl.water().children()[i]->name, waterChildren[i]);
        EXPECT_EQ(bowl.vessel().children()[i]->name, jugChildren[i]);
    }
    // The pouring hand is a child of the jug, so it follows the jug's slide and tilt without being
    // moved separately.
    EXPECT_EQ(bowl.vessel().children()[3], bowl.pouringHand().root());

    // Models, meshes and materials.
    struct ModelRow {
        const platform::Entity* entity;
        const CatMesh& mesh;
        // A tint of 0 marks the row that wears the library's ceramic. Its roughness and metallic
        // columns are then placeholders and are not compared.
        std::uint32_t tint;
        float roughness;
        float metallic;
        glm::vec3 position;
        glm::vec3 scale;
    };
    const auto& jug = bowl.vessel().children();
    const ModelRow rows[] = {
        {bowl.root()->children()[2].get(), geometry.bowl, 0, 0, 0, {0, 0, 0}, {1, 1, 1}},
        {&bowl.liquid(), geometry.mediumSphere, 0x4C93C6, 0.1f, 0.06f, {0, 0.086f, 0}, {0.34f, 0.006f, 0.34f}},
        {bowl.ripples()[1].get(), bowl.rippleRing(), 0xE3F1EE, 0.15f, 0, {0, 0, 0}, {1, 1, 1}},
        {jug[0].get(), geometry.bowl, 0x6C9EAA, 0.24f, 0, {0, 0, 0}, {0.6f, 1.85f, 0.6f}},
        {jug[1].get(), geometry.yarnRing, 0x6C9EAA, 0.24f, 0, {0.29f, 0.23f, 0}, {0.45f, 0.55f, 1.7f}},
        {jug[2].get(), geometry.mediumSphere, 0x6C9EAA, 0.24f, 0, {-0.24f, 0.405f, 0}, {0.1f, 0.028f, 0.075f}},
        {&bowl.waterJet(), geometry.mediumSphere, 0x4C93C6, 0.1f, 0.06f, {0, 0, 0}, {1, 1, 1}},
        {bowl.droplets()[4].get(), geometry.smallSphere, 0x4C93C6, 0.1f, 0.06f, {0, 0, 0}, {1, 1, 1}},
        {bowl.fallingKibble()[6].get(), geometry.smallSphere, 0xC18C53, 0.89f, 0, {0, 0, 0}, {0.043f, 0.027f, 0.036f}},
    };
    for (const ModelRow& row : rows) {
        SCOPED_TRACE(row.entity->name);
        const auto& model = dynamic_cast<const platform::ModelEntity&>(*row.entity);
        // Compares the mesh resource itself, so a bowl that made its own copy of a shared mesh
        // would fail.
        EXPECT_EQ(model.model->mesh, row.mesh.resource);
        expectNear(model.position(), row.position, "position");
        expectNear(model.scale(), row.scale, "scale");
        const auto& material = materialOf(model);
        if (row.tint == 0) { // the library's ceramic, as it is
            EXPECT_EQ(material.baseColor.tint, materials.ceramic.baseColor.tint);
            EXPECT_EQ(material.baseColor.texture, materials.ceramic.baseColor.texture);
            EXPECT_EQ(material.roughness.scale, materials.ceramic.roughness.scale);
            continue;
        }
        EXPECT_EQ(material.baseColor.tint, platform::Color::rgb(row.tint));
        EXPECT_EQ(material.baseColor.texture, nullptr);
        EXPECT_FLOAT_EQ(material.roughness.scale, row.roughness);
        EXPECT_FLOAT_EQ(material.metallic.scale, row.metallic);
    }
    // Kibble l: angle 2.399 l, radius 0.31 sqrt((l mod 21) / 21), a second layer from 21 on; its
    // material is kibble l mod 4.
    struct KibbleRow {
        int l;
        std::uint32_t tint;
        glm::vec3 position;
    };
    // Kibble 22 as an example: 22 mod 21 is 1, so its radius is 0.31 * sqrt(1/21) = 0.0676. Its
    // angle is 52.778, or 2.513 after whole turns, which gives x = -0.0547 and z = 0.0398. It lies
    // in the second layer at 0.156, and 22 mod 4 = 2 picks the third tint.
    const KibbleRow kibbles[] = {
        {0, 0xA87842, {0, 0.111f, 0}},
        {1, 0x8B572F, {-0.049837f, 0.111f, 0.045743f}},
        {20, 0xA87842, {-0.198272f, 0.111f, -0.2285f}},
        {22, 0xC18C53, {-0.054698f, 0.156f, 0.039804f}},
        {41, 0x8B572F, {-0.171112f, 0.156f, -0.249488f}},
    };
    for (const KibbleRow& row : kibbles) {
        const platform::ModelEntity& kibble = *bowl.kibbles()[row.l];
        SCOPED_TRACE(kibble.name);
        EXPECT_EQ(kibble.name, "kibble " + std::to_string(row.l));
        EXPECT_EQ(kibble.model->mesh, geometry.smallSphere.resource);
        expectNear(kibble.position(), row.position, "position");
        expectNear(kibble.scale(), {0.047f, 0.027f, 0.039f}, "scale");
        EXPECT_EQ(materialOf(kibble).baseColor.tint, platform::Color::rgb(row.tint));
        EXPECT_FLOAT_EQ(materialOf(kibble).roughness.scale, 0.89f);
    }
    EXPECT_EQ(materialOf(*bowl.ripples()[0]).blending.mode, platform::Blending::Mode::transparent);
    EXPECT_FLOAT_EQ(materialOf(*bowl.ripples()[0]).blending.opacity.scale, 0.6f);
    expectNear(bowl.ripples()[0]->orientation() * glm::vec3(0, 1, 0), {0, 0, 1}, "ripples lie flat");
    // Kibble 1 is turned by rotZ(0.08 sin phi) * rotY(phi), phi = 2.399.
    const glm::quat k1 = bowl.kibbles()[1]->orientation();
    // The right-hand factor acts first: the kibble turns about the upright axis and is then tilted
    // slightly. With phi = 2.399 the tilt is 0.08 * 0.6762 = 0.0541.
    const glm::quat expectedK1 = platform::quaternion(0.054096f, {0, 0, 1}) * platform::quaternion(2.399f, {0, 1, 0});
    // A quaternion and its negative are the same rotation, so the size of the dot product is
    // compared: it is 1 exactly when the two turns agree.
    EXPECT_NEAR(std::fabs(glm::dot(k1, expectedK1)), 1.0f, 1e-6f);

    // The hand holds the jug's handle in its fist, seen from the side: thumb up along the bar, back
    // of the hand to the viewer, fingers pointing in at the jug.
    const platform::Entity& hand = *bowl.pouringHand().root();
    // The hand's own transform leads into the jug's space, where `handleBar` is given too. The 1
    // in the fourth place makes the fist a point, so the hand's position counts.
    expectNear(glm::vec3(hand.transform.matrix() * glm::vec4(PetHand::fistPoint, 1)), handleBar, "fist on the handle");
    expectNear(hand.scale(), glm::vec3(0.54f), "hand scale");
    expectNear(hand.orientation() * glm::vec3(1, 0, 0), {0, -1, 0}, "across the hand, down the bar");
    expectNear(hand.orientation() * glm::vec3(0, 1, 0), {0, 0, 1}, "back of the hand");
    expectNear(hand.orientation() * glm::vec3(0, 0, 1), {-1, 0, 0}, "fingers");
    // The finger turns about its x axis alone, so its angle is twice atan2(x, w). The sign
    // matters: a negative angle is the curl of the fist.
    const glm::quat index = bowl.pouringHand().fingers()[0]->orientation();
    EXPECT_NEAR(2.0f * std::atan2(index.x, index.w), -PetHand::fistBend, 1e-6f); // a fist, curled 0.65 at time 0
}

// Through the whole serving, water or food, the fist stays on the handle as the jug slides in, tips
// and pours, and the back of the hand faces the viewer rather than its edge.
TEST_F(PetBowlTest, TheHandHoldsTheJugByItsHandleThroughThePour) {
    for (const bool drinking : {true, false}) {
        PetBowl bowl(geometry, materials);
        const platform::Entity& hand = *bowl.pouringHand().root();
        int shown = 0;
        // About 80 frames, close enough together to catch the slide, the tilt and the pour.
        for (float age = 0.0f; age < 4.0f; age += 0.05f) {
            bowl.serve(age, 14, drinking, 0, 1);
            if (!bowl.vessel().isEnabled) continue;
            ++shown;
            const std::string what = std::string(drinking ? "water" : "food") + " at " + std::to_string(age);
            // Both points are brought into the bowl's space through the jug's moving transform.
            // The hand's matrix passes through the jug as well, so a fist that left the handle
            // would show as a distance.
            const glm::vec3 handle(bowl.vessel().transformMatrix(bowl.root().get()) * glm::vec4(handleBar, 1));
            const glm::vec3 fist(hand.transformMatrix(bowl.root().get()) * glm::vec4(PetHand::fistPoint, 1));
            EXPECT_LT(glm::distance(fist, handle), 0.02f) << what;
            // Keeping the upper 3 by 3 part drops the position, as a direction needs only the turn
            // and the scale; normalising then removes the scale. A z above 0.9 keeps the back of
            // the hand within about 26 degrees of facing the viewer.
            const glm::mat3 turn(hand.transformMatrix(bowl.root().get()));
            EXPECT_GT(glm::normalize(turn * glm::vec3(0, 1, 0)).z, 0.9f) << what;
        }
        // Frames with a hidden jug are skipped, so this makes sure that the checks really ran, for
        // more than a second of each serving.
        EXPECT_GT(shown, 20) << drinking;
    }
}

TEST_F(PetBowlTest, TrianglesAreTheSharedMeshesCountsAndTheSameOnEveryBuild) {
    const PetBowl first(geometry, materials);
    const PetBowl second(geometry, materials);
    // Two bowl meshes are the body and the jug. The 54 small spheres are 42 kibbles, 5 droplets
    // and 7 falling kibbles; the 3 medium ones are the water surface, the jug's lip and the jet;
    // the 4 rings are the handle and three ripples. That makes the 63 models, with the hand
    // counted by its own builder.
    const std::int64_t expected = 2 * geometry.bowl.triangles + 54 * geometry.smallSphere.triangles +
                                  3 * geometry.mediumSphere.triangles + 4 * geometry.yarnRing.triangles;
    EXPECT_EQ(first.builder().models().size(), 63u);
    EXPECT_EQ(first.builder().triangles(), expected);
    EXPECT_EQ(second.builder().triangles(), expected);
    EXPECT_EQ(first.pouringHand().builder().triangles(), second.pouringHand().builder().triangles());
    EXPECT_EQ(first.builder().models()[0]->model->mesh, second.builder().models()[0]->model->mesh);
}

TEST_F(PetBowlTest, ADisabledRootHidesEverythingAndGivesTheEmptySurface) {
    PetBowl bowl(geometry, materials);
    bowl.root()->isEnabled = false;
    // These arguments would give a pour in full flow, so the result comes from the disabled root
    // alone. The height is compared exactly because 0.086 is returned as a constant and not worked
    // out.
    EXPECT_EQ(bowl.serve(2.0f, 14, true, 0.5f, 1), 0.086f);
    expectContentsHidden(bowl);

    bowl.root()->isEnabled = true;
    EXPECT_NEAR(bowl.serve(2.0f, 14, true, 0.5f, 1), 0.13737f, tolerance);
    EXPECT_TRUE(bowl.water().isEnabled);
    EXPECT_TRUE(bowl.vessel().isEnabled);
    EXPECT_TRUE(bowl.waterJet().isEnabled);
    EXPECT_TRUE(bowl.isPouring());

    // Hidden again as soon as a frame finds the root disabled, and it stays hidden.
    bowl.root()->isEnabled = false;
    // The second frame checks that hiding holds when everything is already hidden, and not only at
    // the change.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(bowl.serve(8.0f, 14, true, 0.5f, 1), 0.086f);
        expectContentsHidden(bowl);
    }
}

TEST_F(PetBowlTest, SurfaceHeightAndHeapFollowTheServing) {
    struct Case {
        float age;
        float duration;
        bool drinking;
        float height;
        int kibbles; // shown, from the first one up
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows fit height = 0.086 + 0.098 * level and a whole number of kibbles rounded down from
    // 42 * level. At the end of a water serving the level is 0.4: the height is 0.1252, and 16.8
    // gives 16 kibbles. An age past the duration counts as the end, so 20 gives the same as 16,
    // and an age that is not a number gives the empty bowl.
    const Case cases[] = {
        {0.0f, 16, false, 0.086f, 0},
        {2.0f, 16, false, 0.13737f, 22},
        {2.0f, 14, true, 0.13737f, 22},
        {3.5f, 16, false, 0.184f, 42},
        {8.0f, 14, true, 0.154027f, 29},
        // The bowl stays to the end of the action: water ends 40 % full, food 4 %.
        {14.0f, 14, true, 0.1252f, 16},
        {16.0f, 16, false, 0.08992f, 1},
        {20.0f, 16, false, 0.08992f, 1},
        {nan, 16, false, 0.086f, 0},
    };
    // One bowl serves all the rows, so each frame has to undo the one before: after 42 kibbles at
    // 3.5 s, the next row must switch 13 of them off.
    PetBowl bowl(geometry, materials);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << (c.drinking ? " water" : " food"));
        const float height = bowl.serve(c.age, c.duration, c.drinking, 0, 1);
        EXPECT_NEAR(height, c.height, tolerance);
        const float level = bowl.level();
        EXPECT_NEAR(bowl.liquid().position().y, height, 1e-6f);
        // The surface widens as it rises, from 0.335 in an empty bowl to 0.398 in a full one,
        // while its thickness stays the same.
        expectNear(bowl.liquid().scale(), {0.335f + 0.063f * level, 0.006f, 0.335f + 0.063f * level}, "surface");
        // The kibbles follow the level in a water serving too. Only their disabled parent keeps
        // them out of sight, so it is the food flag below that tells water from food.
        for (int k = 0; k < 42; ++k) EXPECT_EQ(bowl.kibbles()[k]->isEnabled, k < c.kibbles) << "kibble " << k;
        EXPECT_EQ(bowl.food().isEnabled, !c.drinking && c.kibbles > 0);
        EXPECT_EQ(bowl.water().isEnabled, c.drinking && c.kibbles > 0);
    }
}

TEST_F(PetBowlTest, WaterAndFoodShowOnlyTheirOwnPour) {
    for (const bool drinking : {true, false}) {
        SCOPED_TRACE(drinking ? "water" : "food");
        PetBowl bowl(geometry, materials);
        bool poured = false;
        for (float age = 0; age < 16.0f; age += 0.05f) {
            bowl.serve(age, 16, drinking, 0.5f, 1);
            // Remembers whether a pour happened at all. The counts below also hold for a bowl that
            // never pours, with 0 expected and 0 found.
            poured = poured || bowl.isPouring();
            if (drinking) {
                EXPECT_FALSE(bowl.food().isEnabled);
                EXPECT_EQ(enabledCount(bowl.fallingKibble()), 0);
                EXPECT_EQ(enabledCount(bowl.droplets()), bowl.isPouring() ? 5 : 0);
            } else {
                EXPECT_FALSE(bowl.water().isEnabled);
                EXPECT_FALSE(bowl.waterJet().isEnabled);
                EXPECT_EQ(enabledCount(bowl.droplets()), 0);
                EXPECT_EQ(enabledCount(bowl.ripples()), 0);
                EXPECT_EQ(enabledCount(bowl.fallingKibble()), bowl.isPouring() ? 7 : 0);
            }
        }
        EXPECT_TRUE(poured);
    }
}

TEST_F(PetBowlTest, RipplesFollowThePourAndThenTheLapping) {
    struct Case {
        float age;
        bool drinking;
        float lap;
        bool shown;
    };
    const Case cases[] = {
        {2.0f, true, 0.0f, true},   // pouring
        {6.0f, true, 0.5f, true},   // after the pour, lapping
        {6.0f, true, 0.02f, false}, // lapping too gently
        {6.0f, false, 0.5f, false}, // food has none
        {0.5f, true, 0.5f, false},  // nothing in the bowl yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "age " << c.age << " lap " << c.lap);
        // A new bowl for each case, so ripples shown by the case before cannot be mistaken for
        // this one's.
        PetBowl bowl(geometry, materials);
        const float height = bowl.serve(c.age, 14, c.drinking, c.lap, 1);
        EXPECT_EQ(enabledCount(bowl.ripples()), c.shown ? 3 : 0);
        // Placed and sized whether shown or not: ripple 0 is u = frac(1.7 age) through its cycle.
        const float u = c.age * 1.7f - std::trunc(c.age * 1.7f);
        // The ring's centre is 0.008 above the surface's middle. The surface is a sphere of radius
        // 1 flattened to 0.006, so its top stays just below that centre.
        expectNear(bowl.ripples()[0]->position(), {0, height + 0.008f, 0}, "ripple");
        // At age 2 the product is 3.4, so u is 0.4 and the ring's scale is 0.12 + 0.328 = 0.448.
        // At age 6 it is 10.2, so u is 0.2 and the scale 0.284.
        EXPECT_NEAR(bowl.ripples()[0]->scale().x, 0.12f + 0.82f * u, tolerance);
    }
}

// CIE L*a*b* of an sRGB colour with channels 0 to 1.
glm::vec3 labOf(glm::vec3 srgb) {
    // Undoes the sRGB encoding first, because the weights below hold for linear light. Close to
    // black the curve is a straight line.
    const auto linear = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    const glm::vec3 l(linear(srgb.r), linear(srgb.g), linear(srgb.b));
    // Dividing by 0.9505 and 1.089, the sums of the first and third rows of weights, makes white
    // come out as (1, 1, 1). White then has a lightness of 100 and no colour.
    const glm::vec3 xyz((0.4124f * l.r + 0.3576f * l.g + 0.1805f * l.b) / 0.9505f,
                        0.2126f * l.r + 0.7152f * l.g + 0.0722f * l.b,
                        (0.0193f * l.r + 0.1192f * l.g + 0.9505f * l.b) / 1.089f);
    // The cube root becomes infinitely steep at zero, so dark values use a straight line instead.
    // The two pieces meet at 0.008856, where both give about 0.207.
    const auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    // The plain distance between two of these results is the colour difference that the water test
    // measures.
    return {116.0f * f(xyz.y) - 16.0f, 500.0f * (f(xyz.x) - f(xyz.y)), 200.0f * (f(xyz.y) - f(xyz.z))};
}

TEST_F(PetBowlTest, WaterStandsOutFromTheGlazeAndItsRipplesAreSeen) {
    // The glaze as the bowl body shows it: the mean of the ceramic's texture.
    const platform::RGBA8Image glaze = CatTextureImages::prop("ceramic", 0x8CAFAA);
    // Summed in doubles, since a float would lose small channel values as the sum over a whole
    // texture grows.
    glm::dvec3 sum(0.0);
    for (int i = 0; i < glaze.height; ++i)
        for (int j = 0; j < glaze.width; ++j) {
            const auto pixel = glaze.pixel(j, i);
            sum += glm::dvec3(pixel[0], pixel[1], pixel[2]);
        }
    // The 255.0 comes first so that the whole product is worked out in doubles. The mean is taken
    // over the encoded values, which is the form labOf() expects.
    const glm::vec3 glazeColour = glm::vec3(sum / (255.0 * glaze.width * glaze.height));

    PetBowl bowl(geometry, materials);
    const platform::Color water = materialOf(bowl.liquid()).baseColor.tint;
    const glm::vec3 waterColour(water.red, water.green, water.blue);
    // A colour difference of 25 is plain at a glance; the pale cyan this replaced was 13 from the
    // glaze and read as the bowl's own colour.
    EXPECT_GT(glm::distance(labOf(waterColour), labOf(glazeColour)), 25.0f);

    // Half way through its cycle a ripple's ring is at least 1.2 % of the bowl's width thick (the
    // bowl is 0.92 across), not a hairline.
    bowl.serve(2.0f, 14, true, 0.5f, 1);
    // The bounds belong to the unscaled mesh, so the ripple's size is multiplied in by hand: half
    // way through the cycle it is 0.53, and the tube has to be thicker than about 0.0226.
    const float tube = bowl.rippleRing().resource->bounds().max.z;
    EXPECT_GT(tube * (0.12f + 0.82f * 0.5f), 0.012f);
}

TEST_F(PetBowlTest, JugSlidesInTipsAndPoursFromItsSpout) {
    PetBowl bowl(geometry, materials);
    bowl.serve(0.0f, 14, true, 0, 1);
    EXPECT_FALSE(bowl.vessel().isEnabled);
    expectNear(bowl.vessel().position(), {1.24f, 0.7f, 0}, "jug away");
    // The jug is placed even while hidden. Its scale is tiny but not zero, so its transform can
    // still be inverted.
    expectNear(bowl.vessel().scale(), glm::vec3(0.001f), "jug away");

    // Fully in and tipped 1.16 rad at 2 s; too small a weight hides it.
    bowl.serve(2.0f, 14, true, 0, 0.005f);
    EXPECT_FALSE(bowl.vessel().isEnabled);
    EXPECT_FALSE(bowl.isPouring());
    const float height = bowl.serve(2.0f, 14, true, 0, 1);
    EXPECT_TRUE(bowl.vessel().isEnabled);
    // The jug has moved 0.6 towards the bowl, from x = 1.24 to 0.64, at an unchanged height.
    expectNear(bowl.vessel().position(), {0.64f, 0.7f, 0}, "jug in");
    expectNear(bowl.vessel().scale(), glm::vec3(1), "jug in");
    const glm::quat tipped = platform::quaternion(1.16f, {0, 0, 1});
    EXPECT_NEAR(std::fabs(glm::dot(bowl.vessel().orientation(), tipped)), 1.0f, 1e-6f);

    // The jet runs from the spout, (-0.3, 0.4, 0) of the tipped jug, to just above the surface.
    const glm::vec3 spout(0.64f - 0.3f * std::cos(1.16f) - 0.4f * std::sin(1.16f),
                          0.7f - 0.3f * std::sin(1.16f) + 0.4f * std::cos(1.16f), 0);
    const glm::vec3 impact(0.05f, height + 0.008f, 0);
    const platform::ModelEntity& jet = bowl.waterJet();
    ASSERT_TRUE(jet.isEnabled);
    // The jet is a sphere of radius 1 stretched along y, so its length is twice that scale.
    // Turning the spout by 1.16 puts it at about (0.153, 0.585) and the impact is at (0.05,
    // 0.145), so the jet is about 0.451 long and its y scale about 0.226.
    EXPECT_NEAR(2.0f * jet.scale().y, glm::distance(spout, impact), tolerance);
    expectNear(jet.position(), (spout + impact) * 0.5f, "jet middle");
    // The stretched axis points from the surface up to the spout. With the middle and the length
    // already checked, this fixes both ends of the jet.
    expectNear(jet.orientation() * glm::vec3(0, 1, 0), glm::normalize(spout - impact), "jet direction");
    expectNear({jet.scale().x, 0, jet.scale().z}, {0.027f, 0, 0.023f}, "jet width");

    // Droplet 0 at 2 s is 0.4 through its arc (frac(4.7 * 2)); falling kibble 0 is 0.2 (frac(3.1 * 2))
    // of the way from the spout to the heap, written even though a water serving hides it.
    expectNear(bowl.droplets()[0]->position(), {0.05f + 0.12f * 0.4f, impact.y + 0.18f * 0.4f * 0.6f, 0}, "droplet",
               1e-4f);
    // A droplet shrinks on its way, from 0.024 at the start to 0.006 at the end; at 0.4 it is
    // 0.0168. Its height above the impact is 0.18 * t * (1 - t), which is zero at both ends of the
    // arc.
    EXPECT_NEAR(bowl.droplets()[0]->scale().x, 0.006f + 0.018f * 0.6f, 1e-4f);
    // The factor 0.04 is 0.2 squared: the distance covered grows with the square of the time, so a
    // falling kibble starts slowly and gathers speed.
    expectNear(bowl.fallingKibble()[0]->position(), spout + (glm::vec3(0, 0.15f, 0.15f) - spout) * 0.04f,
               "falling kibble", 1e-4f);
}

} // namespace

} // namespace tumbletoe
