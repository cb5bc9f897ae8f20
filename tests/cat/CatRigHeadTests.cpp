/*
 * Builds cat rigs and compares the finished head with hand-written tables: the entity tree and its
 * transforms, the hidden pieces, the coat roles, the materials and the swept tube meshes. One rig
 * is made for the suite and read through CatRigProbe, which hands out its parts, geometry and
 * materials. The tree helpers turn entities into labels and flat lists, so that most checks become
 * a comparison of ordered rows or sets. Positions in the head's child list are a shared convention
 * here: a change of building order touches the first table and the tests that index into it.
 */
#include "app/cat/CatRig.h"
#include "tests/cat/CatRigProbe.h"

#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/DogAppearance.h"
#include "app/modelkit/MeshShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

// Serves both as a distance per axis and as the slack on a quaternion dot product. For the latter,
// 1 - 1e-5 is the cosine of half the angle between two turns, so about 0.009 radians, or half a
// degree, still passes.
constexpr float tolerance = 1e-5f;
constexpr glm::vec3 unit{1.0f, 1.0f, 1.0f};

// A model is known by its mesh's own name, a joint by its name ("joint" when it has none).
std::string label(const platform::Entity& entity) {
    // A model entity without a model fails this condition and is labelled like a joint, so no mesh
    // is read through a null pointer.
    if (const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity); model && model->model) {
        const std::string& mesh = model->model->mesh->name();
        const std::string prefix = CatGeometry::namePrefix;
        // The shared prefix is cut off to keep the tables short. A mesh without it gets a label
        // that matches no table row, so a naming mistake shows up as a failed comparison instead
        // of passing unnoticed.
        return mesh.starts_with(prefix) ? mesh.substr(prefix.size()) : "unprefixed " + mesh;
    }
    return entity.name.empty() ? "joint" : entity.name;
}

// Rz(z) * Ry(y) * Rx(x), made here from three axis turns.
glm::quat turn(glm::vec3 angles) {
    // The rightmost turn acts first: x, then y, then z. The order matters for rows with two or
    // more angles, such as a cheek tuft's {-0.45, 0, 1.75}, which is tipped about x before it is
    // swung about z.
    return glm::angleAxis(angles.z, glm::vec3(0, 0, 1)) * glm::angleAxis(angles.y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(angles.x, glm::vec3(1, 0, 0));
}

// One entity of a dump, in its parent's space.
struct Node {
    // Rows are filled in field order and may stop early: what is left out means no turn, no
    // children and enabled.
    std::string label;
    glm::vec3 position;
    glm::vec3 scale;
    glm::vec3 angles{0.0f};
    // Counts direct children only; what they are is checked by a separate expectChildren call on
    // that child.
    std::size_t children = 0;
    bool enabled = true;
};

// The axes are checked one by one without stopping, so a failure shows which of them is off.
void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The children of `parent`, in order, against the table.
void expectChildren(const platform::Entity& parent, const std::vector<Node>& expected) {
    const auto& children = parent.children();
    // The loop below indexes both lists by the same i, so unequal sizes must stop here. The
    // assertion leaves this helper only; the calling test carries on.
    ASSERT_EQ(children.size(), expected.size()) << label(parent);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const platform::Entity& child = *children[i];
        const Node& row = expected[i];
        const std::string what = label(parent) + " child " + std::to_string(i) + " (" + row.label + ")";
        EXPECT_EQ(label(child), row.label) << what;
        expectNear(child.position(), row.position, what + " position");
        expectNear(child.scale(), row.scale, what + " scale");
        // A quaternion and its negative are the same turn, hence the absolute value: a dot product
        // of 1 or -1 means equal orientations.
        EXPECT_GT(std::abs(glm::dot(child.orientation(), turn(row.angles))), 1.0f - tolerance) << what << " turn";
        EXPECT_EQ(child.children().size(), row.children) << what;
        EXPECT_EQ(child.isEnabled, row.enabled) << what;
    }
}

bool isUnder(const platform::Entity& entity, const platform::Entity& ancestor) {
    // The walk starts at the parent, so an entity does not count as being under itself, and it
    // ends at the root, whose parent is null.
    for (const platform::Entity* at = entity.parent(); at; at = at->parent())
        if (at == &ancestor) return true;
    return false;
}

// Appends the entity itself and then each child's subtree in child order, so a parent comes before
// its children and the top is part of the count.
void collect(const platform::Entity& entity, std::vector<const platform::Entity*>& into) {
    into.push_back(&entity);
    for (const auto& child : entity.children()) collect(*child, into);
}

