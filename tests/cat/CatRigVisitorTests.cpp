// The visiting cat's reduced frame: placement, the run's bounce, pitch and bank, the head's turn,
// the ears, the legs on the gait's paws, the fixed blink and the tail.
#include "app/cat/CatRig.h"

#include "app/modelkit/CatCoat.h"
#include "app/stage/PetStageSpace.h"
#include "platform/scene/Entity.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace tumbletoe {

namespace {

constexpr double width = 900;
constexpr double height = 700;
constexpr glm::vec2 point{300.0f, 420.0f};
// sin(7.1 t) = 1, so the tail's flick shows in full; the blink and the ears' flicks are ~0 here.
constexpr float flickTime = std::numbers::pi_v<float> / (2.0f * 7.1f);
// sin(0.77 t) = 1: the middle of a blink.
constexpr float blinkTime = std::numbers::pi_v<float> / (2.0f * 0.77f);

const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);

bool sameRotation(glm::quat a, glm::quat b, float tolerance = 1e-5f) {
    return std::abs(std::abs(glm::dot(a, b)) - 1.0f) < tolerance;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct CatRigVisitor : testing::Test {
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::all().front(), true, CatGeometry::shared(), CatMaterialLibrary::shared()};

    // A frame with the gait set to amount, speed and cycle: with no time passing the gait keeps
    // them, so the pose comes from exactly these.
    void frame(float amount, float speed, float cycle, float turnRate, float motion, float time = flickTime) {
        CatRigProbe::motion(rig).locomotion.amount = amount;
        CatRigProbe::motion(rig).locomotion.speed = speed;
        CatRigProbe::motion(rig).locomotion.cycle = cycle;
        rig.updateVisitor(point, width, height, 0.3f, 1.0f, time, 0.0f, turnRate, motion);
    }

    // The ankle's point in root space.
    glm::vec3 ankle(std::size_t i) const {
        return CatRigProbe::parts(rig).legs[i].ankle->convert(glm::vec3(0.0f), CatRigProbe::parts(rig).root.get());
    }

    // Runs the cat across the window at `pixelsPerSecond` for `seconds` at 60 frames a second.
    void run(float pixelsPerSecond, float seconds, float turnRate = 0.0f) {
        const int frames = static_cast<int>(seconds * 60.0f);
        for (int i = 0; i < frames; ++i) {
            const float t = static_cast<float>(i) / 60.0f;
            rig.updateVisitor({100.0f + pixelsPerSecond * t, 420.0f}, width, height, 0.0f, 1.0f, t, 1.0f / 60.0f,
                              turnRate, 1.0f);
        }
    }
};

