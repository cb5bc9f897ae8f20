/*
 * Samples baby poses at chosen moments and compares limbs, face, prop and mouth with worked-out
 * values. Poses come from the helper at, which passes its arguments to BabyPose::frame and fills
 * in defaults for what a test leaves out. Several tests pose an action and idle at the same moment
 * to show what the action adds or leaves alone. The limb solver, the crawl step and the meltdown
 * placement are called directly.
 */
#include "app/baby/BabyPose.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

using Face = BabyPose::Face;
using Prop = BabyPose::Prop;
constexpr float eps = 1e-4f;

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = eps) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The arguments come in another order than BabyPose::frame takes them, and all but the action are
// floats, so a swapped pair would compile unnoticed. The defaults give full weight, no speed and
// an activity of 10 s.
BabyPose at(PetAction action, float age, float weight = 1, float speed = 0, float clock = 0, float duration = 10,
            float gait = 0) {
    return BabyPose::frame(action, age, clock, weight, gait, speed, duration);
}

TEST(BabyPose, SeatedBase) {
    const auto pose = at(PetAction::idle, 1, 1, 0, 0, 6);
    expectNear(pose.hip, {0, 0.34f, -0.055f});
    expectNear(pose.chest, {0, 0.94f, 0.025f});
    expectNear(pose.head, {0, 1.48f, 0.103f});
    EXPECT_NEAR(pose.mouthOpen, 0.16f, eps);
    EXPECT_EQ(pose.eyeOpen, 1);
    EXPECT_EQ(pose.face, Face::peaceful);
    EXPECT_EQ(pose.prop, Prop::none);
    // Visibility follows the activity's timing and not whether there is a prop: idle has none, yet
    // the flag is set at 1 s and cleared at 5.62 s of 6.
    EXPECT_TRUE(pose.propVisible);
    EXPECT_FALSE(at(PetAction::idle, 5.62f, 1, 0, 0, 6).propVisible);
    // Short activities keep their prop for at least 2 s.
    EXPECT_TRUE(at(PetAction::meal, 1.9f, 1, 0, 0, 1).propVisible);
    // The limit is exclusive: a 1 s meal still shows its prop at 1.9 s and has lost it at exactly
    // 2.0 s.
    EXPECT_FALSE(at(PetAction::meal, 2.0f, 1, 0, 0, 1).propVisible);
    // The resting hand lies on the knee, within the arm's reach, clear of the foot.
    const glm::vec3 shoulder{-0.3f, 0.895f, 0.025f};
    expectNear(pose.leftArm.root, shoulder);
    // Seen from the shoulder this is (-0.2, -0.55, 0.335), a length of about 0.674, under the 0.73
    // that segments of 0.39 and 0.34 can span.
    expectNear(pose.leftArm.tip, {-0.5f, 0.345f, 0.36f});
    expectNear(pose.rightLeg.tip, {0.35f, 0.091f, 0.52f});
    // A blink every 4.4 s.
    EXPECT_LT(at(PetAction::idle, 1, 1, 0, 3.84f).eyeOpen, 0.1f);
    // Three periods later, at clock 17.04 s, the eye is closing again although the age is still 1,
    // so blinks run on the clock.
    EXPECT_EQ(at(PetAction::idle, 1, 1, 0, 3.84f + 4.4f * 3).eyeOpen > 0.5f, false);
}

TEST(BabyPose, CrawlingOverridesGesturesAndFace) {
    const auto crawling = at(PetAction::babyCry, 1, 1, 14);
    EXPECT_EQ(crawling.crawlWeight, 1);
    EXPECT_EQ(crawling.face, Face::curious);
    EXPECT_FALSE(crawling.propVisible);
    const auto idleCrawl = at(PetAction::idle, 1, 1, 20);
    // Speeds 14 and 20 give the same arm, so the crawl has full weight by 14 and nothing of the
    // crying gesture shows through.
    expectNear(crawling.leftArm.tip, idleCrawl.leftArm.tip);
    EXPECT_NEAR(crawling.mouthOpen, idleCrawl.mouthOpen, eps);
    // Travelling holds a crawling posture even when paused.
    EXPECT_NEAR(at(PetAction::stroll, 1, 1, 0).crawlWeight, 0.74f, eps);
    EXPECT_EQ(at(PetAction::stroll, 1, 1, 0).face, Face::curious);
    // Knees and hands stay above the floor through a whole crawl cycle.
    for (float gait = 0; gait < 1; gait += 0.05f) {
        const auto pose = at(PetAction::stroll, 1, 1, 14, 0, 10, gait);
        for (const auto* limb : {&pose.leftLeg, &pose.rightLeg}) {
            EXPECT_GE(limb->joint.y, 0.156f - eps);
            EXPECT_NEAR(glm::length(limb->tip - limb->joint), 0.43f, 1e-3f);
        }
        EXPECT_GE(pose.leftArm.tip.y, 0.105f - eps);
    }
}