// Gives the models in the order in which collect visits them, the top included if it is one. The
// pointers are borrowed from the tree and are valid only as long as it lives.
std::vector<const platform::ModelEntity*> modelsUnder(const platform::Entity& top) {
    std::vector<const platform::Entity*> all;
    collect(top, all);
    std::vector<const platform::ModelEntity*> models;
    for (const platform::Entity* each : all)
        if (const auto* model = dynamic_cast<const platform::ModelEntity*>(each)) models.push_back(model);
    return models;
}

// The same shared material: same kind, tint and textures.
bool sameMaterial(const platform::Material& a, const platform::Material& b) {
    // Materials of different kinds are sorted out first, because std::get below throws when the
    // variant holds another alternative.
    if (a.index() != b.index()) return false;
    if (const auto* lit = std::get_if<platform::PhysicallyBasedMaterial>(&a)) {
        const auto& other = std::get<platform::PhysicallyBasedMaterial>(b);
        return lit->baseColor.tint == other.baseColor.tint && lit->baseColor.texture == other.baseColor.texture &&
               lit->roughness.scale == other.roughness.scale && lit->normal.texture == other.normal.texture;
    }
    // Whatever is not physically based is taken to be unlit; a further kind of material would
    // throw here and needs its own branch.
    const auto& unlit = std::get<platform::UnlitMaterial>(a);
    const auto& other = std::get<platform::UnlitMaterial>(b);
    return unlit.color.tint == other.color.tint && unlit.color.texture == other.color.texture;
}

CatCoat coatNamed(const std::string& id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    EXPECT_TRUE(coat.has_value()) << id;
    return coat.value_or(CatCoat::all().front());
}

// The thirteen swept tubes of one head: three around the mouth, then a closed-eye line, a brow and
// three whiskers per side, 3 + 2 * 5. Kept as a set so that it can be compared directly with the
// names found on the cats.
const std::set<std::string> tubeNames{
    "polish-philtrum",    "polish-smile-left",  "polish-smile-right", "polish-closed-eye-0", "polish-closed-eye-1",
    "polish-soft-brow-0", "polish-soft-brow-1", "polish-whisker-0-0", "polish-whisker-0-1",  "polish-whisker-0-2",
    "polish-whisker-1-0", "polish-whisker-1-1", "polish-whisker-1-2",
};

// The desktop cat, built once and read by every test of the suite (none changes it).
struct CatRigHeadTest : testing::Test {
    static void SetUpTestSuite() {
        // The scene has to exist first, because the rig is built on a reference to it.
        scene = std::make_unique<platform::Entity>("scene root");
        rig = std::make_unique<CatRig>(*scene, coatNamed("orange-tabby"), false, CatGeometry::shared(),
                                       CatMaterialLibrary::shared());
    }
    static void TearDownTestSuite() {
        // Torn down in the reverse order, so the rig goes while the scene it was built on is still
        // alive.
        rig.reset();
        scene.reset();
    }
    // Static because the suite hooks run without a test object; both pointers are null outside the
    // time between set-up and tear-down.
    static inline std::unique_ptr<platform::Entity> scene;
    static inline std::unique_ptr<CatRig> rig;
};

