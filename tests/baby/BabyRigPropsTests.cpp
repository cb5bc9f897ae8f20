// The care props and the bath: what is built, which prop each pose shows, the bath switch, the
// smell puffs' timing and the bath's animation.
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "tests/baby/BabyRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <variant>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {
namespace {

using Prop = BabyPose::Prop;
// Checks the care props by feeding hand-made poses to `updateProps` through the probe and reading
// back which groups are enabled and where they sit. The pose names one prop and says whether it is
// shown, while the time, the yaw and the soiled flag come in as arguments. Puffs, duck and bubbles
// are checked against formulas of the time passed in, so a test can jump to any moment without
// stepping through frames. Bathing is the exception: the rig remembers it, and clothes, diaper and
// legs are switched when it changes, so the order of calls matters there.
constexpr float tolerance = 1e-5f;

CatSettings babySettings(const char* outfit = "blue-stars") {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    settings.baby.outfit = outfit;
    return settings;
}

// The scene is declared before the rig and so is built first, which the rig's initializer relies
// on even though the constructor does not list the scene.
struct Baby {
    explicit Baby(const char* outfit = "blue-stars") : rig(scene, babySettings(outfit), programBabyRigSources()) {}
    platform::Entity scene;
    BabyRig rig;
};

glm::quat about(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what = {}) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

void expectRotation(glm::quat actual, glm::quat expected, const std::string& what = {}) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, tolerance) << what;
}

// The hip is off centre on all three axes, so a prop placed from the root instead of the hip would
// miss its expected position. Everything not set here keeps the pose's defaults.
BabyPose showing(Prop prop, bool visible = true, float stink = 0.0f) {
    BabyPose pose;
    pose.prop = prop;
    pose.propVisible = visible;
    pose.diaperStink = stink;
    pose.hip = {0.05f, 0.3f, -0.02f};
    return pose;
}

// True only when the upper part, lower part and tip of each leg are all enabled.
bool legsShown(const BabyRig& rig) {
    for (const BabyRigProbe::LimbParts& leg : BabyRigProbe::parts(rig).legs) {
        if (!leg.upper->isEnabled || !leg.lower->isEnabled || !leg.tip->isEnabled) return false;
    }
    return true;
}

// Counts the puffs' own flags, each adding 0 or 1, whatever the state of the hint group that holds
// them.
int puffsShown(const BabyRig& rig) {
    int shown = 0;
    for (const BabyModel& puff : BabyRigProbe::parts(rig).diaperPuffs) shown += puff->isEnabled;
    return shown;
}

