/*
 * Checks how imported surfaces are matched to a catalogue of parts and skeleton joints. inspect
 * condenses a model entity into a Surface, and resolve takes the parts, joints and surfaces and
 * either returns a Plan or throws a Problem with a reason and, where one surface is to blame, its
 * index. The refusal cases start from a group that resolves and change it just enough to reach one
 * check, so they also pin the order of the checks: catalogue, then surface by surface, then the
 * group as a whole. Decoding from JSON and the triangle sum are tested on their own, at the edges
 * of 64-bit integers.
 */
#include "app/stage/SkeletalSurfaceBinding.h"

#include "platform/scene/ModelEntity.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace tumbletoe {

namespace {

namespace binding = SkeletalSurfaceBinding;
using binding::Joint;
using binding::Part;
using binding::Plan;
using binding::Problem;
using binding::Surface;

// A catalogue of two parts (16 triangles) and a three-joint skeleton named by paths, and the
// named group that matches it: the body skinned to the spine and tail, the head to the spine and
// head, each joint given as the importer's longer path.
struct Group {
    std::vector<Part> parts{{"Coat_body", 10}, {"Coat_head", 6}};
    // The number is the index of the parent in this list, with -1 for a root.
    std::vector<Joint> joints{{"spine", -1}, {"spine/head", 0}, {"spine/tail", 0}};
    // After the joint names come the counts of transforms, triangles and material slots. The
    // triangles add up to the catalogue's 10 + 6 = 16, and between them the two surfaces carry all
    // three joints, as resolve demands.
    std::vector<Surface> surfaces{
        {"Body", "Coat_body", {"Armature/spine", "Armature/spine/tail"}, 2, 10, 1},
        {"Head", "Coat_head", {"Armature/spine", "Armature/spine/head"}, 2, 6, 1},
    };
};

// The one unnamed surface carrying the whole model.
Surface whole() { return {"Dog", std::nullopt, {"spine", "spine/head", "spine/tail"}, 3, 16, 2}; }

// The change is applied to a fresh Group. An empty surfaceIndex means that the problem concerns
// the catalogue or the whole group and not one surface.
struct Failure {
    const char* what;
    std::function<void(Group&)> change;
    std::string reason;
    std::optional<std::size_t> surfaceIndex;
};

// These texts are compared in full, so rewording a message in the binding breaks the cases. Where
// one surface is refused, the cases add its name as " Surface=Head." to the end.
const std::string badInventory = "The authored surface or joint inventory is invalid.";
const std::string badParents = "The authored skeleton has an invalid parent order.";
const std::string badGeometry = "An imported surface has invalid geometry or material slots.";
const std::string badTransforms = "An imported surface has inconsistent skeleton joints and transforms.";
const std::string mixed = "An imported group mixes unnamed surfaces with named catalog parts.";
const std::string mismatch = "The imported named surfaces do not match the complete catalog geometry.";

// Gives the reason as text so that a check fits on one line. The word "resolved" stands for
// success and matches no reason; an exception of another type passes through and fails the test.
std::string resolveProblem(const std::vector<Part>& parts, const std::vector<Joint>& joints,
                           const std::vector<Surface>& surfaces) {
    try {
        binding::resolve(parts, joints, surfaces);
    } catch (const Problem& problem) {
        return problem.reason;
    }
    return "resolved";
}

// Resolves each case's changed group and checks the refusal: its message and its surface.
void expectRefusals(const std::vector<Failure>& cases) {
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that no change leaks into the next one.
        Group g;
        c.change(g);
        try {
            binding::resolve(g.parts, g.joints, g.surfaces);
            // A non-fatal failure: the remaining cases still run and report under their own trace.
            ADD_FAILURE() << "resolved";
        } catch (const Problem& problem) {
            EXPECT_EQ(problem.reason, c.reason);
            EXPECT_STREQ(problem.what(), c.reason.c_str());
            EXPECT_EQ(problem.surfaceIndex, c.surfaceIndex);
        }
    }
}

} // namespace

