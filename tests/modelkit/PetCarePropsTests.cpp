/*
 * Builds the care props in their cat and dog variants and checks the part tree, the materials and,
 * at chosen ages, the poses, visibility and phase that the care actions produce. An action is
 * called with an age in seconds instead of being stepped by a clock, so a test can jump straight
 * to a moment. Where one set of props is reused for several moments, it is reset before the next
 * action so that no group stays enabled from the previous one. The helpers read the results back
 * from the scene entities. Tests that place a tool against a torso build a small rig, and those
 * that compare brush and torso positions also hang the props under it.
 */
#include "app/modelkit/PetCareProps.h"

#include "app/behaviour/PetCareTimeline.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "platform/scene/Material.h"
#include "platform/scene/SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

using platform::Entity;

// Holds no state of its own. Tests build the variants they need, so flags and phases set in one
// test cannot reach another.
class PetCarePropsTest : public testing::Test {
protected:
    // Geometry and materials come from the shared instances, while the returned props belong to
    // the caller. The flag picks the variant: true for the dog, false for the cat.
    static std::unique_ptr<PetCareProps> make(bool dog) {
        return std::make_unique<PetCareProps>(CatGeometry::shared(), CatMaterialLibrary::shared(), dog);
    }
};

// The tolerance applies to each axis separately, so the distance between the points may exceed it
// by up to a factor of √3. Failures are non-fatal, and the label tells which row or age they
// belong to.
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Keeps tree order and repeated names, so comparing the result pins both which children exist and
// the order they were added in.
std::vector<std::string> childNames(const Entity& entity) {
    std::vector<std::string> names;
    for (const auto& child : entity.children()) names.push_back(child->name);
    return names;
}

// How many children of each name an entity has.
std::map<std::string, int> nameCounts(const Entity& entity) {
    std::map<std::string, int> counts;
    // A name seen for the first time starts at zero in the map, so its first child brings it to
    // one.
    for (const auto& child : entity.children()) ++counts[child->name];
    return counts;
}

// The groups of the props that would be drawn now (enabled and attached under an enabled root).
std::set<std::string> shownGroups(const PetCareProps& props) {
    std::set<std::string> shown;
    for (const auto& group : {props.spoon(), props.brush(), props.tray(), props.scoop(), props.bin(), props.pad(),
                              props.dogDropping(), props.toolHand().root()}) {
        // The enabled flag alone is not enough. A group of the other variant can be enabled by an
        // action while it hangs outside the tree, and the parent test keeps it out of the result.
        if (group->parent() == props.root().get() && group->isActive()) shown.insert(group->name);
    }
    return shown;
}

// Packs the first material's tint as 0xRRGGBB, the form used in the expected rows. An entity
// without a model or with another material type makes the casts throw, which fails the test
// instead of comparing a wrong colour.
std::uint32_t rgbOf(const Entity& entity) {
    const auto& model = dynamic_cast<const platform::ModelEntity&>(entity).model;
    const auto& material = std::get<platform::PhysicallyBasedMaterial>(model->materials.at(0));
    // Rounds instead of truncating: a channel stored as 223/255 may come back as 222.99998 after
    // the multiplication, and truncation would turn 0xDF into 0xDE.
    const auto byte = [](float c) { return std::uint32_t(std::lround(c * 255.0f)); };
    const platform::Color tint = material.baseColor.tint;
    return byte(tint.red) << 16 | byte(tint.green) << 8 | byte(tint.blue);
}

// Where the hand holds (its pinch or its fist), in the props' placing space.
glm::vec3 gripOf(const PetCareProps& props, glm::vec3 held = PetHand::gripPoint) {
    // The hand's local matrix is sufficient because the hand is a direct child of the props' root.
    // The w of 1 makes its translation count as well as its turn and scale.
    const Entity& hand = *props.toolHand().root();
    return glm::vec3(hand.transform.matrix() * glm::vec4(held, 1.0f));
}

// A named model part of the hand, in the props' placing space (its centre, or its end along +z).
glm::vec3 handPart(const PetCareProps& props, const std::string& name, float alongZ = 0.0f) {
    // Takes the first part with the given name. The offset is measured in the part's own scaled
    // space, so -1 reaches the opposite end from +1 whatever the part's size.
    for (const auto& model : props.toolHand().builder().models()) {
        if (model->name == name)
            return glm::vec3(model->transformMatrix(props.root().get()) * glm::vec4(0, 0, alongZ, 1));
    }
    // Records the failure and returns a default point, so the caller carries on and its later
    // distance checks mean nothing once this message has appeared.
    ADD_FAILURE() << "no hand part " << name;
    return {};
}

// Follows the same route as rgbOf, so it too needs a model entity whose first material is
// physically based.
float roughnessOf(const Entity& entity) {
    const auto& model = dynamic_cast<const platform::ModelEntity&>(entity).model;
    return std::get<platform::PhysicallyBasedMaterial>(model->materials.at(0)).roughness.scale;
}