TEST(BabyPose, WeightZeroKeepsFaceAndPropButNoGestures) {
    const auto faded = at(PetAction::babyToy, 1, 0);
    EXPECT_EQ(faded.face, Face::curious);
    EXPECT_EQ(faded.prop, Prop::rattle);
    EXPECT_FALSE(faded.propVisible);
    expectNear(faded.rightArm.tip, at(PetAction::idle, 1, 0).rightArm.tip);
    EXPECT_EQ(at(PetAction::babyStand, 3, 0).face, Face::peaceful);
    // The effort face waits for some weight: still peaceful at 0.1, while the hip is under 0.4,
    // and changed by 0.19. At full weight the hip is near 0.83, against 0.34 when seated.
    EXPECT_EQ(at(PetAction::babyStand, 3, 0.1f).face, Face::peaceful);
    EXPECT_LT(at(PetAction::babyStand, 3, 0.1f).hip.y, 0.4f);
    EXPECT_EQ(at(PetAction::babyStand, 3, 0.19f).face, Face::effort);
    EXPECT_NEAR(at(PetAction::babyStand, 3, 1).hip.y, 0.83f, 0.01f);
}

TEST(BabyPose, UnknownActivityIsTheBasePose) {
    const auto treat = at(PetAction::treat, 2, 1, 3, 1.7f, 10, 0.3f);
    const auto idle = at(PetAction::idle, 2, 1, 3, 1.7f, 10, 0.3f);
    expectNear(treat.head, idle.head, 0);
    expectNear(treat.leftArm.joint, idle.leftArm.joint, 0);
    expectNear(treat.rightLeg.tip, idle.rightLeg.tip, 0);
    EXPECT_EQ(treat.mouthOpen, idle.mouthOpen);
    EXPECT_EQ(treat.face, Face::peaceful);
    EXPECT_EQ(treat.prop, Prop::none);
}

TEST(BabyPose, CryAndMeltdown) {
    const auto cry = at(PetAction::babyCry, 0);
    expectNear(cry.leftArm.tip, {-0.56f, 0.67f, 0.32f});
    expectNear(cry.rightArm.tip, {0.56f, 0.67f, 0.32f});
    EXPECT_NEAR(cry.head.y, 1.48f + 0.061f, eps);
    EXPECT_NEAR(cry.headPitch, -0.1f, eps);
    EXPECT_NEAR(cry.mouthOpen, 0.825f, eps);
    EXPECT_NEAR(cry.eyeOpen, 0.275f, eps);
    EXPECT_EQ(cry.face, Face::crying);
    const auto meltdown = at(PetAction::babyMeltdown, 0);
    EXPECT_EQ(meltdown.face, Face::meltdown);
    EXPECT_LT(meltdown.leftArm.tip.x, cry.leftArm.tip.x - 0.1f);
}

TEST(BabyPose, PeekabooCycleAndPoopCue) {
    const auto idle = at(PetAction::idle, 0.1f);
    const auto rest = at(PetAction::babyPeekaboo, 0.1f);
    expectNear(rest.leftArm.tip, idle.leftArm.tip);
    EXPECT_EQ(rest.palmPitch, 0);
    // Two ages 3 s apart give the same covered pose, and at 2.5 s, between them, the hands are
    // back at rest.
    for (float age : {1.2f, 4.2f}) {
        const auto covered = at(PetAction::babyPeekaboo, age);
        expectNear(covered.rightArm.tip, {0.24f, 1.362f, 0.735f});
        EXPECT_NEAR(covered.palmPitch, -1.12f, eps);
    }
    expectNear(at(PetAction::babyPeekaboo, 2.5f).leftArm.tip, idle.leftArm.tip);

    // The cue is 0 at 2.5 s, full from 2.8 s to 3.6 s and gone at 4.5 s. Weight scales it, so half
    // weight at 3 s gives 0.5.
    const std::pair<float, float> stink[] = {{2.5f, 0}, {2.8f, 1}, {3.6f, 1}, {4.5f, 0}};
    for (auto [age, level] : stink) EXPECT_NEAR(at(PetAction::poop, age).diaperStink, level, eps) << age;
    EXPECT_NEAR(at(PetAction::poop, 3, 0.5f).diaperStink, 0.5f, eps);
    EXPECT_EQ(at(PetAction::meal, 3).diaperStink, 0);
}