// The catalogue is checked before any surface is looked at: its parts and joints, then the
// joints' parents, then that there are surfaces.
TEST(SkeletalSurfaceBinding, ResolveRefusesABadCatalogueFirst) {
    // A part needs a name of its own and 1 to 999,999 triangles. A joint's parent must be -1 or an
    // index below its own, so parents always stand before their children. An empty joint name is
    // reported with the parents, not with the inventory.
    expectRefusals({
        {"no parts", [](Group& g) { g.parts.clear(); }, badInventory, {}},
        {"duplicated part name", [](Group& g) { g.parts[1].name = "Coat_body"; }, badInventory, {}},
        {"empty part name", [](Group& g) { g.parts[0].name = ""; }, badInventory, {}},
        {"part of 0 triangles", [](Group& g) { g.parts[0].triangles = 0; }, badInventory, {}},
        {"part of 1,000,000 triangles", [](Group& g) { g.parts[0].triangles = 1'000'000; }, badInventory, {}},
        {"negative part", [](Group& g) { g.parts[0].triangles = -10; }, badInventory, {}},
        {"two joints of one name", [](Group& g) { g.joints[2].name = "spine/head"; }, badInventory, {}},
        {"inventory before parents and surfaces",
         [](Group& g) {
             // All three changes would be refused on their own, so the message shows which check
             // runs first.
             g.parts[0].triangles = 0;
             g.joints[1].parent = 5;
             g.surfaces.clear();
         },
         badInventory,
         {}},
        {"parent is itself", [](Group& g) { g.joints[1].parent = 1; }, badParents, {}},
        {"parent comes later", [](Group& g) { g.joints[1].parent = 2; }, badParents, {}},
        {"root's parent is itself", [](Group& g) { g.joints[0].parent = 0; }, badParents, {}},
        {"parent -2", [](Group& g) { g.joints[2].parent = -2; }, badParents, {}},
        {"empty joint name", [](Group& g) { g.joints[2].name = ""; }, badParents, {}},
        {"parents before surfaces",
         [](Group& g) {
             // Parent 7 is past the end of the three joints, and the empty surface list must not
             // be noticed before it.
             g.joints[2].parent = 7;
             g.surfaces.clear();
         },
         badParents,
         {}},
        {"no surfaces", [](Group& g) { g.surfaces.clear(); }, "The imported group contains no visible surfaces.", {}},
    });
}

