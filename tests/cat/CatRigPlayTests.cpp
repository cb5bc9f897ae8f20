// The play props' simulations: the yarn ball's bats and roll, the butterfly's flight and the treat.
#include "app/cat/CatRig.h"

#include "app/behaviour/CatBehavior.h"
#include "app/modelkit/CatCoat.h"
#include "platform/scene/Entity.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

// These two feed the last test, where they stand in for ages, frame times, gazes and yaws that
// went wrong.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// False as soon as one component is NaN or infinite, so a single spoilt axis fails the check.
bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Drives the prop simulations one at a time through the probe, without running the behaviour or
// the whole rig update. `state` refers to the state inside `behavior`, so a write to it is what
// the rig reads on its next call; `behavior` must therefore stay declared before it, just as
// `scene` must precede `rig`.
struct CatRigPlay : testing::Test {
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::all().front(), false, CatGeometry::shared(), CatMaterialLibrary::shared()};
    CatBehavior behavior{7};
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);

    void SetUp() override {
        // The width puts the middle of the window at x = 636, the pet position the butterfly tests
        // use.
        behavior.resize(1272, 800);
        // The tests read the paw volumes by index and measure against the body volumes, so these
        // have to be built before any of them starts.
        CatRigProbe::rebuildContactVolumes(rig);
    }

    // Writes the state directly instead of queueing the action. The entry number, position and
    // gaze keep their old values, so a test that depends on them sets them itself. The fixed
    // duration of 12 is what the butterfly's escape is timed against.
    void enter(PetAction action, double age) {
        state.action = action;
        state.phase = CatPhase::active;
        state.age = age;
        state.duration = 12;
        state.weight = 1;
    }

    // Lays the ball against the inner side of the right front paw, the toe sweeping across the
    // cat at 1 unit/s since last frame: a bat whenever the stroke allows one.
    void readyBat(float delta) {
        const PetContact::Volume& paw = CatRigProbe::contacts(rig).pawContacts[1];
        // The side has to match the paw and toe index used here, 1 in each case.
        CatRigProbe::motion(rig).yarnBatSide = 1;
        CatRigProbe::motion(rig).yarnPosition =
            glm::vec3(paw.center) - glm::vec3(static_cast<float>(paw.radii.x) + 0.2f, 0.0f, 0.0f);
        // The ball starts each readied frame at rest, so the speed left by an earlier bat cannot
        // carry over into the next one.
        CatRigProbe::motion(rig).yarnVelocity = glm::vec2(0.0f);
        CatRigProbe::motion(rig).yarnVerticalVelocity = 0;
        CatRigProbe::motion(rig).solvedToes[1] = glm::vec3(paw.center);
        // The solved toe is in the root's space but the history is kept in world space, hence the
        // conversion. The old toe lies `delta` further towards +x: with 0.02 s it has moved -0.02
        // units in 0.02 s, which is 1 unit/s towards the ball.
        CatRigProbe::motion(rig).previousToeWorld[1] = CatRigProbe::parts(rig).root->convert(
            CatRigProbe::motion(rig).solvedToes[1] + glm::vec3(delta, 0.0f, 0.0f), CatRigProbe::parts(rig).world.get());
        CatRigProbe::motion(rig).toeHistoryReady = true;
    }

    // Plays the yarn from `from` to `to` seconds in frames of `delta`, readying a bat before each;
    // returns the ages at which "chirp" was raised.
    std::vector<double> play(double from, double to, float delta) {
        std::vector<double> chirps;
        for (double age = from; age <= to; age += delta) {
            state.age = age;
            readyBat(delta);
            CatRigProbe::advanceYarn(rig, behavior, delta);
            // The cue is taken after every frame, so a chirp is recorded at the age of the very
            // frame that raised it; any other cue is dropped.
            if (rig.takeContactCue() == std::optional<std::string>("chirp")) chirps.push_back(age);
        }
        return chirps;
    }
};