// Pins the 25 direct children of the head. Between the sides x changes sign, and so do the turns
// about y and z, while the turn about x stays. The tubes sit at the origin with unit scale because
// their control points are already given in the head's space.
TEST_F(CatRigHeadTest, FaceFrontAndSidesHangUnderTheHeadInBuildingOrder) {
    // Side -1 then side +1; per side the muzzle pad and its two cheek tufts, then later the ear
    // anchor, the eye frame, the whisker fan and the three follicle dots (the middle one lower).
    expectChildren(*CatRigProbe::parts(*rig).head,
                   {
                       {"sculpted-skull", {0, 0, 0}, {0.8f, 0.69f, 0.64f}},
                       {"sculpted-muzzle", {-0.15f, -0.255f, 0.595f}, {0.245f, 0.165f, 0.17f}},
                       {"cheek-tuft", {-0.68f, -0.22f, 0.15f}, {0.26f, 0.3f, 0.3f}, {-0.45f, 0, 1.75f}},
                       {"cheek-tuft", {-0.695f, -0.32f, 0.15f}, {0.22f, 0.26f, 0.3f}, {-0.6f, 0, 2.1f}},
                       {"sculpted-muzzle", {0.15f, -0.255f, 0.595f}, {0.245f, 0.165f, 0.17f}},
                       {"cheek-tuft", {0.68f, -0.22f, 0.15f}, {0.26f, 0.3f, 0.3f}, {-0.45f, 0, -1.75f}},
                       {"cheek-tuft", {0.695f, -0.32f, 0.15f}, {0.22f, 0.26f, 0.3f}, {-0.6f, 0, -2.1f}},
                       {"pillow-heart", {0, -0.18f, 0.763f}, {0.2f, 0.17f, 0.31f}},
                       {"polish-philtrum", {0, 0, 0}, unit},
                       {"polish-smile-left", {0, 0, 0}, unit},
                       {"polish-smile-right", {0, 0, 0}, unit},
                       {"soft-joint", {0, -0.33f, 0.716f}, {0.105f, 0.012f, 0.024f}},
                       {"joint", {0, -0.33f, 0.615f}, unit, {0, 0, 0}, 2},
                       {"Listening ear 0", {-0.4f, 0.32f, -0.055f}, {0.82f, 0.68f, 0.76f}, {-0.04f, -0.075f, 0.18f}, 2},
                       {"Eye 0", {-0.315f, 0.055f, 0.535f}, unit, {0, -0.14f, 0}, 4},
                       {"joint", {-0.255f, -0.235f, 0.735f}, unit, {0, 0, 0}, 3},
                       {"small-detail", {-0.23f, -0.236f, 0.747f}, {0.0075f, 0.0065f, 0.0045f}},
                       {"small-detail", {-0.286f, -0.283f, 0.747f}, {0.0075f, 0.0065f, 0.0045f}},
                       {"small-detail", {-0.342f, -0.236f, 0.747f}, {0.0075f, 0.0065f, 0.0045f}},
                       {"Listening ear 1", {0.4f, 0.32f, -0.055f}, {0.82f, 0.68f, 0.76f}, {-0.04f, 0.075f, -0.18f}, 2},
                       {"Eye 1", {0.315f, 0.055f, 0.535f}, unit, {0, 0.14f, 0}, 4},
                       {"joint", {0.255f, -0.235f, 0.735f}, unit, {0, 0, 0}, 3},
                       {"small-detail", {0.23f, -0.236f, 0.747f}, {0.0075f, 0.0065f, 0.0045f}},
                       {"small-detail", {0.286f, -0.283f, 0.747f}, {0.0075f, 0.0065f, 0.0045f}},
                       {"small-detail", {0.342f, -0.236f, 0.747f}, {0.0075f, 0.0065f, 0.0045f}},
                   });
    // These rows are relative to the jaw joint, which has no turn or scale of its own: the lower
    // muzzle at y -0.065 lies at -0.33 - 0.065 = -0.395 in the head.
    expectChildren(*CatRigProbe::parts(*rig).jaw,
                   {
                       {"sculpted-muzzle", {0, -0.065f, 0}, {0.265f, 0.12f, 0.155f}},
                       {"small-detail", {0, -0.005f, 0.16f}, {0.063f, 0.018f, 0.07f}, {0, 0, 0}, 0, false},
                   });
}