TEST_F(CatRigVisitor, ShowsTheWorldAndPlacesTheRootAtTheWindowPoint) {
    CatRigProbe::parts(rig).world->isEnabled = false;
    rig.updateVisitor(point, width, height, 0.7f, 0.52f, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_TRUE(CatRigProbe::parts(rig).world->isEnabled);
    platform::Entity expected;
    placePetEntity(expected, PetStageSpace::point(point, width, height), 0.52f, 0.7f);
    EXPECT_EQ(CatRigProbe::parts(rig).root->position(), expected.position());
    EXPECT_EQ(CatRigProbe::parts(rig).root->scale(), expected.scale());
    EXPECT_TRUE(sameRotation(CatRigProbe::parts(rig).root->orientation(), expected.orientation()));
}

TEST_F(CatRigVisitor, AVisitingCatHasNoProps) {
    EXPECT_TRUE(CatRigProbe::parts(rig).propRoot->children().empty());
    EXPECT_FALSE(CatRigProbe::parts(rig).servingBowl);
    EXPECT_FALSE(CatRigProbe::parts(rig).careProps);
    EXPECT_FALSE(CatRigProbe::parts(rig).hand);
    EXPECT_TRUE(CatRigProbe::parts(rig).wings.empty());
    EXPECT_TRUE(CatRigProbe::parts(rig).biscuits.empty());
    EXPECT_TRUE(CatRigProbe::parts(rig).crumbs.empty());
    rig.updateVisitor(point, width, height, 0.0f, 1.0f, 0.5f, 1.0f / 60.0f, 0.0f, 1.0f);
    EXPECT_TRUE(CatRigProbe::parts(rig).propRoot->children().empty());
}

// The pose for a gait state: the body's height, pitch and bank, the head's pitch, yaw and tilt,
// the ears' fold and the tail's lift and flick.
struct PoseCase {
    std::string name;
    float amount, speed, cycle, turnRate, motion;
    float bodyY, pitch, bank;
    float headPitch, headYaw, headTilt;
    float earFold, tailLift, tailFlick;
};

TEST_F(CatRigVisitor, GaitStatesPoseBodyHeadEarsAndTail) {
    // r = clamp((speed - 1.2) / 1.8, 0, 1) * amount * motion; lean = clamp(-0.055 turnRate, +-0.17) * r.
    const PoseCase cases[] = {
        {"standing", 0, 0, 0.25f, 0, 1, 0.95f, 0, 0, -0.035f, 0, 0, 0, 0.95f, 0.25f},
        {"walking at 1.2", 1, 1.2f, 0.25f, 0, 1, 0.95f, 0, 0, -0.035f, 0, 0, 0, 0.95f, 0.25f},
        {"fast but no gait shown", 0, 4, 0.25f, 0, 1, 0.95f, 0, 0, -0.035f, 0, 0, 0, 0.95f, 0.25f},
        {"running, stride up", 1, 3, 0.25f, 0, 1, 1.005f, 0.06f, 0, 0.01f, 0, 0, 0.17f, 0.45f, 0.25f},
        {"running, stride down", 1, 3, 0.75f, 0, 1, 0.895f, -0.06f, 0, 0.01f, 0, 0, 0.17f, 0.45f, 0.25f},
        {"running above 3", 1, 6, 0.25f, 0, 1, 1.005f, 0.06f, 0, 0.01f, 0, 0, 0.17f, 0.45f, 0.25f},
        {"half a run", 1, 2.1f, 0.25f, 0, 1, 0.9775f, 0.03f, 0, -0.0125f, 0, 0, 0.085f, 0.7f, 0.25f},
        {"amount above 1", 2, 3, 0.25f, 0, 1, 1.005f, 0.06f, 0, 0.01f, 0, 0, 0.17f, 0.45f, 0.25f},
        {"bank at its limit", 1, 3, 0, 3.1f, 1, 0.95f, 0, -0.17f, 0.01f, 0.2f, 0.0765f, 0.17f, 0.45f, 0.42f},
        {"bank past its limit", 1, 3, 0, -8, 1, 0.95f, 0, 0.17f, 0.01f, -0.2f, -0.0765f, 0.17f, 0.45f, 0.42f},
        {"bank below its limit", 1, 3, 0, 2, 1, 0.95f, 0, -0.11f, 0.01f, 0.18f, 0.0495f, 0.17f, 0.45f, 0.36f},
        {"bank scaled by the run", 1, 2.1f, 0, 8, 1, 0.95f, 0, -0.085f, -0.0125f, 0.2f, 0.03825f, 0.085f, 0.7f, 0.335f},
        {"head yaw at 2.22 standing", 0, 0, 0, 2.23f, 1, 0.95f, 0, 0, -0.035f, 0.2f, 0, 0, 0.95f, 0.25f},
        {"motion 0 at full run", 1, 6, 0.25f, 8, 0, 0.95f, 0, 0, -0.035f, 0.2f, 0, 0, 0.95f, 0.25f},
    };
    platform::Entity otherScene{"reference"};
    CatRig reference{otherScene, CatCoat::all().front(), true, CatGeometry::shared(), CatMaterialLibrary::shared()};
    for (const PoseCase& c : cases) {
        SCOPED_TRACE(c.name);
        frame(c.amount, c.speed, c.cycle, c.turnRate, c.motion);

        const glm::vec3 body = CatRigProbe::parts(rig).bodyPivot->position();
        EXPECT_NEAR(body.x, 0.0f, 1e-6f);
        EXPECT_NEAR(body.y, c.bodyY, 1e-5f);
        EXPECT_NEAR(body.z, 0.0f, 1e-6f);
        EXPECT_TRUE(sameRotation(CatRigProbe::parts(rig).bodyPivot->orientation(),
                                 PetModelBuilder::rotation(c.pitch, 0.0f, c.bank)));

        EXPECT_EQ(CatRigProbe::parts(rig).head->position(), glm::vec3(0.0f, 0.72f, 0.76f));
        EXPECT_TRUE(sameRotation(CatRigProbe::parts(rig).head->orientation(),
                                 PetModelBuilder::rotation(c.headPitch, c.headYaw, c.headTilt), 1e-6f));

        // The ears as the ear rule turns them for this fold, an alert of 0.55 and the head's yaw.
        CatRigProbe::updateEars(reference, flickTime, c.earFold, 0.55f, c.headYaw, c.motion);
        for (std::size_t i = 0; i < CatRigProbe::parts(rig).ears.size(); ++i)
            EXPECT_TRUE(sameRotation(CatRigProbe::parts(rig).ears[i]->orientation(),
                                     CatRigProbe::parts(reference).ears[i]->orientation(), 1e-6f))
                << i;

        // The tail's lift L raises its fifth point to 0.37 + 0.86 L; its flick k moves the tip
        // 0.7 k further out than the point before it, k = flick * sin(7.1 t) * 0.045 * motion.
        EXPECT_NEAR(CatRigProbe::motion(rig).tailPoints[4].y, 0.37f + 0.86f * c.tailLift, 1e-5f);
        const float k = c.tailFlick * 0.045f * c.motion;
        EXPECT_NEAR(CatRigProbe::motion(rig).tailPoints[6].x - CatRigProbe::motion(rig).tailPoints[5].x,
                    0.05f + 0.7f * k, 1e-5f);
    }
}

TEST_F(CatRigVisitor, LegsAreSolvedOntoTheGaitsPawsEasedFromRest) {
    // Running with a turn: the gait's paws leave their rests and the body banks and bobs.
    run(250.0f, 1.5f, 1.5f);
    ASSERT_GT(CatRigProbe::motion(rig).locomotion.amount, 0.5f);
    const CatPaws rest = CatPaws::rest();
    std::array<glm::vec3, 4> feet{};
    for (std::size_t i = 0; i < 4; ++i) feet[i] = CatRigProbe::motion(rig).locomotion.feet[i].location;

    struct Ease {
        float amount;
        float share; // of the way from the rest paw to the gait's paw
    } eases[] = {{0.0f, 0.0f}, {0.4f, 0.4f}, {1.0f, 1.0f}, {3.0f, 1.0f}};
    for (const Ease& e : eases) {
        SCOPED_TRACE(e.amount);
        // Cycle 0.25 bounces the body and a turn banks it, so the solve must read the pivot's pose.
        frame(e.amount, 3.0f, 0.25f, 2.0f, 1.0f);
        for (std::size_t i = 0; i < 4; ++i) {
            const glm::vec3 target = rest[i] + (feet[i] - rest[i]) * e.share;
            const glm::vec3 reached = ankle(i);
            EXPECT_NEAR(reached.x, target.x, 2e-4f) << i;
            EXPECT_NEAR(reached.y, target.y, 2e-4f) << i;
            EXPECT_NEAR(reached.z, target.z, 2e-4f) << i;
            // The paw is turned as asked: not at all, in root space.
            EXPECT_TRUE(
                sameRotation(CatRigProbe::parts(rig).legs[i].ankle->orientation(CatRigProbe::parts(rig).root.get()),
                             identity, 1e-5f))
                << i;
        }
    }
}

TEST_F(CatRigVisitor, SolveLegReturnsTheReachedAnkleAndIgnoresAMissingLeg) {
    const glm::vec3 target{-0.3f, 0.3f, 0.9f};
    const glm::vec3 reached = CatRigProbe::solveLeg(rig, 0, target, identity);
    const glm::vec3 ankle0 = ankle(0);
    EXPECT_NEAR(glm::distance(reached, ankle0), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(reached, target), 0.0f, 1e-4f);
    EXPECT_EQ(CatRigProbe::solveLeg(rig, 4, target, identity), target);
    EXPECT_EQ(ankle(0), ankle0);
}

TEST_F(CatRigVisitor, BlinksOnAFixedRhythmEvenWithoutMotion) {
    struct BlinkCase {
        float time;
        float closure; // max(sin(0.77 t), 0)^32
    } cases[] = {
        {flickTime, std::pow(std::sin(0.77f * flickTime), 32.0f)},
        {blinkTime, 1.0f},
        {blinkTime + 0.2f, std::pow(std::sin(0.77f * (blinkTime + 0.2f)), 32.0f)},
        {blinkTime + std::numbers::pi_v<float> / 0.77f, 0.0f}, // sin < 0: open
    };
    for (const float motion : {1.0f, 0.0f}) {
        for (const BlinkCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "motion " << motion << " time " << c.time);
            frame(1.0f, 3.0f, 0.0f, 0.0f, motion, c.time);
            const float open = 1.0f - c.closure;
            for (const CatEye& eye : CatRigProbe::parts(rig).eyes) {
                EXPECT_TRUE(
                    sameRotation(eye.upperLid->orientation(), PetModelBuilder::rotation(-1.28f * open, 0.0f, 0.0f)));
                EXPECT_TRUE(sameRotation(eye.lowerLid->orientation(),
                                         PetModelBuilder::rotation(1.2f * open, 0.0f, 0.0f) *
                                             PetModelBuilder::rotation(0.0f, 0.0f, std::numbers::pi_v<float>)));
                EXPECT_EQ(eye.closed->isEnabled, c.closure > 0.985f);
                EXPECT_EQ(eye.globe->isEnabled, c.closure <= 0.985f);
            }
        }
    }
    // Half-way through a blink the lids are partly shut but the eye still shows.
    EXPECT_GT(cases[2].closure, 0.3f);
    EXPECT_LT(cases[2].closure, 0.985f);
}

