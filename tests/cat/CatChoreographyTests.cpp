/*
 * Feeds behaviour states at chosen ages to catChoreography and compares the pose that comes back
 * with fixed numbers, with the yarn stroke and box motion computed separately, or with directions
 * in space. The tests share a state builder, a table of expected values, a list of actions and a
 * few helpers, and none of them changes shared data, so they can run in any order. A test starts
 * from an active state at full weight and overrides the phase, speed or weight it is about. The
 * scene is left at its defaults unless the yarn or the watched point matters.
 */
#include "app/cat/CatChoreography.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

// Used as broken times and speeds in the last test, together with negative infinity.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Phase active and weight 1 ask for the action at full strength. Phase age and speed keep the
// state's defaults, so a test of leaving or of running sets them on the result.
CatBehavior::State stateOf(PetAction action, double age, double duration = 12, double clock = 0) {
    CatBehavior::State state;
    state.action = action;
    state.phase = CatPhase::active;
    state.age = age;
    state.duration = duration;
    state.clock = clock;
    state.weight = 1;
    return state;
}

using Field = float (*)(const CatRigPose&);

// One field of the pose at one age of one action, worked out by hand from the action's envelopes.
struct KeyPose {
    // The action and age are the only inputs of a row; duration, clock and scene take the defaults
    // of stateOf and of an empty scene.
    PetAction action;
    double age;
    // Text of the field expression, printed when the row fails, since the reader below cannot name
    // what it reads.
    const char* field;
    // A plain function pointer, which works because the lambda from FIELD captures nothing.
    Field read;
    float expected;
};

// Expands to two initialisers, the label and the reader, so that both come from the same text and
// cannot disagree. FIELD(paws.leftRear.x) gives the string "paws.leftRear.x" and a lambda
// returning p.paws.leftRear.x. A row must therefore place it exactly where field and read stand in
// KeyPose.
#define FIELD(expression) #expression, [](const CatRigPose& p) -> float { return p.expression; }