TEST_F(CatRigHeadTest, EachSideHasItsEarEyeAndWhiskersWithTheirOwnTubes) {
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("side " + std::to_string(i));
        const std::string n = std::to_string(i);
        // Checked before the element is used, so a missing ear ends the test instead of reading
        // past the end of the list.
        ASSERT_EQ(CatRigProbe::parts(*rig).ears.size(), 2u);
        expectChildren(*CatRigProbe::parts(*rig).ears[i],
                       {{"cat-closed-pinna", {0, 0, 0}, unit}, {"cat-inset-concha", {0, 0, 0}, unit}});

        ASSERT_EQ(CatRigProbe::parts(*rig).eyes.size(), 2u);
        const platform::Entity& frame = *CatRigProbe::parts(*rig).eyes[i].frame;
        // The second joint carries the size of the eyelids, a little larger than the globe's outer
        // piece (0.242 against 0.235 across), so the lids themselves keep unit scale. The other
        // joints add no offset, turn or size.
        expectChildren(frame, {
                                  {"joint", {0, 0, 0}, unit, {0, 0, 0}, 5},
                                  {"joint", {0, 0, 0.037f}, {0.242f, 0.263f, 0.103f}, {0, 0, 0}, 2},
                                  {"polish-closed-eye-" + n, {0, 0, 0}, unit, {0, 0, 0}, 0, false},
                                  {"joint", {0, 0, 0}, unit, {0, 0, 0}, 1},
                              });
        // Glints are not mirrored: both eyes catch the light up and to the left.
        expectChildren(*frame.children()[0], {
                                                 {"soft-joint", {0, 0, 0.005f}, {0.235f, 0.253f, 0.085f}},
                                                 {"round-prop", {0, 0, 0.045f}, {0.202f, 0.219f, 0.065f}},
                                                 {"soft-joint", {0, 0, 0.11f}, {0.067f, 0.173f, 0.013f}},
                                                 {"small-detail", {-0.057f, 0.077f, 0.121f}, {0.028f, 0.036f, 0.006f}},
                                                 {"small-detail", {0.05f, -0.052f, 0.124f}, {0.01f, 0.013f, 0.004f}},
                                             });
        expectChildren(*frame.children()[1], {{"soft-eyelid", {0, 0, 0}, unit}, {"soft-eyelid", {0, 0, 0}, unit}});
        // The brow's tube hangs under a joint of its own, and its points are effectively in the
        // frame's space as long as that joint stays untransformed.
        expectChildren(*frame.children()[3], {{"polish-soft-brow-" + n, {0, 0, 0}, unit}});

        ASSERT_EQ(CatRigProbe::parts(*rig).whiskerFans.size(), 2u);
        const platform::Entity& fan = *CatRigProbe::parts(*rig).whiskerFans[i];
        // The side is part of each whisker's name because the two fans curve in opposite
        // directions: tubes are looked up by name, so a shared name would give both sides the same
        // shape.
        expectChildren(fan, {
                                {"polish-whisker-" + n + "-0", {0, 0, 0}, unit},
                                {"polish-whisker-" + n + "-1", {0, 0, 0}, unit},
                                {"polish-whisker-" + n + "-2", {0, 0, 0}, unit},
                            });
    }
}

// Compares the entities themselves, not labels, because several pieces carry the same label, such
// as the two muzzle pads or the two eyelids.
TEST_F(CatRigHeadTest, TheRigsHeadPropertiesPointAtTheirPieces) {
    const auto& head = CatRigProbe::parts(*rig).head->children();
    EXPECT_EQ(CatRigProbe::parts(*rig).skull, head[0]);
    ASSERT_EQ(CatRigProbe::parts(*rig).muzzleModels.size(), 2u);
    EXPECT_EQ(CatRigProbe::parts(*rig).muzzleModels[0], head[1]);
    EXPECT_EQ(CatRigProbe::parts(*rig).muzzleModels[1], head[4]);
    EXPECT_EQ(CatRigProbe::parts(*rig).nose, head[7]);
    EXPECT_EQ(CatRigProbe::parts(*rig).mouth, head[11]);
    EXPECT_EQ(CatRigProbe::parts(*rig).jaw, head[12]);
    EXPECT_EQ(CatRigProbe::parts(*rig).lowerJaw, CatRigProbe::parts(*rig).jaw->children()[0]);
    EXPECT_EQ(CatRigProbe::parts(*rig).tongue, CatRigProbe::parts(*rig).jaw->children()[1]);
    // From index 13 on, each side takes six places: ear, eye, whisker fan and three dots. The
    // second side's pieces are therefore found six further on, the ears at 13 and 19.
    EXPECT_EQ(CatRigProbe::parts(*rig).ears[0], head[13]);
    EXPECT_EQ(CatRigProbe::parts(*rig).ears[1], head[19]);
    EXPECT_EQ(CatRigProbe::parts(*rig).whiskerFans[0], head[15]);
    EXPECT_EQ(CatRigProbe::parts(*rig).whiskerFans[1], head[21]);
    for (std::size_t i = 0; i < 2; ++i) {
        const CatEye& eye = CatRigProbe::parts(*rig).eyes[i];
        EXPECT_EQ(eye.frame, head[i == 0 ? 14 : 20]);
        const auto& frame = eye.frame->children();
        EXPECT_EQ(eye.globe, frame[0]);
        EXPECT_EQ(eye.pupil, eye.globe->children()[2]);
        // Both lids show the same mesh name and the same rest transform, so their order under the
        // joint is what tells upper from lower.
        EXPECT_EQ(eye.upperLid, frame[1]->children()[0]);
        EXPECT_EQ(eye.lowerLid, frame[1]->children()[1]);
        EXPECT_EQ(eye.closed, frame[2]);
        EXPECT_EQ(eye.brow, frame[3]);
    }
}

