// The props in motion for the frame: which groups show and how large, the licks, the box and its
// flaps, the toy mouse, hearts, sleep bubbles, the owner's hand on the belly and the window point
// of a prop point.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"
#include "app/contact/PetContact.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/PetHand.h"
#include "app/stage/PetStageSpace.h"
#include "platform/scene/Entity.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

namespace tumbletoe {

namespace {

// Fed to the rig by the last test, where finiteTree then looks for any trace of them in the
// transforms.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

float S(float x) {
    const float c = std::clamp(x, 0.0f, 1.0f);
    return (3 - 2 * c) * c * c;
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Walks the entity and its descendants and stops at the first bad value. It reads local transforms
// and ignores isEnabled, so a hidden prop with a broken transform fails too, before it could be
// shown again.
bool finiteTree(const platform::Entity& entity) {
    if (!finite(entity.position()) || !finite(entity.scale())) return false;
    const glm::quat q = entity.orientation();
    if (!std::isfinite(q.w) || !finite({q.x, q.y, q.z})) return false;
    for (const auto& child : entity.children())
        if (!finiteTree(*child)) return false;
    return true;
}

// Failure messages show the action as the number of its enumerator.
std::string nameOf(PetAction action) { return std::to_string(static_cast<int>(action)); }

// One desktop cat for the whole file (building the props is the slow part), driven by a real
// behaviour whose state the tests set.
struct CatRigPropMotion : testing::Test {
    static void SetUpTestSuite() {
        // The scene has to exist first because the rig is built into it by reference.
        scene = std::make_unique<platform::Entity>("scene root");
        rig = std::make_unique<CatRig>(*scene, CatCoat::all().front(), false, CatGeometry::shared(),
                                       CatMaterialLibrary::shared());
        behavior = std::make_unique<CatBehavior>(7);
        behavior->resize(1272, 800);
        // The grooming test reads pawContacts[0] straight away, so the volumes are built once
        // before any test runs.
        CatRigProbe::rebuildContactVolumes(*rig);
    }
    static void TearDownTestSuite() {
        // The rig goes before the scene it was built into, the reverse of the order in which they
        // were made.
        rig.reset();
        behavior.reset();
        scene.reset();
    }
    // These three outlive each single test, so whatever a test forces on the rig or the behaviour
    // carries over to the next one. That is why tests put back the flags, transforms and positions
    // they change.
    static inline std::unique_ptr<platform::Entity> scene;
    static inline std::unique_ptr<CatRig> rig;
    static inline std::unique_ptr<CatBehavior> behavior;

    // Puts the behaviour into the active phase with age, phase age and clock all equal, then
    // returns the live state so that a caller can override single fields. The position and the
    // rig's own motion record are not touched: what an earlier row left there still holds.
    static CatBehavior::State& enter(PetAction action, double age, double weight = 1) {
        CatBehavior::State& state = CatBehaviorProbe::state(*behavior);
        state.action = action;
        state.phase = CatPhase::active;
        state.age = age;
        state.phaseAge = age;
        // Ages near 12 are therefore near the end of the action, which the hand test uses with
        // 11.99.
        state.duration = 12;
        state.weight = weight;
        state.clock = age;
        state.turnRate = 0;
        return state;
    }

    static void frame(const CatRigPose& pose, float motion = 1) {
        CatRigProbe::updateProps(*rig, *behavior, pose, motion);
    }
};

// Fields not named here keep the defaults of CatRigPose. The box has a visibility of its own, so a
// test can show it with prop at 0.
CatRigPose poseWith(float prop, float tongue = 0, float hearts = 0, float sleep = 0, float box = 0) {
    CatRigPose pose;
    pose.prop = prop;
    pose.tongue = tongue;
    pose.hearts = hearts;
    pose.sleep = sleep;
    pose.boxVisibility = box;
    return pose;
}

TEST_F(CatRigPropMotion, EachPlayGroupShowsOnlyInItsOwnAction) {
    struct Row {
        PetAction action;
        bool yarn, butterfly, treat, box, mouse;
    };
    const Row rows[] = {
        {PetAction::yarn, true, false, false, false, false},   {PetAction::butterfly, false, true, false, false, false},
        {PetAction::treat, false, false, true, false, false},  {PetAction::box, false, false, false, true, false},
        {PetAction::pounce, false, false, false, false, true}, {PetAction::groom, false, false, false, false, false},
        {PetAction::nap, false, false, false, false, false},   {PetAction::idle, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        // The weight of 0.5 makes the size check tell something: with prop and box visibility both
        // at 1, a shown group has to come out at 1 * 0.5 = 0.5, and a group that ignored the
        // weight would stand at 1.
        enter(row.action, 1.0, 0.5);
        frame(poseWith(1.0f, 0.0f, 0.0f, 0.0f, 1.0f));
        const std::string what = nameOf(row.action);
        EXPECT_EQ(CatRigProbe::parts(*rig).yarn->isEnabled, row.yarn) << what;
        EXPECT_EQ(CatRigProbe::parts(*rig).butterfly->isEnabled, row.butterfly) << what;
        EXPECT_EQ(CatRigProbe::parts(*rig).treats->isEnabled, row.treat) << what;
        EXPECT_EQ(CatRigProbe::parts(*rig).box->isEnabled, row.box) << what;
        EXPECT_EQ(CatRigProbe::parts(*rig).mouse->isEnabled, row.mouse) << what;
        EXPECT_FALSE(CatRigProbe::parts(*rig).hearts->isEnabled) << what;
        EXPECT_FALSE(CatRigProbe::parts(*rig).sleepBubbles->isEnabled) << what;
        // Every group at the prop weight times the action's weight.
        for (const auto* group :
             {&CatRigProbe::parts(*rig).yarn, &CatRigProbe::parts(*rig).butterfly, &CatRigProbe::parts(*rig).treats,
              &CatRigProbe::parts(*rig).box, &CatRigProbe::parts(*rig).mouse})
            if ((*group)->isEnabled) {
                EXPECT_NEAR((*group)->scale().x, 0.5f, 1e-6f) << what;
            }
    }
    // A fleeing butterfly keeps the size it had when it took off, whatever the pose says.
    enter(PetAction::butterfly, 11.0, 0.9);
    // With prop at 0 the usual product is 0 * 0.9 = 0, so a scale of 0.3 can come only from
    // butterflyExitScale. The flag is cleared at the end because the later butterfly tests use the
    // same rig.
    CatRigProbe::motion(*rig).butterflyEscaping = true;
    CatRigProbe::motion(*rig).butterflyExitScale = 0.3f;
    frame(poseWith(0.0f));
    EXPECT_NEAR(CatRigProbe::parts(*rig).butterfly->scale().x, 0.3f, 1e-6f);
    CatRigProbe::motion(*rig).butterflyEscaping = false;
}

TEST_F(CatRigPropMotion, TheYarnBallSitsOnItsCentreAndTheButterflysWingsBeatMirrored) {
    enter(PetAction::yarn, 2.0);
    CatRigProbe::motion(*rig).yarnPosition = {0.5f, 0.35f, 1.6f};
    frame(poseWith(1.0f));
    EXPECT_NEAR(CatRigProbe::parts(*rig).yarn->position().x, 0.5f, 1e-6f);
    // The centre at y 0.35 leaves the group at 0.01, which is 0.34 lower, while x and z pass
    // through unchanged.
    EXPECT_NEAR(CatRigProbe::parts(*rig).yarn->position().y, 0.01f, 1e-6f);
    EXPECT_NEAR(CatRigProbe::parts(*rig).yarn->position().z, 1.6f, 1e-6f);
    // The strand turns by 0.12 per unit of the ball's x from -0.35.
    const glm::vec3 strand = CatRigProbe::parts(*rig).yarnStrand->orientation() * glm::vec3(0.0f, 0.0f, 1.0f);
    // The forward axis is turned about y and its angle read back with atan2. For x = 0.5 that is
    // 0.06 - 0.35 = -0.29 rad.
    EXPECT_NEAR(std::atan2(strand.x, strand.z), 0.12f * 0.5f - 0.35f, 1e-5f);

    // The wing tips swing back together by the beat: 1.2 rad at sin(29 c) = 1, -0.7 at -1.
    for (const auto& [clock, beat] : {std::pair{std::numbers::pi / 58, 1.2f}, {3 * std::numbers::pi / 58, -0.7f}}) {
        // enter sets the clock to the age, so it is overwritten here. Both rows have age 1, which
        // leaves the clock as the cause of the differing beat: 29 * pi / 58 is pi / 2, where the
        // sine is 1, and three times that gives -1.
        enter(PetAction::butterfly, 1.0).clock = clock;
        frame(poseWith(1.0f));
        ASSERT_TRUE(CatRigProbe::parts(*rig).butterfly->isEnabled);
        const glm::vec3 left = CatRigProbe::parts(*rig).wings[0]->orientation() * glm::vec3(-1.0f, 0.0f, 0.0f);
        const glm::vec3 right = CatRigProbe::parts(*rig).wings[1]->orientation() * glm::vec3(1.0f, 0.0f, 0.0f);
        // Each wing is followed by the direction in which it points outwards, -x for the left and
        // +x for the right. A beat of 1.2 takes both tips to z = -0.932 and one of -0.7 to z =
        // 0.644. Equal z with opposite x is what makes them mirrored.
        EXPECT_NEAR(left.z, -std::sin(beat), 1e-4f) << clock;
        EXPECT_NEAR(right.z, -std::sin(beat), 1e-4f) << clock;
        EXPECT_NEAR(left.x, -right.x, 1e-6f) << clock;
    }
}

TEST_F(CatRigPropMotion, EveryFrameStartsWithTheTongueInAndOnlyARealLickPutsItOut) {
    struct Row {
        PetAction action;
        float tongue;
        double weight;
        bool out;
    };
    // What counts is tongue times weight: 0.005, 0.005 and 0.01 all stay in while 0.8 comes out,
    // so the cut is not below 0.01. The last three rows ask for a full tongue in actions that do
    // not lick here.
    const Row rows[] = {
        {PetAction::groom, 0.005f, 1, false}, // tongue times weight 0.005
        {PetAction::groom, 0.5f, 0.01, false}, {PetAction::groom, 0.01f, 1, false}, {PetAction::groom, 0.8f, 1, true},
        {PetAction::idle, 1.0f, 1, false},     {PetAction::meal, 1.0f, 1, false},   {PetAction::nap, 1.0f, 1, false},
    };
    for (const Row& row : rows) {
        enter(row.action, 3.0, row.weight);
        // Switched on beforehand, so that a hidden tongue shows that the frame itself put it away
        // and not that it was never out.
        CatRigProbe::parts(*rig).contactTongue->isEnabled = true;
        frame(poseWith(0.0f, row.tongue));
        EXPECT_EQ(CatRigProbe::parts(*rig).contactTongue->isEnabled, row.out)
            << nameOf(row.action) << " " << row.tongue;
    }
    // The grooming lick reaches from the jaw's tip towards the left front paw.
    enter(PetAction::groom, 3.0);
    frame(poseWith(0.0f, 0.8f));
    // Read after the frame, so that the expected direction starts from the same jaw pose as the
    // drawn tongue.
    const glm::vec3 from = CatRigProbe::jawTip(*rig);
    const glm::vec3 paw(
        PetContact::surface(PetContact::Vector(from), CatRigProbe::contacts(*rig).pawContacts[0], {0, 1, 0}).point);
    const glm::vec3 along = CatRigProbe::parts(*rig).contactTongue->orientation() * glm::vec3(0.0f, 0.0f, 1.0f);
    // A dot product of 0.9999 allows about 0.8 degrees between the tongue and the line to the paw.
    EXPECT_GT(glm::dot(along, glm::normalize(paw - from)), 0.9999f);
    // Without paw volumes there is nothing to lick.
    const auto paws = CatRigProbe::contacts(*rig).pawContacts;
    // The volumes were copied by value above and are put back afterwards, since the rig is shared.
    // The pose is the one that has just put the tongue out, so the missing volumes are the sole
    // difference.
    CatRigProbe::contacts(*rig).pawContacts.clear();
    frame(poseWith(0.0f, 0.8f));
    EXPECT_FALSE(CatRigProbe::parts(*rig).contactTongue->isEnabled);
    CatRigProbe::contacts(*rig).pawContacts = paws;
}

TEST_F(CatRigPropMotion, TheCaughtBiscuitTipsForwardThenShrinksAway) {
    struct Row {
        double age;
        bool caught;
        float amount; // 0: hidden
        float tip;    // of the biscuit's forward axis towards +y
    };
    // The tip goes from 0 at 2.5 through a half at 2.815 to full at 3.2, while the biscuit is
    // still at full size. Shrinking follows once it is caught: half the size at 3.285 and hidden
    // at 3.45.
    const Row rows[] = {
        {2.5, false, 1, 0}, {2.815, false, 1, 0.5f}, {3.2, false, 1, 1}, {3.285, true, 0.5f, 1}, {3.45, true, 0, 1},
    };
    for (const Row& row : rows) {
        enter(PetAction::treat, row.age);
        // Both flags are forced for each row, because the rig would otherwise carry over what the
        // row before left in them.
        CatRigProbe::motion(*rig).treatCaptured = row.caught;
        CatRigProbe::motion(*rig).crumbCaptured = true; // no crunch here
        frame(poseWith(1.0f));
        ASSERT_EQ(CatRigProbe::parts(*rig).treats->isEnabled, row.amount > 0) << row.age;
        if (row.amount == 0) continue;
        EXPECT_NEAR(CatRigProbe::parts(*rig).treats->scale().x, row.amount, 1e-5f) << row.age;
        const glm::vec3 forward = CatRigProbe::parts(*rig).treats->orientation() * glm::vec3(0.0f, 0.0f, 1.0f);
        // A tip of 0.5 means 45 degrees and 1 means 90. The clamp keeps a rounded 1.0000001 from
        // turning asin into NaN. The tolerance is wide because asin is steep near 1: an error of
        // 1e-7 in y already moves the angle by about 4.5e-4.
        EXPECT_NEAR(std::asin(std::clamp(forward.y, -1.0f, 1.0f)), row.tip * std::numbers::pi_v<float> / 2, 1e-3f)
            << row.age;
    }
    CatRigProbe::motion(*rig).treatCaptured = false;
    CatRigProbe::motion(*rig).crumbCaptured = false;
}

TEST_F(CatRigPropMotion, TheCaughtTreatCrunchesFromTheRigsOwnAge) {
    // The rig takes the behaviour's age as a 32-bit float: 3.4299999999 is 3.43 there.
    struct Row {
        double age;
        bool crunch;
    };
    // Floats near 3.43 lie about 2.4e-7 apart, so 3.4299999999 rounds to the same float as 3.43,
    // although as a double it is still below it. 3.4299 is hundreds of steps away and stays too
    // early.
    const Row rows[] = {{3.4299, false}, {3.4299999999, true}, {3.5, true}};
    for (const Row& row : rows) {
        enter(PetAction::treat, row.age);
        CatRigProbe::motion(*rig).treatCaptured = true;
        // A crunch sets this flag, as checked below, so it has to be cleared for each row or the
        // second crunching row would start with its crumbs already taken.
        CatRigProbe::motion(*rig).crumbCaptured = false;
        // Empties any cue left by an earlier row or test, so that the one read after the frame
        // comes from this frame.
        rig->takeContactCue();
        frame(poseWith(1.0f));
        EXPECT_EQ(rig->takeContactCue(), row.crunch ? std::optional<std::string>("crunch") : std::nullopt) << row.age;
        EXPECT_EQ(CatRigProbe::motion(*rig).crumbCaptured, row.crunch) << row.age;
        for (const auto& crumb : CatRigProbe::parts(*rig).crumbs) EXPECT_EQ(crumb->isEnabled, row.crunch) << row.age;
        if (row.crunch) {
            // Compared exactly, without a tolerance: the crumbs start at the jaw tip of this very
            // frame.
            EXPECT_EQ(CatRigProbe::motion(*rig).crumbOrigin, CatRigProbe::jawTip(*rig)) << row.age;
        }
    }
    CatRigProbe::motion(*rig).treatCaptured = false;
    CatRigProbe::motion(*rig).crumbCaptured = false;
}

TEST_F(CatRigPropMotion, TheBoxVanishesAsTheActionSettlesWhateverItsWeight) {
    struct Row {
        CatPhase phase;
        double phaseAge;
        float amount; // 0: hidden
    };
    // In the active phase the weight counts, 0.3 * 0.8 = 0.24. Once settling it no longer does:
    // the box keeps its visibility of 0.8 up to a phase age of 0.77, has half of it at 0.835,
    // midway to 0.9, and is gone from there on.
    const Row rows[] = {
        {CatPhase::active, 0.8, 0.3f * 0.8f}, {CatPhase::settle, 0.5, 0.8f}, {CatPhase::settle, 0.77, 0.8f},
        {CatPhase::settle, 0.835, 0.4f},      {CatPhase::settle, 0.9, 0.0f}, {CatPhase::settle, 2.0, 0.0f},
    };
    for (const Row& row : rows) {
        CatBehavior::State& state = enter(PetAction::box, 6.0, 0.3);
        // enter has just set the active phase and a phase age of 6, so both are replaced before
        // the frame.
        state.phase = row.phase;
        state.phaseAge = row.phaseAge;
        frame(poseWith(0.0f, 0.0f, 0.0f, 0.0f, 0.8f));
        ASSERT_EQ(CatRigProbe::parts(*rig).box->isEnabled, row.amount > 0) << row.phaseAge;
        if (row.amount > 0) {
            EXPECT_NEAR(CatRigProbe::parts(*rig).box->scale().x, row.amount, 1e-5f) << row.phaseAge;
        }
    }
}

TEST_F(CatRigPropMotion, TheFlapsHangOpenUntilTheJumpAndWobbleOnlyWithMotion) {
    struct Row {
        double age;
        float motion;
        float open; // radians
    };
    // The wobble counts from 3.2. At 3.3 it is 0.1 old, which gives a decay of exp(-0.4) and a
    // phase of 1.7 rad, so the flaps open to about 0.2665. At 3.2 itself the sine is 0, and with
    // motion 0 the angle stays at 0.2 at later ages too.
    const Row rows[] = {
        {0.5, 1, 0.2f}, {3.19, 1, 0.2f}, {3.2, 1, 0.2f},
        {3.3, 0, 0.2f}, {5.0, 0, 0.2f},  {3.3, 1, 0.2f + 0.1f * std::exp(-0.4f) * std::sin(1.7f)},
    };
    // The flaps in their order reach outwards along -x, -z, +x and +z from their hinges.
    const glm::vec3 outwards[] = {{-1, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}};
    for (const Row& row : rows) {
        enter(PetAction::box, row.age);
        frame(poseWith(0.0f, 0.0f, 0.0f, 0.0f, 1.0f), row.motion);
        ASSERT_TRUE(CatRigProbe::parts(*rig).box->isEnabled);
        EXPECT_EQ(CatRigProbe::parts(*rig).box->position(), glm::vec3(0.0f, 0.0f, 4.12f));
        for (std::size_t i = 0; i < 4; ++i) {
            const glm::vec3 flap = CatRigProbe::parts(*rig).boxFlaps[i]->orientation() * outwards[i];
            // The outward direction of a flap drops below the horizontal by the opening angle, to
            // y = -0.199 at 0.2 rad. Together with the cosine along its own side this fixes the
            // direction fully: the squares add up to 1, so nothing is left for a turn sideways.
            EXPECT_NEAR(flap.y, -std::sin(row.open), 1e-6f) << row.age << " flap " << i;
            EXPECT_NEAR(glm::dot(flap, outwards[i]), std::cos(row.open), 1e-6f) << row.age << " flap " << i;
        }
    }
}

TEST_F(CatRigPropMotion, TheToyMouseStaysStraightUntilThePounceLands) {
    CatBehavior::State& state = enter(PetAction::pounce, 1.0);
    // enter leaves the position alone, so this one holds through all the rows and has to be put
    // back at the end for the tests that follow.
    state.position = {400, 300};
    CatRigProbe::motion(*rig).mousePoint = {457, 300}; // one stage unit right of the pet
    const glm::quat straight = glm::angleAxis(-0.5f, glm::vec3(0.0f, 1.0f, 0.0f));
    struct Row {
        double age;
        float motion;
        bool shaken;
    };
    // Each of the first three rows lacks one condition: the pounce has not landed at 1.0 and 2.1,
    // and at 2.2 there is no motion. Just the last row has both.
    const Row rows[] = {{1.0, 1, false}, {2.1, 1, false}, {2.2, 0, false}, {2.2, 1, true}};
    for (const Row& row : rows) {
        enter(PetAction::pounce, row.age);
        frame(poseWith(1.0f), row.motion);
        ASSERT_TRUE(CatRigProbe::parts(*rig).mouse->isEnabled);
        const glm::quat q = CatRigProbe::parts(*rig).mouse->orientation();
        // Compares the four components directly. For a small extra turn the length is about half
        // its angle, so the shaken row needs more than roughly 0.002 rad. The opposite sign would
        // describe the same rotation but give a length near 2, so the sign is pinned as well.
        const float off =
            glm::length(glm::vec4(q.x, q.y, q.z, q.w) - glm::vec4(straight.x, straight.y, straight.z, straight.w));
        if (row.shaken) {
            EXPECT_GT(off, 1e-3f) << row.age;
        } else {
            EXPECT_LT(off, 1e-7f) << row.age;
        }
        // The place is checked for the shaken row too: shaking turns the mouse but does not move
        // it from its point.
        EXPECT_NEAR(CatRigProbe::parts(*rig).mouse->position().x, 1.0f, 1e-5f);
        EXPECT_NEAR(CatRigProbe::parts(*rig).mouse->position().y, 0.0f, 1e-6f);
        EXPECT_NEAR(CatRigProbe::parts(*rig).mouse->position().z, 0.0f, 1e-5f);
    }
    state.position = {636, 640};
}

TEST_F(CatRigPropMotion, HeartsAndBubblesFadeWithTheirPoseWeightsAndNeverShrinkToNothing) {
    struct Row {
        PetAction action;
        double age;
        double weight;
        float hearts, sleep;
        float heartsAmount, bubblesAmount; // 0: hidden
    };
    // Amounts are products. Belly hearts give 0.8 * 0.5 = 0.4. Bubbles have a further share that
    // grows with the nap's age: 0 at 4.2, a half at 4.85, so 0.6 * 0.5 = 0.3, and all of it by
    // 9.0, so 1 * 0.5 = 0.5.
    const Row rows[] = {
        {PetAction::idle, 1.0, 1, 1, 1, 1, 0},
        {PetAction::belly, 3.0, 0.5, 0.8f, 0, 0.4f, 0},
        {PetAction::nap, 4.2, 1, 0, 1, 0, 0},
        {PetAction::nap, 4.85, 1, 0, 0.6f, 0, 0.3f},
        {PetAction::nap, 9.0, 0.5, 0.5f, 1, 0.25f, 0.5f},
    };
    for (const Row& row : rows) {
        enter(row.action, row.age, row.weight);
        frame(poseWith(0.0f, 0.0f, row.hearts, row.sleep));
        ASSERT_EQ(CatRigProbe::parts(*rig).hearts->isEnabled, row.heartsAmount > 0) << row.age;
        ASSERT_EQ(CatRigProbe::parts(*rig).sleepBubbles->isEnabled, row.bubblesAmount > 0) << row.age;
        if (row.heartsAmount > 0) {
            EXPECT_NEAR(CatRigProbe::parts(*rig).hearts->scale().x, row.heartsAmount, 1e-5f) << row.age;
        }
        if (row.bubblesAmount > 0) {
            EXPECT_NEAR(CatRigProbe::parts(*rig).sleepBubbles->scale().x, row.bubblesAmount, 1e-5f) << row.age;
        }
    }

    // Over whole cycles (heart 0 starts one at age 0) each heart keeps a scale of at least 0.001 of
    // its size, rises from 2.14 to 3.02 above the cat's ground and follows the body sideways, shown
    // at half amount: a smaller group floats as high, not sunk into the cat.
    CatRigPose pose = poseWith(0.0f, 0.0f, 1.0f, 1.0f);
    pose.bodyPosition.x = 0.4f;
    for (int step = 0; step <= 300; ++step) {
        // Ages run from 0 to 7.5. Multiplying the step number keeps rounding errors from adding up
        // over the 300 steps.
        const double age = 0.025 * step;
        enter(PetAction::idle, age, 0.5);
        frame(pose);
        ASSERT_TRUE(CatRigProbe::parts(*rig).hearts->isEnabled);
        for (std::size_t i = 0; i < 3; ++i) {
            const platform::Entity& heart = *CatRigProbe::parts(*rig).heartModels[i];
            // The hearts differ in size, 0.24, 0.262 and 0.284, so each has its own floor. The
            // factor 0.999 in the check leaves room for float rounding.
            const float floor = 0.001f * (0.24f + 0.022f * static_cast<float>(i));
            EXPECT_GE(heart.scale().x, floor * 0.999f) << age << " heart " << i;
            // The group is shown at 0.5, so a heart's local height has to run from 4.28 to 6.04 to
            // appear between 2.14 and 3.02. Without that compensation the hearts would sink as the
            // group shrinks.
            const glm::vec3 placed =
                heart.position() * CatRigProbe::parts(*rig).hearts->scale().x; // in the props' space
            // The body's 0.4 is also halved, to 0.2, which puts the three hearts at -0.32, 0.18
            // and 0.68.
            EXPECT_NEAR(placed.x, 0.2f - 0.52f + 0.5f * static_cast<float>(i), 1e-5f);
            EXPECT_GE(placed.y, 2.14f - 1e-5f);
            EXPECT_LE(placed.y, 3.02f + 1e-5f);
            const glm::vec3 bubble =
                CatRigProbe::parts(*rig).bubbles[i]->position() * CatRigProbe::parts(*rig).sleepBubbles->scale().x;
            // Height is checked just while the group is shown, but the bubble's own scale below is
            // checked in hidden frames as well.
            if (CatRigProbe::parts(*rig).sleepBubbles->isEnabled) {
                EXPECT_GE(bubble.y, 1.42f - 1e-5f) << age << " bubble " << i;
            }
            EXPECT_GE(CatRigProbe::parts(*rig).bubbles[i]->scale().x, 0.13f * 0.001f * 0.999f)
                << age << " bubble " << i;
        }
    }
    enter(PetAction::idle, 0.0);
    frame(pose);
    // At age 0 the first heart is at the very start of its cycle, so its scale is exactly the
    // floor, 0.00024.
    EXPECT_NEAR(CatRigProbe::parts(*rig).heartModels[0]->scale().x, 0.001f * 0.24f, 1e-8f);
}

TEST_F(CatRigPropMotion, SleepBubblesSwellToAReadableSizeBesideTheHead) {
    // Over a whole cycle at full amount the largest bubble is at least a seventh of the skull across,
    // sizes measured in the world.
    const auto across = [](const platform::Entity& entity) {
        // The first column of the matrix is the entity's x axis in world units. Its length
        // includes the scales of all the parents, which the local scale would leave out.
        return glm::length(glm::vec3(entity.transformMatrix(nullptr)[0]));
    };
    const float skull = across(*CatRigProbe::parts(*rig).skull);
    float largest = 0;
    for (int step = 0; step <= 60; ++step) {
        // The ages run from 6.0 to 13.2, and the largest size is kept over all steps and all
        // bubbles, since they do not need to peak together.
        enter(PetAction::nap, 6.0 + 0.12 * step);
        frame(poseWith(0.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_TRUE(CatRigProbe::parts(*rig).sleepBubbles->isEnabled);
        for (const auto& bubble : CatRigProbe::parts(*rig).bubbles) largest = std::max(largest, across(*bubble));
    }
    EXPECT_GE(largest / skull, 1.0f / 7.0f);
}

TEST_F(CatRigPropMotion, TheBellysUndersideBulgesBehindItsMiddle) {
    const glm::vec3 position = CatRigProbe::parts(*rig).body->position();
    const glm::vec3 scale = CatRigProbe::parts(*rig).body->scale();
    // A body off the origin with three different scales, so that a missing offset or a mixed-up
    // axis changes the result. The old transform is put back at the end.
    CatRigProbe::parts(*rig).body->setPosition({0.1f, -0.05f, 0.2f});
    CatRigProbe::parts(*rig).body->setScale({0.5f, 0.4f, 1.0f});
    struct Row {
        float x, z;
        float y;
    };
    // Relative to the body and divided by its scale, the rows lie at (0, 0), at (0.4, -0.32) and
    // at z = 1.3, past the end at 1. x and z have to come back exactly as given; just y is worked
    // out.
    const Row rows[] = {
        {0.1f, 0.2f, -0.4452907f},   // below the middle
        {0.3f, -0.12f, -0.3994970f}, // at the bulge, off to the side
        {0.1f, 1.5f, -0.0442188f},   // beyond the end, where the root stays at 0.01
    };
    for (const Row& row : rows) {
        const glm::vec3 p = CatRigProbe::bellySurface(*rig, row.x, row.z);
        EXPECT_EQ(p.x, row.x);
        EXPECT_EQ(p.z, row.z);
        EXPECT_NEAR(p.y, row.y, 2e-6f) << row.x << " " << row.z;
    }
    CatRigProbe::parts(*rig).body->setPosition(position);
    CatRigProbe::parts(*rig).body->setScale(scale);
}

// The contact point and outward normal of the rub at the action's age, in root space.
struct Contact {
    glm::vec3 point;
    glm::vec3 normal;
};

// Works out where the rub should be, apart from the rig's own hand code but through its
// bellySurface. The caller must not move the body or its pivot between the hand's update and this
// call.
Contact rubContact(const CatRig& rig, float a, float motion) {
    // The rub grows from nothing at 2.85 to its full width at 3.35. Before that the hand aims at x
    // = 0, z = -0.2. At 4.0 with full motion it is near x = 0.086, z = -0.106.
    const float r = S((a - 2.85f) * 2);
    // Without motion the stroke keeps 0.65 of its width; it does not stop.
    const float k = 0.65f + 0.35f * motion;
    const float x = 0.1f * std::sin(3.4f * a) * r * k;
    const float z = 0.19f * std::sin(1.7f * a) * r * k - 0.2f;
    // The surface slope is measured by stepping 0.003 to either side along x and then z. The order
    // of the cross product matters: x cross z points to -y, which is outwards on the underside.
    // Swapped, the normal would point into the body.
    const glm::vec3 t1 = CatRigProbe::bellySurface(rig, x + 0.003f, z) - CatRigProbe::bellySurface(rig, x - 0.003f, z);
    const glm::vec3 t2 = CatRigProbe::bellySurface(rig, x, z + 0.003f) - CatRigProbe::bellySurface(rig, x, z - 0.003f);
    const glm::quat Q = CatRigProbe::parts(rig).bodyPivot->orientation();
    // The surface is given in the pivot's space. The point takes the pivot's turn and position,
    // but the normal takes the turn alone.
    return {CatRigProbe::parts(rig).bodyPivot->position() + Q * CatRigProbe::bellySurface(rig, x, z),
            Q * glm::normalize(glm::cross(t1, t2))};
}

TEST_F(CatRigPropMotion, TheHandComesInLateAndOnlyForTheBelly) {
    struct Row {
        PetAction action;
        double age;
        CatPhase phase;
        double phaseAge;
        bool shown;
    };
    // At 2.15 the hand is just starting from size 0 and so still hidden. While active the age
    // decides, as the row at 2.5 has a phase age of 0 and still shows it. While settling the phase
    // age decides: shown at 0.1, gone by 0.48. At 11.99 the action is about to end.
    const Row rows[] = {
        {PetAction::belly, 1.0, CatPhase::active, 0, false},    {PetAction::belly, 2.15, CatPhase::active, 0, false},
        {PetAction::belly, 2.5, CatPhase::active, 0, true},     {PetAction::belly, 6.0, CatPhase::settle, 0.1, true},
        {PetAction::belly, 6.0, CatPhase::settle, 0.48, false}, {PetAction::belly, 11.99, CatPhase::active, 0, false},
        {PetAction::nap, 6.0, CatPhase::active, 0, false},      {PetAction::idle, 6.0, CatPhase::active, 0, false},
        {PetAction::groom, 6.0, CatPhase::active, 0, false},    {PetAction::box, 6.0, CatPhase::active, 0, false},
    };
    for (const Row& row : rows) {
        // The hand shown the frame before, and hearts and bubbles asked for.
        enter(PetAction::belly, 5.0);
        frame(poseWith(1.0f));
        // Without this a row that expects no hand could pass merely because it had never been
        // shown.
        ASSERT_TRUE(CatRigProbe::parts(*rig).hand->root()->isEnabled);
        CatBehavior::State& state = enter(row.action, row.age);
        state.phase = row.phase;
        state.phaseAge = row.phaseAge;
        frame(poseWith(1.0f, 0.0f, 1.0f, 1.0f));
        EXPECT_EQ(CatRigProbe::parts(*rig).hand->root()->isEnabled, row.shown)
            << nameOf(row.action) << " at " << row.age;
    }
}

TEST_F(CatRigPropMotion, TheHandRestsOnTheBellyFromThreePointZeroFive) {
    // A rolled body, so that the body's own turn matters.
    const glm::quat pivot = CatRigProbe::parts(*rig).bodyPivot->orientation();
    // A turn of 2.6 rad is about 149 degrees, so the belly's outward normal points mostly upwards
    // and the hand comes from above.
    CatRigProbe::parts(*rig).bodyPivot->setOrientation(glm::angleAxis(2.6f, glm::vec3(0.0f, 0.0f, 1.0f)));
    for (const double age : {2.6, 3.05, 4.0, 7.3}) {
        enter(PetAction::belly, age);
        CatRigProbe::updateHand(*rig, *behavior);
        const float a = static_cast<float>(age);
        const Contact contact = rubContact(*rig, a, 1.0f);
        platform::Entity& hand = *CatRigProbe::parts(*rig).hand->root();
        ASSERT_TRUE(hand.isEnabled) << age;
        // The hand reaches its full size of 0.91 at 2.85, before it touches down. At 2.6 the ramp
        // stands at 0.643, which S makes 0.708, so the scale is about 0.645.
        EXPECT_NEAR(hand.scale().x, 0.91f * S((a - 2.15f) / 0.7f), 1e-5f) << age;
        // Its back along the normal, its fingers along the body.
        const glm::vec3 up = hand.orientation() * glm::vec3(0.0f, 1.0f, 0.0f);
        EXPECT_GT(glm::dot(up, contact.normal), 0.99999f) << age;
        const glm::vec3 offset = hand.position() - contact.point;
        // Removing the part of the offset along the normal leaves how far the hand is off to the
        // side of the contact point.
        const float aside = glm::length(offset - contact.normal * glm::dot(offset, contact.normal));
        if (age < 3.05) {
            // Still coming down: higher up and off to the side.
            EXPECT_GT(aside, 0.01f) << age;
            continue;
        }
        // Down: straight above the contact point, no part nearer the belly's plane than 0.006 (and
        // one at exactly that), so a wider clearance would push it by the difference.
        EXPECT_LT(aside, 1e-5f) << age;
        EXPECT_GE(glm::dot(offset, contact.normal), 0.006f - 1e-6f) << age;
        // Asks for a clearance of 0.0065 where 0.006 is kept, so the answer has to be 0.0005. A
        // hand that floated higher would give less, one that sank in would give more.
        EXPECT_NEAR(CatRigProbe::parts(*rig).hand->support(contact.point, contact.normal,
                                                           *CatRigProbe::parts(*rig).root, 0.0065f),
                    0.0005f, 2e-5f)
            << age;
    }
    CatRigProbe::parts(*rig).bodyPivot->setOrientation(pivot);
}

TEST_F(CatRigPropMotion, AWindowPointLiftedAndLoweredAgainComesBack) {
    const glm::vec3 placed = CatRigProbe::motion(*rig).renderedRoot;
    const float yaw = CatRigProbe::motion(*rig).renderedYaw;
    const float rendered = CatRigProbe::motion(*rig).renderedSize;
    CatBehavior::State& state = enter(PetAction::butterfly, 1.0);
    state.position = {500, 610};
    const glm::vec2 points[] = {{500, 610}, {90, 40}, {1230, 780}};
    for (const float size : {0.6f, 1.0f, 1.7f})
        for (const float turn : {0.0f, 0.9f, -2.4f}) {
            CatRigProbe::motion(*rig).renderedSize = size;
            CatRigProbe::motion(*rig).renderedYaw = turn;
            // The motion record and the root entity are set to the same placement, and that is
            // also the behaviour's window position. Changing one of them alone would leave the rig
            // described in two places at once.
            CatRigProbe::motion(*rig).renderedRoot =
                PetStageSpace::point({500.0f, 610.0f}, behavior->width(), behavior->height());
            placePetEntity(*CatRigProbe::parts(*rig).root, CatRigProbe::motion(*rig).renderedRoot, size, turn);
            // One point is at the pet itself and two are near opposite corners of the 1272 by 800
            // window, each tried on the ground and lifted by 1.5. The same height has to go into
            // both directions.
            for (const glm::vec2 q : points)
                for (const float height : {0.0f, 1.5f}) {
                    const glm::vec3 p = CatRigProbe::propPoint(*rig, q, height, *behavior);
                    const glm::vec2 back = CatRigProbe::screenFromProp(*rig, p, height, *behavior);
                    EXPECT_NEAR(back.x, q.x, 2e-3f) << size << " " << turn << " " << height;
                    EXPECT_NEAR(back.y, q.y, 2e-3f) << size << " " << turn << " " << height;
                }
        }
    CatRigProbe::motion(*rig).renderedSize = rendered;
    CatRigProbe::motion(*rig).renderedYaw = yaw;
    CatRigProbe::motion(*rig).renderedRoot = placed;
    // The entity is placed again from the saved values, because restoring the record alone would
    // leave the root where the last round put it.
    placePetEntity(*CatRigProbe::parts(*rig).root, placed, rendered, yaw);
    state.position = {636, 640};
}

TEST_F(CatRigPropMotion, InputsThatAreNotFiniteKeepEveryTransformFinite) {
    const PetAction actions[] = {PetAction::yarn,  PetAction::butterfly, PetAction::treat, PetAction::groom,
                                 PetAction::box,   PetAction::pounce,    PetAction::belly, PetAction::nap,
                                 PetAction::drink, PetAction::brush,     PetAction::idle};
    for (const PetAction action : actions)
        for (const float bad : {nan, inf, -inf}) {
            for (const CatPhase phase : {CatPhase::active, CatPhase::settle}) {
                // Makes age, phase age, weight and clock bad at once; the lines below replace the
                // phase and spoil the remaining times. The same rig goes through all rounds, so a
                // bad value that it kept would also show up in a later frame.
                CatBehavior::State& state = enter(action, bad, bad);
                state.phase = phase;
                state.phaseAge = bad;
                state.duration = bad;
                state.clock = bad;
                state.turnRate = bad;
                CatRigPose pose = poseWith(bad, bad, bad, bad, bad);
                pose.bodyPosition = {bad, bad, bad};
                CatRigProbe::updateProps(*rig, *behavior, pose, bad, bad);
                EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).world)) << nameOf(action) << " " << bad;
                // Too large for the rig's 32-bit times, or so large that a rate times them is (the
                // bowl, the care tools and the hand's fingers are left out of the latter: they take
                // their times from here as they come).
                const bool ownMotion =
                    action != PetAction::drink && action != PetAction::brush && action != PetAction::belly;
                // 1e300 is beyond the float range, which ends near 3.4e38. 3e38 still fits, but a
                // rate such as the wings' 29 takes the product past the end.
                for (const double huge : {1e300, 3e38}) {
                    if (huge < 1e300 && !ownMotion) continue;
                    CatBehavior::State& late = enter(action, huge);
                    late.phase = phase;
                    late.phaseAge = late.duration = late.clock = late.turnRate = huge;
                    CatRigProbe::updateProps(*rig, *behavior, poseWith(1.0f, 1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0.02f);
                    EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).world)) << nameOf(action) << " " << huge;
                }
                // Real ages and weights with the rest still broken.
                enter(action, 3.3).phase = phase;
                // The state is now an ordinary one at age 3.3, so the props that it shows really
                // move while the pose, motion and delta are still bad. The next call repairs the
                // pose as well, which leaves motion and delta as the sole bad inputs.
                CatRigProbe::updateProps(*rig, *behavior, pose, bad, bad);
                EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).world)) << nameOf(action) << " " << bad;
                CatRigProbe::updateProps(*rig, *behavior, poseWith(1.0f, 1.0f, 1.0f, 1.0f, 1.0f), bad, bad);
                EXPECT_TRUE(finiteTree(*CatRigProbe::parts(*rig).world)) << nameOf(action) << " " << bad;
            }
        }
    // Drops any cue that these frames raised, so that none waits in the shared rig for another
    // test.
    rig->takeContactCue();
}

} // namespace
} // namespace tumbletoe