// Rows are independent, because a new pose is made for each, so their order carries no meaning. As
// an example of the arithmetic, the groom rows at 0.5 use 0.15625, which is 3t² - 2t³ at t = 0.25;
// the body height follows as 0.95 - 0.14 * 0.15625 = 0.928125. A changed envelope or amplitude in
// the choreography means working out the affected rows again.
const std::vector<KeyPose> keyPoses = {
    // idle: standing at 0, seated from 1.8 (sit rises 0.45 to 1.8), the slow blink shut at 3.6,
    // the right fore paw lifted at 5.35.
    {PetAction::idle, 0, FIELD(pawOverride), 0},
    {PetAction::idle, 0, FIELD(crouch), 0},
    {PetAction::idle, 0, FIELD(pleasure), 0.18f},
    {PetAction::idle, 0, FIELD(paws.leftRear.x), -0.62f},
    {PetAction::idle, 0, FIELD(paws.rightRear.z), -0.4f},
    {PetAction::idle, 0, FIELD(tailLift), 0.45f},
    {PetAction::idle, 1.8, FIELD(bodyPosition.y), 0.81f},
    {PetAction::idle, 1.8, FIELD(bodyAngles.x), -0.07f},
    {PetAction::idle, 1.8, FIELD(headPosition.y), 0.805f},
    {PetAction::idle, 1.8, FIELD(headAngles.z), 0.0428441f},
    {PetAction::idle, 1.8, FIELD(tailCurl), 0.62f},
    {PetAction::idle, 1.8, FIELD(gazeWeight), 0.6f},
    {PetAction::idle, 3.6, FIELD(closeEyes), 0.86f},
    {PetAction::idle, 5.35, FIELD(paws.rightFront.y), 0.205f},
    {PetAction::idle, 5.35, FIELD(paws.leftFront.y), 0.135f},
    // stroll: the look sways 0.5 to the side at a quarter of its period.
    {PetAction::stroll, std::numbers::pi / 0.6, FIELD(gaze.x), 0.5f},
    {PetAction::stroll, 1, FIELD(gaze.y), 1.35f},
    {PetAction::stroll, 1, FIELD(gaze.z), 4.5f},
    {PetAction::stroll, 1, FIELD(alert), 0.18f},
    {PetAction::stroll, 1, FIELD(tailFlick), 0.1f},
    {PetAction::stroll, 1, FIELD(tailLift), 0.85f},
    // groom: sitting down at 0.5 (S1 = 0.15625) with the paw still down; at 4.0 (u = 3.0) the paw
    // is at the face mid-stroke; at 2.25 (u = 1.25) a lick.
    {PetAction::groom, 0.5, FIELD(crouch), 0.15625f},
    {PetAction::groom, 0.5, FIELD(bodyPosition.y), 0.928125f},
    {PetAction::groom, 0.5, FIELD(groomReach), 0},
    {PetAction::groom, 0.5, FIELD(groomStroke), 0},
    {PetAction::groom, 0.5, FIELD(closeEyes), 0.15f},
    {PetAction::groom, 4.0, FIELD(groomReach), 1},
    {PetAction::groom, 4.0, FIELD(groomStroke), 1},
    {PetAction::groom, 4.0, FIELD(closeEyes), 0.9f},
    {PetAction::groom, 4.0, FIELD(earFold), 0.2f},
    {PetAction::groom, 4.0, FIELD(pawTilt), 0.22f},
    {PetAction::groom, 4.0, FIELD(bodyPosition.x), 0.035f},
    {PetAction::groom, 4.0, FIELD(headPosition.x), -0.14f},
    {PetAction::groom, 4.0, FIELD(headPosition.y), 0.54f},
    {PetAction::groom, 4.0, FIELD(headAngles.y), -0.25f},
    {PetAction::groom, 4.0, FIELD(headAngles.z), 0.13f},
    {PetAction::groom, 4.0, FIELD(tongue), 0},
    {PetAction::groom, 8.6, FIELD(groomReach), 1},
    {PetAction::groom, 8.6, FIELD(closeEyes), 0.9f},
    {PetAction::groom, 2.25, FIELD(tongue), 0.857443f},
    {PetAction::groom, 2.25, FIELD(mouthOpen), 0.0514466f},
    {PetAction::groom, 2.25, FIELD(gaze.x), -0.42f},
    {PetAction::groom, 2.25, FIELD(tailLift), 0.38f},
    // nap: the yawn open at 1.0, half settled at 2.1, curled up from 3.4.
    {PetAction::nap, 0, FIELD(sleep), 0},
    {PetAction::nap, 0, FIELD(gazeWeight), 0},
    {PetAction::nap, 1.0, FIELD(mouthOpen), 0.65f},
    {PetAction::nap, 2.1, FIELD(bodyPosition.y), 0.78f},
    {PetAction::nap, 2.1, FIELD(closeEyes), 0.951407f},
    {PetAction::nap, 4, FIELD(bodyPosition.y), 0.61f},
    {PetAction::nap, 4, FIELD(bodyAngles.y), 0.18f},
    {PetAction::nap, 4, FIELD(headPosition.x), 0.035f},
    {PetAction::nap, 4, FIELD(headPosition.y), 0.23f},
    {PetAction::nap, 4, FIELD(headPosition.z), 0.7f},
    {PetAction::nap, 4, FIELD(paws.leftFront.x), -0.34f},
    {PetAction::nap, 4, FIELD(paws.rightRear.z), -0.4f},
    {PetAction::nap, 4, FIELD(sleep), 1},
    {PetAction::nap, 4, FIELD(squash), 0.23f},
    {PetAction::nap, 4, FIELD(earFold), 0.7f},
    {PetAction::nap, 4, FIELD(mouthOpen), 0},
    {PetAction::nap, 4, FIELD(tailLift), 0.15f},
    // treat: head down at 1.65; the tongue out and the bite at 2.9; chewing at 4.0 as the head
    // comes up (L = 0.15625).
    {PetAction::treat, 1.65, FIELD(headPosition.y), 0.09f},
    {PetAction::treat, 1.65, FIELD(headPosition.z), 0.95f},
    {PetAction::treat, 1.65, FIELD(headAngles.x), 0.98f},
    {PetAction::treat, 1.65, FIELD(prop), 1},
    {PetAction::treat, 1.65, FIELD(mouthOpen), 0},
    {PetAction::treat, 2.9, FIELD(tongue), 1},
    {PetAction::treat, 2.9, FIELD(mouthOpen), 0.86f},
    {PetAction::treat, 4.0, FIELD(headPosition.y), 0.631994f},
    {PetAction::treat, 4.0, FIELD(headAngles.x), 0.153125f},
    {PetAction::treat, 4.0, FIELD(mouthOpen), 0.204853f},
    {PetAction::treat, 4.0, FIELD(pleasure), 0.233333f},
    {PetAction::treat, 4.0, FIELD(hearts), 0},
    {PetAction::treat, 4.0, FIELD(closeEyes), 0.16f},
    {PetAction::treat, 4.0, FIELD(tailFlick), 0.1f},
    {PetAction::treat, 4.0, FIELD(gaze.z), 1.24f},
    {PetAction::treat, 4.0, FIELD(tailLift), 0.95f},
    // yarn, crouched from 1.25 (the bat side's own paws are checked below).
    {PetAction::yarn, 2, FIELD(bodyPosition.y), 0.83f},
    {PetAction::yarn, 2, FIELD(headPosition.y), 0.64f},
    {PetAction::yarn, 2, FIELD(headAngles.x), 0.12f},
    {PetAction::yarn, 2, FIELD(crouch), 0.5f},
    {PetAction::yarn, 2, FIELD(paws.leftRear.x), -0.56f},
    {PetAction::yarn, 2, FIELD(paws.rightRear.z), -0.43f},
    {PetAction::yarn, 2, FIELD(alert), 0.62f},
    {PetAction::yarn, 2, FIELD(tailFlick), 0.4f},
    {PetAction::yarn, 2, FIELD(gazeWeight), 0.65f},
    // pounce at the top of the leap.
    {PetAction::pounce, 1.75, FIELD(bodyPosition.y), 1.58f},
    {PetAction::pounce, 1.75, FIELD(paws.leftFront.y), 0.985f},
    {PetAction::pounce, 1.75, FIELD(paws.rightRear.y), 0.915f},
    {PetAction::pounce, 1.75, FIELD(shadowSpread), 0.63f},
    {PetAction::pounce, 1.75, FIELD(squash), 0},
    // knead: the left fore paw pressing at theta = pi/2, the right one down.
    {PetAction::knead, 1.3 + std::numbers::pi / 8, FIELD(paws.leftFront.y), 0.25f},
    {PetAction::knead, 1.3 + std::numbers::pi / 8, FIELD(paws.rightFront.y), 0.135f},
    {PetAction::knead, 1.3 + std::numbers::pi / 8, FIELD(paws.leftFront.z), 0.93f},
    // belly: rolled over across the view at 2.4 (roll 1, not yet rubbed), the paws turned with
    // the body.
    {PetAction::belly, 2.4, FIELD(bodyAngles.z), 1.570794f},
    {PetAction::belly, 2.4, FIELD(paws.leftFront.x), -0.692894f},
    {PetAction::belly, 2.4, FIELD(paws.leftFront.y), 0.780697f},
    {PetAction::belly, 2.4, FIELD(paws.leftFront.z), 0.519973f},
    {PetAction::belly, 2.4, FIELD(paws.rightRear.y), 1.453561f},
    {PetAction::belly, 2.4, FIELD(hearts), 0},
    {PetAction::belly, 3.5, FIELD(hearts), 1},
    // leave: the look back is over by 1.0.
    {PetAction::leave, 1.0, FIELD(headAngles.y), 0},
    {PetAction::leave, 1.0, FIELD(gazeWeight), 0},
    {PetAction::leave, 1.0, FIELD(gaze.z), 5},
    {PetAction::leave, 1.0, FIELD(tailLift), 0.8f},
};