TEST_F(PetCarePropsTest, TheTreesOfTheCatAndTheDog) {
    // An empty child map marks a group that belongs to the other variant and must not be found
    // under the root.
    struct Group {
        std::string name;
        std::map<std::string, int> children;
    };
    struct Variant {
        bool dog;
        std::vector<std::string> rootChildren;
        std::vector<Group> groups;
        // Models of the props' own builder, without the hand. For the dog, 3 spoon and 38 brush
        // parts, 41 pad parts and 3 lumps make 85. For the cat the clumps are groups, so their
        // lumps are counted and the groups are not.
        std::size_t parts;
        // Also without the hand, whose triangles are added separately when the total is checked
        // below.
        std::int64_t triangles;
    };
    const std::string hand = PetHand::rootName;
    const Group spoon{"spoon", {{"spoon bowl", 1}, {"dose", 1}, {"spoon handle", 1}}};
    const Group brush{"brush", {{"brush body", 1}, {"brush handle", 1}, {"base plate", 1}, {"bristle", 35}}};
    // The root lists are compared in order: brush, hand and spoon come first in both variants,
    // followed by the variant's own groups. Adding a part means updating the name counts, the part
    // total and the triangle total together.
    const std::vector<Variant> variants{
        {false,
         {"brush", hand, "spoon", "tray", "scoop", "bin"},
         {spoon,
          brush,
          {"tray",
           {{"tray base", 1},
            {"litter surface", 1},
            {"side wall", 2},
            {"end wall", 2},
            {"side rim", 2},
            {"end rim", 2},
            {"granule", 46},
            {"clump", 3}}},
          {"scoop",
           {{"scoop slat", 6}, {"scoop rail", 2}, {"scoop back", 1}, {"scoop handle", 1}, {"carried clump", 1}}},
          {"bin", {{"bin body", 1}}},
          {"pad", {}},
          {"dog dropping", {}}},
         121,
         49608},
        {true,
         {"brush", hand, "spoon", "pad", "dog dropping"},
         {spoon,
          brush,
          {"tray", {}},
          {"scoop", {}},
          {"bin", {}},
          {"pad", {{"pad slab", 1}, {"turf slab", 1}, {"grass tuft", 38}, {"toilet spot", 1}}},
          {"dog dropping", {{"dropping lump", 3}}}},
         85,
         37548},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.dog ? "dog" : "cat");
        const auto props = make(variant.dog);
        EXPECT_EQ(childNames(*props->root()), variant.rootChildren);
        for (const Group& group : variant.groups) {
            const Entity* entity = props->root()->findEntity(group.name);
            if (group.children.empty()) {
                // The other variant's groups stay empty and outside the tree.
                EXPECT_EQ(entity, nullptr) << group.name;
                continue;
            }
            // Fatal, because the next check dereferences the pointer.
            ASSERT_NE(entity, nullptr) << group.name;
            EXPECT_EQ(nameCounts(*entity), group.children) << group.name;
        }
        // The accessors return a group in both variants, so absence shows as an empty group and
        // not as a null pointer. The carried clump and the toilet spot differ: they are null in
        // the variant that lacks them.
        EXPECT_TRUE(props->pad()->children().empty() != variant.dog);
        EXPECT_TRUE(props->tray()->children().empty() == variant.dog);
        EXPECT_EQ(props->clumps().size(), variant.dog ? 0u : 3u);
        EXPECT_EQ(props->carriedClump() == nullptr, variant.dog);
        EXPECT_EQ(props->toiletSpot() == nullptr, !variant.dog);
        // Three litter points exist in both variants, even though the dog has no clumps to lie on
        // them.
        EXPECT_EQ(props->litterPoints().size(), 3u);

        EXPECT_EQ(props->builder().models().size(), variant.parts);
        EXPECT_EQ(props->builder().triangles(), variant.triangles);
        EXPECT_EQ(props->triangles(), variant.triangles + props->toolHand().builder().triangles());
        EXPECT_GT(props->toolHand().builder().triangles(), 0);
        // The same figure from a second build.
        EXPECT_EQ(make(variant.dog)->triangles(), props->triangles());

        // At rest nothing shows, though the root itself stays enabled.
        EXPECT_TRUE(props->root()->isEnabled);
        EXPECT_EQ(props->phase(), "none");
        EXPECT_TRUE(shownGroups(*props).empty());
        // Reads the flags directly, since shownGroups would also come out empty for a group that
        // is enabled but not attached to the root.
        for (const auto& group : {props->spoon(), props->brush(), props->tray(), props->scoop(), props->bin(),
                                  props->pad(), props->dogDropping(), props->toolHand().root()}) {
            EXPECT_FALSE(group->isEnabled) << group->name;
        }
    }
}

