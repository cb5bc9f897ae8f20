/*
 * Checks the factory that turns cat settings into a rig, first alone and then inside the animator
 * that drives it on the stage. The factory picks a coat by its id, falls back to the orange tabby
 * for an unknown one, and throws for a species it cannot draw. The animator keeps its rig through
 * a coat change or a failed species change, and reports the results as messages, which the second
 * test collects and reads back.
 */
#include "app/cat/CatRigFactory.h"

#include "app/cat/CatRig.h"
#include "tests/cat/CatRigProbe.h"
#include "app/stage/CatAnimator.h"
#include "app/stage/PetRendererEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tumbletoe {

namespace {

TEST(CatRigFactory, BuildsTheDesktopCatInTheSettingsCoatOrTheOrangeTabby) {
    const PetRigFactory factory = catRigFactory(programRigServices());
    platform::Entity root;
    CatSettings settings;
    settings.coat = "siamese";
    std::unique_ptr<PetRig> rig = factory.make(root, settings);
    const auto* cat = dynamic_cast<const CatRig*>(rig.get());
    ASSERT_NE(cat, nullptr);
    EXPECT_FALSE(cat->visiting);
    EXPECT_EQ(CatRigProbe::parts(*cat).world->parent(), &root);
    EXPECT_EQ(rig->appearanceID(), "siamese");

    // A coat the table lacks: the literal orange tabby, and no bulk from the table.
    settings.coat = "no-such-coat";
    EXPECT_EQ(factory.make(root, settings)->appearanceID(), "orange-tabby");
    // The bulk has no fallback as the coat does, so a caller can tell that the id is unknown.
    EXPECT_EQ(factory.catCoatBulk("no-such-coat"), std::nullopt);
    for (const CatCoat& coat : CatCoat::all()) EXPECT_EQ(factory.catCoatBulk(coat.id), coat.bulk) << coat.id;

    // Dogs and babies are not drawn by this factory.
    settings.species = CompanionSpecies::dog;
    EXPECT_THROW(factory.make(root, settings), std::runtime_error);
}

TEST(CatRigFactory, TheDriverShowsARealCatAndRepaintsItInPlace) {
    auto root = std::make_shared<platform::Entity>();
    std::vector<PetModelValues> messages;
    CatAnimator driver(*root, {800, 600}, {{"species", "cat"}, {"coat", "siamese"}},
                       catRigFactory(programRigServices()),
                       [&messages](const PetModelValues& message) { messages.push_back(message); });
    // Kept to compare addresses: the same address after a change means the cat was repainted or
    // kept, not rebuilt.
    const PetRig* rig = &driver.rig();
    EXPECT_FLOAT_EQ(driver.renderedBulk(), CatCoat::find("siamese")->bulk);

    driver.configure({{"coat", "calico"}});
    EXPECT_EQ(&driver.rig(), rig);
    ASSERT_FALSE(messages.empty());
    PetRendererStatus status(messages.back());
    EXPECT_EQ(status.renderedAppearanceID, "calico");
    EXPECT_EQ(status.triangles, dynamic_cast<const CatRig&>(driver.rig()).triangles());
    EXPECT_GT(status.triangles, 0);

    // The cat steps and poses without complaint.
    driver.behavior().setPaused(false);
    // 40 steps of 0.05 s run the cat for 2 s.
    for (int step = 0; step < 40; ++step) driver.update(0.05, false);
    for (const PetModelValues& message : messages) EXPECT_NE(PetSceneMessage::type(message), "error");

    // No dog maker: the cat stays and the user hears why.
    driver.behavior().setPaused(true);
    driver.configure({{"species", "dog"}});
    EXPECT_EQ(&driver.rig(), rig);
    EXPECT_EQ(driver.behavior().settings().species, CompanionSpecies::cat);
    // The error is the last message but one, because one more message follows it.
    EXPECT_EQ(PetRendererEvent::fromMessage(messages[messages.size() - 2], std::nullopt),
              PetRendererEvent{PetRendererEvent::AppearanceError{
                  "The selected companion could not be prepared: The dog cannot be drawn in this build."}});

    // Destroying the driver takes the cat's world out of the root, but the rig object itself can
    // still be read afterwards.
    driver.destroy();
    EXPECT_EQ(dynamic_cast<const CatRig&>(driver.rig()).world().parent(), nullptr);
    EXPECT_TRUE(root->children().empty());
}

} // namespace

} // namespace tumbletoe