// Each surface in turn, its problems carrying its index and name.
TEST(SkeletalSurfaceBinding, ResolveRefusesEachSurfaceWithItsIndexAndName) {
    // The number that ends each case is the index of the refused surface. With this catalogue a
    // surface may have 1 to 16 triangles and 1 to 64 material slots, and needs as many transforms
    // as joint names.
    expectRefusals({
        {"no triangles", [](Group& g) { g.surfaces[1].triangleCount = 0; }, badGeometry + " Surface=Head.", 1},
        {"more triangles than the catalogue", [](Group& g) { g.surfaces[0].triangleCount = 17; },
         badGeometry + " Surface=Body.", 0},
        {"the largest 64-bit count",
         [](Group& g) { g.surfaces[0].triangleCount = std::numeric_limits<std::int64_t>::max(); },
         badGeometry + " Surface=Body.", 0},
        {"no material slots", [](Group& g) { g.surfaces[0].materialCount = 0; }, badGeometry + " Surface=Body.", 0},
        {"65 material slots with all else right", [](Group& g) { g.surfaces[1].materialCount = 65; },
         badGeometry + " Surface=Head.", 1},
        {"fewer names than transforms", [](Group& g) { g.surfaces[0].transformCount = 3; },
         badTransforms + " Surface=Body.", 0},
        {"more transforms than catalogue joints",
         [](Group& g) {
             // Names and transforms agree at four, but the catalogue has three joints. The count
             // is refused before the unknown "spine/ear" is looked up.
             g.surfaces[0].jointNames.push_back("spine/head");
             g.surfaces[0].jointNames.push_back("spine/ear");
             g.surfaces[0].transformCount = 4;
         },
         badTransforms + " Surface=Body.", 0},
        {"no transforms while the catalogue has joints",
         [](Group& g) {
             // Zero names and zero transforms agree with each other, so this is refused because a
             // catalogue with a skeleton takes no surface without joints.
             g.surfaces[1].jointNames.clear();
             g.surfaces[1].transformCount = 0;
         },
         badTransforms + " Surface=Head.", 1},
        {"joints on a surface of a catalogue without joints", [](Group& g) { g.joints.clear(); },
         badTransforms + " Surface=Body.", 0},
        {"a transform without a name on a catalogue without joints",
         [](Group& g) {
             // Head still names joints here, which would be refused too, but Body comes first in
             // the list.
             g.joints.clear();
             g.surfaces[0].jointNames.clear();
             g.surfaces[0].transformCount = 1;
         },
         badTransforms + " Surface=Body.", 0},
        {"unknown joint", [](Group& g) { g.surfaces[1].jointNames[1] = "spine/neck"; },
         "Imported joint “spine/neck” is unknown, ambiguous, or duplicated. Surface=Head.", 1},
        {"a name ending with a joint's name but no slash before it",
         [](Group& g) { g.surfaces[1].jointNames[1] = "Armature/spine_spine/head"; },
         "Imported joint “Armature/spine_spine/head” is unknown, ambiguous, or duplicated. Surface=Head.", 1},
        {"a path that two catalogue joints end",
         [](Group& g) {
             // "Armature/spine/head" now ends in both "/spine/head" and "/head", so it could mean
             // joint 1 or joint 3. Body is given names that resolve, which lets the check get as
             // far as Head.
             g.joints.push_back({"head", 0});
             g.surfaces[0].jointNames = {"spine", "spine/tail", "head"};
             g.surfaces[0].transformCount = 3;
         },
         "Imported joint “Armature/spine/head” is unknown, ambiguous, or duplicated. Surface=Head.", 1},
        {"one joint twice", [](Group& g) { g.surfaces[0].jointNames[1] = "spine"; },
         "Imported joint “spine” is unknown, ambiguous, or duplicated. Surface=Body.", 0},
        {"parent left out",
         [](Group& g) {
             // The count of names and transforms still agrees at one, and the joint itself is
             // known. A surface must bring the parent of each joint it carries, even if another
             // surface has it.
             g.surfaces[1].jointNames = {"Armature/spine/head"};
             g.surfaces[1].transformCount = 1;
         },
         "An imported surface omits parent “spine” of “spine/head”. Surface=Head.", 1},
        {"combined surface without the tail",
         [](Group& g) {
             // The remaining spine and head include each other's parent, so a named surface could
             // pass with them. An unnamed one stands for the whole model and must carry every
             // joint.
             g.surfaces = {whole()};
             g.surfaces[0].jointNames.pop_back();
             g.surfaces[0].transformCount = 2;
         },
         "The combined surface does not contain the complete authored skeleton. Surface=Dog.", 0},
        {"two unnamed surfaces",
         [](Group& g) {
             // Each of them also lacks a joint, yet the message is about mixing: a surface without
             // a part name is accepted only when it is alone.
             g.surfaces[0].partName.reset();
             g.surfaces[1].partName.reset();
         },
         mixed + " Surface=Body.", 0},
        {"an unnamed surface after a named one", [](Group& g) { g.surfaces[1].partName.reset(); },
         mixed + " Surface=Head.", 1},
        {"a part name the catalogue lacks", [](Group& g) { g.surfaces[0].partName = "Coat_tail"; },
         mixed + " Surface=Body.", 0},
        {"an earlier surface's last check before a later surface's first",
         [](Group& g) {
             // If each rule were run over all surfaces before the next rule, the 65 slots of Head
             // would be reported first. Finishing one surface before the next gives Body.
             g.surfaces[0].partName = "Coat_tail";
             g.surfaces[1].materialCount = 65;
         },
         mixed + " Surface=Body.", 0},
    });
}