TEST_F(PetCarePropsTest, PartsSitWhereTheirRowsPutThemInTheirOwnColours) {
    struct Part {
        bool dog;
        std::string group;
        // Parts repeat names, so a row finds its part by position in build order. Reordering the
        // construction breaks these rows even if the picture stays the same.
        std::size_t index; // among the group's children
        std::string name;
        glm::vec3 position;
        glm::vec3 scale;
        std::uint32_t rgb;
        float roughness;
    };
    // Half the bristle's length. Its tip is at local y -1, so a centre at -0.069 - h puts the tip
    // at -0.069 - 2h: -0.159 for this one, and about -0.1455 for the last, where the sine is about
    // -0.75.
    const float h0 = 0.045f + 0.009f * std::sin(1.8f * 0.0f);   // bristle i 0, j -3
    const float h34 = 0.045f + 0.009f * std::sin(1.8f * 10.0f); // bristle i 4, j 3
    // Indices count the parts added earlier. Bristles follow three brush parts, so the last of the
    // 35 is 3 + 34 = 37. Tufts follow two slabs, and the toilet spot comes after 38 of them at 40.
    // Granules follow the base, the litter and eight wall and rim pieces, so granule 0 is at 10.
    const std::vector<Part> parts{
        {false, "spoon", 1, "dose", {0, 0.034f, 0}, {0.082f, 0.018f, 0.062f}, 0xDF9D7C, 0.25f},
        {true, "spoon", 2, "spoon handle", {0.27f, 0.012f, 0}, {0.38f, 0.034f, 0.047f}, 0xDCF2ED, 0.30f},
        {false, "brush", 2, "base plate", {0, -0.049f, 0}, {0.32f, 0.035f, 0.45f}, 0x697B76, 0.90f},
        {false, "brush", 3, "bristle", {-0.124f, -0.069f - h0, -0.186f}, {0.011f, h0, 0.011f}, 0xF2D9AE, 0.90f},
        {true, "brush", 37, "bristle", {0.124f, -0.069f - h34, 0.186f}, {0.011f, h34, 0.011f}, 0xF2D9AE, 0.90f},
        {true, "dog dropping", 2, "dropping lump", {-0.016f, 0.12f, -0.01f}, {0.094f, 0.064f, 0.075f}, 0x76513B, 0.92f},
        {true, "pad", 0, "pad slab", {0, 0.022f, 0}, {1.68f, 0.044f, 1.48f}, 0x647D64, 0.88f},
        {true, "pad", 2 + 37, "grass tuft", {0.3f, 0.074f, 0.58f}, {0.028f, 0.032f, 0.022f}, 0x75964F, 0.99f},
        {true, "pad", 40, "toilet spot", {0, 0.077f, -0.05f}, {0.01f, 0.003f, 0.01f}, 0x556F38, 0.52f},
        {false, "tray", 1, "litter surface", {0, 0.105f, 0}, {1.29f, 0.08f, 1.49f}, 0xCBBE9F, 0.97f},
        {false, "tray", 2, "side wall", {-0.7f, 0.18f, 0}, {0.07f, 0.3f, 1.62f}, 0x769C9A, 0.42f},
        {false, "tray", 5, "end rim", {0, 0.33f, -0.8f}, {1.45f, 0.045f, 0.105f}, 0xA9C3C0, 0.35f},
        {false, "tray", 7, "end wall", {0, 0.18f, 0.8f}, {1.42f, 0.3f, 0.07f}, 0x769C9A, 0.42f},
        // Granule 0 is light litter; granule 5 lies at (37*5 mod 97, 61*5 mod 101) = (88, 2).
        {false, "tray", 10, "granule", {-0.59f, 0.151f, -0.69f}, {0.028f, 0.013f, 0.022f}, 0xE0D1AF, 0.96f},
        {false,
         "tray",
         15,
         "granule",
         {-0.59f + 1.18f * 88 / 97, 0.151f, -0.69f + 1.38f * 2 / 101},
         {0.028f, 0.013f, 0.022f},
         0xCBBE9F,
         0.97f},
        {false, "scoop", 0, "scoop slat", {-0.1375f, 0, 0.055f}, {0.037f, 0.025f, 0.34f}, 0x85A9B9, 0.40f},
        {false, "scoop", 6, "scoop rail", {-0.18f, 0.045f, 0.045f}, {0.035f, 0.095f, 0.34f}, 0x85A9B9, 0.40f},
        {false, "scoop", 9, "scoop handle", {0, 0.06f, -0.4f}, {0.058f, 0.053f, 0.29f}, 0xBD8550, 0.60f},
        {false, "scoop", 10, "carried clump", {0, 0.07f, 0.05f}, {0.13f, 0.074f, 0.11f}, 0x947B5F, 0.98f},
        {false, "bin", 0, "bin body", {0, 0, 0}, {0.66f, 2.3f, 0.66f}, 0x769C9A, 0.42f},
    };
    // The rows only read, so one set of props for each variant serves them all.
    const auto cat = make(false), dog = make(true);
    for (const Part& part : parts) {
        const PetCareProps& props = part.dog ? *dog : *cat;
        const Entity* group = props.root()->findEntity(part.group);
        ASSERT_NE(group, nullptr) << part.group;
        // Must stop the test here, as the indexing below does no bounds check.
        ASSERT_LT(part.index, group->children().size()) << part.group;
        const Entity& entity = *group->children()[part.index];
        const std::string what = part.group + " " + std::to_string(part.index);
        EXPECT_EQ(entity.name, part.name) << what;
        expectNear(entity.position(), part.position, 1e-5f, what);
        expectNear(entity.scale(), part.scale, 1e-6f, what);
        EXPECT_EQ(rgbOf(entity), part.rgb) << what;
        EXPECT_FLOAT_EQ(roughnessOf(entity), part.roughness) << what;
    }

    // Clump 1 lies at its litter point; its lump 3 is turned by 2.4 * 3 + 1 about the vertical.
    const Entity& clump = *cat->clumps()[1];
    expectNear(clump.position(), {0.28f, 0.15f, -0.25f}, 1e-6f, "clump 1");
    const float theta = 2.4f * 3 + 1;
    const Entity& lump = *clump.children()[3];
    expectNear(lump.position(), {0.055f * std::cos(theta), 0.038f, 0.055f * std::sin(theta)}, 1e-6f, "lump");
    // A turn about +y takes +x to (cos, 0, -sin), so z has the opposite sign to the lump's
    // position. The lump is therefore not turned to face outward along its own radius.
    expectNear(lump.orientation() * glm::vec3(1, 0, 0), {std::cos(theta), 0, -std::sin(theta)}, 1e-5f, "lump turn");
    // Tuft 5 is tilted about x by 0.24 and z by 0.14 around its turn of 5 about y.
    const Entity& tuft = *dog->pad()->children()[2 + 5];
    // The rightmost factor acts first: tilt about x, then the turn about y, then the tilt about z.
    // Swapping factors gives a different pose.
    const glm::quat expected = platform::quaternion(0.14f, {0, 0, 1}) * platform::quaternion(5.0f, {0, 1, 0}) *
                               platform::quaternion(0.24f, {1, 0, 0});
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1.
    EXPECT_NEAR(std::fabs(glm::dot(tuft.orientation(), expected)), 1.0f, 1e-6f);
}