TEST(BabyRigProps, AreBuiltHiddenWhereTheyHang) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // The parent decides what a prop moves with: things for the mouth follow the head, the rattle
    // follows the hand of arm 1, and the mat, bath, clean diaper and smell hint stay with the
    // root.
    for (const BabyEntity& group : {parts.soother, parts.bottle, parts.spoon})
        EXPECT_EQ(group->parent(), rig.head.get());
    for (const BabyEntity& group : {parts.cleanDiaper, parts.bath, parts.napMat, parts.diaperHint})
        EXPECT_EQ(group->parent(), rig.root.get());
    EXPECT_EQ(parts.rattle->parent(), parts.arms[1].tip.get());
    EXPECT_EQ(parts.bathBubbles->parent(), parts.bath.get());
    EXPECT_EQ(parts.duck->parent(), parts.bath.get());
    for (const BabyEntity& group : {parts.soother, parts.bottle, parts.spoon, parts.rattle, parts.cleanDiaper,
                                    parts.bath, parts.napMat, parts.diaperHint})
        EXPECT_FALSE(group->isEnabled);
    EXPECT_FALSE(BabyRigProbe::motion(rig).bathing);

    EXPECT_EQ(parts.bath->name, "Baby bathtub");
    EXPECT_EQ(parts.duck->name, "Yellow rubber duck");
    expectNear(parts.duck->scale(), glm::vec3(1.18f));
    ASSERT_NE(parts.bath->findEntity("Opaque bath water"), nullptr);
    EXPECT_EQ(parts.bath->children().size(), 4u); // bubbles, duck, tub, water
    EXPECT_EQ(parts.duck->children().size(), 8u);
    expectNear(parts.bottle->position(), {0.053f, -0.3f, 0.518f});
    // Applied from right to left: the tip about x, then the turn about y, then the roll about z.
    expectRotation(parts.bottle->orientation(),
                   about(0.25f, {0, 0, 1}) * about(0.28f, {0, 1, 0}) * about(-0.62f, {1, 0, 0}));

    ASSERT_EQ(parts.bubbles.size(), 6u);
    // The sizes repeat every three bubbles in steps of 0.014.
    const float sizes[] = {0.041f, 0.055f, 0.069f, 0.041f, 0.055f, 0.069f};
    for (int i = 0; i < 6; ++i) expectNear(parts.bubbles[i]->scale(), glm::vec3(sizes[i]));
    ASSERT_EQ(parts.diaperPuffs.size(), 6u);
    // `std::get` throws when the material is of another kind, so this line also checks that the
    // puff is unlit.
    const auto& puff = std::get<platform::UnlitMaterial>(parts.diaperPuffs[0]->model->materials.at(0));
    EXPECT_EQ(puff.color.tint, platform::Color::rgb(0x76AD4C));
    // The texture goes into the opacity alone; the colour stays a flat green tint.
    EXPECT_EQ(puff.color.texture, nullptr);
    EXPECT_EQ(puff.blending.mode, platform::Blending::Mode::transparent);
    EXPECT_NE(puff.blending.opacity.texture, nullptr);
    // The puffs reuse the library's shadow plane, so the resource must be the very same one and
    // not an equal copy.
    EXPECT_EQ(parts.diaperPuffs[0]->model->mesh, BabyRigProbe::library(rig).shadowPlane.resource);
}

TEST(BabyRigProps, EachPropShowsItsGroupsOnlyWhileVisible) {
    struct Case {
        Prop prop;
        bool soother, bottle, spoon, rattle, cleanDiaper, napMat, bath;
    };
    // The nap mat belongs to two props: under the clean diaper while changing, and by itself with
    // the blanket.
    const Case cases[] = {
        {Prop::none, false, false, false, false, false, false, false},
        {Prop::soother, true, false, false, false, false, false, false},
        {Prop::rattle, false, false, false, true, false, false, false},
        {Prop::bottle, false, true, false, false, false, false, false},
        {Prop::spoon, false, false, true, false, false, false, false},
        {Prop::diaper, false, false, false, false, true, true, false},
        {Prop::bath, false, false, false, false, false, false, true},
        {Prop::blanket, false, false, false, false, false, true, false},
    };
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // One rig goes through the whole table, so each step also proves that the groups of the prop
    // before it were switched off.
    for (const bool visible : {true, false}) {
        for (const Case& c : cases) {
            BabyRigProbe::updateProps(rig, showing(c.prop, visible), 1.0f, 0.0f, false);
            const std::string what = "prop " + std::to_string(int(c.prop)) + (visible ? " shown" : " hidden");
            EXPECT_EQ(parts.soother->isEnabled, visible && c.soother) << what;
            EXPECT_EQ(parts.bottle->isEnabled, visible && c.bottle) << what;
            EXPECT_EQ(parts.spoon->isEnabled, visible && c.spoon) << what;
            EXPECT_EQ(parts.rattle->isEnabled, visible && c.rattle) << what;
            EXPECT_EQ(parts.cleanDiaper->isEnabled, visible && c.cleanDiaper) << what;
            EXPECT_EQ(parts.napMat->isEnabled, visible && c.napMat) << what;
            EXPECT_EQ(parts.bath->isEnabled, visible && c.bath) << what;
            // The bathing flag needs the bath prop and its visibility together; a bath that is
            // named but hidden does not count.
            EXPECT_EQ(BabyRigProbe::motion(rig).bathing, visible && c.bath) << what;
        }
    }
}