TEST_F(CatRigHeadTest, OnlyTheTongueAndTheClosedEyeLinesAreHiddenAtRest) {
    std::vector<const platform::Entity*> all;
    collect(*CatRigProbe::parts(*rig).head, all);
    // Reads each entity's own flag, so a piece under a hidden parent would not count as hidden by
    // that alone.
    std::set<const platform::Entity*> hidden;
    for (const platform::Entity* each : all)
        if (!each->isEnabled) hidden.insert(each);
    EXPECT_EQ(hidden, (std::set<const platform::Entity*>{CatRigProbe::parts(*rig).tongue.get(),
                                                         CatRigProbe::parts(*rig).eyes[0].closed.get(),
                                                         CatRigProbe::parts(*rig).eyes[1].closed.get()}));
    // The models are 12 directly on the head in its middle and cheeks, 6 dots, 2 in the jaw, 4 in
    // the ears, 18 in the eyes and 6 whiskers. The joints are the jaw, two ears, two eye frames,
    // two fans, and three more inside each eye.
    EXPECT_EQ(all.size(), 1u + 48u + 13u); // the head, its models, its joints (the jaw's included)
}

TEST_F(CatRigHeadTest, CheekTuftsStandOutOfTheCheeksAsPointedRuffs) {
    // A tuft that hardly leaves the skull reads as a nub. Each of the four reaches well out of
    // the skull's ellipsoid, outwards, down and back, while its root stays at the cheek.
    const platform::Entity& head = *CatRigProbe::parts(*rig).head;
    // The skull's scale from the head table. Dividing a point in the head's space by it turns the
    // ellipsoid into a unit sphere, so a length of 1 lies on the surface and 1.2 is a fifth beyond
    // it.
    const glm::vec3 skull{0.8f, 0.69f, 0.64f};
    for (const std::size_t child : {2u, 3u, 5u, 6u}) {
        SCOPED_TRACE("head child " + std::to_string(child));
        const auto* tuft = dynamic_cast<const platform::ModelEntity*>(head.children()[child].get());
        ASSERT_TRUE(tuft && tuft->model);
        // Carries mesh vertices through the tuft's turn, scale and position into the head's space,
        // where they can be measured against the skull.
        const glm::mat4 toHead = tuft->transformMatrix(&head);
        float reach = 0.0f;
        glm::vec3 farthest{0.0f};
        for (const glm::vec3& p : tuft->model->mesh->parts().front().positions) {
            const glm::vec3 at{toHead * glm::vec4(p, 1.0f)};
            // Keeps the vertex farthest out in skull units, which is the tip of the tuft; its
            // direction is tested further down.
            if (const float out = glm::length(at / skull); out > reach) {
                reach = out;
                farthest = at;
            }
        }
        EXPECT_GT(reach, 1.2f);
        // The limit is slightly above 1 because the roots straddle the surface: the upper tuft's
        // root comes to about 0.94 and the lower one's to about 1.01.
        EXPECT_LT(glm::length(tuft->position() / skull), 1.05f);
        const glm::vec3 way = farthest - tuft->position();
        // The product is positive when the tip moves away from the middle on whichever side the
        // tuft sits, so one check serves both signs of x.
        EXPECT_GT(way.x * tuft->position().x, 0.0f) << "outwards";
        EXPECT_LT(way.y, 0.0f) << "down";
        EXPECT_LT(way.z, 0.0f) << "back";
    }

    // The tufts wear the head's coat picture, laid out over the skull's sphere (u round from +x
    // towards +z, v up from the chin): they sample it by the cheek of the +x side, not all over
    // the head (a tuxedo's tufts were striped with its white chin).
    const glm::vec3 root = glm::normalize(head.children()[5]->position() / skull);
    // The root is normalised first because it lies only near the surface, and acos needs a value
    // between -1 and 1. For this tuft the direction is about (0.907, -0.340, 0.250), which gives a
    // cheek point of about (0.043, 0.39).
    const glm::vec2 cheek{std::atan2(root.z, root.x) / (2.0f * std::numbers::pi_v<float>),
                          1.0f - std::acos(root.y) / std::numbers::pi_v<float>};
    const auto* tuft = dynamic_cast<const platform::ModelEntity*>(head.children()[5].get());
    // Stops at the first stray vertex, so a wrong layout gives one message and not one per vertex.
    for (const glm::vec2 uv : tuft->model->mesh->parts().front().textureCoordinates)
        ASSERT_LT(glm::length(uv - cheek), 0.1f) << uv.x << ", " << uv.y;
}