TEST_F(PetCarePropsTest, AnUnforcedResetLeavesAQuietFrameAloneAndAnyResetHidesEverything) {
    const auto props = make(false);
    // Nothing was shown (phase "none"): an unforced reset touches nothing, even a group shown by hand.
    props->spoon()->isEnabled = true;
    props->reset(false);
    EXPECT_TRUE(props->spoon()->isEnabled);
    props->reset(true);
    EXPECT_FALSE(props->spoon()->isEnabled);
    EXPECT_EQ(props->phase(), "none");

    // Age 3.0 is (3.0 - 1.6) / 3.15 = 0.44 of the way through the first scoop, a moment when tray,
    // bin, scoop and hand are out together. That gives the reset four groups to hide.
    props->cleanLitter(3.0f, 14.0f, 1.0f);
    EXPECT_EQ(shownGroups(*props), (std::set<std::string>{"tray", "bin", "scoop", PetHand::rootName}));
    props->reset(false);
    EXPECT_TRUE(shownGroups(*props).empty());
    EXPECT_EQ(props->phase(), "none");

    // A phase the dog rig wrote counts as something shown.
    const auto dog = make(true);
    dog->pad()->isEnabled = true;
    dog->dogDropping()->isEnabled = true;
    // The phase is what makes the unforced reset act. With the flags alone it would leave both
    // groups enabled, as the spoon case above shows.
    dog->setPhase("toilet-squat");
    dog->reset(false);
    EXPECT_FALSE(dog->pad()->isEnabled);
    EXPECT_FALSE(dog->dogDropping()->isEnabled);
    EXPECT_EQ(dog->phase(), "none");
}

