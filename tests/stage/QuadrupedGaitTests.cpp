/*
 * Feeds a gait a scripted body path, one update per frame, and checks the paws and the cycle,
 * amount and speed it derives from the body's movement over the given time. Apart from one gait in
 * the first test, each starts with an update of zero time, which plants the paws at home, because
 * later updates measure movement from the one before. A paw's location is relative to the body,
 * while planted holds its x and z on the ground. The last test checks the measures a dog's profile
 * takes from its morphology.
 */
#include "app/stage/QuadrupedGait.h"

#include "app/behaviour/PetCatalog.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>

namespace tumbletoe {

namespace {

constexpr float eps = 1e-5f;

void expectNear(glm::vec2 a, glm::vec2 b, float tolerance = eps) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

void expectNear(glm::vec3 a, glm::vec3 b, float tolerance = eps) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(QuadrupedGait, FirstUpdatePlantsPawsAtHome) {
    const auto& cat = QuadrupedGaitProfile::cat();
    QuadrupedGait still(cat);
    still.update({1, 2}, 0, 0, 1, 1, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        expectNear(still.feet[i].location, cat.paws[i]);
        expectNear(still.feet[i].planted, glm::vec2{1 + cat.paws[i].x, 2 + cat.paws[i].z});
    }

    // With time passing, the paw whose walking offset (0.75) starts in its swing lifts at once.
    QuadrupedGait walking(cat);
    // Paw 1 starts at phase 0.75, past the cat's stance share of 0.66, so it is already about a
    // quarter through its swing and off the ground.
    walking.update({0, 0}, 0, 0, 1, 1, 1.0f / 60);
    EXPECT_TRUE(walking.feet[1].swing);
    EXPECT_GT(walking.feet[1].location.y, cat.paws[1].y);
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_FALSE(walking.feet[i].swing) << i;
}

TEST(QuadrupedGait, StandingStillKeepsPawsAndSettles) {
    QuadrupedGait gait(QuadrupedGaitProfile::cat());
    gait.update({0, 0}, 0, 0, 1, 1, 0);
    // Walk a little so there is gait to decay, then stand.
    for (int frame = 1; frame <= 30; ++frame) gait.update({0, frame * 0.02f}, 0, 0, 1, 1, 1.0f / 30);
    const auto planted = gait.feet;
    float amount = gait.amount;
    ASSERT_GT(amount, 0.5f);
    for (int frame = 0; frame < 200 && gait.amount > 0; ++frame) {
        // The walk ended at z = 30 * 0.02 = 0.6, so holding that position gives no movement and
        // the amount can decay.
        gait.update({0, 0.6f}, 0, 0, 1, 1, 1.0f / 30);
        if (gait.amount > 0) {
            EXPECT_NEAR(gait.amount, amount * std::exp(-12.0f / 30), 1e-5f);
            amount = gait.amount;
        }
    }
    // Each frame multiplies the amount by exp(-0.4), about 0.67, which alone would still be above
    // zero after 200 frames. Reaching exactly 0 needs a cut-off for small amounts.
    EXPECT_EQ(gait.amount, 0);
    // Paws caught in mid-swing are left out, since they may still move on to land; the standing
    // ones must not slide.
    for (std::size_t i = 0; i < 4; ++i)
        if (!planted[i].swing) expectNear(gait.feet[i].planted, planted[i].planted);
}

TEST(QuadrupedGait, MovedWithoutTimeCarriesPaws) {
    QuadrupedGait gait(QuadrupedGaitProfile::cat());
    gait.update({0, 0}, 0, 0, 1, 1, 0);
    for (int frame = 1; frame <= 10; ++frame) gait.update({0, frame * 0.03f}, 0, 0, 1, 1, 1.0f / 30);
    const auto before = gait;
    // The body was at z = 10 * 0.03 = 0.3, so this is a sideways jump of 5 in no time. It must
    // count as being placed elsewhere, not as walking, and leave the gait's progress alone.
    gait.update({5, 0.3f}, 0, 0, 1, 1, 0);
    for (std::size_t i = 0; i < 4; ++i) expectNear(gait.feet[i].planted, before.feet[i].planted + glm::vec2{5, 0});
    EXPECT_EQ(gait.cycle, before.cycle);
    EXPECT_EQ(gait.amount, before.amount);
    EXPECT_EQ(gait.speed, before.speed);
}

TEST(QuadrupedGait, GrowingScalesPlantedPoints) {
    const auto& cat = QuadrupedGaitProfile::cat();
    QuadrupedGait gait(cat);
    gait.update({1, 1}, 0, 0, 1, 1, 0);
    // Same place, doubled scale: the planted points must spread from the body's position, or the
    // grown pet would stand on paws set for its old size.
    gait.update({1, 1}, 0, 0, 2, 1, 0);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(glm::length(gait.feet[i].planted - glm::vec2{1, 1}),
                    2 * glm::length(glm::vec2{cat.paws[i].x, cat.paws[i].z}), eps);
}

TEST(QuadrupedGait, WalkingAndRunningTimings) {
    // Paws swing when phase >= stance: with cycle c, paw i swings when frac(offset_i + c) >= stance.
    struct Case {
        float speed;
        glm::vec4 offsets;
        float stance;
    };
    const auto& dogProfile = QuadrupedGaitProfile::dog(DogMorphology::find("golden-retriever"));
    const Case cases[] = {{1.2f, QuadrupedGaitProfile::walkingOffsets, dogProfile.walkingStance},
                          // Halfway between walking and running, offsets and stance blend.
                          {2.1f, (QuadrupedGaitProfile::walkingOffsets + dogProfile.runningOffsets) * 0.5f,
                           (dogProfile.walkingStance + dogProfile.runningStance) * 0.5f},
                          {3.0f, dogProfile.runningOffsets, dogProfile.runningStance},
                          {6.0f, dogProfile.runningOffsets, dogProfile.runningStance}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        QuadrupedGait gait(dogProfile);
        const float delta = 1.0f / 120;
        gait.update({0, 0}, 0, 0, 1, 1, 0);
        for (int frame = 1; frame <= 240; ++frame) {
            gait.update({0, frame * c.speed * delta}, 0, 0, 1, 1, delta);
            // The speed must be right from the first moving frame, because the offsets and stance
            // expected below belong to the full speed.
            ASSERT_NEAR(gait.speed, c.speed, 1e-2f);
            for (int i = 0; i < 4; ++i) {
                float phase = c.offsets[i] + gait.cycle;
                phase -= std::floor(phase);
                // Right at the switch between stance and swing, rounding may put the phase on
                // either side, so those frames are not compared.
                if (std::abs(phase - c.stance) > 1e-4f) {
                    EXPECT_EQ(gait.feet[i].swing, phase >= c.stance) << "paw " << i << " frame " << frame;
                }
            }
        }
    }
}

TEST(QuadrupedGait, TurningOnTheSpotAndCycleCap) {
    const auto& cat = QuadrupedGaitProfile::cat();
    QuadrupedGait turning(cat);
    turning.update({0, 0}, 0, 0, 1, 1, 0);
    turning.update({0, 0}, 2, 0, 1, 1, 0.1f);
    // Turning alone drives the cycle: 2 rad/s for 0.1 s is 0.2 rad, and 0.2 * 0.35 / 0.94 gives
    // about 0.074.
    EXPECT_NEAR(turning.cycle, 2 * 0.1f * 0.35f / 0.94f, eps);
    // The swinging paw aims at its home turned 0.2 rad ahead: it has covered the smoothed share
    // of its swing from where it was re-planted toward there.
    ASSERT_TRUE(turning.feet[1].swing);
    {
        const glm::vec3 rest = cat.paws[1];
        auto home = [&](float yaw) {
            return glm::vec2{rest.x * std::cos(yaw) + rest.z * std::sin(yaw),
                             rest.z * std::cos(yaw) - rest.x * std::sin(yaw)};
        };
        // The phase is 0.75 + 0.074 = 0.824, so t is about 0.484 of the swing and the smoothed
        // share s about 0.476.
        const double t = (0.75 + 2 * 0.1 * 0.35 / 0.94 - 0.66) / (1 - 0.66);
        const float s = float(t * t * (3 - 2 * t));
        expectNear(turning.feet[1].planted, home(0) + (home(0.2f) - home(0)) * s, 1e-4f);
    }
    EXPECT_GT(turning.amount, 0);

    QuadrupedGait fast(cat);
    fast.update({0, 0}, 0, 0, 1, 1, 0);
    // Such a leap would spin the legs through many cycles. The default limit allows 0.32 in 0.1 s,
    // or 3.2 cycles a second; the last argument below lowers it to 1.
    fast.update({0, 100}, 0, 0, 1, 1, 0.1f);
    EXPECT_NEAR(fast.cycle, 0.32f, eps);
    QuadrupedGait capped(cat);
    capped.update({0, 0}, 0, 0, 1, 1, 0);
    capped.update({0, 100}, 0, 0, 1, 1, 0.1f, 1.0f);
    EXPECT_NEAR(capped.cycle, 0.1f, eps);
}

TEST(QuadrupedGait, StrayingPawsAreHeldAtReach) {
    const auto& cat = QuadrupedGaitProfile::cat();
    QuadrupedGait gait(cat);
    gait.update({0, 0}, 0, 0, 1, 1, 0);
    // The body jumps far in one still frame of time: planted paws stay behind.
    gait.update({0, 0.02f}, 0, 0, 1, 1, 1.0f / 30);
    gait.update({0, 3}, 0, 0, 1, 1, 0.5f);
    for (std::size_t i = 0; i < 4; ++i) {
        if (gait.feet[i].swing) continue;
        EXPECT_NEAR(gait.feet[i].location.z, cat.paws[i].z - cat.reach, eps) << i;
        // The y of planted is the ground z, which stays near the start although the body is now at
        // 3.
        EXPECT_LT(gait.feet[i].planted.y, 1.0f);
    }
}

TEST(QuadrupedGait, ResetPlantsAfresh) {
    QuadrupedGait gait(QuadrupedGaitProfile::visitingCat());
    gait.update({0, 0}, 0, 0, 1, 1, 0);
    for (int frame = 1; frame <= 20; ++frame) gait.update({0, frame * 0.05f}, 0, 0, 1, 1, 1.0f / 30);
    gait.reset();
    EXPECT_EQ(gait.amount, 0);
    EXPECT_EQ(gait.cycle, 0);
    // Without the reset, this zero-time move would carry the old paws along. Instead paw 0 lands
    // at its home, (-0.43, 0.8) from the body.
    gait.update({4, 4}, 0, 0, 1, 1, 0);
    expectNear(gait.feet[0].planted, glm::vec2{4 - 0.43f, 4.8f});
}

TEST(QuadrupedGaitProfile, DogFromMorphology) {
    const DogMorphology& m = DogMorphology::find("golden-retriever");
    const auto profile = QuadrupedGaitProfile::dog(m);
    ASSERT_EQ(profile.paws.size(), 4u);
    EXPECT_NEAR(profile.paws[1].x, float(0.72 * m.bodyWidth), eps);
    // Paws 0 and 1 stand by the shoulder, 2 and 3 by the hip, and the hind pair is set 6% wider.
    EXPECT_NEAR(profile.paws[3].x, float(1.06 * 0.72 * m.bodyWidth), eps);
    EXPECT_NEAR(profile.paws[0].z, float(m.shoulder + 0.065 * m.legLength), eps);
    EXPECT_NEAR(profile.paws[2].z, float(m.hip - 0.075 * m.legLength), eps);
    EXPECT_EQ(profile.paws[0].y, m.legLength < 0.65 ? 0.115f : 0.145f);
    EXPECT_NEAR(profile.reach, float(0.39 * m.legLength), eps);
}

} // namespace

} // namespace tumbletoe
