// The dog's face over the generated breed models: the blink schedule and its pause, the lids of a
// closing pose and of neglect, the ears pulled back and their spring, the tongue the props take
// over, and the jaw holding the ball through the fetch.
#include "app/behaviour/CatBehavior.h"
#include "app/dog/DogRig.h"
#include "tests/dog/DogRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

// The angle between two rotations (0 for the same rotation, whatever the quaternions' signs).
float angleBetween(glm::quat a, glm::quat b) {
    return 2.0f * std::acos(std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b)))));
}

CatSettings dogSettings(DogBreed breed) {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    return settings;
}

struct DogFace : ::testing::Test {
    platform::Entity scene{"scene root"};
    CatBehavior behavior{11};
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);

    DogFace() {
        behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
        behavior.resize(1200, 800);
        state.action = PetAction::idle;
        state.weight = 1;
        state.clock = 0;
    }
};

// The lids' closure, read back from the upper lid's turn of -1.26 (1 - closure).
float closure(const DogRig& rig) {
    const float turn =
        2.0f * std::acos(std::min(1.0f, std::abs(DogRigProbe::parts(rig).eyes[0].upper->orientation().w)));
    return 1.0f - turn / 1.26f;
}

TEST_F(DogFace, BlinksFollowTheSeededScheduleAndAPauseLetsOnlyTheBlinkUnderWayFinish) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    const DogPose pose = parts.restPose;
    CatRandom expected{77431};

    // Before the first blink is due the eyes are open.
    state.clock = 2.6;
    DogRigProbe::face(rig, behavior, pose);
    EXPECT_NEAR(closure(rig), 0.0f, 1e-4f);

    double due = 2.7;
    for (int blink = 0; blink < 3; ++blink) {
        state.clock = due;
        DogRigProbe::face(rig, behavior, pose);
        const double r1 = expected.next();
        const double r2 = expected.next();
        EXPECT_EQ(DogRigProbe::motion(rig).blinkStart, due) << blink;
        EXPECT_DOUBLE_EQ(DogRigProbe::motion(rig).blinkDuration, 0.22 + 0.07 * r1) << blink;
        EXPECT_DOUBLE_EQ(DogRigProbe::motion(rig).nextBlink, due + 2.8 + 4 * r2) << blink;
        // Shut at 0.38 of the blink: the closed-eye line replaces the globe; open again at its end.
        state.clock = due + 0.38 * DogRigProbe::motion(rig).blinkDuration;
        DogRigProbe::face(rig, behavior, pose);
        EXPECT_NEAR(closure(rig), 1.0f, 1e-3f) << blink;
        EXPECT_FALSE(parts.eyes[1].globe->isEnabled);
        EXPECT_TRUE(parts.eyes[1].closed->isEnabled);
        state.clock = due + DogRigProbe::motion(rig).blinkDuration;
        DogRigProbe::face(rig, behavior, pose);
        EXPECT_NEAR(closure(rig), 0.0f, 1e-4f) << blink;
        EXPECT_TRUE(parts.eyes[1].globe->isEnabled);
        EXPECT_FALSE(parts.eyes[1].closed->isEnabled);
        due = DogRigProbe::motion(rig).nextBlink;
    }

    // Paused when the next blink falls due: none starts, and the eyes stay open.
    state.clock = due + 0.1;
    DogRigProbe::face(rig, behavior, pose, glm::vec3(0.0f), 0, 0);
    EXPECT_EQ(DogRigProbe::motion(rig).nextBlink, due);
    EXPECT_NEAR(closure(rig), 0.0f, 1e-4f);
    // A blink under way when the pause begins still closes and opens the lids.
    state.clock = due;
    DogRigProbe::face(rig, behavior, pose);
    state.clock = due + 0.38 * DogRigProbe::motion(rig).blinkDuration;
    DogRigProbe::face(rig, behavior, pose, glm::vec3(0.0f), 0, 0);
    EXPECT_NEAR(closure(rig), 1.0f, 1e-3f);
}