TEST_F(PetCarePropsTest, PhasesAndShownToolsAtAFewAges) {
    enum class Operation { medicine, brush, visit, clean };
    struct Case {
        bool dog;
        Operation operation;
        // Medicine takes no duration, so that column has no effect in its rows.
        float age, duration, weight;
        std::string phase;
        // The exact set, so a tool that shows when it should not fails the row just as a missing
        // one does.
        std::set<std::string> shown;
    };
    const std::string hand = PetHand::rootName;
    // The cleaning rows follow three scoops of 3.15 s starting at 1.6 s. Age 1.0 is before the
    // first, so scoop and hand are absent. The last ends at 1.6 + 3 * 3.15 = 11.05, so they are
    // still out at 10.5 and gone at 11.2, while tray and bin stay until the action fades.
    const std::vector<Case> cases{
        {false, Operation::medicine, 1.0f, 8.0f, 1.0f, "medicine-spoon", {"spoon", hand}},
        {true, Operation::medicine, 3.0f, 8.0f, 1.0f, "medicine-dose", {"spoon", hand}},
        {false, Operation::medicine, 3.0f, 8.0f, 0.0f, "none", {}},
        {false, Operation::medicine, 0.35f, 8.0f, 0.2f, "none", {}}, // envelope below 0.01
        {false, Operation::medicine, 7.0f, 8.0f, 1.0f, "none", {}},
        {false, Operation::brush, 1.0f, 12.0f, 1.0f, "brush-approach", {"brush", hand}},
        {true, Operation::brush, 1.5f, 12.0f, 1.0f, "brush-approach", {"brush", hand}}, // contact exactly 0.5
        {false, Operation::brush, 5.0f, 12.0f, 1.0f, "brush-contact", {"brush", hand}},
        {false, Operation::brush, 0.4f, 12.0f, 1.0f, "none", {}},
        {false, Operation::brush, 11.8f, 12.0f, 1.0f, "none", {}},
        {false, Operation::visit, 1.0f, 10.0f, 1.0f, "cat-litter-visit", {"tray"}},
        {false, Operation::visit, 3.0f, 10.0f, 1.0f, "cat-squat", {"tray"}},
        {false, Operation::visit, 6.5f, 10.0f, 1.0f, "cat-covering", {"tray"}},
        {false, Operation::visit, 3.0f, 10.0f, 0.0f, "none", {}},
        {false, Operation::clean, 1.0f, 14.0f, 1.0f, "litter-dirty", {"tray", "bin"}},
        {false, Operation::clean, 1.6f + 0.3f * 3.15f, 14.0f, 1.0f, "litter-dirty", {"tray", "bin", "scoop", hand}},
        {false, Operation::clean, 1.6f + 0.5f * 3.15f, 14.0f, 1.0f, "litter-scoop", {"tray", "bin", "scoop", hand}},
        {false, Operation::clean, 10.5f, 14.0f, 1.0f, "litter-clean", {"tray", "bin", "scoop", hand}},
        {false, Operation::clean, 11.2f, 14.0f, 1.0f, "litter-clean", {"tray", "bin"}},
        {false, Operation::clean, 13.95f, 14.0f, 1.0f, "none", {}},
        // The dog's props have no tray set in their tree and no clumps: nothing shows, no scoop moves.
        {true, Operation::visit, 3.0f, 10.0f, 1.0f, "cat-squat", {}},
        {true, Operation::clean, 3.0f, 14.0f, 1.0f, "litter-dirty", {}},
    };
    const auto cat = make(false), dog = make(true);
    // The props are not hung under this rig, because only phases and visibility are compared here.
    // The torso still has to be its child, as brushing places the brush relative to both.
    Entity rig;
    auto torso = std::make_shared<Entity>("torso");
    torso->setPosition({0, 1, 0});
    rig.addChild(torso);
    for (const Case& c : cases) {
        PetCareProps& props = c.dog ? *dog : *cat;
        const std::string what = std::to_string(int(c.operation)) + " at " + std::to_string(c.age);
        // The rows share two sets of props, so without this a row expecting nothing could see
        // groups left over from the row before.
        props.reset(false);
        switch (c.operation) {
        case Operation::medicine: props.offerMedicine(c.age, c.weight, {0, 1, 0.5f}); break;
        case Operation::brush: props.brushFur(c.age, c.duration, c.weight, *torso, rig, {0.5f, 0.4f, 0.8f}); break;
        case Operation::visit: props.useLitter(c.age, c.duration, c.weight); break;
        case Operation::clean: props.cleanLitter(c.age, c.duration, c.weight); break;
        }
        EXPECT_EQ(props.phase(), c.phase) << what;
        EXPECT_EQ(shownGroups(props), c.shown) << what;
        // Checked on the flag itself: the dog's scoop is outside the tree, so shownGroups would
        // not reveal it being enabled.
        EXPECT_FALSE(c.dog && props.scoop()->isEnabled) << what;
    }
}

TEST_F(PetCarePropsTest, TheSpoonRestsAtTheMouthWithTheHandBesideIt) {
    const auto props = make(false);
    const glm::vec3 mouth(0.2f, 0.9f, 0.7f);
    props->offerMedicine(3.0f, 1.0f, mouth);
    expectNear(props->spoon()->position(), mouth + glm::vec3(0.06f, -0.04f, 0.13f), 1e-6f, "spoon");
    expectNear(props->spoon()->scale(), glm::vec3(1), 1e-6f, "spoon scale");
    const Entity& hand = *props->toolHand().root();
    // The offset is the spoon's own handle point added without any turn, so this also requires the
    // spoon to be level and at full size at this age.
    expectNear(gripOf(*props), props->spoon()->position() + glm::vec3(0.4f, 0.012f, 0.0f), 1e-6f, "hand");
    expectNear(hand.scale(), glm::vec3(0.6f), 1e-6f, "hand scale");
    // Rolled a quarter about the fingers (thumb up, back of the hand to +z), turned a quarter about
    // y (fingers along -x, back towards the spoon), then tipped a little about z.
    const glm::quat expected = platform::quaternion(-0.12f, {0, 0, 1}) * platform::quaternion(-1.57f, {0, 1, 0}) *
                               platform::quaternion(-1.5707964f, {0, 0, 1});
    EXPECT_NEAR(std::fabs(glm::dot(hand.orientation(), expected)), 1.0f, 1e-6f);

    // Still far away at 0.55 s and half grown in.
    props->reset(false);
    props->offerMedicine(0.55f, 1.0f, mouth);
    // Compared with the resting offset (0.06, -0.04, 0.13), the spoon is still 0.85 to the side,
    // 0.22 higher and 0.28 further out along z.
    expectNear(props->spoon()->position(), mouth + glm::vec3(0.91f, 0.18f, 0.41f), 1e-6f, "far spoon");
    expectNear(props->spoon()->scale(), glm::vec3(0.5f), 1e-5f, "half grown");
}