// The group as a whole, once every surface passed.
TEST(SkeletalSurfaceBinding, ResolveRefusesAGroupThatDoesNotAddUp) {
    // Each surface here passes alone, so these problems carry no index. The triangle totals are
    // compared first, as in 10 + 5 = 15 or 10 + 6 + 6 = 22 against 16.
    expectRefusals({
        {"triangles missing",
         [](Group& g) { g.surfaces[1].triangleCount = 5; },
         "The imported geometry is incomplete or duplicated. Expected 16 triangles; found 15.",
         {}},
        {"a surface given twice",
         [](Group& g) { g.surfaces.push_back(g.surfaces[1]); },
         "The imported geometry is incomplete or duplicated. Expected 16 triangles; found 22.",
         {}},
        {"large counts in plain decimal",
         [](Group& g) {
             // The second surface exceeds the limit for a single part but not the catalogue's
             // total of 1,999,998, so it passes its own check and the sum of 2,234,566 is what
             // gets refused. The digits must come out without separators or exponent.
             g.parts = {{"Coat_body", 999'999}, {"Coat_head", 999'999}};
             g.surfaces[0].triangleCount = 999'999;
             g.surfaces[1].triangleCount = 1'234'567;
         },
         "The imported geometry is incomplete or duplicated. Expected 1999998 triangles; found 2234566.",
         {}},
        {"a joint no surface carries",
         [](Group& g) {
             // Body keeps just the spine and Head has spine and head, so the tail at index 2 is in
             // neither. Each surface on its own is still valid.
             g.surfaces[0].jointNames.pop_back();
             g.surfaces[0].transformCount = 1;
         },
         "The imported group is missing an authored joint.",
         {}},
        {"counts swapped between parts",
         [](Group& g) {
             // The total stays at 16 and hides the swap, so the triangles have to be compared part
             // by part as well.
             g.surfaces[0].triangleCount = 6;
             g.surfaces[1].triangleCount = 10;
         },
         mismatch,
         {}},
        {"both surfaces under one part", [](Group& g) { g.surfaces[1].partName = "Coat_body"; }, mismatch, {}},
        {"one named surface for a catalogue of two parts",
         [](Group& g) {
             // The one surface has all joints and all 16 triangles, but under the name Coat_body
             // it is measured against that part's 10, and nothing is left for Coat_head.
             g.surfaces = {whole()};
             g.surfaces[0].partName = "Coat_body";
         },
         mismatch,
         {}},
    });
}

TEST(SkeletalSurfaceBinding, ResolvePlansTheGroupsThatMatch) {
    // The plan's flag is true for a single unnamed surface. Its lists hold, for each surface in
    // the order given, the catalogue index of each of its joints.
    struct Success {
        const char* what;
        std::function<void(Group&)> change;
        Plan plan;
    };
    const std::vector<Success> cases = {
        {"named parts, joints as longer paths", [](Group&) {}, {false, {{0, 2}, {0, 1}}}},
        {"joints in another order than the catalogue's",
         [](Group& g) {
             // The list follows the surface's own order, so tail and spine become 2 and 0. Sorting
             // it would tie the surface's transforms to other joints.
             g.surfaces[0].jointNames = {"spine/tail", "spine"};
         },
         {false, {{2, 0}, {0, 1}}}},
        {"one unnamed surface with every joint and every triangle",
         [](Group& g) { g.surfaces = {whole()}; },
         {true, {{0, 1, 2}}}},
        {"the same surface named after the only part",
         [](Group& g) {
             // The geometry and joints are those of the case before. The part name alone makes the
             // flag false.
             g.parts = {{"Coat_body", 16}};
             g.surfaces = {whole()};
             g.surfaces[0].partName = "Coat_body";
         },
         {false, {{0, 1, 2}}}},
        {"one part split over two surfaces",
         [](Group& g) {
             // Body's 4 triangles and Tail's 6 add up to the 10 of Coat_body, so a part may be
             // spread over surfaces as long as its sum is right. Tail gets its own list at the
             // end.
             g.surfaces[0].triangleCount = 4;
             g.surfaces.push_back({"Tail", "Coat_body", {"spine", "spine/tail"}, 2, 6, 1});
         },
         {false, {{0, 2}, {0, 1}, {0, 2}}}},
        {"leaf names in the catalogue",
         [](Group& g) {
             // Names match from the end at a slash, so "Armature/spine/tail" finds "tail" at index
             // 2 and "Armature/spine" finds "spine" at 0.
             g.joints = {{"spine", -1}, {"head", 0}, {"tail", 0}};
         },
         {false, {{0, 2}, {0, 1}}}},
        {"a catalogue without joints and surfaces without them",
         [](Group& g) {
             // A rigid model is valid if both sides agree on it; each surface still gets a list,
             // an empty one.
             g.joints.clear();
             for (Surface& s : g.surfaces) {
                 s.jointNames.clear();
                 s.transformCount = 0;
             }
         },
         {false, {{}, {}}}},
        {"the largest part and 64 material slots",
         [](Group& g) {
             // The highest values accepted, one below those refused in the tests above: 1,000,000
             // triangles and 65 slots.
             g.parts[0].triangles = 999'999;
             g.surfaces[0].triangleCount = 999'999;
             g.surfaces[0].materialCount = 64;
         },
         {false, {{0, 2}, {0, 1}}}},
    };
    for (const Success& c : cases) {
        SCOPED_TRACE(c.what);
        Group g;
        c.change(g);
        try {
            EXPECT_EQ(binding::resolve(g.parts, g.joints, g.surfaces), c.plan);
        } catch (const Problem& problem) {
            ADD_FAILURE() << problem.reason;
        }
    }
}

