// The baby rig's life in the scene: the built parts, the PetRig side, leaving the scene, and the
// scene driver building it for "human".
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/stage/CatAnimator.h"
#include "app/stage/PetRendererEvents.h"
#include "tests/baby/BabyRigProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tumbletoe {
namespace {

// Builds the baby rig under a parent entity from the program's own sources and checks its scene
// tree, its answers while a behaviour drives it, and how it leaves the tree. The settings made
// here differ from the defaults only in the species. Part checks read the rig's pieces through
// BabyRigProbe. The last test goes the whole way: the baby is added to a factory, CatAnimator
// builds its rig from that factory, and the messages it sends are collected and compared with the
// rig.
CatSettings babySettings() {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    return settings;
}

TEST(BabyRig, IsBuiltWithItsSkinPartsLimbsAndClothes) {
    platform::Entity parent;
    BabyRig rig(parent, babySettings(), programBabyRigSources());
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    EXPECT_EQ(rig.root->parent(), &parent);
    EXPECT_EQ(rig.root->name, "PemberfoldTumbletoe.Baby");
    EXPECT_EQ(rig.head->name, "Baby head");
    EXPECT_EQ(rig.head->parent(), rig.root.get());
    EXPECT_EQ(parts.hair->parent(), rig.head.get());
    EXPECT_EQ(parts.diaperTabs->parent(), parts.diaper.get());
    EXPECT_EQ(parts.diaperTabs->children().size(), 2u);
    // The sizes are asserted, not just expected, because the checks below index into these lists.
    ASSERT_EQ(parts.skinParts.size(), 14u);
    ASSERT_EQ(parts.arms.size(), 2u);
    ASSERT_EQ(parts.legs.size(), 2u);
    ASSERT_EQ(parts.sleeves.size(), 2u);
    ASSERT_EQ(parts.pantLegs.size(), 2u);
    for (const auto& part : parts.skinParts) {
        ASSERT_TRUE(part && part->model);
        EXPECT_EQ(part->model->materials.size(), 1u);
    }
    EXPECT_EQ(parts.skinParts[0], parts.top);
    EXPECT_EQ(parts.skinParts[1], parts.neck);
    // The torso and the neck share one mesh; the hands are mirrored, left first.
    EXPECT_EQ(parts.top->model->mesh, parts.neck->model->mesh);
    // The hand is the first child of the limb's tip. The reference casts below throw std::bad_cast
    // if that child is not a ModelEntity.
    const auto handMesh = [](const BabyRigProbe::LimbParts& limb) { return limb.tip->children().front(); };
    const auto& left = dynamic_cast<const platform::ModelEntity&>(*handMesh(parts.arms[0]));
    const auto& right = dynamic_cast<const platform::ModelEntity&>(*handMesh(parts.arms[1]));
    EXPECT_EQ(left.model->mesh->name(), std::string(CatGeometry::namePrefix) + "baby-leftHand");
    EXPECT_EQ(right.model->mesh->name(), std::string(CatGeometry::namePrefix) + "baby-rightHand");
    EXPECT_EQ(parts.shirt->name, "Baby onesie");
    EXPECT_EQ(parts.shirt->parent(), parts.clothing.get());
    EXPECT_EQ(parts.shadow->position(), glm::vec3(0.0f, 0.007f, 0.12f));
    EXPECT_EQ(parts.diaperShell->scale(), glm::vec3(0.346f, 0.251f, 0.315f));
}

TEST(BabyRig, TellsNoCuesNorErrorsAndIsAlwaysTheBaby) {
    platform::Entity parent;
    CatSettings settings = babySettings();
    settings.baby.skin = "dark";
    settings.baby.outfit = "navy-moons";
    BabyRig rig(parent, settings, programBabyRigSources());
    EXPECT_EQ(rig.appearanceID(), "human-baby");
    CatBehavior behavior(5);
    behavior.configure({{"species", std::string("human")}});
    behavior.setPaused(false);
    // 120 steps of 1/30 s play 4 seconds. Both take calls follow each step, so a cue or an error
    // from a single frame ends the test at that frame.
    for (int i = 0; i < 120; ++i) {
        behavior.update(1.0 / 30);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30);
        ASSERT_EQ(rig.takeContactCue(), std::nullopt);
        ASSERT_EQ(rig.takeError(), std::nullopt);
    }
    EXPECT_EQ(rig.appearanceID(), "human-baby");
}

TEST(BabyRig, LeavesTheSceneOnDestroyAndWhenDroppedWithoutIt) {
    platform::Entity parent;
    auto rig = std::make_unique<BabyRig>(parent, babySettings(), programBabyRigSources());
    rig->destroy();
    // The rig keeps hold of its root after destroy(), so the root's parent can still be read here
    // and the root can be handed to another entity below.
    EXPECT_EQ(rig->root->parent(), nullptr);
    EXPECT_TRUE(parent.children().empty());
    // Later ones change nothing, even after the root found another parent.
    platform::Entity elsewhere;
    elsewhere.addChild(rig->root);
    rig->destroy();
    EXPECT_EQ(rig->root->parent(), &elsewhere);
    elsewhere.removeChild(rig->root.get());

    // The new rig is built before the assignment destroys the old one, so one child in parent also
    // shows that the old rig's end left the new root in place.
    rig = std::make_unique<BabyRig>(parent, babySettings(), programBabyRigSources());
    ASSERT_EQ(parent.children().size(), 1u);
    rig.reset();
    EXPECT_TRUE(parent.children().empty());
}

TEST(BabyRig, TheSceneDriverBuildsTheBabyForHuman) {
    PetRigFactory factory;
    addBabyRig(factory, programRigServices());
    platform::Entity root;
    std::unique_ptr<PetRig> rig = factory.make(root, babySettings());
    ASSERT_NE(dynamic_cast<BabyRig*>(rig.get()), nullptr);

    auto scene = std::make_shared<platform::Entity>();
    // Declared before the driver because the driver's callback refers to this list, which must
    // outlive it.
    std::vector<PetModelValues> messages;
    CatAnimator driver(*scene, {800, 600}, {{"species", "human"}}, factory,
                       [&messages](const PetModelValues& message) { messages.push_back(message); });
    // The driver owns this rig. The pointer is read again after the updates, so it relies on the
    // driver keeping the same rig throughout.
    const auto* baby = dynamic_cast<const BabyRig*>(&driver.rig());
    ASSERT_NE(baby, nullptr);
    driver.behavior().setPaused(false);
    // 40 steps of 0.05 s run 2 seconds.
    for (int step = 0; step < 40; ++step) driver.update(0.05, false);
    // Asserted because back() below needs at least one message.
    ASSERT_FALSE(messages.empty());
    for (const PetModelValues& message : messages) EXPECT_NE(PetSceneMessage::type(message), "error");
    const PetRendererStatus status(messages.back());
    EXPECT_EQ(status.renderedAppearanceID, "human-baby");
    EXPECT_EQ(status.triangles, baby->triangles());
}

} // namespace
} // namespace tumbletoe