TEST_F(DogFace, ClosingEyesNeedTheActionsWeightAndNeglectHalfClosesTheLidsAndPullsTheEarsBack) {
    struct Case {
        DogBreed breed;
        float closeEyes;
        double weight;
        float careLow;
        float closure;
        bool shut;
    };
    const Case cases[] = {
        {DogBreed::goldenRetriever, 1, 1, 0, 1.0f, true},   {DogBreed::goldenRetriever, 1, 0, 0, 0.0f, false},
        {DogBreed::goldenRetriever, 0, 1, 1, 0.12f, false}, {DogBreed::corgi, 0, 1, 1, 0.12f, false},
        {DogBreed::corgi, 0.5f, 0.5, 1, 0.37f, false},
    };
    for (const Case& c : cases) {
        platform::Entity parent;
        DogRig rig(parent, dogSettings(c.breed), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
        auto& parts = DogRigProbe::parts(rig);
        DogPose pose = parts.restPose;
        pose.closeEyes = c.closeEyes;
        state.clock = 1; // no blink yet
        state.weight = c.weight;
        DogRigProbe::face(rig, behavior, pose, glm::vec3(0.0f), c.careLow);
        const std::string label = std::string(rawValue(c.breed)) + " closeEyes " + std::to_string(c.closeEyes) +
                                  " weight " + std::to_string(c.weight) + " careLow " + std::to_string(c.careLow);
        EXPECT_NEAR(closure(rig), c.closure, 1e-4f) << label;
        for (const DogEye& eye : parts.eyes) {
            EXPECT_EQ(eye.globe->isEnabled, !c.shut) << label;
            EXPECT_EQ(eye.closed->isEnabled, c.shut) << label;
            const float open = 1.0f - c.closure;
            EXPECT_LT(angleBetween(eye.lower->orientation(), DogHeadMotion::euler({1.21f * open, 0, 0}) *
                                                                 DogHeadMotion::euler({0, 0, 3.1415925f})),
                      1e-3f)
                << label;
        }
        // The ears, with the spring at rest and the pose's own earBack 0: back is 0.17 careLow.
        const float back = 0.17f * c.careLow;
        ASSERT_EQ(parts.ears.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const float s = i == 0 ? -1.0f : 1.0f;
            const float sleep = pose.sleep * float(c.weight);
            const glm::vec3 angles = parts.anatomy.uprightEars
                                         ? glm::vec3(-0.07f - 0.23f * back, 0.1f * s, -s * (0.13f + 0.19f * back))
                                         : glm::vec3(0.04f + 1.02f * sleep, 0.07f * s, s * (0.045f + 0.08f * back));
            EXPECT_LT(angleBetween(parts.ears[i]->orientation(), DogHeadMotion::euler(angles)), 2e-4f)
                << label << " ear " << i;
        }
    }
}

TEST_F(DogFace, TheEarsFollowTheLookAndTurnsThroughTheirSpringAndHoldWhilePaused) {
    DogRig rig(scene, dogSettings(DogBreed::corgi), tumbletoe::programRigServices(), DogSkinTemplates::shared(),
               {}); // upright ears: yaw 0.1 s + 0.22 E.y
    const DogPose pose = DogRigProbe::parts(rig).restPose;
    auto& parts = DogRigProbe::parts(rig);
    ASSERT_TRUE(parts.anatomy.uprightEars);
    state.clock = 1;
    DogRigProbe::face(rig, behavior, pose); // the first step snaps to (0, 0, 0)
    PetSpring reference;
    reference.advance(glm::vec3(0.0f), 1.0f / 60.0f, 7.0f);

    const float step = 1.0f / 60.0f;
    const glm::vec3 look{0.0f, 0.4f, 0.0f};
    for (int frame = 1; frame <= 3; ++frame) {
        const glm::vec3 E = reference.advance({0.0f, look.y, 0.0f}, step, 7.0f);
        DogRigProbe::face(rig, behavior, pose, look, 0, step);
        EXPECT_GT(E.y, 0.0f);
        EXPECT_LT(E.y, look.y);
        EXPECT_NEAR(DogRigProbe::motion(rig).earSpring.value.y, E.y, 1e-6f) << frame;
        EXPECT_LT(
            angleBetween(parts.ears[1]->orientation(), DogHeadMotion::euler({-0.07f, 0.1f + 0.22f * E.y, -0.13f})),
            2e-4f)
            << frame;
    }
    // A turn of the walk leans the ears through x of the spring; a pause holds them.
    state.turnRate = 2;
    DogRigProbe::face(rig, behavior, pose, look, 0, step);
    EXPECT_GT(DogRigProbe::motion(rig).earSpring.value.x, 0.0f);
    const glm::vec3 held = DogRigProbe::motion(rig).earSpring.value;
    const glm::quat ear = parts.ears[0]->orientation();
    DogRigProbe::face(rig, behavior, pose, look, 0, 0);
    EXPECT_EQ(DogRigProbe::motion(rig).earSpring.value, held);
    EXPECT_EQ(parts.ears[0]->orientation(), ear);
}

TEST_F(DogFace, TheTongueShowsForThePoseButNeverInTheTreatOrTheDrink) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    DogPose pose = parts.restPose;
    pose.tongue = 1;
    pose.jaw = 0.6f;
    state.clock = 1;
    const std::pair<PetAction, bool> cases[] = {
        {PetAction::idle, true}, {PetAction::treat, false}, {PetAction::drink, false},
        {PetAction::meal, true}, {PetAction::treat, false}, {PetAction::playbow, true},
    };
    for (const auto& [action, shown] : cases) {
        state.action = action;
        DogRigProbe::face(rig, behavior, pose);
        EXPECT_EQ(parts.tongue->isEnabled, shown) << rawValue(action);
        EXPECT_TRUE(parts.mouth->isEnabled) << rawValue(action);
    }
    // Below its threshold the tongue hides in any action, and a shut jaw hides the mouth.
    state.action = PetAction::idle;
    pose.tongue = 0.01f;
    pose.jaw = 0.03f;
    DogRigProbe::face(rig, behavior, pose);
    EXPECT_FALSE(parts.tongue->isEnabled);
    EXPECT_FALSE(parts.mouth->isEnabled);
}