#undef FIELD

// Failures do not stop the loop, so one run reports all the rows that a change has moved.
TEST(CatChoreography, KeyPosesOfTheActions) {
    for (const KeyPose& key : keyPoses) {
        // The empty scene leaves yarn and watch point at their defaults, so rows must avoid fields
        // that depend on them; the yarn and watching tests below cover those.
        const CatRigPose pose = catChoreography(stateOf(key.action, key.age), {});
        // The tolerance covers float rounding and the table's own rounding to about six decimals,
        // yet still catches a change in the fourth decimal of an amplitude.
        EXPECT_NEAR(key.read(pose), key.expected, 2e-5f)
            << rawValue(key.action) << " at age " << key.age << ": " << key.field;
    }
}

// Checks a pose against the standing cat but leaves out gaze, gazeWeight and tailLift, which the
// idle look sets and which callers check themselves. The comparisons are exact: a resting value
// has to come through untouched, not blended back to nearly the same number.
void expectRestApartFromLookAndTail(const CatRigPose& p) {
    EXPECT_EQ(p.bodyPosition, glm::vec3(0, 0.95f, 0));
    EXPECT_EQ(p.bodyAngles, glm::vec3(0));
    EXPECT_EQ(p.headPosition, glm::vec3(0, 0.72f, 0.76f));
    EXPECT_EQ(p.headAngles, glm::vec3(0));
    // Reads the paws by index and compares them with CatPaws::rest(), so the resting positions are
    // not repeated here.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.paws[i], CatPaws::rest()[i]) << "paw " << i;
    // gazeWeight and tailLift are absent on purpose, as the idle look makes them 0.6 and 0.65. A
    // new weight in the pose has to be added here to be covered.
    const float weights[] = {p.pawOverride, p.pawTilt,   p.groomReach,   p.groomStroke, p.crouch,
                             p.squash,      p.stretch,   p.shadowSpread, p.sleep,       p.pleasure,
                             p.alert,       p.closeEyes, p.mouthOpen,    p.tongue,      p.earFold,
                             p.tailCurl,    p.tailFlick, p.prop,         p.hearts,      p.boxVisibility};
    for (float w : weights) EXPECT_EQ(w, 0.0f);
    // An empty box is different from a box motion of zero travel: it says that the action has no
    // box at all.
    EXPECT_FALSE(p.box.has_value());
}

