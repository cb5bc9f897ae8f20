/*
 * Builds skins from the breed models, binds them to live joint trees and checks the poses,
 * materials, pose groups and refusal messages that come out. A typical test constructs a DogSkin
 * under a parent entity, builds a JointTree from that skin's rest offsets, hands the tree's map to
 * bind, then reads the models back through poseGroups or by name. The skin must exist before the
 * tree, which asks it for positions, and bind must come before update or apply can have the tested
 * effect. The material library and templates are shared between tests; parents, skins and trees
 * are local to each.
 */
#include "app/dog/DogSkin.h"

#include "app/dog/DogRestPose.h"
#include "app/modelkit/DogAppearance.h"
#include "platform/core/SystemLog.h"
#include "platform/scene/MeshResource.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Binds the generated breed models (the build's resource folder) to bare joint trees as the dog
// rig would: one entity per catalogue joint, placed at its rest offset.
namespace tumbletoe {
namespace {

CatMaterialLibrary& library() {
    static CatMaterialLibrary shared;
    return shared;
}

// One corgi test clears the tail's mesh and another binds a corgi skin made from these same
// templates. Both can pass only while such an edit stays within the skin it was made on.
DogSkinTemplates& templates() {
    static DogSkinTemplates shared;
    return shared;
}

// A bare joint tree under a root: the live joints by path, each at the skin's jointPosition.
struct JointTree {
    std::shared_ptr<platform::Entity> root = std::make_shared<platform::Entity>("root");
    std::vector<std::shared_ptr<platform::Entity>> entities;
    DogSkin::LiveJoints joints;

    // Joints are created in catalogue order and a child looks its parent up in entities, so a
    // parent's index must be lower than its child's. A negative index hangs the joint on the root.
    explicit JointTree(const DogSkin& skin) {
        const auto& parents = DogRestPose::jointParents();
        for (std::size_t i = 0; i < 17; ++i) {
            const std::string name(DogSkinFormat::jointNames[i]);
            // The entity keeps just the last path segment: "spine/head/earL" becomes "earL". For
            // "spine" rfind returns npos, and npos + 1 wraps to 0, so the whole name is kept.
            auto joint = std::make_shared<platform::Entity>(name.substr(name.rfind('/') + 1));
            joint->setPosition(skin.jointPosition(name));
            (parents[i] < 0 ? *root : *entities[static_cast<std::size_t>(parents[i])]).addChild(joint);
            entities.push_back(joint);
            // The map holds raw pointers under the full path; the shared pointers in entities keep
            // the joints alive, so a map or a copy of it must not outlive the tree.
            joints[name] = joint.get();
        }
    }
};

// Collects log messages while it is in scope. The sink captures this object's address, so the
// destructor replaces the sink before the lock and the lines are destroyed.
struct LogLines {
    std::mutex lock;
    std::vector<std::string> lines;
    LogLines() {
        platform::SystemLog::substituteSink([this](auto, std::string_view, std::string_view message) {
            std::lock_guard guard(lock);
            // The message arrives as a view, so its text is copied into an owned string before the
            // sink returns.
            lines.emplace_back(message);
        });
    }
    ~LogLines() { platform::SystemLog::substituteSink(nullptr); }
};

// The search goes by the entity's current name, so fetch a model before renaming or detaching it.
// The cast gives null for an entity that is not a ModelEntity, and most callers dereference the
// result at once.
platform::ModelEntity* partModel(DogSkin& skin, const std::string& name) {
    return dynamic_cast<platform::ModelEntity*>(skin.root()->findEntity(name));
}

// Turns a refusal into its text for comparison. Work that succeeds yields "(no problem)", so a
// missing refusal shows up as a mismatch; exceptions of other types pass through and fail the
// test.
std::string problemOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const DogSkinProblem& problem) {
        return problem.message();
    }
    return "(no problem)";
}

TEST(DogSkinBinding, EveryBreedBindsToABareJointTreeInOnePoseGroup) {
    for (const DogMorphology& breed : DogMorphology::all()) {
        const std::string id(rawValue(breed.breed));
        platform::Entity parent;
        DogSkin skin(id, parent, templates());
        EXPECT_EQ(skin.root()->name, "Continuous canine surface");
        EXPECT_EQ(skin.root()->parent(), &parent);
        JointTree tree(skin);
        skin.bind(tree.joints, DogAppearance::coat(id, breed.coats.front()), library());
        // Fatal, because the lines below index the first group.
        ASSERT_EQ(skin.poseGroups().size(), 1u) << id;
        EXPECT_EQ(skin.poseGroups()[0].models.size(), skin.definition().parts.size());
        ASSERT_EQ(skin.poseGroups()[0].joints.size(), 17u);
        // Order counts here: a group's joint j has to be the live joint of definition joint j, as
        // the models' transforms are read by the same index.
        for (std::size_t j = 0; j < 17; ++j)
            EXPECT_EQ(skin.poseGroups()[0].joints[j], tree.joints.at(skin.definition().joints[j].name));
        // Bound, dressed and posed once: every model wears the coat's atlas and carries the joints.
        for (platform::ModelEntity* model : skin.poseGroups()[0].models) {
            ASSERT_EQ(model->model->materials.size(), 1u);
            const auto& material = std::get<platform::PhysicallyBasedMaterial>(model->model->materials[0]);
            ASSERT_TRUE(material.baseColor.texture) << id;
            EXPECT_EQ(model->jointTransforms.size(), 17u);
        }
    }
}