// The coat list follows the order of construction, which is not the order of the tree: each
// whisker is followed by its dot, although the whiskers hang together under a fan and the dots
// directly under the head.
TEST_F(CatRigHeadTest, FaceFollowsTheCoatInConstructionOrderAndTheRestKeepsSharedMaterials) {
    using Role = CatMaterialRole;
    // Entries 3 to 38 of the coat-following list.
    const std::vector<std::pair<std::string, Role>> coated{
        {"sculpted-skull", Role::head},
        {"sculpted-muzzle", Role::muzzle},
        {"cheek-tuft", Role::head},
        {"cheek-tuft", Role::head},
        {"sculpted-muzzle", Role::muzzle},
        {"cheek-tuft", Role::head},
        {"cheek-tuft", Role::head},
        {"pillow-heart", Role::nose},
        {"polish-philtrum", Role::dark},
        {"polish-smile-left", Role::dark},
        {"polish-smile-right", Role::dark},
        {"sculpted-muzzle", Role::muzzle},
        {"cat-closed-pinna", Role::ear},
        {"round-prop", Role::iris},
        {"soft-eyelid", Role::head},
        {"soft-eyelid", Role::head},
        {"polish-closed-eye-0", Role::dark},
        {"polish-soft-brow-0", Role::head},
        {"polish-whisker-0-0", Role::whisker},
        {"small-detail", Role::dark},
        {"polish-whisker-0-1", Role::whisker},
        {"small-detail", Role::dark},
        {"polish-whisker-0-2", Role::whisker},
        {"small-detail", Role::dark},
        {"cat-closed-pinna", Role::ear},
        {"round-prop", Role::iris},
        {"soft-eyelid", Role::head},
        {"soft-eyelid", Role::head},
        {"polish-closed-eye-1", Role::dark},
        {"polish-soft-brow-1", Role::head},
        {"polish-whisker-1-0", Role::whisker},
        {"small-detail", Role::dark},
        {"polish-whisker-1-1", Role::whisker},
        {"small-detail", Role::dark},
        {"polish-whisker-1-2", Role::whisker},
        {"small-detail", Role::dark},
    };
    // Two entries come before the face, so its 36 entries are at indexes 2 to 37. The size is
    // checked first because the loop reads them by index.
    ASSERT_GE(CatRigProbe::parts(*rig).coatedModels.size(), 2 + coated.size());
    std::vector<std::pair<std::string, Role>> face;
    for (std::size_t i = 2; i < 2 + coated.size(); ++i) {
        const CatCoatedModel& entry = CatRigProbe::parts(*rig).coatedModels[i];
        EXPECT_TRUE(isUnder(*entry.model, *CatRigProbe::parts(*rig).head)) << i;
        face.emplace_back(label(*entry.model), entry.role);
    }
    EXPECT_EQ(face, coated);
    // Nothing after the face's run may belong to the head, so the face stays one unbroken stretch
    // of the list.
    for (std::size_t i = 2 + coated.size(); i < CatRigProbe::parts(*rig).coatedModels.size(); ++i)
        EXPECT_FALSE(isUnder(*CatRigProbe::parts(*rig).coatedModels[i].model, *CatRigProbe::parts(*rig).head)) << i;

    // The other twelve keep a material of the library.
    const CatMaterialLibrary& library = CatRigProbe::materials(*rig);
    std::map<const platform::Entity*, platform::Material> shared{
        {CatRigProbe::parts(*rig).mouth.get(), library.eyeBlack},
        {CatRigProbe::parts(*rig).tongue.get(), library.tongue},
    };
    // Adds five pieces per eye and ear, 2 + 2 * 5 = 12. The globe's child 1 is left out because it
    // is the iris, which follows the coat.
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& globe = CatRigProbe::parts(*rig).eyes[i].globe->children();
        shared.emplace(globe[0].get(), library.eyeSocket);
        shared.emplace(globe[2].get(), library.eyeBlack);
        shared.emplace(globe[3].get(), library.glint);
        shared.emplace(globe[4].get(), library.glint);
        shared.emplace(CatRigProbe::parts(*rig).ears[i]->children()[1].get(), library.earPink);
    }
    // The map drops a repeated key, so a count of 12 also shows that no entity was listed twice.
    ASSERT_EQ(shared.size(), 12u);
    std::set<const platform::Entity*> following;
    for (const CatCoatedModel& entry : CatRigProbe::parts(*rig).coatedModels) following.insert(entry.model.get());
    std::set<const platform::Entity*> notFollowing;
    for (const platform::ModelEntity* model : modelsUnder(*CatRigProbe::parts(*rig).head))
        if (!following.contains(model)) notFollowing.insert(model);
    // Equal counts, together with the membership check below, make the two sets identical: a head
    // model that neither follows the coat nor is listed above fails here.
    EXPECT_EQ(notFollowing.size(), 12u);
    for (const auto& [entity, material] : shared) {
        EXPECT_TRUE(notFollowing.contains(entity)) << label(*entity);
        const auto& model = dynamic_cast<const platform::ModelEntity&>(*entity);
        // The comparison looks at the first material alone, so a second one on the model must be
        // ruled out beforehand.
        ASSERT_EQ(model.model->materials.size(), 1u);
        EXPECT_TRUE(sameMaterial(model.model->materials[0], material)) << label(*entity);
    }
}