// The shared helper skips the look and the tail lift, so their zeros are checked here for the
// default pose.
TEST(CatChoreography, TheRecordStartsAtRest) {
    expectRestApartFromLookAndTail(CatRigPose{});
    const CatRigPose rest;
    EXPECT_EQ(rest.gaze, glm::vec3(0));
    EXPECT_EQ(rest.gazeWeight, 0.0f);
    EXPECT_EQ(rest.tailLift, 0.0f);
}

// The age stays at 3 for both calls and only the clock moves, which shows that the drift of the
// look follows the clock and not the action's age.
TEST(CatChoreography, AnActionWithoutAnEntryRestsWithTheIdleLook) {
    // The idle look drifts with the behaviour's clock: ahead at 0, fully to the side a quarter
    // period later.
    const double quarter = std::numbers::pi / (2 * 0.38);
    // These actions must give the rest pose plus the idle look instead of an error or a pose left
    // over from another action.
    for (PetAction action : {PetAction::fetch, PetAction::toilet, PetAction::babyCry}) {
        const CatRigPose start = catChoreography(stateOf(action, 3, 12, 0), {});
        expectRestApartFromLookAndTail(start);
        EXPECT_NEAR(start.gaze.x, 0, 1e-6f);
        EXPECT_NEAR(start.gaze.y, 1.7f, 1e-6f);
        // The look's depth and the two weights below do not drift, so they are checked at the
        // first clock value alone.
        EXPECT_EQ(start.gaze.z, 4);
        EXPECT_FLOAT_EQ(start.gazeWeight, 0.6f);
        EXPECT_FLOAT_EQ(start.tailLift, 0.65f);
        const CatRigPose later = catChoreography(stateOf(action, 3, 12, quarter), {});
        // The sideways look is 1.2 * sin(0.38 * clock). With clock = pi / 0.76, about 4.13, the
        // sine's argument is pi / 2 and the look reaches its full 1.2.
        EXPECT_NEAR(later.gaze.x, 1.2f, 1e-5f);
        // The height sways at 0.67 of the sideways rate, so the two do not peak together: here the
        // argument is about 1.052, the sine about 0.869 and the height about 1.856.
        EXPECT_NEAR(later.gaze.y, 1.7f + 0.18f * std::sin(0.67f * 0.38f * static_cast<float>(quarter)), 1e-5f);
    }
}