TEST(DogSkinBinding, UpdateCopiesTheLiveJointsEachFrameAndNothingBeforeBinding) {
    platform::Entity parent;
    DogSkin skin("beagle", parent, templates());
    JointTree tree(skin);
    platform::ModelEntity* model = nullptr;
    // The skin root's first child is the imported group, and the part models are the children of
    // that group.
    for (const auto& child : skin.root()->children().at(0)->children())
        if (child->name == "Coat_LegFL") model = dynamic_cast<platform::ModelEntity*>(child.get());
    ASSERT_NE(model, nullptr);
    // A copy, so that it still shows the imported pose after the model's own transforms change.
    const auto imported = model->jointTransforms;
    ASSERT_EQ(imported.size(), 17u);
    // Unbound, a bent knee reaches no model.
    platform::Entity& knee = *tree.joints.at("spine/foreLHip/knee");
    const glm::quat bent = glm::angleAxis(1.2f, glm::vec3(1, 0, 0));
    knee.setOrientation(bent);
    skin.update();
    EXPECT_EQ(model->jointTransforms, imported);
    // Binding poses the skin once; after that each update copies the joints as they are.
    skin.bind(tree.joints, DogAppearance::coat("beagle", "tricolor"), library());
    // Index 6 is the knee's place in the catalogue: spine 0, head 1, earL 2, earR 3, tail 4,
    // foreLHip 5, knee 6.
    EXPECT_EQ(model->jointTransforms[6].rotation, bent);
    const glm::quat further = glm::angleAxis(0.4f, glm::vec3(1, 0, 0));
    knee.setOrientation(further);
    // The live joint has turned but the model still holds the old rotation, which shows that
    // transforms are copied by update and not read through the joint.
    EXPECT_NE(model->jointTransforms[6].rotation, further);
    skin.update();
    EXPECT_EQ(model->jointTransforms[6].rotation, further);
    EXPECT_EQ(model->jointTransforms[0].translation, skin.jointPosition("spine"));
}

// A path outside the catalogue gives a zero vector instead of an error, so a caller cannot tell a
// misspelt path from a joint with no offset.
TEST(DogSkinBinding, JointPositionIsTheRestOffsetOrZero) {
    platform::Entity parent;
    const DogSkin skin("husky", parent, templates());
    const DogMorphology& husky = DogMorphology::find(DogBreed::husky);
    EXPECT_EQ(skin.jointPosition("spine"), DogRestPose::spinePosition(husky));
    EXPECT_EQ(skin.jointPosition("spine/tail"), DogRestPose::tailPosition(husky));
    EXPECT_EQ(skin.jointPosition("spine/nose"), glm::vec3(0));
    EXPECT_EQ(skin.jointPosition(""), glm::vec3(0));
}

TEST(DogSkinBinding, ALiveSkeletonThatIsNotTheCatalogsIsRefusedBeforeAnyModel) {
    const std::string expected = "the live corgi rig does not match the complete catalog skeleton.";
    const CatCoat coat = DogAppearance::coat("corgi", "tricolor");
    LogLines log;
    platform::Entity parent;
    DogSkin skin("corgi", parent, templates());
    JointTree tree(skin);
    // A model whose inspection fails with a diagnostic: the skeleton is refused before it is seen.
    partModel(skin, "Coat_Tail")->model->mesh = nullptr;
    platform::Entity extra("extra");
    struct Case {
        const char* what;
        std::function<void(DogSkin::LiveJoints&)> change;
    };
    // The cases leave 16, 18 and 17 joints. The last keeps the count right and changes one path,
    // so comparing sizes alone would let it through.
    const Case cases[] = {
        {"one missing", [](auto& joints) { joints.erase("spine/tail"); }},
        {"one extra", [&](auto& joints) { joints["spine/nose"] = &extra; }},
        {"one misnamed",
         [](auto& joints) {
             joints["spine/head/earl"] = joints.at("spine/head/earL");
             joints.erase("spine/head/earL");
         }},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy of the map, so the changes do not add up and the tree stays
        // complete for the final bind.
        DogSkin::LiveJoints joints = tree.joints;
        c.change(joints);
        EXPECT_EQ(problemOf([&] { skin.bind(joints, coat, library()); }), expected) << c.what;
        EXPECT_TRUE(skin.poseGroups().empty());
    }
    EXPECT_TRUE(log.lines.empty()); // not a binding diagnostic: nothing logged
    // With the catalogue's skeleton the broken model is what is refused.
    EXPECT_EQ(problemOf([&] { skin.bind(tree.joints, coat, library()); }).find("The imported entity has no model "),
              0u);
    EXPECT_EQ(log.lines.size(), 1u);
}