// The tube parameters: control points in the parent's space, radius, segments, tip scale; 8 sides.
struct TubeCase {
    std::string name;
    std::vector<glm::vec3> points;
    float radius;
    int segments;
    float tipScale;
};

std::vector<TubeCase> tubeCases() {
    // These three are in the head's space. Both halves of the smile start where the philtrum ends,
    // at (0, -0.274, 0.748), so that point has to be moved in all three together.
    std::vector<TubeCase> cases{
        {"polish-philtrum", {{0, -0.218f, 0.755f}, {0, -0.274f, 0.748f}}, 0.008f, 10, 1},
        {"polish-smile-left",
         {{0, -0.274f, 0.748f}, {-0.062f, -0.297f, 0.739f}, {-0.125f, -0.279f, 0.713f}},
         0.0075f,
         24,
         1},
        {"polish-smile-right",
         {{0, -0.274f, 0.748f}, {0.062f, -0.297f, 0.739f}, {0.125f, -0.279f, 0.713f}},
         0.0075f,
         24,
         1},
    };
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        // Used for the whiskers only. The closed-eye lines and brows have the same points on both
        // sides, so the brow's uneven ends, 0.245 and 0.235, are not mirrored.
        const float s = i == 0 ? -1.0f : 1.0f;
        cases.push_back({"polish-closed-eye-" + n,
                         {{-0.16f, 0.005f, 0.141f}, {0, -0.026f, 0.149f}, {0.16f, 0.005f, 0.141f}},
                         0.009f,
                         28,
                         1});
        cases.push_back({"polish-soft-brow-" + n,
                         {{-0.15f, 0.245f, 0.046f}, {0, 0.276f, 0.056f}, {0.15f, 0.235f, 0.041f}},
                         0.02f,
                         30,
                         0.55f});
        for (int j = 0; j < 3; ++j) {
            // Spreads the whiskers as -1, 0 and 1 from the lowest to the highest. For side 0 and j
            // = 2 the second point is (-0.3, 0.09, 0.045) and the last is (-0.76, 0.14, -0.09).
            const auto r = static_cast<float>(j - 1);
            cases.push_back({"polish-whisker-" + n + "-" + std::to_string(j),
                             {{0, 0.047f * r, 0},
                              {0.3f * s, 0.075f * r + 0.015f, 0.045f},
                              {0.62f * s, 0.12f * r + 0.02f, -0.015f},
                              {0.76f * s, 0.14f * r, -0.09f}},
                             0.007f,
                             32,
                             0.1f});
        }
    }
    return cases;
}

// The expected mesh comes from the same sweep function, so this pins the parameters handed to it
// and not the sweep itself. It reads the cached curves that the suite's rig has asked for.
TEST_F(CatRigHeadTest, EveryTubeIsSweptThroughItsOwnControlPoints) {
    const CatGeometry& geometry = CatRigProbe::geometry(*rig);
    for (const TubeCase& tube : tubeCases()) {
        SCOPED_TRACE(tube.name);
        ASSERT_TRUE(geometry.curves().contains(tube.name));
        const platform::MeshArrays expected =
            MeshShapes::tube(tube.points, tube.radius, tube.segments, 8, tube.tipScale);
        const auto& parts = geometry.curves().at(tube.name).resource->parts();
        ASSERT_EQ(parts.size(), 1u);
        // A different number of points along the tube shows up here, before the vertices are
        // compared pair by pair.
        ASSERT_EQ(parts[0].positions.size(), expected.positions.size());
        for (std::size_t v = 0; v < expected.positions.size(); ++v)
            ASSERT_NEAR(glm::distance(parts[0].positions[v], expected.positions[v]), 0.0f, 1e-6f) << "vertex " << v;
    }
}

