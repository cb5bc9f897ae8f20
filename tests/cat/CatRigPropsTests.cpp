/*
 * Builds cat rigs on a bare scene root and checks the toys and tools that go with a resident cat:
 * where each hangs, how it is mirrored and coloured, and what it adds to the triangle count. The
 * first tests build a rig and read its entity tree through CatRigProbe. The later ones share a
 * fixture that pairs one rig with a behaviour, writes the behaviour's state directly and calls the
 * rig's own steps one at a time. Those steps read the rendered size, yaw and root from the rig's
 * motion, so a test sets them before the call. Rigs draw on one shared geometry library, so mesh
 * counts carry over from rig to rig and only differences mean anything.
 */
#include "app/cat/CatRig.h"

#include "app/behaviour/CatBehavior.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"
#include "platform/scene/Material.h"
#include "platform/scene/ModelEntity.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

using platform::Entity;
using platform::ModelEntity;

// An absolute bound, whatever the size of the numbers compared. It suits root-space values near 1;
// window pixels in the hundreds come close to float's own spacing at this size.
constexpr float tolerance = 1e-4f;
constexpr float pi = std::numbers::pi_v<float>;

// Each axis is its own non-fatal check, so a failure names the axis and the loops that call this
// still go on to their remaining rows.
void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what, float within = tolerance) {
    EXPECT_NEAR(actual.x, expected.x, within) << what;
    EXPECT_NEAR(actual.y, expected.y, within) << what;
    EXPECT_NEAR(actual.z, expected.z, within) << what;
}

// The type of the first argument picks the overload, which lets callers write the expected value
// as a bare braced list.
void expectNear(glm::vec2 actual, glm::vec2 expected, const std::string& what, float within = tolerance) {
    EXPECT_NEAR(actual.x, expected.x, within) << what;
    EXPECT_NEAR(actual.y, expected.y, within) << what;
}

// The same rotation, whichever sign the quaternion has.
void expectSameRotation(glm::quat actual, glm::quat expected, const std::string& what) {
    // For unit quaternions the dot product is the cosine of half the angle between them, and the
    // absolute value makes q and -q equal. Cosine is flat near zero, so this bound is looser than
    // it looks: 1e-5 lets through a turn of about 0.009 radians, or half a degree. Both arguments
    // must be of unit length.
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f) << what;
}

const CatCoat& testCoat() { return CatCoat::all().front(); }

// Both steps throw on a mismatch: at() for a missing child, and the reference cast for a child
// that is not a model. A changed tree therefore fails the test with an exception instead of
// reading some other object.
const ModelEntity& modelAt(const Entity& parent, std::size_t index) {
    return dynamic_cast<const ModelEntity&>(*parent.children().at(index));
}

const std::string& meshName(const ModelEntity& model) { return model.model->mesh->name(); }

// Looks at the first material only. An empty list makes at() throw, and a material of another kind
// makes std::get throw, so callers need no check of their own.
const platform::PhysicallyBasedMaterial& litMaterial(const ModelEntity& model) {
    return std::get<platform::PhysicallyBasedMaterial>(model.model->materials.at(0));
}

// Compares tint, texture and roughness and nothing else. Two materials that differ only in
// blending count as the same here, so blending has to be checked separately.
bool sameLook(const platform::PhysicallyBasedMaterial& a, const platform::PhysicallyBasedMaterial& b) {
    return a.baseColor.tint == b.baseColor.tint && a.baseColor.texture == b.baseColor.texture &&
           a.roughness.scale == b.roughness.scale;
}

// What a rig reports for one model: its mesh's count, the rounded box counted as the library says.
std::int64_t countedTriangles(const ModelEntity& model, const CatGeometry& geometry) {
    // The rounded cube is recognised by being the same mesh resource, not by name or shape. The
    // geometry passed in must be the library the rig was built from; with another one the test
    // falls through to triangleCount().
    if (model.model->mesh == geometry.roundedCube.resource) return geometry.roundedCube.triangles;
    return static_cast<std::int64_t>(model.model->mesh->triangleCount());
}

// Counts the entity itself and then everything below it, depth first. A plain group adds nothing
// of its own. isEnabled is not consulted, so props that are still hidden count in full.
std::int64_t subtreeTriangles(const Entity& entity, const CatGeometry& geometry) {
    std::int64_t total = 0;
    if (const auto* model = dynamic_cast<const ModelEntity*>(&entity)) total += countedTriangles(*model, geometry);
    for (const auto& child : entity.children()) total += subtreeTriangles(*child, geometry);
    return total;
}

// The scene is a fixture member so that it outlives the rigs, which are locals of a test body or
// members of a derived fixture and are destroyed first.
struct CatRigPropsTest : testing::Test {
    Entity scene{"scene root"};
};

// ---- Construction ----