// A model below no part-named entity is inspected without a part; the diagnostic names it
// "<none>", shows an unnamed parent as "<unnamed>" in the entity path and goes to the system log.
TEST(DogSkinBinding, ADiagnosticNamesTheEntityPathThePartAndTheJoints) {
    LogLines log;
    platform::Entity parent;
    DogSkin skin("dachshund", parent, templates());
    JointTree tree(skin);
    skin.root()->children().at(0)->name = "";
    // With its part name gone the tail counts as a plain surface, while its siblings are still
    // named parts. That mix is what bind refuses.
    partModel(skin, "Coat_Tail")->name = "Loose";
    const std::string message =
        problemOf([&] { skin.bind(tree.joints, DogAppearance::coat("dachshund", "red"), library()); });
    const std::string summary =
        "An imported group mixes unnamed surfaces with named catalog parts. Surface=Loose. Breed=dachshund; "
        "entity=Continuous canine surface/<unnamed>/Loose; part=<none>; importedJoints=17; transforms=17; "
        "manifestJoints=17.";
    // Just the start is compared exactly; the three joint lists that follow are checked by
    // fragments.
    EXPECT_EQ(message.substr(0, summary.size()), summary);
    EXPECT_NE(message.find(" Imported names=[spine, spine/head, spine/head/earL,"), std::string::npos) << message;
    EXPECT_NE(message.find("]; manifest paths=[spine, spine/head, spine/head/earL, spine/head/earR, spine/tail, "
                           "spine/foreLHip,"),
              std::string::npos);
    // Live paths sorted: "spine/foreLHip" before "spine/head".
    EXPECT_NE(message.find("]; live paths=[spine, spine/foreLHip, spine/foreLHip/knee,"), std::string::npos);
    EXPECT_EQ(message.back(), '.');
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], std::string(DogSkin::logPrefix) + message);
    EXPECT_TRUE(skin.poseGroups().empty());
}

TEST(DogSkinBinding, AProblemOfTheWholeGroupListsTheImportedSurfaces) {
    platform::Entity parent;
    DogSkin skin("labrador", parent, templates());
    JointTree tree(skin);
    // Without its tail the group is short of the tail's triangles.
    platform::Entity* tail = skin.root()->findEntity("Coat_Tail");
    // Counted before the tail is detached, since partModel searches below the skin's root and
    // would no longer reach it.
    const auto tailTriangles = partModel(skin, "Coat_Tail")->triangleCount();
    tail->removeFromParent();
    const std::string message =
        problemOf([&] { skin.bind(tree.joints, DogAppearance::coat("labrador", "yellow"), library()); });
    std::int64_t total = skin.definition().totalTriangles;
    // The remaining parts must add up to the definition's total minus the tail's own count, so the
    // expected number is derived from the model and not written down here.
    EXPECT_EQ(message.substr(0, message.find(" Imported surfaces: ")),
              "labrador: The imported geometry is incomplete or duplicated. Expected " + std::to_string(total) +
                  " triangles; found " + std::to_string(total - static_cast<std::int64_t>(tailTriangles)) + ".");
    EXPECT_NE(message.find(" Imported surfaces: Coat_Body{part=Coat_Body,triangles="), std::string::npos) << message;
    EXPECT_NE(message.find(",joints=17,materials=1}; Coat_Neck{"), std::string::npos);
}