TEST_F(CatRigPlay, OneBatPerStrokeInsideItsWindowWithAChirp) {
    enter(PetAction::yarn, 0);
    // Strokes start at 1.15 s and repeat every 3.1 s, so the run to 10.45 s covers exactly three,
    // from 1.15, 4.25 and 7.35. A bat is readied in every frame, including the fifty or so inside
    // each window, so three chirps show that a stroke is used up by its first bat.
    const std::vector<double> chirps = play(0.0, 1.15 + 3.0 * 3.1, 0.01f);
    ASSERT_EQ(chirps.size(), 3u);
    for (std::size_t stroke = 0; stroke < chirps.size(); ++stroke) {
        // Time since the stroke began: a chirp at 4.89 s in stroke 1 gives 4.89 - 1.15 - 3.1 =
        // 0.64, the opening edge of the window.
        const double into = chirps[stroke] - 1.15 - 3.1 * static_cast<double>(stroke);
        EXPECT_GE(into, 0.64 - 1e-9) << stroke;
        EXPECT_LE(into, 1.18 + 1e-9) << stroke;
    }
    // The first window opens at 1.15 + 0.64 = 1.79 s; the frame that meets it may come up to one
    // step of 0.01 s later.
    EXPECT_NEAR(chirps[0], 1.79, 0.011);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnContactCount, 3);
    // The serial is the zero-based number of the stroke last used, so it is one less than the
    // count after three bats.
    EXPECT_EQ(CatRigProbe::motion(rig).batSerial, 2);

    // Just outside the first window, and while the action settles, no bat.
    for (const double age : {1.78, 2.34}) {
        // Forgetting the used stroke leaves the window as the only reason to refuse. The ages are
        // 0.63 and 1.19 s into the stroke, each 0.01 s outside the range 0.64 to 1.18.
        CatRigProbe::motion(rig).batSerial = -1;
        state.age = age;
        readyBat(0.02f);
        CatRigProbe::advanceYarn(rig, behavior, 0.02f);
        EXPECT_EQ(rig.takeContactCue(), std::nullopt) << age;
    }
    // Again no stroke counts as used, and the run spans a full stroke with its window, so only the
    // settling phase can hold the bat back.
    CatRigProbe::motion(rig).batSerial = -1;
    state.phase = CatPhase::settle;
    EXPECT_TRUE(play(1.15, 1.15 + 3.1, 0.01f).empty());
}

TEST_F(CatRigPlay, ABatPushesTheBallAcrossTheCatWithinItsImpulseRange) {
    // 2.0 s is 0.85 s into the first stroke, well inside its window.
    enter(PetAction::yarn, 2.0);
    readyBat(0.02f);
    CatRigProbe::advanceYarn(rig, behavior, 0.02f);
    ASSERT_EQ(CatRigProbe::motion(rig).yarnContactCount, 1);
    // Pushed towards -x (away from the right paw's inner side); after one frame of friction the
    // speed still lies near the bat's range of 0.32 to 1.18.
    EXPECT_LT(CatRigProbe::motion(rig).yarnVelocity.x, 0);
    const float speed = glm::length(CatRigProbe::motion(rig).yarnVelocity);
    // The slowest bat after one frame of 0.02 s: 0.32 decays to about 0.302, then loses a constant
    // 0.0032, leaving roughly 0.299. The upper bound needs no such allowance because friction only
    // slows the ball.
    EXPECT_GE(speed, 0.32f * std::exp(-2.9f * 0.02f) - 0.16f * 0.02f - 1e-4f);
    EXPECT_LE(speed, 1.18f);
    EXPECT_GE(CatRigProbe::motion(rig).yarnPosition.y, 0.35f - 1e-5f);
}

TEST_F(CatRigPlay, AFreeBallRollsToRestOnTheFloor) {
    // The age stays at 0.5 for all the frames below, before the first stroke at 1.15 s, so no bat
    // can disturb the roll.
    enter(PetAction::yarn, 0.5);
    CatRigProbe::motion(rig).toeHistoryReady = true;
    CatRigProbe::motion(rig).yarnPosition = {3.0f, 0.35f, 3.0f}; // clear of the cat
    CatRigProbe::motion(rig).yarnVelocity = {1.0f, 0.0f};
    // 1.2 s in all. With the friction rates used in the bat test, a start at 1 unit/s stops after
    // about 1.02 s and 0.29 units, which is why x must end beyond 3.2.
    for (int frame = 0; frame < 60; ++frame) CatRigProbe::advanceYarn(rig, behavior, 0.02f);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnVelocity, glm::vec2(0.0f));
    EXPECT_EQ(CatRigProbe::motion(rig).yarnVerticalVelocity, 0);
    EXPECT_NEAR(CatRigProbe::motion(rig).yarnPosition.y, 0.35f, 1e-6f);
    EXPECT_GT(CatRigProbe::motion(rig).yarnPosition.x, 3.2f);
    // w is the cosine of half the turn, so below 0.999 means more than about 5 degrees from
    // unrotated. The absolute value is taken because a quaternion and its negative are the same
    // rotation.
    EXPECT_LT(std::abs(CatRigProbe::motion(rig).yarnRotation.w), 0.999f); // it rolled

    // Paused with the toe history, nothing moves; without it, the ball is only pushed out of the cat.
    CatRigProbe::motion(rig).yarnVelocity = {1.0f, 0.0f};
    const glm::vec3 resting = CatRigProbe::motion(rig).yarnPosition;
    CatRigProbe::advanceYarn(rig, behavior, 0.0f);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnPosition, resting);
    CatRigProbe::motion(rig).toeHistoryReady = false;
    // Starting at the paw's very centre forces the largest correction. The velocity checked at the
    // end must survive it: the push changes the position only.
    CatRigProbe::motion(rig).yarnPosition = glm::vec3(CatRigProbe::contacts(rig).pawContacts[0].center);
    CatRigProbe::advanceYarn(rig, behavior, 0.0f);
    EXPECT_GT(glm::distance(CatRigProbe::motion(rig).yarnPosition,
                            glm::vec3(CatRigProbe::contacts(rig).pawContacts[0].center)),
              0.3f);
    EXPECT_EQ(CatRigProbe::motion(rig).yarnVelocity, glm::vec2(1.0f, 0.0f));
}