TEST_F(CatRigPropsTest, PropGroupsHangInPlaceAndStartHidden) {
    const CatRig rig(scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    // Fatal because the table below calls root() through these three pointers.
    ASSERT_TRUE(CatRigProbe::parts(rig).servingBowl && CatRigProbe::parts(rig).careProps &&
                CatRigProbe::parts(rig).hand);

    struct Row {
        const char* what;
        const Entity* entity;
        const Entity* parent;
        // A literal count pins the structure. For the bowl, the care props and the hand the
        // expected count is read from the same entity it is compared with, so those rows really
        // test only the parent and the flag.
        std::size_t children;
        // The entity's own flag, whatever its parent's is: the yarn core is expected to be enabled
        // beneath a yarn group that is not. Showing a prop then takes one switch on its group.
        bool enabled;
    };
    // Most props hang from propRoot, but the contact tongue and the hand hang straight from the
    // rig's root. Anything that walks only propRoot misses those two, which is why the triangle
    // sum later adds them by hand.
    const Entity* propRoot = CatRigProbe::parts(rig).propRoot.get();
    const Entity* root = CatRigProbe::parts(rig).root.get();
    const std::vector<Row> rows{
        {"yarn", CatRigProbe::parts(rig).yarn.get(), propRoot, 2, false}, // the core and the strand
        {"yarn core", CatRigProbe::parts(rig).yarnCore.get(), CatRigProbe::parts(rig).yarn.get(), 29, true},
        {"yarn strand", CatRigProbe::parts(rig).yarnStrand.get(), CatRigProbe::parts(rig).yarn.get(), 0, true},
        {"butterfly", CatRigProbe::parts(rig).butterfly.get(), propRoot, 5,
         false}, // body, wing, antenna, wing, antenna
        {"left wing", CatRigProbe::parts(rig).wings.at(0).get(), CatRigProbe::parts(rig).butterfly.get(), 8, true},
        {"right wing", CatRigProbe::parts(rig).wings.at(1).get(), CatRigProbe::parts(rig).butterfly.get(), 8, true},
        {"treats", CatRigProbe::parts(rig).treats.get(), propRoot, 5, false},
        {"biscuit", CatRigProbe::parts(rig).biscuits.at(0).get(), CatRigProbe::parts(rig).treats.get(), 0, true},
        {"contact tongue", CatRigProbe::parts(rig).contactTongue.get(), root, 0, false},
        {"serving bowl", CatRigProbe::parts(rig).servingBowl->root().get(), propRoot,
         CatRigProbe::parts(rig).servingBowl->root()->children().size(), false},
        {"care props", CatRigProbe::parts(rig).careProps->root().get(), propRoot,
         CatRigProbe::parts(rig).careProps->root()->children().size(), true},
        {"box", CatRigProbe::parts(rig).box.get(), propRoot, 10, false},
        {"hearts", CatRigProbe::parts(rig).hearts.get(), propRoot, 3, false},
        {"mouse", CatRigProbe::parts(rig).mouse.get(), propRoot, 7, false},
        {"sleep bubbles", CatRigProbe::parts(rig).sleepBubbles.get(), propRoot, 3, false},
        {"hand", CatRigProbe::parts(rig).hand->root().get(), root,
         CatRigProbe::parts(rig).hand->root()->children().size(), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.entity->parent(), row.parent) << row.what;
        EXPECT_EQ(row.entity->children().size(), row.children) << row.what;
        EXPECT_EQ(row.entity->isEnabled, row.enabled) << row.what;
    }
    EXPECT_EQ(CatRigProbe::parts(rig).hand->root()->name, PetHand::rootName);

    EXPECT_EQ(CatRigProbe::parts(rig).wings.size(), 2u);
    EXPECT_EQ(CatRigProbe::parts(rig).biscuits.size(), 1u);
    EXPECT_EQ(CatRigProbe::parts(rig).heartModels.size(), 3u);
    EXPECT_EQ(CatRigProbe::parts(rig).bubbles.size(), 3u);
    // Crumbs hang directly from propRoot and not from the treats group, so the group's flag says
    // nothing about them and each must start disabled itself.
    ASSERT_EQ(CatRigProbe::parts(rig).crumbs.size(), 5u);
    for (const CatModel& crumb : CatRigProbe::parts(rig).crumbs) {
        EXPECT_EQ(crumb->parent(), propRoot);
        EXPECT_FALSE(crumb->isEnabled);
    }
    // Props never follow the coat: every coat-following piece belongs to the body.
    for (const CatCoatedModel& coated : CatRigProbe::parts(rig).coatedModels) {
        // Climbs from the model to the top of the tree, where parent() is null. Both roots are
        // compared because the hand is not below propRoot.
        for (const Entity* entity = coated.model.get(); entity; entity = entity->parent()) {
            ASSERT_NE(entity, propRoot);
            ASSERT_NE(entity, CatRigProbe::parts(rig).hand->root().get());
        }
    }
}

TEST_F(CatRigPropsTest, VisitingCatHasNoProps) {
    const CatRig rig(scene, testCoat(), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    // A visiting rig still owns the propRoot and yarn entities, so both can be dereferenced; they
    // are just left empty and unparented. The bowl, care props and hand are null instead, and code
    // that handles either kind of rig has to test them first.
    EXPECT_TRUE(CatRigProbe::parts(rig).propRoot->children().empty());
    EXPECT_EQ(CatRigProbe::parts(rig).yarn->parent(), nullptr);
    EXPECT_FALSE(CatRigProbe::parts(rig).servingBowl || CatRigProbe::parts(rig).careProps ||
                 CatRigProbe::parts(rig).hand);
    EXPECT_TRUE(CatRigProbe::parts(rig).wings.empty() && CatRigProbe::parts(rig).crumbs.empty() &&
                CatRigProbe::parts(rig).boxFlaps.empty());
}

// Side -1 is built first and is the mirror of side +1.
TEST_F(CatRigPropsTest, PairedPiecesAreMirroredLeftFirst) {
    const CatRig rig(scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());

    // The flap hinges in the order side -1, end -1, side +1, end +1, each with its flap reaching outwards.
    struct Flap {
        // The hinge is placed in the box and the flap relative to its hinge, so turning the hinge
        // swings the flap about its inner edge. That edge meets the wall's outer top: the side
        // wall at -0.98, 0.055 thick, ends at -0.98 - 0.0275 = -1.0075, and its top is 0.29 +
        // 0.265 = 0.555. The flap, 0.44 wide and centred at -0.22, then runs from the hinge out to
        // -0.44.
        glm::vec3 hinge;
        glm::vec3 flap;
        glm::vec3 flapScale;
    };
    const Flap flaps[] = {
        {{-1.0075f, 0.555f, 0.0f}, {-0.22f, 0.0f, 0.0f}, {0.44f, 0.035f, 2.44f}},
        {{0.0f, 0.555f, -1.2475f}, {0.0f, 0.0f, -0.24f}, {1.98f, 0.035f, 0.48f}},
        {{1.0075f, 0.555f, 0.0f}, {0.22f, 0.0f, 0.0f}, {0.44f, 0.035f, 2.44f}},
        {{0.0f, 0.555f, 1.2475f}, {0.0f, 0.0f, 0.24f}, {1.98f, 0.035f, 0.48f}},
    };
    ASSERT_EQ(CatRigProbe::parts(rig).boxFlaps.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string what = "flap " + std::to_string(i);
        EXPECT_EQ(CatRigProbe::parts(rig).boxFlaps[i]->parent(), CatRigProbe::parts(rig).box.get()) << what;
        expectNear(CatRigProbe::parts(rig).boxFlaps[i]->position(), flaps[i].hinge, what);
        ASSERT_EQ(CatRigProbe::parts(rig).boxFlaps[i]->children().size(), 1u) << what;
        expectNear(modelAt(*CatRigProbe::parts(rig).boxFlaps[i], 0).position(), flaps[i].flap, what);
        expectNear(modelAt(*CatRigProbe::parts(rig).boxFlaps[i], 0).scale(), flaps[i].flapScale, what);
    }
    // The box's own models: the floor, the side and end walls of side -1, then of side +1, the tape.
    struct BoxPiece {
        // The four hinges are children of the box too and take the even places 2, 4, 6 and 8, each
        // following its wall. The box's own models are therefore at 0, at the odd places up to 7,
        // and at 9.
        std::size_t child;
        glm::vec3 position;
        glm::vec3 scale;
    };
    // The pieces are fitted to one another. The floor, 0.07 high and centred at 0.035, rests on
    // zero. The end wall's outer face is at 1.22 + 0.0275 = 1.2475, while the tape's back face is
    // at 1.2515 - 0.0035 = 1.248, so the tape lies 0.0005 clear of the wall instead of sharing its
    // surface.
    const BoxPiece boxPieces[] = {
        {0, {0.0f, 0.035f, 0.0f}, {1.96f, 0.07f, 2.44f}},    {1, {-0.98f, 0.29f, 0.0f}, {0.055f, 0.53f, 2.44f}},
        {3, {0.0f, 0.29f, -1.22f}, {2.015f, 0.53f, 0.055f}}, {5, {0.98f, 0.29f, 0.0f}, {0.055f, 0.53f, 2.44f}},
        {7, {0.0f, 0.29f, 1.22f}, {2.015f, 0.53f, 0.055f}},  {9, {0.0f, 0.28f, 1.2515f}, {0.22f, 0.48f, 0.007f}},
    };
    for (const BoxPiece& piece : boxPieces) {
        const std::string what = "box child " + std::to_string(piece.child);
        expectNear(modelAt(*CatRigProbe::parts(rig).box, piece.child).position(), piece.position, what);
        expectNear(modelAt(*CatRigProbe::parts(rig).box, piece.child).scale(), piece.scale, what);
    }

    // Each wing root: upper backing, upper wing, lower backing, lower wing, four glints. The upper
    // pieces lean outwards, so their z angle changes sign with the side.
    for (std::size_t w = 0; w < 2; ++w) {
        const float s = w == 0 ? -1.0f : 1.0f;
        const Entity& wing = *CatRigProbe::parts(rig).wings[w];
        const std::string what = "wing " + std::to_string(w);
        expectNear(modelAt(wing, 0).position(), {0.165f * s, 0.09f, 0.0f}, what);
        expectNear(modelAt(wing, 1).position(), {0.165f * s, 0.09f, 0.012f}, what);
        // Left gives +0.42 and right -0.42 about z. Mirroring the positions alone would leave both
        // wings leaning the same way.
        expectSameRotation(modelAt(wing, 1).orientation(), glm::angleAxis(-0.42f * s, glm::vec3(0, 0, 1)), what);
        expectNear(modelAt(wing, 3).position(), {0.14f * s, -0.13f, 0.013f}, what);
        expectSameRotation(modelAt(wing, 3).orientation(), glm::quat(1, 0, 0, 0), what);
        expectNear(modelAt(wing, 4).position(), {0.22f * s, 0.1f, 0.029f}, what + " glint 0");
        // The glints follow an ellipse about (0.22, 0.2), measured from its lowest point: angle 0
        // gives glint 0 at (0.22, 0.1). At 1.95 the sine is about 0.929 and the cosine about
        // -0.370, which puts glint 3 near (0.285, 0.237). The side multiplies the whole x, so the
        // left wing's glints run round the other way.
        expectNear(modelAt(wing, 7).position(),
                   {s * (0.22f + 0.07f * std::sin(1.95f)), 0.2f - 0.1f * std::cos(1.95f), 0.029f}, what + " glint 3");
    }

    // The toy mouse: body, left ear, left eye, right ear, right eye, nose, tail.
    struct MousePiece {
        const char* mesh;
        glm::vec3 position;
    };
    const MousePiece mouse[] = {
        {"soft-joint", {0.0f, 0.145f, 0.0f}},      {"soft-joint", {-0.13f, 0.26f, 0.14f}},
        {"small-detail", {-0.1f, 0.19f, 0.25f}},   {"soft-joint", {0.13f, 0.26f, 0.14f}},
        {"small-detail", {0.1f, 0.19f, 0.25f}},    {"small-detail", {0.0f, 0.14f, 0.3f}},
        {"polish-mouse-tail", {0.0f, 0.0f, 0.0f}},
    };
    // Fatal, because modelAt would throw in the loop if the mouse had fewer pieces than the table.
    ASSERT_EQ(CatRigProbe::parts(rig).mouse->children().size(), std::size(mouse));
    for (std::size_t i = 0; i < std::size(mouse); ++i) {
        const std::string what = "mouse child " + std::to_string(i);
        EXPECT_EQ(meshName(modelAt(*CatRigProbe::parts(rig).mouse, i)),
                  std::string(CatGeometry::namePrefix) + mouse[i].mesh)
            << what;
        expectNear(modelAt(*CatRigProbe::parts(rig).mouse, i).position(), mouse[i].position, what);
    }
}

TEST_F(CatRigPropsTest, YarnWrapsAndTheTreatsMaterials) {
    const CatRig rig(scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    const CatMaterialLibrary& library = CatRigProbe::materials(rig);
    // If the two wools looked alike, the checks on the pattern below would pass for any
    // arrangement, so the test stops here.
    ASSERT_FALSE(sameLook(library.wool, library.woolHighlight));

    // The core ball, then 28 wraps; every fourth is highlighted.
    ASSERT_EQ(CatRigProbe::parts(rig).yarnCore->children().size(), 29u);
    EXPECT_TRUE(sameLook(litMaterial(modelAt(*CatRigProbe::parts(rig).yarnCore, 0)), library.wool));
    for (std::size_t i = 0; i < 28; ++i) {
        // Child 0 is the core ball, so wrap i is child i + 1. The highlighted wraps are 0, 4 and
        // so on to 24, seven of the 28.
        const ModelEntity& wrap = modelAt(*CatRigProbe::parts(rig).yarnCore, i + 1);
        EXPECT_EQ(wrap.model->mesh, CatRigProbe::geometry(rig).yarnRing.resource) << i;
        EXPECT_TRUE(sameLook(litMaterial(wrap), i % 4 == 0 ? library.woolHighlight : library.wool)) << i;
    }
    // Wrap 5 is a telling sample because none of its angles is zero; wrap 0 would be unturned
    // under any formula. The rightmost factor acts first: 2.05 about x, then 4.65 about y, then
    // 3.15 about z. Changing the order gives a different rotation.
    const float i = 5;
    const glm::quat wrap5 = glm::angleAxis(0.63f * i, glm::vec3(0, 0, 1)) *
                            glm::angleAxis(0.93f * i, glm::vec3(0, 1, 0)) *
                            glm::angleAxis(0.41f * i, glm::vec3(1, 0, 0));
    expectSameRotation(modelAt(*CatRigProbe::parts(rig).yarnCore, 6).orientation(), wrap5, "wrap 5");
    EXPECT_TRUE(sameLook(litMaterial(*CatRigProbe::parts(rig).yarnStrand), library.woolHighlight));

    // The biscuit lies flat: its heart turned a quarter about x.
    expectSameRotation(CatRigProbe::parts(rig).biscuits[0]->orientation(), glm::angleAxis(pi / 2, glm::vec3(1, 0, 0)),
                       "biscuit");
    // Starts at 1 to leave out child 0; the other four are the specks.
    for (std::size_t k = 1; k < 5; ++k)
        EXPECT_TRUE(sameLook(litMaterial(modelAt(*CatRigProbe::parts(rig).treats, k)), library.cardboardInside));
    expectNear(modelAt(*CatRigProbe::parts(rig).treats, 4).position(), {0.03f, 0.055f, 0.03f}, "last speck");

    // The three materials a rig makes for itself.
    const auto& body = litMaterial(modelAt(*CatRigProbe::parts(rig).butterfly, 0));
    EXPECT_EQ(body.baseColor.tint, platform::Color::rgb(0x483D38));
    EXPECT_FLOAT_EQ(body.roughness.scale, 0.58f);
    EXPECT_EQ(body.blending.mode, platform::Blending::Mode::opaque);
    const auto& heart = litMaterial(*CatRigProbe::parts(rig).heartModels[0]);
    EXPECT_EQ(heart.baseColor.tint, platform::Color::rgb(0xEAA4A7));
    EXPECT_FLOAT_EQ(heart.roughness.scale, 0.48f);
    const auto& bubble = litMaterial(*CatRigProbe::parts(rig).bubbles[0]);
    EXPECT_EQ(bubble.baseColor.tint, platform::Color::rgb(0xEDF0E9));
    EXPECT_FLOAT_EQ(bubble.roughness.scale, 0.2f);
    EXPECT_EQ(bubble.blending.mode, platform::Blending::Mode::transparent);
    EXPECT_FLOAT_EQ(bubble.blending.opacity.scale, 0.22f);
}

TEST_F(CatRigPropsTest, TheButterflysBodyStandsProudOfItsWings) {
    // Seen from in front or behind, the body shows only where it stands out of the wings' pieces
    // (each wing root holds its backing and wings about its own origin, unturned at rest).
    const CatRig rig(scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    const Entity& butterfly = *CatRigProbe::parts(rig).butterfly;
    const auto& body = modelAt(butterfly, 0);
    float wingFront = 0, wingBack = 0;
    for (const auto& root : CatRigProbe::parts(rig).wings)
        for (const auto& piece : root->children()) {
            // Takes a piece's z scale as its half depth, so a piece reaches from position minus
            // scale to position plus scale. For instance, a piece at 0.029 with a z scale of 0.01
            // reaches 0.039 in front. The two extremes start at 0, so they never fall on the wrong
            // side of the wing root's origin.
            wingFront = std::max(wingFront, piece->position().z + piece->scale().z);
            wingBack = std::min(wingBack, piece->position().z - piece->scale().z);
        }
    // Takes the body as centred on z = 0, with its scale as half depth. With wings reaching 0.039
    // in front, it would need a z scale above 0.064.
    EXPECT_GT(body.scale().z - wingFront, 0.025f);
    // wingBack is zero or negative, so adding it takes the wings' depth behind the origin away
    // from the body's.
    EXPECT_GT(body.scale().z + wingBack, 0.025f);
}

TEST_F(CatRigPropsTest, TubesAreMadeOnceByNameAndTrianglesAddUp) {
    const CatRig first(scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    const CatGeometry& geometry = CatRigProbe::geometry(first);
    // The side is part of an antenna's name, as -1.0 or 1.0, hence the double dash on the left
    // one. These strings are the keys a later rig looks up, so a change in how the number is
    // written would split one tube into two entries.
    for (const char* name : {"polish-loose-yarn", "polish-antenna--1.0", "polish-antenna-1.0", "polish-mouse-tail"}) {
        EXPECT_TRUE(geometry.curves().contains(name)) << name;
    }
    // Compares the mesh itself, not its contents: an identical copy would fail, since the aim is
    // that the tube is shared.
    EXPECT_EQ(CatRigProbe::parts(first).yarnStrand->model->mesh, geometry.curves().at("polish-loose-yarn").resource);
    // The antennae hang from the butterfly, not the wings (children 2 and 4, after each wing root).
    const platform::Entity& butterfly = *CatRigProbe::parts(first).butterfly;
    EXPECT_EQ(dynamic_cast<const ModelEntity&>(*butterfly.children().at(2)).model->mesh,
              geometry.curves().at("polish-antenna--1.0").resource);
    EXPECT_EQ(dynamic_cast<const ModelEntity&>(*butterfly.children().at(4)).model->mesh,
              geometry.curves().at("polish-antenna-1.0").resource);

    // Each antenna curls out on its own side.
    EXPECT_LT(butterfly.children().at(2)->visualBounds(false, &butterfly).center().x, -0.03f);
    EXPECT_GT(butterfly.children().at(4)->visualBounds(false, &butterfly).center().x, 0.03f);

    // A second rig finds every prop tube by name and generates none.
    const std::int64_t made = geometry.meshesMade();
    const CatRig second(scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    EXPECT_EQ(geometry.meshesMade(), made) << "the second rig made a mesh";
    EXPECT_EQ(CatRigProbe::parts(second).yarnStrand->model->mesh, CatRigProbe::parts(first).yarnStrand->model->mesh);

    // The same count on both builds, and the props add exactly what they draw, the bowl's, the care
    // tools' and the hands' parts included.
    EXPECT_EQ(second.triangles(), first.triangles());
    const CatRig visiting(scene, testCoat(), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    // propRoot's subtree covers the crumbs as well as the groups. The hand and the contact tongue
    // are its siblings under the rig's root, so neither is counted twice.
    const std::int64_t props = subtreeTriangles(*CatRigProbe::parts(first).propRoot, geometry) +
                               subtreeTriangles(*CatRigProbe::parts(first).hand->root(), geometry) +
                               subtreeTriangles(*CatRigProbe::parts(first).contactTongue, geometry);
    // Keeps the equality below from passing as 0 == 0 if the props were not built.
    EXPECT_GT(props, 0);
    EXPECT_EQ(first.triangles() - visiting.triangles(), props);
}

// ---- The per-entry reset ----

struct CatRigEntryTest : CatRigPropsTest {
    CatRig rig{scene, testCoat(), false, CatGeometry::shared(), CatMaterialLibrary::shared()};
    CatBehavior behavior{7};
    // A reference into behavior, so it must be declared after it. Tests write through it to set up
    // a situation without running the behaviour.
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);

    // Fixes the stage the later numbers rest on: its middle is x = 600, and 1200 by 800 is also
    // the size given to PetStageSpace::point further down.
    CatRigEntryTest() { behavior.resize(1200, 800); }

    // A new entry of `action` with the pet at (x, y) walking to (tx, ty).
    void enter(PetAction action, glm::dvec2 pet, glm::dvec2 target) {
        // The new number is what makes this an entry: the reset runs when it differs from motion's
        // propEntry and then stores it there. The action, position and target must be in place
        // before initializeProps, which works from them.
        ++state.enterNumber;
        state.action = action;
        state.position = pet;
        state.target = target;
        CatRigProbe::initializeProps(rig, behavior);
    }

    // Play state as a later frame leaves it.
    void play() {
        // The fields that the yarn test expects to be reset get values here that differ from their
        // reset values, so one that is skipped shows. The box's heading and yaw are set to 0.5 and
        // 0.25 so that an entry that must leave them alone can be seen to do so.
        CatRigProbe::motion(rig).yarnPosition = {3, 2, 1};
        CatRigProbe::motion(rig).yarnVelocity = {1, 1};
        CatRigProbe::motion(rig).yarnVerticalVelocity = 2;
        CatRigProbe::motion(rig).yarnRotation = glm::angleAxis(1.0f, glm::vec3(0, 1, 0));
        CatRigProbe::motion(rig).batSerial = 4;
        CatRigProbe::motion(rig).yarnPoseBeat = 3;
        CatRigProbe::motion(rig).yarnBatSide = -1;
        CatRigProbe::motion(rig).yarnContactCount = 9;
        CatRigProbe::motion(rig).butterflyEscaping = true;
        CatRigProbe::motion(rig).butterflyExitScale = 0.3f;
        CatRigProbe::motion(rig).butterflySpring.advance({1, 2, 3}, 0.1f, 5);
        CatRigProbe::motion(rig).butterflyWorldPosition = glm::vec3(1, 1, 1);
        CatRigProbe::motion(rig).butterflyPosition = {5, 5, 5};
        CatRigProbe::motion(rig).butterflyPoint = {1, 1};
        CatRigProbe::motion(rig).mousePoint = {2, 2};
        CatRigProbe::motion(rig).crumbCaptured = true;
        CatRigProbe::motion(rig).treatPosition = {4, 4, 4};
        CatRigProbe::motion(rig).treatCaptured = true;
        CatRigProbe::motion(rig).treatPreviousWorld = glm::vec3(2, 2, 2);
        CatRigProbe::motion(rig).treatContactReady = true;
        CatRigProbe::motion(rig).contactCue = "chirp";
        CatRigProbe::motion(rig).toeHistoryReady = true;
        CatRigProbe::motion(rig).boxHeading = 0.5f;
        CatRigProbe::motion(rig).previousBoxYaw = 0.25f;
    }
};

TEST_F(CatRigEntryTest, ANewEntryResetsThePlayStateOnce) {
    // Set before the entry because the butterfly's start depends on it: the point expected below,
    // 150 px right of the pet and 67.5 px above it, is 100 and 45 px times this 1.5. Window y
    // grows downwards, so above means a smaller y.
    CatRigProbe::motion(rig).renderedSize = 1.5f;
    play();
    enter(PetAction::yarn, {500, 600}, {500, 600});

    EXPECT_EQ(CatRigProbe::motion(rig).propEntry, state.enterNumber);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnPosition, glm::vec3(0.84f, 0.35f, 1.28f));
    EXPECT_EQ(CatRigProbe::motion(rig).yarnVelocity, glm::vec2(0.0f));
    EXPECT_EQ(CatRigProbe::motion(rig).yarnVerticalVelocity, 0.0f);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnRotation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(CatRigProbe::motion(rig).batSerial, -1);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnPoseBeat, -1);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnBatSide, 1.0f);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnContactCount, 0);
    EXPECT_FALSE(CatRigProbe::motion(rig).butterflyEscaping);
    EXPECT_EQ(CatRigProbe::motion(rig).butterflyExitScale, 1.0f);
    EXPECT_FALSE(CatRigProbe::motion(rig).butterflySpring.initialized);
    EXPECT_EQ(CatRigProbe::motion(rig).butterflySpring.value, glm::vec3(0.0f));
    EXPECT_FALSE(CatRigProbe::motion(rig).butterflyWorldPosition);
    EXPECT_EQ(CatRigProbe::motion(rig).butterflyPosition, glm::vec3(0.0f, 1.5f, 2.0f));
    expectNear(CatRigProbe::motion(rig).butterflyPoint, {500 + 150, 600 - 67.5f}, "butterfly point");
    EXPECT_FALSE(CatRigProbe::motion(rig).crumbCaptured);
    EXPECT_EQ(CatRigProbe::motion(rig).treatPosition, glm::vec3(0.0f, 0.075f, 1.24f));
    EXPECT_FALSE(CatRigProbe::motion(rig).treatCaptured);
    EXPECT_FALSE(CatRigProbe::motion(rig).treatPreviousWorld);
    EXPECT_FALSE(CatRigProbe::motion(rig).treatContactReady);
    EXPECT_FALSE(CatRigProbe::motion(rig).contactCue);
    EXPECT_FALSE(CatRigProbe::motion(rig).toeHistoryReady);
    // Not a box: the heading stays.
    EXPECT_EQ(CatRigProbe::motion(rig).boxHeading, 0.5f);
    EXPECT_EQ(CatRigProbe::motion(rig).previousBoxYaw, 0.25f);

    // A later frame of the same entry changes nothing, even with the ball and butterfly moved.
    play();
    // The entry number is left as it was and the pet is moved. A second reset would show at once,
    // putting the butterfly point at (250, 32.5) instead of leaving it at (1, 1).
    state.position = {100, 100};
    CatRigProbe::initializeProps(rig, behavior);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnPosition, glm::vec3(3, 2, 1));
    EXPECT_EQ(CatRigProbe::motion(rig).butterflyPosition, glm::vec3(5, 5, 5));
    EXPECT_EQ(CatRigProbe::motion(rig).butterflyPoint, glm::vec2(1, 1));
    EXPECT_EQ(CatRigProbe::motion(rig).mousePoint, glm::vec2(2, 2));
    EXPECT_EQ(CatRigProbe::motion(rig).contactCue, "chirp");
    EXPECT_TRUE(CatRigProbe::motion(rig).toeHistoryReady);
}

TEST_F(CatRigEntryTest, TheBoxTurnsTowardsTheWiderSide) {
    struct Case {
        PetAction action;
        double x; // on a stage 1200 wide
        float heading;
    };
    // The comparison with the middle is strict. At 599 there is more room on the right and the
    // heading is positive; at exactly 600 the sides are equal and the tie goes to the negative
    // heading.
    const Case cases[] = {
        {PetAction::box, 599, 1.32f},  // left of the middle: the box to the right
        {PetAction::box, 600, -1.32f}, // exactly the middle
        {PetAction::box, 900, -1.32f},
        {PetAction::yarn, 100, 0.5f}, // any other action leaves it
    };
    for (const Case& c : cases) {
        // All the cases share one rig, so the heading is put back to 0.5 and the yaw to 0.25 each
        // time. Without this the yarn case would find the -1.32 left by the box before it.
        play();
        CatRigProbe::motion(rig).renderedYaw = 0.75f;
        enter(c.action, {c.x, 500}, {c.x, 500});
        EXPECT_EQ(CatRigProbe::motion(rig).boxHeading, c.heading) << c.x;
        EXPECT_EQ(CatRigProbe::motion(rig).previousBoxYaw, c.action == PetAction::box ? 0.75f : 0.25f) << c.x;
    }
}

TEST_F(CatRigEntryTest, TheMouseStartsBeyondTheTarget) {
    // The mouse starts 0.78 root units past the target, and one unit is 57 px at size 1, so the
    // lead is 44.46 px. It grows with the rendered size: 88.92 px at size 2.
    constexpr float lead = 0.78f * 57.0f; // window pixels at size 1
    // How much of a distance along the ground's depth is seen as window height. A lead of 44.46 px
    // straight towards the viewer moves the mouse only 44.46 * 0.2859522, or about 12.71 px, down
    // the window.
    constexpr float depth = 0.2859522f;
    struct Case {
        const char* what;
        glm::dvec2 target;
        float size;
        glm::vec2 mouse;
    };
    // The direction is found on the ground, not in the window. In the diagonal case 100 px across
    // and 28.6 px down are equal ground distances, so the lead splits evenly: 31.44 px across and
    // 31.44 * 0.286 = 8.99 px down. A target on the pet, or only 0.005 px from it, gives no usable
    // direction, and the mouse starts at the target itself.
    const Case cases[] = {
        {"at the pet", {400, 300}, 1.0f, {400, 300}},
        {"right", {500, 300}, 1.0f, {500 + lead, 300}},
        {"left, larger", {300, 300}, 2.0f, {300 - 2 * lead, 300}},
        // 28.59522 px lower is 100 px of ground depth: the lead runs along the depth, foreshortened.
        {"below", {400, 300 + 100 * depth}, 1.0f, {400, 300 + 100 * depth + depth * lead}},
        {"diagonal",
         {400 + 100, 300 + 100 * depth},
         1.0f,
         {500 + lead / std::sqrt(2.0f), 300 + 100 * depth + depth * lead / std::sqrt(2.0f)}},
        {"a hair away", {400.005, 300}, 1.0f, {400.005f, 300}},
    };
    for (const Case& c : cases) {
        CatRigProbe::motion(rig).renderedSize = c.size;
        enter(PetAction::pounce, {400, 300}, c.target);
        // Wider than the default because these are pixel values in the hundreds, worked out by way
        // of a square root, and neighbouring floats near 530 are already about 6e-5 apart.
        expectNear(CatRigProbe::motion(rig).mousePoint, c.mouse, c.what, 1e-3f);
    }
}

// ---- Window points to root space ----

TEST_F(CatRigEntryTest, WindowPointsBecomeRootPoints) {
    state.position = {400, 300};
    struct Case {
        const char* what;
        float yaw;
        float size;
        // Chooses the surface the window point is taken to lie on: the ground, where lower in the
        // window means nearer, or the tilted plane that faces the viewer through the pet's own
        // point.
        bool ground;
        glm::vec2 point;
        float height;
        glm::vec3 expected;
    };
    // Offsets are divided by 57 px times the size: 114 px at size 2 is one unit. On the ground one
    // unit nearer shows as 57 * 0.2859522 = 16.299 px lower. Height is already in root units and
    // is not scaled, so 0.5 stays 0.5 at size 2. The result is in the cat's own axes, so with a
    // yaw of pi/2 the window's right comes out as +z.
    const Case cases[] = {
        {"ground, one unit right", 0, 1, true, {457, 300}, 0, {1, 0, 0}},
        {"ground, one unit nearer", 0, 1, true, {400, 316.299276f}, 0, {0, 0, 1}},
        {"ground, lifted, doubled", 0, 2, true, {514, 300}, 0.5f, {1, 0.5f, 0}},
        // Facing right (yaw pi/2) the cat's forward is the window's right.
        {"ground, turned", pi / 2, 1, true, {457, 300}, 0, {0, 0, 1}},
        {"ground, turned back", -pi / 2, 1, true, {457, 300}, 0, {0, 0, -1}},
        {"stage, own point", 0, 1, false, {400, 300}, 0, {0, 0, 0}},
        {"stage, lifted", 0, 2, false, {400, 300}, 1, {0, 1, 0}},
        {"stage, right", 0, 1, false, {457, 300}, 0, {1, 0, 0}},
        {"stage, right, turned", pi / 2, 2, false, {514, 300}, 0, {0, 0, 1}},
        // 57 px up the tilted window plane: up by cos(pitch), back by sin(pitch).
        {"stage, up", 0, 1, false, {400, 243}, 0, {0, 0.9582439f, -0.2859522f}},
    };
    for (const Case& c : cases) {
        CatRigProbe::motion(rig).renderedYaw = c.yaw;
        CatRigProbe::motion(rig).renderedSize = c.size;
        // The root must match the state's position and the behaviour's stage size, since offsets
        // are measured from the pet's own point: the stage case at (400, 300) has to come out as
        // zero.
        CatRigProbe::motion(rig).renderedRoot = PetStageSpace::point({400, 300}, 1200, 800);
        const glm::vec3 result = c.ground ? CatRigProbe::groundPropPoint(rig, c.point, c.height, behavior)
                                          : CatRigProbe::propPoint(rig, c.point, c.height, behavior);
        expectNear(result, c.expected, c.what);
    }
}

} // namespace

} // namespace tumbletoe