// Runs the same moment of the stroke for both sides, so a paw or a sign that ignores the side
// fails in one of the two passes.
TEST(CatChoreography, TheBatSideChoosesTheBattingPaw) {
    CatChoreographyScene scene;
    // The aim differs from the yarn's position, so the test can tell that the paw follows the aim
    // while the eyes follow the yarn.
    scene.yarnStrokeAim = {0.3f, 0.2f, 1.4f};
    scene.yarnPosition = {0.5f, 0.4f, 1.3f};
    const double age = 2.0; // crouched, one stroke under way
    // Built from the same age as the pose, this gives the expected paw and lean; the test checks
    // how they are used, not the stroke's own curve.
    const CatYarnStroke stroke(age);
    const CatPaws rest = CatPaws::rest();
    for (float side : {1.0f, -1.0f}) {
        scene.yarnBatSide = side;
        const CatRigPose p = catChoreography(stateOf(PetAction::yarn, age), scene);
        // Side 1 bats with the right fore paw and side -1 with the left. The stroke starts from
        // that paw's own resting place, so the matching one has to be passed in.
        const glm::vec3 batRest = side > 0 ? rest.rightFront : rest.leftFront;
        EXPECT_EQ(side > 0 ? p.paws.rightFront : p.paws.leftFront, stroke.paw(batRest, scene.yarnStrokeAim, side));
        // The paw that does not bat must stay exactly at rest.
        EXPECT_EQ(side > 0 ? p.paws.leftFront : p.paws.rightFront, side > 0 ? rest.leftFront : rest.rightFront);
        // The body shifts towards the batting side while its roll has the opposite sign, so both
        // are multiplied by side and a flipped sign shows up in either.
        EXPECT_NEAR(p.bodyPosition.x, 0.15f * stroke.lean() * side, 1e-6f);
        EXPECT_NEAR(p.bodyAngles.z, -0.045f * stroke.lean() * side, 1e-6f);
        EXPECT_EQ(p.gaze, scene.yarnPosition);
    }
}