TEST_F(CatRigPlay, TheButterflyLeavesThroughTheSideItIsOn) {
    // The start point and the escape end expected from it. A start at or right of the pet's x
    // leaves 220 beyond the right edge, otherwise 220 beyond the left. The end is 130 higher than
    // the start (300 gives 170), but a start at 900 gives 700 rather than 770, because the height
    // is capped.
    struct Case {
        float pointX, pointY;
        float endX, endY;
    };
    // The pet stands at (636, 640) in a 1272 x 800 window, rendered size 1.
    for (const Case c : {Case{700, 300, 1272 + 220, 170}, Case{636, 50, 1272 + 220, -80}, Case{500, 900, -220, 700}}) {
        // The cases share one rig, so the flag would still be set from the case before and the
        // check on it would prove nothing.
        CatRigProbe::motion(rig).butterflyEscaping = false;
        // With 0.8 s of the duration left, the butterfly is already due to leave.
        enter(PetAction::butterfly, 12 - 0.8);
        state.position = {636, 640};
        CatRigProbe::motion(rig).butterflyPoint = {c.pointX, c.pointY};
        CatRigProbe::advanceButterfly(rig, behavior, 0.02f);
        EXPECT_TRUE(CatRigProbe::motion(rig).butterflyEscaping);
        EXPECT_FLOAT_EQ(CatRigProbe::motion(rig).butterflyEscapeEnd.x, c.endX) << c.pointX;
        EXPECT_FLOAT_EQ(CatRigProbe::motion(rig).butterflyEscapeEnd.y, c.endY) << c.pointY;
    }
    // At the end of the planned duration it is at the escape end.
    state.age = 12;
    CatRigProbe::advanceButterfly(rig, behavior, 0.02f);
    EXPECT_NEAR(glm::distance(CatRigProbe::motion(rig).butterflyPoint, CatRigProbe::motion(rig).butterflyEscapeEnd), 0,
                1e-3f);
}

TEST_F(CatRigPlay, TheWanderingButterflyStaysInTheWindowTheLowerEdgeWinning) {
    enter(PetAction::butterfly, 1.0);
    // A gaze on the pet: the base point lies ahead along the pet's facing (yaw 0, towards the viewer).
    state.position = {636, 400};
    state.gaze = state.position;
    CatRigProbe::motion(rig).renderedYaw = 0;
    CatRigProbe::advanceButterfly(rig, behavior, 0.02f);
    EXPECT_NEAR(CatRigProbe::motion(rig).butterflyPoint.x, 636, 30);
    // Window y grows downwards, so ahead of a pet facing the viewer means a larger y.
    EXPECT_GT(CatRigProbe::motion(rig).butterflyPoint.y, 400 + 100);

    // A window too short for the margins: the target's y is H - 55 whatever the pet does.
    behavior.resize(1272, 120);
    // A new spring carries no motion over from the taller window; the check below expects the
    // target itself, 65, after a single frame.
    CatRigProbe::motion(rig).butterflySpring = PetSpring{};
    state.position = {636, 20};
    state.gaze = {636, 10};
    CatRigProbe::advanceButterfly(rig, behavior, 0.02f);
    EXPECT_FLOAT_EQ(CatRigProbe::motion(rig).butterflyPoint.y, 120 - 55);
}