TEST(SkeletalSurfaceBinding, PartsAndJointsDecodeFromJSONWithoutWrapping) {
    using nlohmann::json;
    // Unknown keys such as "vertices" are ignored, and 3.0 is taken as 3 because nothing is lost.
    // The count 4294967297 would become 1 in 32 bits.
    const auto parts = json::parse(R"([{"name": "Coat_body", "triangles": 10, "vertices": 7},
                                       {"name": "Coat_head", "triangles": 4294967297},
                                       {"name": "Coat_tail", "triangles": 3.0}])")
                           .get<std::vector<Part>>();
    EXPECT_EQ(parts, (std::vector<Part>{{"Coat_body", 10}, {"Coat_head", 4294967297}, {"Coat_tail", 3}}));
    const auto joints = json::parse(R"([{"name": "spine", "parent": -1}, {"name": "spine/head", "parent": 0}])")
                            .get<std::vector<Joint>>();
    EXPECT_EQ(joints, (std::vector<Joint>{{"spine", -1}, {"spine/head", 0}}));
    // 2^32 + 1 triangles kept whole are refused by the inventory instead of passing as 1.
    EXPECT_EQ(resolveProblem({parts[1]}, {}, {{"S", std::nullopt, {}, 0, 1, 1}}), badInventory);

    struct Bad {
        const char* text;
        bool missing; // out_of_range for a missing key or a number past 64 bits, type_error otherwise
    };
    // The first two lack a key. The next three are numbers above 2^63 - 1: the largest unsigned
    // 64-bit value, 2^63 itself and a floating-point 1e19. The rest have a value of another kind
    // or, with 1.5, a fraction that would be cut off.
    const std::vector<Bad> badJoints = {
        {R"({"name": "spine"})", true},
        {R"({"parent": -1})", true},
        {R"({"name": "spine", "parent": 18446744073709551615})", true},
        {R"({"name": "spine", "parent": 9223372036854775808})", true},
        {R"({"name": "spine", "parent": 1e19})", true},
        {R"({"name": "spine", "parent": 1.5})", false},
        {R"({"name": "spine", "parent": true})", false},
        {R"({"name": "spine", "parent": null})", false},
        {R"({"name": "spine", "parent": "-1"})", false},
        {R"({"name": 7, "parent": -1})", false},
        {R"({"name": null, "parent": -1})", false},
        {R"(["spine", -1])", false},
    };
    for (const Bad& bad : badJoints) {
        SCOPED_TRACE(bad.text);
        const json value = json::parse(bad.text);
        // Neither exception type derives from the other, so each expectation tells the two kinds
        // of bad input apart.
        if (bad.missing)
            EXPECT_THROW(value.get<Joint>(), json::out_of_range);
        else
            EXPECT_THROW(value.get<Joint>(), json::type_error);
    }
    EXPECT_THROW(json::parse(R"({"name": "Coat_body", "triangles": false})").get<Part>(), json::type_error);
    EXPECT_THROW(json::parse(R"({"name": "Coat_body"})").get<Part>(), json::out_of_range);
    // -2^63 is the lowest value that fits. Decoding keeps it although resolve accepts no parent
    // below -1: range is checked here, meaning there.
    EXPECT_EQ(json::parse(R"({"name": "x", "parent": -9223372036854775808})").get<Joint>().parent,
              std::numeric_limits<std::int64_t>::min());
}