TEST_F(DogFace, TheJawHoldsTheBallFromThePickupUntilTheDrop) {
    DogRig rig(scene, dogSettings(DogBreed::labrador), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    DogPose pose = parts.restPose;
    pose.jaw = 0.8f; // an open-mouthed pant, which the grip overrides
    state.clock = 1;
    state.action = PetAction::fetch;
    const glm::quat open = DogHeadMotion::euler({0.37f * 0.8f, 0, 0});
    const glm::quat grip = DogHeadMotion::euler({DogRigProbe::motion(rig).fetchGrip.pitch, 0, 0});
    ASSERT_GT(angleBetween(open, grip), 0.05f);
    struct Case {
        FetchPhase phase;
        double age;
        float hold; // 0: the pose's jaw, 1: the grip
    };
    const Case cases[] = {
        {FetchPhase::outbound, 2.0, 0}, {FetchPhase::pickup, 0.5, 0},    {FetchPhase::pickup, 0.955, 0.5f},
        {FetchPhase::pickup, 1.2, 1},   {FetchPhase::returning, 0, 1},   {FetchPhase::returning, 7, 1},
        {FetchPhase::drop, 0.9, 1},     {FetchPhase::drop, 1.025, 0.5f}, {FetchPhase::drop, 1.2, 0},
    };
    for (const Case& c : cases) {
        state.fetchPhase = c.phase;
        state.fetchAge = c.age;
        DogRigProbe::face(rig, behavior, pose);
        const std::string label = std::string(rawValue(c.phase)) + " at " + std::to_string(c.age);
        EXPECT_LT(angleBetween(parts.jaw->orientation(), glm::slerp(open, grip, c.hold)), 1e-4f) << label;
        EXPECT_NEAR(parts.jaw->scale().z, 1.0f + (DogRigProbe::motion(rig).fetchGrip.stretch - 1.0f) * c.hold, 1e-5f)
            << label;
    }
    // Out of the fetch the same phase holds nothing.
    state.action = PetAction::idle;
    state.fetchPhase = FetchPhase::returning;
    DogRigProbe::face(rig, behavior, pose);
    EXPECT_LT(angleBetween(parts.jaw->orientation(), open), 1e-5f);
    EXPECT_EQ(parts.jaw->scale(), glm::vec3(1.0f));
}

} // namespace
} // namespace tumbletoe