TEST_F(CatRigPlay, TheButterflyKeepsClearOfTheCat) {
    enter(PetAction::butterfly, 1.0);
    CatRigProbe::motion(rig).butterflyPoint = {636, 640}; // right over the pet
    CatRigProbe::constrainButterfly(rig, behavior, 0.02f);
    ASSERT_TRUE(CatRigProbe::motion(rig).butterflyWorldPosition);
    for (const PetContact::Volume& v : CatRigProbe::contacts(rig).bodyContacts) {
        const double d =
            PetContact::surface(PetContact::Vector(CatRigProbe::motion(rig).butterflyPosition), v, {0, 1, 0}).distance;
        // The clearance is 0.46 from the surface of each body volume, with a thousandth allowed
        // for the solver.
        EXPECT_GE(d, 0.46 - 1e-3);
    }
    // Paused once placed: nothing moves.
    const glm::vec3 placed = CatRigProbe::motion(rig).butterflyPosition;
    // A far-off target, so that a paused call which still followed it would be noticed.
    CatRigProbe::motion(rig).butterflyPoint = {100, 100};
    CatRigProbe::constrainButterfly(rig, behavior, 0.0f);
    EXPECT_EQ(CatRigProbe::motion(rig).butterflyPosition, placed);
}

TEST_F(CatRigPlay, TheTreatIsPlacedThenCaughtOnlyNearTheMouthAndRidesInIt) {
    enter(PetAction::treat, 0.5);
    CatRigProbe::advanceTreat(rig, behavior, 0.02f);
    EXPECT_TRUE(CatRigProbe::motion(rig).treatContactReady);
    ASSERT_TRUE(CatRigProbe::motion(rig).treatPreviousWorld);
    const glm::vec3 placed = CatRigProbe::motion(rig).treatPosition;
    EXPECT_TRUE(finite(placed));
    // Paused after placing: nothing changes.
    state.age = 3.1;
    CatRigProbe::advanceTreat(rig, behavior, 0.0f);
    EXPECT_EQ(CatRigProbe::motion(rig).treatPosition, placed);
    // Without the cat's volumes in the way the treat reaches the mouth point itself from 3.08 s.
    CatRigProbe::contacts(rig).bodyContacts.clear();
    CatRigProbe::contacts(rig).skullContacts.clear();
    CatRigProbe::contacts(rig).mouthContacts.clear();
    CatRigProbe::contacts(rig).pawContacts.clear();
    // Too late to catch, even right at the mouth.
    state.age = 3.6;
    // The previous position is set to the mouth point, taken from head space through the root to
    // the world, so distance cannot be what prevents the catch; only the age can.
    CatRigProbe::motion(rig).treatPreviousWorld = CatRigProbe::parts(rig).root->convert(
        CatRigProbe::parts(rig).head->convert({0.0f, -0.41f, 0.88f}, CatRigProbe::parts(rig).root.get()),
        CatRigProbe::parts(rig).world.get());
    CatRigProbe::advanceTreat(rig, behavior, 0.02f);
    EXPECT_FALSE(CatRigProbe::motion(rig).treatCaptured);
    // At the mouth within the catch window: caught, then it follows the head as it turns.
    state.age = 3.1;
    CatRigProbe::motion(rig).treatPreviousWorld = CatRigProbe::parts(rig).root->convert(
        CatRigProbe::parts(rig).head->convert({0.0f, -0.41f, 0.88f}, CatRigProbe::parts(rig).root.get()),
        CatRigProbe::parts(rig).world.get());
    CatRigProbe::advanceTreat(rig, behavior, 0.02f);
    ASSERT_TRUE(CatRigProbe::motion(rig).treatCaptured);
    CatRigProbe::parts(rig).head->setOrientation(glm::angleAxis(0.7f, glm::vec3(0.0f, 1.0f, 0.0f)));
    CatRigProbe::advanceTreat(rig, behavior, 0.02f);
    // The expected place is worked out from the socket after the head has turned, so a treat left
    // where it was caught would fail.
    const glm::vec3 riding = CatRigProbe::parts(rig).head->convert(CatRigProbe::motion(rig).capturedTreatSocket,
                                                                   CatRigProbe::parts(rig).root.get());
    EXPECT_NEAR(glm::distance(CatRigProbe::motion(rig).treatPosition, riding), 0, 1e-5f);
}