namespace {

using platform::MeshResource;

// Four vertices cover the indices 0 to 3 used below. They all lie at the origin, since the tests
// look at index counts and material slots and not at shapes.
MeshResource::Part meshPart(std::vector<std::uint32_t> indices, std::uint32_t materialIndex) {
    MeshResource::Part part;
    part.id = "part";
    part.positions.assign(4, glm::vec3(0.0f));
    part.normals.assign(4, glm::vec3(0, 0, 1));
    part.textureCoordinates.assign(4, glm::vec2(0.0f));
    part.triangleIndices = std::move(indices);
    part.materialIndex = materialIndex;
    return part;
}

// The material list stays empty, so the slot count that inspect reports has to come from the
// parts' material indices. Leaving out the skeleton makes a rigid model.
std::shared_ptr<platform::ModelEntity> modelOf(std::vector<MeshResource::Part> parts,
                                               std::optional<platform::MeshSkeleton> skeleton = std::nullopt) {
    auto mesh = std::make_shared<MeshResource>("mesh", std::move(parts), std::move(skeleton));
    auto entity = std::make_shared<platform::ModelEntity>(mesh, std::vector<platform::Material>{});
    entity->name = "Coat_body_geo";
    return entity;
}

// The counterpart of resolveProblem for inspect, which sees one entity and so has no surface index
// to give.
std::string inspectProblem(const platform::Entity& entity) {
    try {
        binding::inspect(entity, std::nullopt);
    } catch (const Problem& problem) {
        EXPECT_FALSE(problem.surfaceIndex.has_value());
        return problem.reason;
    }
    return "inspected";
}

} // namespace