// Recomputes the motion from PetCareTimeline and checks how its parts are spread over the pose. A
// change to the timeline's timing passes here, while a change to the choreography's amplitudes
// does not.
TEST(CatChoreography, TheBoxShapesTheBodyFromItsMotion) {
    // Ages across the approach, the leap, the landing and the stay, then leaving.
    for (double age : {0.0, 0.6, 1.5, 2.2, 3.0, 4.5, 8.0}) {
        for (bool leaving : {false, true}) {
            CatBehavior::State state = stateOf(PetAction::box, age);
            // Empty while the cat stays, which matches a state in the active phase.
            std::optional<float> exitingAt;
            if (leaving) {
                // The state tells the choreography of leaving through its phase and phase age,
                // while the timeline takes the time directly. Both must say 0.7, or the two
                // motions compared below would differ.
                state.phase = CatPhase::settle;
                state.phaseAge = 0.7;
                exitingAt = 0.7f;
            }
            const CatRigPose p = catChoreography(state, {});
            const PetCareTimeline::BoxMotion m = PetCareTimeline::boxMotion(static_cast<float>(age), exitingAt);
            const auto front = m.paw(true);
            const auto hind = m.paw(false);
            SCOPED_TRACE(::testing::Message() << "age " << age << (leaving ? " leaving" : ""));
            // An assertion, because the next lines dereference the optional; going on without a
            // box would be undefined behaviour.
            ASSERT_TRUE(p.box.has_value());
            EXPECT_EQ(p.box->travel, m.travel);
            EXPECT_EQ(p.box->turn, m.turn);
            // hop = arc, rise = sink, gather = crouch, sit = tuck, hold = inside.
            EXPECT_NEAR(p.bodyPosition.y, 0.95f + m.arc + m.sink - 0.23f * m.crouch - 0.19f * m.landing - 0.2f * m.tuck,
                        1e-5f);
            EXPECT_NEAR(p.headPosition.z, 0.76f - 0.18f * m.tuck, 1e-6f);
            EXPECT_NEAR(p.headAngles.x, 0.16f * m.tuck - 0.09f * m.crouch, 1e-6f);
            // The stretch follows half a sine wave over the leap: 0 at take-off and landing, 0.7
            // when leap is 0.5.
            EXPECT_NEAR(p.stretch, 0.7f * std::sin(std::numbers::pi_v<float> * m.leap), 1e-6f);
            // The names cross here: the pose's crouch takes the motion's tuck, while the motion's
            // crouch lowers the body and head angle and raises the tail.
            EXPECT_EQ(p.crouch, m.tuck);
            EXPECT_EQ(p.pawOverride, m.inside);
            EXPECT_NEAR(p.closeEyes, 0.78f * m.tuck, 1e-6f);
            // The look fades as the cat tucks in, from 0.34 when standing to 0 at full tuck.
            EXPECT_NEAR(p.gazeWeight, 0.34f * (1 - m.tuck), 1e-6f);
            EXPECT_NEAR(p.tailLift, 0.52f + 0.18f * m.crouch - 0.36f * m.tuck, 1e-6f);
            // The two fore paws share one motion and the two hind paws another, added to the
            // resting height 0.135 and depths 0.8 and -0.62. Testing height on one paw of a pair
            // and reach on the other covers all four paws.
            EXPECT_NEAR(p.paws.leftFront.y, 0.135f + front.height, 1e-6f);
            EXPECT_NEAR(p.paws.rightFront.z, 0.8f + front.reach, 1e-6f);
            EXPECT_NEAR(p.paws.leftRear.z, -0.62f + hind.reach, 1e-6f);
            EXPECT_NEAR(p.paws.rightRear.y, 0.135f + hind.height, 1e-6f);
        }
    }
    // The box is half visible at 0.35 and fully there at 0.6.
    EXPECT_FLOAT_EQ(catChoreography(stateOf(PetAction::box, 0.35), {}).boxVisibility, 0.5f);
    EXPECT_FLOAT_EQ(catChoreography(stateOf(PetAction::box, 0.6), {}).boxVisibility, 1);
}

// The presses alternate, so at no sampled moment may both fore paws be off the floor.
TEST(CatChoreography, KneadingLiftsOneForePawAtATime) {
    // Samples ages 1 to 7 in hundredths. The age is computed from the whole-number step, so
    // rounding does not add up over the 601 samples.
    for (int step = 0; step <= 600; ++step) {
        const CatRigPose p = catChoreography(stateOf(PetAction::knead, 1 + step * 0.01), {});
        // The resting height is 0.135; the extra 0.0001 keeps rounding from counting as a lifted
        // paw.
        EXPECT_FALSE(p.paws.leftFront.y > 0.1351f && p.paws.rightFront.y > 0.1351f) << "age " << 1 + step * 0.01;
    }
}