TEST_F(CatRigVisitor, RunningAcrossTheWindowBouncesTheBodyAndLowersTheTail) {
    // 250 window points a second at size 1 is over 4 body lengths a second: a full run.
    float low = 10, high = -10;
    for (int i = 0; i < 120; ++i) {
        const float t = static_cast<float>(i) / 60.0f;
        rig.updateVisitor({100.0f + 250.0f * t, 420.0f}, width, height, 0.0f, 1.0f, t, 1.0f / 60.0f, 0.0f, 1.0f);
        if (i >= 60) {
            low = std::min(low, CatRigProbe::parts(rig).bodyPivot->position().y);
            high = std::max(high, CatRigProbe::parts(rig).bodyPivot->position().y);
        }
    }
    EXPECT_GE(CatRigProbe::motion(rig).locomotion.speed, 3.0f);
    EXPECT_GT(CatRigProbe::motion(rig).locomotion.amount, 0.99f);
    EXPECT_GT(high, 0.95f + 0.05f);
    EXPECT_LT(low, 0.95f - 0.05f);
    EXPECT_LE(high, 0.95f + 0.055f + 1e-5f);
    EXPECT_GE(low, 0.95f - 0.055f - 1e-5f);
    EXPECT_NEAR(CatRigProbe::motion(rig).tailPoints[4].y, 0.37f + 0.86f * 0.45f, 0.01f);
}