TEST_F(CatRigPlay, TheCaughtTreatCrunchesOncePerEntryAndItsCrumbsAreGoneAfterTwoPointThreeSeconds) {
    for (int entry = 1; entry <= 2; ++entry) {
        // The crunch is limited per entry number, and enter() does not change that number, so each
        // round sets its own.
        state.enterNumber = entry;
        enter(PetAction::treat, 0);
        CatRigProbe::initializeProps(rig, behavior);
        // Set after the props are initialised, so that the value holds whatever that call resets.
        CatRigProbe::motion(rig).treatCaptured = entry == 1; // the second treat is never caught
        int crunches = 0;
        double firstCrunch = -1, lastCrumb = -1, firstCrumb = -1;
        for (int frame = 0; frame <= 400; ++frame) {
            // Computed from the frame number rather than summed, so rounding does not build up:
            // frame 72 falls on 3.44 s, close enough for the 1e-9 comparison. The run ends at 10
            // s, long after the crumbs are gone.
            state.age = 2.0 + 0.02 * frame;
            CatRigProbe::updateTreatBite(rig, behavior);
            if (rig.takeContactCue() == std::optional<std::string>("crunch")) {
                ++crunches;
                if (firstCrunch < 0) firstCrunch = state.age;
            }
            bool any = false;
            for (const auto& crumb : CatRigProbe::parts(rig).crumbs) any = any || crumb->isEnabled;
            if (any && firstCrumb < 0) firstCrumb = state.age;
            if (any) lastCrumb = state.age;
            for (const auto& crumb : CatRigProbe::parts(rig).crumbs) {
                if (!crumb->isEnabled) continue;
                EXPECT_GE(crumb->position().y, 0.022f - 1e-6f);
                EXPECT_TRUE(finite(crumb->position()));
            }
        }
        if (entry == 1) {
            EXPECT_EQ(crunches, 1);
            EXPECT_NEAR(firstCrunch, 3.44, 1e-9);
            EXPECT_NEAR(firstCrumb, 3.44, 1e-9);
            // The bite falls at 3.43 s, between the frames at 3.42 and 3.44, so it first shows at
            // 3.44. Crumbs last until 5.73 s, which makes the frame at 5.72 the last to show one.
            EXPECT_NEAR(lastCrumb, 3.43 + 2.3 - 0.01, 0.011);
        } else {
            EXPECT_EQ(crunches, 0);
            // Still the initial -1, meaning that no crumb was ever shown.
            EXPECT_LT(firstCrumb, 0);
        }
    }
}

TEST_F(CatRigPlay, InputsThatAreNotFiniteLeaveThePlayFinite) {
    // 1.0e300 is finite as a double but far beyond what a float or a 64-bit stroke number can
    // hold, so it tests the conversions rather than the finiteness checks.
    for (const double age : {static_cast<double>(nan), static_cast<double>(inf), 1.0e300}) {
        // A new rig for each age, so values spoilt by one age cannot be blamed on the next.
        CatRig fresh{scene, CatCoat::all().front(), false, CatGeometry::shared(), CatMaterialLibrary::shared()};
        CatRigProbe::rebuildContactVolumes(fresh);
        // The three frame times run on the same rig without a reset, the ordinary one last, so a
        // NaN let in by the first two would still show in the checks after the loop.
        for (const float delta : {nan, inf, 0.02f}) {
            enter(PetAction::yarn, age);
            CatRigProbe::motion(fresh).toeHistoryReady = true;
            CatRigProbe::advanceYarn(fresh, behavior, delta);
            enter(PetAction::butterfly, age);
            // Overrides the 12 set by enter(), so the time left before the escape is also computed
            // from bad values.
            state.duration = age;
            state.gaze = {nan, inf};
            CatRigProbe::motion(fresh).renderedYaw = nan;
            CatRigProbe::advanceButterfly(fresh, behavior, delta);
            CatRigProbe::constrainButterfly(fresh, behavior, delta);
            enter(PetAction::treat, age);
            CatRigProbe::advanceTreat(fresh, behavior, delta);
        }
        EXPECT_TRUE(finite(CatRigProbe::motion(fresh).yarnPosition)) << age;
        EXPECT_TRUE(finite(CatRigProbe::motion(fresh).yarnVelocity)) << age;
        EXPECT_TRUE(std::isfinite(CatRigProbe::motion(fresh).yarnVerticalVelocity)) << age;
        // No stroke can be told from such ages, so not one bat may be counted, even with the toe
        // history ready.
        EXPECT_EQ(CatRigProbe::motion(fresh).yarnContactCount, 0) << age;
        EXPECT_TRUE(finite(CatRigProbe::motion(fresh).butterflyPoint)) << age;
        EXPECT_TRUE(finite(CatRigProbe::motion(fresh).butterflyPosition)) << age;
        EXPECT_TRUE(finite(CatRigProbe::motion(fresh).treatPosition)) << age;
    }
}

} // namespace
} // namespace tumbletoe