TEST(BabyPose, BathAtHalfWeightIsFull) {
    // Half weight already puts the hip at the full bath height of 0.265, not midway between that
    // and the seated 0.34.
    const auto bath = at(PetAction::babyBath, 1, 0.5f);
    EXPECT_NEAR(bath.hip.y, 0.265f, eps);
    EXPECT_EQ(bath.prop, Prop::bath);
    EXPECT_TRUE(bath.propVisible);
    EXPECT_NEAR(at(PetAction::babyBath, 1, 1).hip.y, 0.265f, eps);
}

TEST(BabyPose, LimbSolver) {
    const glm::vec3 root{0, 1, 0};
    // Beyond reach: straight toward the target, stopping short of full stretch.
    const auto far = BabyPose::limb(root, {2, 1, 0}, {0, -1, 0}, 0.39f, 0.34f, 0, 0);
    // The segments span 0.39 + 0.34 = 0.73 at most; the tip stops 0.004 short of that, at 0.726.
    expectNear(far.tip, {0.726f, 1, 0});
    EXPECT_NEAR(glm::length(far.joint - root), 0.39f, eps);
    EXPECT_NEAR(glm::length(far.tip - far.joint), 0.34f, eps);
    // Too close: pushed out to the shortest fold.
    const auto near = BabyPose::limb(root, {0.01f, 1, 0}, {0, -1, 0}, 0.39f, 0.34f, 0, 0);
    // The shortest fold is 0.39 - 0.34 = 0.05, and the same margin of 0.004 makes it 0.054.
    EXPECT_NEAR(glm::length(near.tip - root), 0.054f, eps);
    // The tip is kept above the floor; a dipping elbow swings up about the arm's axis.
    const auto low = BabyPose::limb({0, 0.3f, 0}, {0.6f, 0, 0}, {0.2f, -1, 0.3f}, 0.39f, 0.34f, 0.105f, 0.124f);
    // With a joint floor of 0 the same elbow lies below 0.124, which shows that low really had to
    // be swung up.
    EXPECT_LT(BabyPose::limb({0, 0.3f, 0}, {0.6f, 0, 0}, {0.2f, -1, 0.3f}, 0.39f, 0.34f, 0.105f, 0).joint.y, 0.124f);
    EXPECT_NEAR(low.tip.y, 0.105f, eps);
    EXPECT_GE(low.joint.y, 0.124f - eps);
    EXPECT_NEAR(glm::length(low.joint - low.root), 0.39f, eps);
    EXPECT_NEAR(glm::length(low.tip - low.joint), 0.34f, eps);
}

TEST(BabyPose, CrawlStepAndMeltdownPlacement) {
    const auto [y0, z0] = BabyPose::crawlStep(0.335f, 0.1f);
    EXPECT_NEAR(y0, 0, eps);
    EXPECT_NEAR(z0, 0, eps);
    EXPECT_NEAR(BabyPose::crawlStep(0.835f, 0.129f).first, 0.129f, eps);
    EXPECT_NEAR(BabyPose::crawlStep(0, 0.1f).second, 0.2468f, eps);
    const auto a = BabyPose::crawlStep(1.2f, 0.1f);
    const auto b = BabyPose::crawlStep(0.2f, 0.1f);
    EXPECT_NEAR(a.first, b.first, eps);
    EXPECT_NEAR(a.second, b.second, eps);

    const auto placement = BabyPose::meltdownPlacement(1200, 800);
    // Width alone would allow 0.84 * 1200 / 104.88 = 9.61, so the height decides here. At 200 wide
    // the same formula gives 1.60, and the width decides.
    EXPECT_NEAR(placement.size, 5.588f, 1e-3f);
    EXPECT_NEAR(placement.floor.x, 600, 1e-3f);
    EXPECT_NEAR(placement.floor.y, 709.6f, 0.05f);
    // A narrow stage limits the size by its width.
    EXPECT_NEAR(BabyPose::meltdownPlacement(200, 800).size, 0.84f * 200 / 104.88f, 1e-4f);
    EXPECT_EQ(BabyPose::headRadii(), glm::vec3(0.6f, 0.565f, 0.49f));
}

} // namespace

} // namespace tumbletoe