TEST_F(CatRigVisitor, NoTimePassingKeepsTheGait) {
    run(250.0f, 0.5f);
    const QuadrupedGait before = CatRigProbe::motion(rig).locomotion;
    rig.updateVisitor({100.0f + 250.0f * 0.5f, 420.0f}, width, height, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(CatRigProbe::motion(rig).locomotion.cycle, before.cycle);
    EXPECT_EQ(CatRigProbe::motion(rig).locomotion.speed, before.speed);
    EXPECT_EQ(CatRigProbe::motion(rig).locomotion.amount, before.amount);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(CatRigProbe::motion(rig).locomotion.feet[i].location, before.feet[i].location);
    // The pose is that of the kept gait: the same as the last frame's when nothing else changed.
    const float r = std::clamp((before.speed - 1.2f) / 1.8f, 0.0f, 1.0f) * before.amount;
    EXPECT_NEAR(CatRigProbe::parts(rig).bodyPivot->position().y,
                0.95f + 0.055f * std::sin(2.0f * std::numbers::pi_v<float> * before.cycle) * r, 1e-5f);
}

TEST_F(CatRigVisitor, InputsThatAreNotFiniteCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    run(250.0f, 0.5f, 1.0f);
    rig.updateVisitor({nan, inf}, std::numeric_limits<double>::quiet_NaN(), inf, nan, nan, inf, nan, -inf, nan);
    rig.updateVisitor({nan, inf}, width, height, nan, 1.0f, nan, 1.0f / 60.0f, nan, inf);
    EXPECT_TRUE(CatRigProbe::parts(rig).world->isEnabled);
    EXPECT_TRUE(finite(CatRigProbe::parts(rig).root->position()));
    EXPECT_TRUE(finite(CatRigProbe::parts(rig).bodyPivot->position()));
    EXPECT_TRUE(std::isfinite(CatRigProbe::parts(rig).bodyPivot->orientation().w));
    EXPECT_TRUE(std::isfinite(CatRigProbe::parts(rig).head->orientation().w));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(finite(ankle(i))) << i;
        EXPECT_TRUE(std::isfinite(CatRigProbe::parts(rig).legs[i].hip->orientation().w)) << i;
    }
    for (const auto& link : CatRigProbe::parts(rig).tail) EXPECT_TRUE(finite(link->position()));
    for (const auto& ear : CatRigProbe::parts(rig).ears) EXPECT_TRUE(std::isfinite(ear->orientation().w));
}

} // namespace
} // namespace tumbletoe