TEST_F(PetCarePropsTest, TheBrushStrokesAlongTheTorsoWithItsBristlesOnTheFur) {
    const auto props = make(true);
    Entity rig;
    // The root is left at its default transform, so the props' placing space coincides with the
    // rig's and brush positions can be converted from the rig directly.
    rig.addChild(props->root());
    auto torso = std::make_shared<Entity>("torso");
    torso->setPosition({0.1f, 0.9f, -0.2f});
    torso->setOrientation(platform::quaternion(0.3f, {0, 1, 0}));
    rig.addChild(torso);
    const glm::vec3 radii(0.45f, 0.35f, 0.8f);

    // The brush's centre stands off the ellipsoid along its own +y, which is the surface normal.
    auto standOff = [&](float age) {
        // One stroke lasts 1.85 s from age 2, and f is the fraction of it done. Before 2 s the
        // maximum keeps f at 0, so the brush does not lift.
        const float b = PetCareTimeline::brushing(age, 14.0f);
        const float strokes = std::max(age - 2.0f, 0.0f) / 1.85f;
        const float f = strokes - std::floor(strokes);
        // The lift eases in between f 0.77 and 0.96. At f 0.9, t is 0.684 and the eased value
        // 0.764, so with b at 1 the stand-off is 0.2 * 0.764 + 0.15 = 0.303.
        const float t = std::clamp((f - 0.77f) / (0.96f - 0.77f), 0.0f, 1.0f);
        // The 0.15 that remains in full contact is close to the depth of the bristle tips below
        // the brush's centre, 0.1455 and 0.159 for the first and last rows' bristles. Changing
        // either length alone lifts the tips or buries them.
        return 0.48f * (1.0f - b) + 0.2f * t * t * (3 - 2 * t) + 0.15f;
    };
    struct Stroke {
        float age;
        float along; // expected sign of the brush's offset along the torso's z, or 0 for middle
    };
    // A stroke runs from the torso's +z end to its -z end, passing the middle about halfway to the
    // lift at 0.77. At 3.9 s, 1.9 / 1.85 = 1.03 strokes are done, so the brush is back at the +z
    // end.
    const std::vector<Stroke> strokes{{1.7f, 1}, {2.0f + 1.85f * 0.39f, 0}, {2.0f + 1.85f * 0.9f, -1}, {3.9f, 1}};
    for (const Stroke& stroke : strokes) {
        const std::string what = "age " + std::to_string(stroke.age);
        props->reset(false);
        props->brushFur(stroke.age, 14.0f, 1.0f, *torso, rig, radii);
        const Entity& brush = *props->brush();
        const glm::vec3 up = brush.orientation() * glm::vec3(0, 1, 0);
        // Stepping back from the brush's centre by the stand-off gives the point on the fur. In
        // torso space, dividing it by the radii gives length 1 exactly when it lies on the
        // ellipsoid.
        const glm::vec3 onFur = torso->convertFrom(brush.position() - standOff(stroke.age) * up, &rig);
        EXPECT_NEAR(glm::length(onFur / radii), 1.0f, 1e-4f) << what;
        // The normal of the ellipsoid there is the brush's +y.
        const glm::vec3 normal = glm::normalize(torso->orientation() * (onFur / (radii * radii)));
        expectNear(up, normal, 1e-4f, what);
        // The brush's forward axis leans along the placing space's +z.
        EXPECT_GT((brush.orientation() * glm::vec3(0, 0, 1)).z, 0.5f) << what;
        if (stroke.along == 0) {
            EXPECT_NEAR(onFur.z, 0.0f, 0.02f) << what;
        } else {
            EXPECT_GT(onFur.z * stroke.along, 0.2f) << what;
        }
        // The hand holds the handle: the brush-local grip point.
        const Entity& hand = *props->toolHand().root();
        expectNear(gripOf(*props, PetHand::fistPoint),
                   glm::vec3(brush.transform.matrix() * glm::vec4(0, 0.015f, -0.44f, 1)), 1e-5f, what);
        // The fist closes round the handle: the hand's x along the brush's z, its back up.
        expectNear(hand.orientation() * glm::vec3(1, 0, 0), brush.orientation() * glm::vec3(0, 0, 1), 1e-5f, what);
        expectNear(hand.orientation() * glm::vec3(0, 1, 0), brush.orientation() * glm::vec3(0, 1, 0), 1e-5f, what);
        // The hand grows with the brush, which itself follows the pet's size, so the fist keeps
        // fitting the handle. With spoon and scoop at full size the hand is 0.6 instead.
        expectNear(hand.scale(), 0.66f * brush.scale(), 1e-6f, what);
    }
}