TEST(BabyRigProps, TheBathHidesClothesDiaperAndLegsAndLeavingItRestoresTheOutfitsRule) {
    struct Case {
        const char* outfit;
        bool clothingAfter, diaperAfter;
    };
    // The two outfits have opposite rules, the first showing the diaper without clothing and the
    // second clothing without the diaper. Leaving the bath therefore has to go by the outfit and
    // cannot just enable everything.
    for (const Case c : {Case{"diaper", false, true}, Case{"peach-dots", true, false}}) {
        Baby baby(c.outfit);
        BabyRig& rig = baby.rig;
        const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
        BabyRigProbe::updateProps(rig, showing(Prop::bath), 0.5f, 0.0f, false);
        EXPECT_TRUE(parts.bath->isEnabled) << c.outfit;
        EXPECT_FALSE(parts.clothing->isEnabled) << c.outfit;
        EXPECT_FALSE(parts.diaper->isEnabled) << c.outfit;
        EXPECT_FALSE(legsShown(rig)) << c.outfit;

        // This call ends the bath, and it is the change from bathing to not bathing that brings
        // the clothes, diaper and legs back.
        BabyRigProbe::updateProps(rig, showing(Prop::none, false), 0.6f, 0.0f, false);
        EXPECT_FALSE(parts.bath->isEnabled) << c.outfit;
        EXPECT_EQ(parts.clothing->isEnabled, c.clothingAfter) << c.outfit;
        EXPECT_EQ(parts.diaper->isEnabled, c.diaperAfter) << c.outfit;
        EXPECT_TRUE(legsShown(rig)) << c.outfit;

        // Between changes the switch leaves the flags alone.
        parts.clothing->isEnabled = !c.clothingAfter;
        // Neither this call nor the one before it bathes, so nothing is switched and the flag
        // flipped by hand survives. Setting the flags on every update would undo it.
        BabyRigProbe::updateProps(rig, showing(Prop::soother), 0.7f, 0.0f, false);
        EXPECT_EQ(parts.clothing->isEnabled, !c.clothingAfter) << c.outfit;
    }
}

TEST(BabyRigProps, ASoiledDiaperSmellsExceptWhileChangingNappingOrBathing) {
    struct Case {
        Prop prop;
        bool visible, soiled;
        float stink;
        bool hint;
    };
    // Two causes raise the hint. A soiled diaper does so unless the prop is the diaper, blanket or
    // bath; a burst of stink does so even during a change, as the row with 0.8 and an unsoiled
    // diaper shows. The bath suppresses both.
    const Case cases[] = {
        {Prop::none, false, false, 0.0f, false},  {Prop::none, false, true, 0.0f, true},
        {Prop::soother, true, true, 0.0f, true},  {Prop::diaper, true, true, 0.0f, false},
        {Prop::diaper, false, true, 0.0f, false}, // the prop is read whether or not it is shown
        {Prop::blanket, true, true, 0.0f, false}, {Prop::diaper, true, false, 0.8f, true},
        {Prop::bath, true, true, 0.8f, false},    {Prop::none, false, false, 0.8f, true},
    };
    for (const Case& c : cases) {
        // A new rig for each row, so a hint left on by one row cannot carry over into the next.
        Baby baby;
        BabyRigProbe::updateProps(baby.rig, showing(c.prop, c.visible, c.stink), 1.0f, 0.0f, c.soiled);
        EXPECT_EQ(BabyRigProbe::parts(baby.rig).diaperHint->isEnabled, c.hint)
            << "prop " << int(c.prop) << " visible " << c.visible << " soiled " << c.soiled << " stink " << c.stink;
    }
}