TEST_F(CatRigHeadTest, ASecondCatTakesEveryTubeFromTheCacheByName) {
    CatGeometry& geometry = CatRigProbe::geometry(*rig);
    // The suite's rig must already have filled the cache; otherwise the second cat would have to
    // make these tubes itself.
    for (const std::string& name : tubeNames) EXPECT_TRUE(geometry.curves().contains(name)) << name;

    // Read before the second cat is built, so that any mesh it makes, tube or not, raises the
    // counter past this value.
    const std::int64_t made = geometry.meshesMade();
    // A separate scene keeps the shared one unchanged for the other tests. It is declared before
    // the rig, so it is destroyed after it.
    platform::Entity otherScene("other scene");
    const CatRig second(otherScene, coatNamed("orange-tabby"), true, geometry, CatMaterialLibrary::shared());
    EXPECT_EQ(geometry.meshesMade(), made) << "the second cat made a mesh";

    // Every tube piece of both cats shows the one cached resource of its name.
    std::set<std::string> seen;
    for (const CatRig* cat : std::array<const CatRig*, 2>{rig.get(), &second}) {
        for (const platform::ModelEntity* model : modelsUnder(*CatRigProbe::parts(*cat).head)) {
            const std::string name = label(*model);
            if (!tubeNames.contains(name)) continue;
            seen.insert(name);
            EXPECT_EQ(model->model->mesh, geometry.curves().at(name).resource) << name;
        }
    }
    // Without this the loop above would also pass if it had found no tube at all.
    EXPECT_EQ(seen, tubeNames);
    EXPECT_EQ(&CatRigProbe::geometry(second), &geometry);
}

// A dog coat's palette has no dark role: the face's dark lines and dots fall back to the plain
// tint, while the head pieces whose roles the palette has wear its materials.
TEST(CatRigHead, DarkPiecesTakeTheFallbackWhenThePaletteHasNoDark) {
    // Builds its own rig because the suite's cat has a different coat; the scene is declared first
    // and so outlives the rig.
    platform::Entity scene("scene root");
    const CatRig rig(scene, DogAppearance::coat("golden-retriever", "golden"), true, CatGeometry::shared(),
                     CatMaterialLibrary::shared());
    // Both preconditions are needed: with a dark role in the palette there would be no dark
    // fallback to see, and without a head role the other branch would lose its main case.
    ASSERT_FALSE(CatRigProbe::appearance(rig).palette.contains(CatMaterialRole::dark));
    ASSERT_TRUE(CatRigProbe::appearance(rig).palette.contains(CatMaterialRole::head));
    const platform::Color fallback = platform::Color::rgb(0xD58B45);
    std::vector<std::string> fellBack;
    for (const CatCoatedModel& entry : CatRigProbe::parts(rig).coatedModels) {
        if (!isUnder(*entry.model, *CatRigProbe::parts(rig).head)) continue;
        const auto& material = std::get<platform::PhysicallyBasedMaterial>(entry.model->model->materials.at(0));
        const auto found = CatRigProbe::appearance(rig).palette.find(entry.role);
        // Applies to whichever role the palette lacks: the piece must have the plain tint and no
        // texture. Only the dark ones are collected, for the ordered comparison at the end.
        if (found == CatRigProbe::appearance(rig).palette.end()) {
            EXPECT_EQ(material.baseColor.tint, fallback) << label(*entry.model);
            EXPECT_EQ(material.baseColor.texture, nullptr) << label(*entry.model);
            if (entry.role == CatMaterialRole::dark) fellBack.push_back(label(*entry.model));
        } else {
            EXPECT_TRUE(sameMaterial(material, found->second)) << label(*entry.model);
        }
    }
    // Eleven pieces in the order of the coat list: three lines at the mouth, then a closed-eye
    // line and three dots per side, 3 + 2 * 4. The whiskers that stand between the dots in that
    // list have another role and drop out.
    EXPECT_EQ(fellBack,
              (std::vector<std::string>{"polish-philtrum", "polish-smile-left", "polish-smile-right",
                                        "polish-closed-eye-0", "small-detail", "small-detail", "small-detail",
                                        "polish-closed-eye-1", "small-detail", "small-detail", "small-detail"}));
}

} // namespace

} // namespace tumbletoe