// Through the whole of each care action the hand's grip stays on the tool's handle (a point of
// the handle, in the tool's space), and in medicine the fingers point at the mouth, the cuff away.
TEST_F(PetCarePropsTest, TheHandHoldsEachToolByItsHandleThroughTheAction) {
    // Sweeps the whole action in steps of 0.1 s, so the approach, the return and the growing in
    // and out are covered as well as the settled poses.
    const auto props = make(false);
    Entity rig;
    rig.addChild(props->root());
    auto torso = std::make_shared<Entity>("torso");
    torso->setPosition({0.0f, 0.8f, 0.0f});
    rig.addChild(torso);
    const glm::vec3 mouth(0.0f, 1.2f, 1.5f);
    enum class Tool { spoon, brush, scoop };
    struct Row {
        Tool tool;
        glm::vec3 handle; // a point on the handle where the hand holds it, tool space
        glm::vec3 held;   // the hand's point that holds it, hand space
    };
    // The spoon is held between the fingertips at the grip point, while brush and scoop are closed
    // in the fist, so the point of the hand to compare depends on the tool.
    for (const Row& row : {Row{Tool::spoon, {0.4f, 0.012f, 0}, PetHand::gripPoint},
                           Row{Tool::brush, {0, 0.015f, -0.44f}, PetHand::fistPoint},
                           Row{Tool::scoop, {0, 0.06f, -0.4f}, PetHand::fistPoint}}) {
        for (float age = 0.3f; age < 12.0f; age += 0.1f) {
            props->reset(false);
            const Entity* tool = nullptr;
            switch (row.tool) {
            case Tool::spoon:
                props->offerMedicine(age, 1.0f, mouth);
                tool = props->spoon().get();
                break;
            case Tool::brush:
                props->brushFur(age, 12.0f, 1.0f, *torso, rig, {0.5f, 0.4f, 0.8f});
                tool = props->brush().get();
                break;
            case Tool::scoop:
                props->cleanLitter(age, 12.0f, 1.0f);
                tool = props->scoop().get();
                break;
            }
            // Ages at which tool or hand is hidden are skipped, as there is no held pose to check
            // then.
            if (!tool->isEnabled || !props->toolHand().root()->isEnabled) continue;
            const std::string what = "tool " + std::to_string(int(row.tool)) + " at " + std::to_string(age);
            // The full matrix brings in the tool's scale and tilt, so the handle point stays right
            // while the spoon is half grown or the scoop is tipping.
            const glm::vec3 handle(tool->transformMatrix(props->root().get()) * glm::vec4(row.handle, 1.0f));
            EXPECT_LT(glm::distance(gripOf(*props, row.held), handle), 0.02f) << what;
            if (row.tool == Tool::spoon) {
                const glm::vec3 tips = handPart(*props, "middle finger nail");
                const glm::vec3 cuff = handPart(*props, "sleeve cuff", -1.0f);
                // By a good part of the hand's length (1.5 at scale 1), whatever its scale.
                const float margin = 0.5f * props->toolHand().root()->scale().x;
                EXPECT_LT(glm::distance(tips, mouth) + margin, glm::distance(cuff, mouth)) << what;
            }
        }
    }
}

// While the brush strokes in contact (fully down, not lifting back), its bristles' tips touch
// the torso's surface: none stands clear of it and none sinks deep into the fur.
TEST_F(PetCarePropsTest, TheBristlesTouchTheBackWhileBrushing) {
    struct Pet {
        bool dog;
        float size;
    };
    // The last row enlarges the brush while the torso stays the same, so it checks that the
    // stand-off grows along with the bristles.
    for (const auto& [dog, size] : {Pet{false, 1.0f}, Pet{true, 1.0f}, Pet{true, 1.45f}}) {
        const auto props = make(dog);
        Entity rig;
        rig.addChild(props->root());
        auto torso = std::make_shared<Entity>("torso");
        torso->setPosition({0.1f, 0.9f, -0.2f});
        torso->setOrientation(platform::quaternion(0.3f, {0, 1, 0}));
        rig.addChild(torso);
        const glm::vec3 radii(0.55f, 0.45f, 0.9f);
        // These ages give stroke fractions from about 0.11 to 0.62, below the 0.77 at which the
        // brush starts to lift. A later fraction would raise the bristles off the fur and fail the
        // upper bound.
        for (const float age : {2.2f, 2.7f, 3.1f, 4.4f, 5.0f, 6.2f}) {
            const std::string what =
                std::string(dog ? "dog" : "cat") + " size " + std::to_string(size) + " at " + std::to_string(age);
            props->reset(false);
            props->brushFur(age, 14.0f, 1.0f, *torso, rig, radii, size);
            EXPECT_NEAR(props->brush()->scale().x, size, 1e-6f) << what;
            ASSERT_EQ(props->phase(), "brush-contact") << what;
            float lowest = std::numeric_limits<float>::infinity(); // the tip nearest (or deepest in) the fur
            for (const auto& part : props->brush()->children()) {
                if (part->name != "bristle") continue;
                // The tip is the point at local y -1, which the part's scale stretches to the
                // bristle's half length before it is moved into torso space.
                const glm::vec3 tip =
                    torso->convertFrom(glm::vec3(part->transformMatrix(&rig) * glm::vec4(0, -1, 0, 1)), &rig);
                const float scaled = glm::length(tip / radii);
                // Measures along the ray from the torso's centre, where the surface is at tip /
                // scaled. A tip 0.46 straight up with a radius of 0.45 has scaled 1.022 and
                // distance 0.01. This is not the shortest distance, but its sign and zero are
                // exact.
                const float distance = (scaled - 1.0f) * glm::length(tip) / scaled; // signed, outside > 0
                lowest = std::min(lowest, distance);
            }
            // Both bounds apply to the lowest tip: at least one bristle comes within 0.01 of the
            // surface, and none goes deeper than 0.05. Others may stand higher, as the bristles
            // differ in length and the back curves away.
            EXPECT_LT(lowest, 0.01f) << what;
            EXPECT_GT(lowest, -0.05f) << what;
        }
    }
}