// Uses one age and one watch point for both actions, first at the default speed and then fast, so
// the differences can come only from the action.
TEST(CatChoreography, CuriousAndCursorDifferInFourValuesAndFadeWithSpeed) {
    CatChoreographyScene scene;
    scene.watchPoint = {0.7f, 0.0f, 2.5f};
    const double age = 1.3;
    CatBehavior::State curious = stateOf(PetAction::curious, age);
    CatBehavior::State cursor = stateOf(PetAction::cursor, age);
    const CatRigPose a = catChoreography(curious, scene);
    const CatRigPose b = catChoreography(cursor, scene);
    EXPECT_FLOAT_EQ(a.bodyPosition.y, 0.915f);
    EXPECT_FLOAT_EQ(b.bodyPosition.y, 0.87f);
    // The tilt is compared as a difference because both actions share a part of it. At 1.3 the
    // extra is 0.08 * sin(1.82), about 0.078.
    EXPECT_FLOAT_EQ(b.headAngles.z - a.headAngles.z, 0.08f * std::sin(1.4f * 1.3f));
    EXPECT_EQ(a.earFold, 0);
    EXPECT_FLOAT_EQ(b.earFold, 0.05f);
    EXPECT_FLOAT_EQ(a.tailFlick, 0.18f);
    EXPECT_FLOAT_EQ(b.tailFlick, 0.5f);
    // Values outside the four differences must match exactly, which guards against one action
    // being tuned without the other.
    EXPECT_EQ(a.headPosition, b.headPosition);
    EXPECT_EQ(a.closeEyes, b.closeEyes);
    EXPECT_EQ(a.gaze, scene.watchPoint);
    EXPECT_EQ(b.gaze, scene.watchPoint);

    // At this speed the standing posture has faded out completely, so the checks below ask for
    // exact resting values.
    curious.speed = cursor.speed = 25;
    // The cref wrappers let the list refer to the two states; a list of the states themselves
    // would copy them.
    for (const CatBehavior::State& fast : {std::cref(curious), std::cref(cursor)}) {
        const CatRigPose p = catChoreography(fast, scene);
        EXPECT_EQ(p.bodyPosition.y, 0.95f);
        EXPECT_EQ(p.headPosition.z, 0.76f);
        EXPECT_EQ(p.headAngles.z, 0);
        EXPECT_EQ(p.tailFlick, 0);
        // Attention outlasts the posture: a running cat keeps its alert ears and its look on the
        // target.
        EXPECT_FLOAT_EQ(p.alert, 0.63f);
        EXPECT_FLOAT_EQ(p.gazeWeight, 0.85f);
    }
}