TEST(BabyRigProps, ABurstOfStinkPuffsEachFrom2Point55Plus0Point12ISecondsFor1Point15) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // The diaper is not soiled here, so the puffs come from the burst alone and not from the
    // endless loop.
    const auto at = [&](float time) {
        BabyRigProbe::updateProps(rig, showing(Prop::none, false, 0.9f), time, 0.0f, false);
    };
    for (const float time : {0.0f, 1.0f, 2.54f}) {
        at(time);
        EXPECT_EQ(puffsShown(rig), 0) << time;
    }
    at(2.56f);
    EXPECT_TRUE(parts.diaperPuffs[0]->isEnabled);
    EXPECT_EQ(puffsShown(rig), 1);
    // Puff 5 starts at 2.55 + 0.12 * 5 = 3.15, so at 3.14 the other five are out. The first would
    // end at 2.55 + 1.15 = 3.70, so none has gone yet.
    at(3.14f);
    EXPECT_FALSE(parts.diaperPuffs[5]->isEnabled);
    EXPECT_EQ(puffsShown(rig), 5);
    // Just inside both ends of puff 5's life, which runs from 3.15 to 3.15 + 1.15 = 4.30. It is
    // the last to go, so at 4.31 none is left.
    for (const float time : {3.16f, 4.29f}) {
        at(time);
        EXPECT_TRUE(parts.diaperPuffs[5]->isEnabled) << time;
    }
    for (const float time : {4.31f, 9.0f}) {
        at(time);
        EXPECT_EQ(puffsShown(rig), 0) << time;
    }

    // Puff 2 at progress 0.6, near its largest.
    const float p = 0.6f;
    at(2.55f + 0.24f + 1.15f * p);
    // Half a sine wave brings the size from zero back to zero while the second factor grows, which
    // moves the peak past the middle. Here it is 0.951 * 0.364 * 0.9, about 0.312, with the stink
    // of 0.9 as the last factor.
    const float size = std::sin(std::numbers::pi_v<float> * p) * (0.16f + 0.34f * p) * 0.9f;
    expectNear(parts.diaperPuffs[2]->scale(), {size, 1.0f, 1.22f * size});
    const glm::vec3 hip = showing(Prop::none).hip;
    expectNear(parts.diaperPuffs[2]->position(),
               hip + glm::vec3(0.31f + 0.39f * p + 0.07f * std::sin(5 * p + 2), 0.01f + 0.3f * p, 0.45f));
}

TEST(BabyRigProps, ASoiledDiaperLoopsItsPuffsFacingTheViewerWhateverTheYaw) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    for (const float yaw : {0.0f, 0.7f, -2.0f}) {
        for (const float time : {0.0f, 0.4f, 3.3f}) {
            BabyRigProbe::updateProps(rig, showing(Prop::none, false), time, yaw, true);
            // All six stay enabled throughout the loop, even one whose size is zero at that
            // moment.
            EXPECT_EQ(puffsShown(rig), 6);
            for (int i = 0; i < 6; ++i) {
                // A loop takes 1 / 0.65, about 1.54 s, and neighbouring puffs are 0.12 of a loop
                // apart. Puff 5 at 3.3 s has 2.145 + 0.6 = 2.745, so its progress is 0.745.
                const float p = std::fmod(0.65f * time + 0.12f * i, 1.0f);
                const float size = std::sin(std::numbers::pi_v<float> * p) * (0.16f + 0.34f * p) * 0.46f;
                const std::string what = "puff " + std::to_string(i) + " at " + std::to_string(time);
                expectNear(parts.diaperPuffs[i]->scale(), {size, 1.0f, 1.22f * size}, what);
                // The puffs hang under the root, which turns with the yaw, so the opposite turn
                // cancels it. The tilt about x is applied first, which keeps it toward the viewer.
                expectRotation(parts.diaperPuffs[i]->orientation(), about(-yaw, {0, 1, 0}) * about(1.2808f, {1, 0, 0}),
                               what);
            }
        }
    }
    BabyRigProbe::updateProps(rig, showing(Prop::none, false), 0.0f, 0.0f, true);
    // At time 0 puff 0 has progress 0 and the sine of zero is exactly zero, so no tolerance is
    // needed.
    EXPECT_EQ(parts.diaperPuffs[0]->scale().x, 0.0f) << "a puff starts from nothing";
}