TEST_F(PetCarePropsTest, TheScoopCarriesEachClumpFromTheTrayToTheBin) {
    const auto props = make(false);
    const glm::vec3 tray(1.65f, 0, 0.53f), bin(2.5f, 0, -0.47f);
    // The fraction counts within one scoop of 3.15 s, and the clump flags follow the order of the
    // litter points. A position of zero means that it is not checked in that row.
    struct Moment {
        int scoop;
        float progress;
        glm::vec3 at; // where the scoop is
        std::vector<bool> clumps;
        bool carried;
    };
    const auto& points = props->litterPoints();
    // A clump leaves the tray in the same stroke that makes the carried one appear, so it is never
    // shown twice. The carried clump is gone by 0.762, with the scoop over the bin, and clumps
    // already taken stay hidden through later scoops.
    const std::vector<Moment> moments{
        {0, 0.0f, tray + points[0] + glm::vec3(0.4f, 0.64f, 0.12f), {true, true, true}, false},
        {0, 0.28f, tray + points[0] + glm::vec3(0, 0.02f, 0), {true, true, true}, false},
        {0, 0.48f, tray + points[0] + glm::vec3(0, 0.62f, 0), {false, true, true}, true},
        {1, 0.762f, bin + glm::vec3(0, 0.72f, 0), {false, false, true}, false},
        {2, 0.6f, {}, {false, false, false}, true},
        {2, 0.999f, bin + glm::vec3(0.45f, 1.02f, 0), {false, false, false}, false},
    };
    for (const Moment& moment : moments) {
        // Scoop 1 at 0.762 becomes 1.6 + 3.15 * 1.762 = 7.15 s. The duration of 16 s leaves time
        // after the third scoop ends at 11.05 s.
        const float age = 1.6f + 3.15f * (float(moment.scoop) + moment.progress);
        const std::string what = "scoop " + std::to_string(moment.scoop) + " at " + std::to_string(moment.progress);
        props->reset(false);
        props->cleanLitter(age, 16.0f, 1.0f);
        const Entity& scoop = *props->scoop();
        if (moment.at != glm::vec3(0)) expectNear(scoop.position(), moment.at, 2e-3f, what);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(props->clumps()[i]->isEnabled, moment.clumps[i]) << what << " clump " << i;
            // Checked for hidden clumps too: the scooped one is switched off where it lies, and it
            // is the separate carried clump that travels.
            expectNear(props->clumps()[i]->position(), points[i], 1e-6f, what);
        }
        EXPECT_EQ(props->carriedClump()->isEnabled, moment.carried) << what;
        const Entity& hand = *props->toolHand().root();
        expectNear(gripOf(*props, PetHand::fistPoint),
                   glm::vec3(scoop.transform.matrix() * glm::vec4(0, 0.06f, -0.4f, 1)), 1e-5f, what);
        expectNear(hand.scale(), glm::vec3(0.6f), 1e-6f, what);
    }

    // Over the bin the scoop tips forward about its own x, then rights itself as it withdraws.
    auto tipAt = [&](float progress) {
        props->reset(false);
        props->cleanLitter(1.6f + 3.15f * progress, 16.0f, 1.0f);
        const glm::vec3 forward = props->scoop()->orientation() * glm::vec3(0, 0, 1);
        // Tipping forward by an angle a lowers the forward axis to y = -sin a, so the negated
        // arcsine gives a back. At 0.85 rad that y is about -0.75.
        return -std::asin(forward.y);
    };
    EXPECT_NEAR(tipAt(0.5f), 0.0f, 1e-5f);
    EXPECT_NEAR(tipAt(0.755f), 0.85f, 1e-3f);
    EXPECT_NEAR(tipAt(0.999f), 0.0f, 1e-3f);
}

TEST_F(PetCarePropsTest, TheCatsVisitStretchesTheTrayAndGrowsTheFreshDropping) {
    const auto props = make(false);
    props->useLitter(3.0f, 10.0f, 1.0f); // squatting, no dropping yet
    expectNear(props->tray()->position(), {0, 0, -0.1f}, 1e-6f, "tray");
    // The tray is stretched only for the cat's visit, and the weight multiplies the stretch. At
    // weight 0.5 below, (1.35, 1, 1.75) becomes (0.675, 0.5, 0.875).
    expectNear(props->tray()->scale(), {1.35f, 1.0f, 1.75f}, 1e-6f, "tray stretch");
    for (const auto& clump : props->clumps()) EXPECT_FALSE(clump->isEnabled);

    props->reset(false);
    props->useLitter(5.0f, 10.0f, 0.5f);
    // The fresh dropping borrows the first of the cleaning clumps. The reference stays good across
    // the reset because the props keep the same entity, which is what lets the last check see it
    // moved back.
    const Entity& fresh = *props->clumps()[0];
    EXPECT_TRUE(fresh.isEnabled);
    expectNear(fresh.position(), {-0.12f, 0.151f, -0.59f}, 1e-6f, "fresh dropping");
    // This is the scale within the tray, so the dropping is full grown even though the tray around
    // it is at half weight.
    expectNear(fresh.scale(), glm::vec3(1), 1e-6f, "fresh dropping");
    expectNear(props->tray()->scale(), {0.675f, 0.5f, 0.875f}, 1e-6f, "half weight");
    EXPECT_FALSE(props->clumps()[1]->isEnabled);
    EXPECT_FALSE(props->clumps()[2]->isEnabled);

    // Cleaning afterwards puts the first clump back where it lies in the litter.
    props->reset(false);
    props->cleanLitter(1.0f, 14.0f, 1.0f);
    // The visit moved this clump to the squatting place, so cleaning has to set its position again
    // and not just enable it. Otherwise the scoop would go down where no clump lies.
    expectNear(fresh.position(), props->litterPoints()[0], 1e-6f, "clump back");
}

} // namespace

} // namespace tumbletoe