// The body's turn for the pose's angles as the frame update applies them at weight w:
// Rz(z) * Ry(y) * Rx(x) of w times the angles.
glm::quat bodyTurn(const CatRigPose& p, float w = 1) {
    // The weight scales the angles before they are combined. Scaling the finished rotation would
    // take another path from rolled to upright, and the blend-out checks depend on this one.
    const glm::vec3 angles = w * p.bodyAngles;
    // The rightmost factor acts first: x, then y, then z. Another order would point the rolled
    // body elsewhere.
    return glm::angleAxis(angles.z, glm::vec3(0, 0, 1)) * glm::angleAxis(angles.y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(angles.x, glm::vec3(1, 0, 0));
}

TEST(CatChoreography, TheBellyRubShowsTheBellyToTheViewerAndRollsBackAsItBlendsOut) {
    // Rolled over, the underside faces the viewer (+z) and a little up, the length lies across
    // the view, and the paws turned with the body are off the floor.
    const CatRigPose rolled = catChoreography(stateOf(PetAction::belly, 5), {});
    // In the body's own axes the belly faces -y and the length runs along +z.
    const glm::vec3 underside = bodyTurn(rolled) * glm::vec3(0, -1, 0);
    const glm::vec3 length = bodyTurn(rolled) * glm::vec3(0, 0, 1);
    // The bounds are components of unit vectors: the belly points within about 41 degrees of the
    // viewer, and the length lies within about 18 degrees of the x axis. The length is taken as an
    // absolute value, so the head may point to either side.
    EXPECT_GT(underside.z, 0.75f);
    EXPECT_GT(underside.y, 0.3f);
    EXPECT_GT(std::abs(length.x), 0.95f);
    // Well above the standing height of 0.135, so a paw left behind at its floor position fails.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GT(rolled.paws[i].y, 0.6f) << "paw " << i;

    // Blending out (the weight falling in the settle phase), the body shown unrolls about its
    // length: it neither rears up nor dives, and its back never faces the floor more than rolled.
    for (const float w : {0.8f, 0.6f, 0.4f, 0.2f}) {
        // The age equals the duration, as at the end of the action.
        CatBehavior::State state = stateOf(PetAction::belly, 12);
        state.phase = CatPhase::settle;
        // The weight is given to the choreography through the state and again to bodyTurn below.
        // Both must be the same, since the angles are judged as they look after that scaling.
        state.weight = w;
        const glm::quat shown = bodyTurn(catChoreography(state, {}), w);
        // A component below 0.2 keeps the length within about 12 degrees of level.
        EXPECT_LT(std::abs((shown * glm::vec3(0, 0, 1)).y), 0.2f) << "weight " << w;
        // The back may tip to about 123 degrees from upright, which leaves room for the full roll
        // but not for turning right over.
        EXPECT_GT((shown * glm::vec3(0, 1, 0)).y, -0.55f) << "weight " << w;
    }
}

// Kept by hand and shared by the two tests that follow: an action missing here is not covered by
// them. Fetch stands for the actions that fall back to the rest pose.
const PetAction everyEntry[] = {PetAction::idle,  PetAction::stroll, PetAction::treat,    PetAction::meal,
                                PetAction::drink, PetAction::belly,  PetAction::yarn,     PetAction::butterfly,
                                PetAction::nap,   PetAction::wake,   PetAction::medicine, PetAction::brush,
                                PetAction::poop,  PetAction::litter, PetAction::groom,    PetAction::knead,
                                PetAction::box,   PetAction::pounce, PetAction::curious,  PetAction::cursor,
                                PetAction::leave, PetAction::fetch};

// Age 2 is used for all the actions; the box must be present for the box action and absent for the
// others.
TEST(CatChoreography, OnlyTheBoxCarriesABoxMotion) {
    for (PetAction action : everyEntry)
        EXPECT_EQ(catChoreography(stateOf(action, 2), {}).box.has_value(), action == PetAction::box)
            << rawValue(action);
}

// Gathers the weights and then the vectors' components into one list, so that a single bad number
// anywhere in it makes the pose fail. New numeric fields have to be added by hand.
bool finitePose(const CatRigPose& p) {
    std::vector<float> values = {p.pawOverride, p.pawTilt,      p.groomReach, p.groomStroke,  p.crouch,   p.squash,
                                 p.stretch,     p.shadowSpread, p.sleep,      p.pleasure,     p.alert,    p.closeEyes,
                                 p.mouthOpen,   p.tongue,       p.earFold,    p.tailCurl,     p.tailLift, p.tailFlick,
                                 p.gazeWeight,  p.prop,         p.hearts,     p.boxVisibility};
    for (const glm::vec3& v : {p.bodyPosition, p.bodyAngles, p.headPosition, p.headAngles, p.gaze, p.paws.leftFront,
                               p.paws.rightFront, p.paws.leftRear, p.paws.rightRear})
        values.insert(values.end(), {v.x, v.y, v.z});
    // isfinite rejects NaN as well as both infinities, which a range comparison would not do
    // reliably, since comparisons with NaN are false.
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(CatChoreography, TimesThatAreNotFiniteGiveFinitePoses) {
    for (PetAction action : everyEntry) {
        for (double bad : {nan, inf, -inf}) {
            // Age, duration and clock are all broken at once, so an action fails whichever of them
            // it reads.
            CatBehavior::State state = stateOf(action, bad, bad, bad);
            state.speed = bad;
            // The settle phase is chosen so that actions that look at the phase age, as the box
            // does, meet the broken value too.
            state.phase = CatPhase::settle;
            state.phaseAge = bad;
            EXPECT_TRUE(finitePose(catChoreography(state, {}))) << rawValue(action) << " at " << bad;
        }
    }
}

} // namespace

} // namespace tumbletoe