// A mesh skinned to another joint list makes a pose group of its own with only those joints, and a
// mesh of three material slots wears the coat three times.
TEST(DogSkinBinding, MeshesWithAnotherJointListFormTheirOwnGroup) {
    platform::Entity parent;
    DogSkin skin("golden-retriever", parent, templates());
    JointTree tree(skin);
    platform::ModelEntity* tail = partModel(skin, "Coat_Tail");
    const platform::MeshResource& mesh = *tail->model->mesh;
    const platform::MeshResource::Part& whole = mesh.parts().at(0);
    // The tail uses only the spine (0) and the tail joint (4): a skeleton of those two.
    platform::MeshSkeleton two;
    two.id = "tail-only";
    two.jointNames = {"spine", "spine/tail"};
    two.parentIndices = {-1, 0};
    // Entries 0 and 4 are the matrices of the spine and the tail joint, in the order of the new
    // name list, so each joint keeps its bind pose under its new index.
    two.inverseBindPoseMatrices = {mesh.skeleton()->inverseBindPoseMatrices[0],
                                   mesh.skeleton()->inverseBindPoseMatrices[4]};
    std::vector<platform::MeshDescriptor> slots;
    const std::size_t triangles = whole.triangleIndices.size() / 3;
    // Each slot starts as a full copy of the tail's vertices and then keeps one third of the
    // triangles.
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
        platform::MeshDescriptor d("tail-" + std::to_string(slot), whole);
        // Joint indices are rewritten for the two-joint list: 4 becomes 1 and any other value
        // becomes 0. Without this, index 4 would point past the end of the new skeleton.
        for (auto& indices : d.jointIndices)
            for (int k = 0; k < 4; ++k) indices[k] = indices[k] == 4 ? 1 : 0;
        // Each slot begins where the one before ended, so no triangle is lost or doubled when the
        // count is not a multiple of three: 10 triangles split into 0-3, 3-6 and 6-10. The
        // geometry total that bind checks therefore still holds.
        const std::size_t from = triangles * slot / 3, to = triangles * (slot + 1) / 3;
        d.triangleIndices.assign(whole.triangleIndices.begin() + static_cast<std::ptrdiff_t>(3 * from),
                                 whole.triangleIndices.begin() + static_cast<std::ptrdiff_t>(3 * to));
        d.materialIndex = slot;
        slots.push_back(std::move(d));
    }
    tail->model->mesh = platform::MeshResource::generate(slots, two);
    skin.bind(tree.joints, DogAppearance::coat("golden-retriever", "golden"), library());
    ASSERT_EQ(skin.poseGroups().size(), 2u);
    // The order of the groups is left open; the tail's group is recognised by having a single
    // model.
    const auto& own = skin.poseGroups()[0].models.size() == 1 ? skin.poseGroups()[0] : skin.poseGroups()[1];
    const auto& rest = skin.poseGroups()[0].models.size() == 1 ? skin.poseGroups()[1] : skin.poseGroups()[0];
    ASSERT_EQ(own.models.size(), 1u);
    EXPECT_EQ(own.models[0], tail);
    EXPECT_EQ(own.joints, (std::vector<platform::Entity*>{tree.joints.at("spine"), tree.joints.at("spine/tail")}));
    EXPECT_EQ(rest.models.size(), skin.definition().parts.size() - 1);
    EXPECT_EQ(rest.joints.size(), 17u);
    EXPECT_EQ(tail->model->materials.size(), 3u);
    EXPECT_EQ(tail->jointTransforms.size(), 2u);
}

// A model component without a mesh expects no material slot, so it wears no copy of the coat.
TEST(DogSkinBinding, AModelWithoutAMeshWearsNoMaterial) {
    platform::Entity parent;
    DogSkin skin("corgi", parent, templates());
    JointTree tree(skin);
    const CatCoat coat = DogAppearance::coat("corgi", "tricolor");
    skin.bind(tree.joints, coat, library());
    platform::ModelEntity* tail = partModel(skin, "Coat_Tail");
    // Cleared after bind, because bind refuses a model without a mesh; apply then meets the
    // missing mesh by itself.
    tail->model->mesh = nullptr;
    skin.apply(coat, library());
    EXPECT_TRUE(tail->model->materials.empty());
    EXPECT_EQ(partModel(skin, "Coat_Body")->model->materials.size(), 1u);
}

TEST(DogSkinBinding, AnotherBreedsCoatIsRefusedAndLeavesTheMaterials) {
    platform::Entity parent;
    DogSkin skin("beagle", parent, templates());
    JointTree tree(skin);
    skin.bind(tree.joints, DogAppearance::coat("beagle", "tricolor"), library());
    const auto before = skin.poseGroups()[0].models[0]->model->materials;
    const auto textureOf = [](const std::vector<platform::Material>& m) {
        return std::get<platform::PhysicallyBasedMaterial>(m.at(0)).baseColor.texture;
    };
    // The corgi coat has the same name as the beagle coat being worn, "tricolor", so a check by
    // coat name alone would accept it.
    for (const CatCoat& other : {DogAppearance::coat("husky", "red-white"), DogAppearance::coat("corgi", "tricolor")})
        EXPECT_EQ(problemOf([&] { skin.apply(other, library()); }), "the selected coat does not belong to this dog.");
    EXPECT_EQ(textureOf(skin.poseGroups()[0].models[0]->model->materials), textureOf(before));
    skin.apply(DogAppearance::coat("beagle", "lemon-white"), library());
    // A coat of the right breed is swapped in on a bound skin without binding again.
    EXPECT_NE(textureOf(skin.poseGroups()[0].models[0]->model->materials), textureOf(before));
}

} // namespace
} // namespace tumbletoe