TEST(BabyRigProps, ReadAsWhatTheyAreSeenFromTheFront) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    // The bottle is tipped up, as a baby drinks, so that its length is seen and not its end.
    const glm::vec3 along = parts.bottle->orientation() * glm::vec3(0, 0, 1);
    EXPECT_GT(along.y, std::sin(0.6f)) << "the bottle points at the viewer";
    // Its milk-filled body stays cream, carrying its own light, and is longer than it is round.
    const BabyModel& body = std::dynamic_pointer_cast<platform::ModelEntity>(parts.bottle->children().at(0));
    // The cast gives null when the first child is not a model, so this has to stop the test before
    // the lines below use it.
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(std::holds_alternative<platform::UnlitMaterial>(body->model->materials.at(0)));
    EXPECT_GT(body->scale().z, 1.8f * body->scale().x);
    // The spoon's bowl faces up and toward the viewer, so that its hollow shows.
    const glm::vec3 bowlUp = parts.spoon->orientation() * glm::vec3(0, 1, 0);
    // The bowl opens along the spoon's own +y. Its z must exceed sin(0.4), about 0.39, meaning
    // that the opening leans more than 0.4 radians toward the viewer.
    EXPECT_GT(bowlUp.z, std::sin(0.4f)) << "the spoon's bowl is seen edge on";
    // The foam carries its own light like the tub and the water, and is not shaded grey.
    for (const BabyModel& bubble : parts.bubbles)
        EXPECT_TRUE(std::holds_alternative<platform::UnlitMaterial>(bubble->model->materials.at(0)));
    // The puffs' soft blob (at most a fifth opaque in the shared texture) is strengthened so that
    // it shows as a green cloud.
    const auto& puff = std::get<platform::UnlitMaterial>(parts.diaperPuffs[0]->model->materials.at(0));
    // With a texture at most 0.2 opaque, reaching 0.6 takes an opacity scale of at least 3.
    EXPECT_GE(puff.blending.opacity.scale * 0.2f, 0.6f);
}

TEST(BabyRigProps, SmellPuffsStayBesideTheDiaper) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    const BabyPose pose = showing(Prop::none, false);
    for (int step = 0; step < 20; ++step) {
        // Twenty steps of 0.077 s reach 1.463 s, about 95% of one loop, and the puffs' offsets
        // spread them over the remaining progress.
        BabyRigProbe::updateProps(rig, pose, float(step) * 0.077f, 0.0f, true);
        for (const BabyModel& puff : parts.diaperPuffs) {
            if (!puff->isEnabled) continue;
            // Never up at the chest: the seated chest is 0.6 above the hip.
            EXPECT_LT(puff->position().y + puff->scale().z, pose.hip.y + 0.45f) << step;
        }
    }
}

TEST(BabyRigProps, TheDuckBobsAndTheBubblesCircleAndRiseWhileBathing) {
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    for (const float t : {0.0f, 1.3f, 7.9f}) {
        BabyRigProbe::updateProps(rig, showing(Prop::bath), t, 0.0f, false);
        const std::string what = "at " + std::to_string(t);
        expectNear(parts.duck->position(), {-0.55f, 0.541f + 0.015f * std::sin(3.1f * t), 0.52f}, what);
        expectRotation(parts.duck->orientation(),
                       about(0.66f + 0.2f * std::sin(1.4f * t), {0, 1, 0}) * about(0.098f * std::sin(3 * t), {1, 0, 0}),
                       what);
        for (int i = 0; i < 6; ++i) {
            // Neighbouring bubbles are 2.08 radians apart, nearly a third of a turn. They circle
            // on an ellipse 0.6 wide and 0.48 deep.
            const float a = 0.68f * t + 2.08f * i;
            // Each bubble rises 0.28 and then starts again at the bottom. Bubble 5 at 1.3 s has
            // 0.455 + 1.05 = 1.505, so it is at 0.505 of its rise and y is about 0.676.
            const float r = std::fmod(0.35f * t + 0.21f * i, 1.0f);
            expectNear(parts.bubbles[i]->position(),
                       {0.6f * std::cos(a), 0.535f + 0.28f * r, 0.12f + 0.48f * std::sin(a)},
                       what + " bubble " + std::to_string(i));
        }
    }
    // Out of the bath the duck keeps its last place.
    const glm::vec3 last = parts.duck->position();
    BabyRigProbe::updateProps(rig, showing(Prop::none), 9.0f, 0.0f, false);
    expectNear(parts.duck->position(), last);
}

} // namespace
} // namespace tumbletoe