TEST(SkeletalSurfaceBinding, InspectSummarisesASkinnedModel) {
    // Two parts on slots 0 and 2; the skeleton's order is kept as the mesh has it.
    platform::MeshSkeleton skeleton{
        "rig", {"Armature/spine", "Armature/spine/tail"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    auto entity = modelOf({meshPart({0, 1, 2, 0, 2, 3}, 0), meshPart({0, 1, 2}, 2)}, skeleton);
    // The owner has not posed it yet: the transforms counted are the skeleton's.
    ASSERT_TRUE(entity->jointTransforms.empty());
    // The index lists hold 6 + 3 = 9 entries, which makes 3 triangles. The highest slot is 2, so 3
    // slots are counted, the unused slot 1 included.
    const Surface surface = binding::inspect(*entity, "Coat_body");
    EXPECT_EQ(surface, (Surface{"Coat_body_geo", "Coat_body", {"Armature/spine", "Armature/spine/tail"}, 2, 3, 3}));

    // A rigid model has no joints and no transforms; the part name may be absent.
    EXPECT_EQ(binding::inspect(*modelOf({meshPart({0, 1, 2}, 0)}), std::nullopt),
              (Surface{"Coat_body_geo", std::nullopt, {}, 0, 1, 1}));

    // A skeleton short of bind transforms reaches resolve as joints and transforms that differ.
    skeleton.inverseBindPoseMatrices.pop_back();
    const Surface short_ = binding::inspect(*modelOf({meshPart({0, 1, 2}, 0)}, skeleton), "Coat_body");
    EXPECT_EQ(short_.transformCount, 1);
    // The catalogue fits this surface in its triangle and both joints, which leaves two names
    // against one transform as the reason for the refusal.
    EXPECT_EQ(resolveProblem({{"Coat_body", 1}}, {{"spine", -1}, {"spine/tail", 0}}, {short_}),
              badTransforms + " Surface=Coat_body_geo.");
}

TEST(SkeletalSurfaceBinding, InspectRefusesWhatCannotBeBound) {
    const std::string noModel = "The imported entity has no model component.";
    const std::string badBuffer = "The imported mesh contains an invalid triangle or material buffer.";
    const std::string empty = "The imported mesh contains an empty or duplicate model.";

    // Three ways of having nothing to bind share one message: an entity that is no model, a model
    // entity without a component, and a component whose mesh is null.
    EXPECT_EQ(inspectProblem(platform::Entity("group")), noModel);
    EXPECT_EQ(inspectProblem(platform::ModelEntity()), noModel);
    platform::ModelEntity noMesh;
    noMesh.model = platform::ModelComponent(nullptr, {});
    EXPECT_EQ(inspectProblem(noMesh), noModel);

    // One empty part spoils the mesh even beside a good one, and below, four indices do not divide
    // into triangles.
    EXPECT_EQ(inspectProblem(*modelOf({meshPart({0, 1, 2}, 0), meshPart({}, 0)})), badBuffer);
    EXPECT_EQ(inspectProblem(*modelOf({meshPart({0, 1, 2, 3}, 0)})), badBuffer);
    // A slot index at the top of its range counts no slot (one past it wraps to 0).
    EXPECT_EQ(inspectProblem(*modelOf({meshPart({0, 1, 2}, std::numeric_limits<std::uint32_t>::max())})), badBuffer);
    // No parts at all is a different problem from a bad part: no buffer is invalid, but the sum is
    // 0.
    EXPECT_EQ(inspectProblem(*modelOf({})), empty);
}

TEST(SkeletalSurfaceBinding, TriangleSumsThatPass64BitsAreInvalidBuffers) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max(); // a multiple of 3
    // 6148914691236517205, which still fits in a signed 64-bit integer; twice that does not.
    constexpr std::int64_t third = static_cast<std::int64_t>(most / 3);
    // The indices of a part that brings the sum with `most` to exactly 2^63 - 1.
    constexpr std::uint64_t rest = 3 * static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - third);
    const std::string badBuffer = "The imported mesh contains an invalid triangle or material buffer.";
    struct Case {
        const char* what;
        // Each buffer is an index count and a material index, and the index must be below
        // materialCount.
        std::vector<binding::PartBuffer> parts;
        std::uint64_t materialCount;
        std::optional<std::int64_t> triangles; // none: the invalid buffer problem
    };
    // The first case gives 1 + 2 + 3 = 6 triangles. In the last, three more indices are one more
    // triangle, which takes the sum from 2^63 - 1 to 2^63.
    const std::vector<Case> cases = {
        {"three parts", {{3, 0}, {6, 1}, {9, 0}}, 2, 6},
        {"a material index at the count", {{3, 2}}, 2, {}},
        {"the largest count alone fits", {{most, 0}}, 1, third},
        {"the largest sum that fits", {{most, 0}, {rest, 0}}, 1, std::numeric_limits<std::int64_t>::max()},
        // Unchecked these would wrap to a negative sum (an "empty" model) or, with four, to a
        // plausible positive count.
        {"two huge parts", {{most, 0}, {most, 0}}, 1, {}},
        {"four huge parts", {{most, 0}, {most, 0}, {most, 0}, {most, 0}}, 1, {}},
        {"one past the largest sum", {{most, 0}, {rest + 3, 0}}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const std::int64_t triangles = binding::modelTriangles(c.parts, c.materialCount);
            // When a problem was expected, triangles is empty and differs from any returned
            // number, so a sum that wrongly passes fails here without a separate branch.
            EXPECT_EQ(std::optional(triangles), c.triangles);
        } catch (const Problem& problem) {
            EXPECT_FALSE(c.triangles.has_value()) << problem.reason;
            EXPECT_EQ(problem.reason, badBuffer);
        }
    }
}

} // namespace tumbletoe
