// The dog's props in motion over the generated breed models: the treat carried into the mouth,
// bitten with one "crunch" and its crumbs, the chew bone's bite, the bowl and the licking tongue,
// the care tools, the toilet pad and the dropping, the paw hand, the hearts, and how all of them
// fade as an action settles and switch off when it is left.
#include "app/behaviour/CatBehavior.h"
#include "app/dog/DogRig.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetHand.h"
#include "platform/scene/ModelEntity.h"
#include "tests/dog/DogRigProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

namespace tumbletoe {

namespace {

// One frame at 60 Hz, shared by two ways of running the rig. Drive steps a real behaviour, so ages
// grow by themselves and a check needs a tolerance of about a frame; Posed writes age, phase and
// weight by hand, so a check can name an exact moment.
constexpr double step = 1.0 / 60.0;

// Sets just the species and the breed; the other settings keep their defaults, so two rigs made
// here differ by breed alone.
CatSettings dogSettings(DogBreed breed) {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    return settings;
}

// A real behaviour driving the rig, as the scene driver does, with the cues taken every frame.
struct Drive {
    // Declared ahead of the rig because members are built in this order and destroyed in reverse:
    // the scene exists before the rig is constructed on it and outlives it.
    platform::Entity scene{"scene root"};
    DogRig rig;
    CatBehavior behavior;
    // Grows in frame order over the whole life of the Drive. A test that counts cues for one
    // action has to clear it before that action begins.
    std::vector<std::string> cues;

    // The last rig argument stays empty here; the silhouette tests pass the visiting cat in that
    // place, which these prop actions do without. The behaviour is seeded with a fixed default, so
    // a failure can be run again.
    explicit Drive(DogBreed breed = DogBreed::goldenRetriever, std::uint64_t seed = 5)
        : rig(scene, dogSettings(breed), programRigServices(), DogSkinTemplates::shared(), {}), behavior(seed) {
        // With autoPlay off, the action under test is the one begin puts in the queue.
        behavior.configure(
            {{"species", std::string("dog")}, {"breed", std::string(rawValue(breed))}, {"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
    }

    // The order matters: the behaviour moves first, so the rig draws the state of this frame, and
    // the cue is taken straight after, so a cue newly found in the list belongs to the age that
    // state() reports now.
    void frame() {
        behavior.update(step);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, step);
        if (auto cue = rig.takeContactCue()) cues.push_back(*cue);
    }

    // Queues the action and runs until it has begun and its approach (if any) has ended.
    void begin(PetAction action) {
        // A failed ASSERT or FAIL leaves just this function, which is why it returns void; the
        // calling test carries on after recording the failure.
        ASSERT_TRUE(behavior.queueAction(action, false, std::nullopt));
        // At most 3600 frames, one minute of the behaviour's time, so an action that is refused or
        // stuck ends in a failure and not in an endless loop.
        for (int i = 0; i < 60 * 60; ++i) {
            const CatBehavior::State& s = behavior.state();
            // Checked before the frame is run, so the caller gets the first state past the
            // approach with no further frame drawn on it.
            if (s.action == action && s.phase != CatPhase::approach) return;
            frame();
        }
        FAIL() << "never began";
    }

    const CatBehavior::State& state() const { return behavior.state(); }
};

// A rig whose behaviour state the test writes directly; every frame runs the real choreography.
struct Posed : ::testing::Test {
    platform::Entity scene{"scene root"};
    CatBehavior behavior{11};
    // A reference into the behaviour's own state, so a write is seen by the next rig update
    // without passing through the behaviour. It needs behavior to be declared above it.
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);

    Posed() {
        behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
        behavior.resize(1200, 800);
        behavior.setPaused(false);
        // Full weight, a ten-second action and the active phase stand for an action in full swing.
        // The entry number is left to the tests, which change it to tell the rig that a new action
        // has begun.
        state.weight = 1;
        state.duration = 10;
        state.phase = CatPhase::active;
    }

    // Draws one frame at the given age. The behaviour is not updated, so the age stays as written
    // and phase, weight and entry number keep what the test gave them. A jump in age is still
    // drawn as a single frame of delta seconds.
    void at(DogRig& rig, PetAction action, double age, double delta = step) {
        state.action = action;
        state.age = age;
        rig.update(behavior, 1, 1, 0, delta);
    }
};

int count(const std::vector<std::string>& cues, const std::string& cue) {
    return int(std::count(cues.begin(), cues.end(), cue));
}

// ---- The treat ----

TEST(DogProps, ATreatIsCarriedToTheMouthBittenWithOneCrunchAndItsCrumbsFallToTheFloor) {
    Drive dog;
    auto& parts = DogRigProbe::parts(dog.rig);
    // The second treat is given to the same rig, so a capture, crumb origin or bite left over from
    // the first would show up as a missing or early crunch.
    for (int treat = 0; treat < 2; ++treat) {
        SCOPED_TRACE(treat);
        dog.cues.clear();
        dog.begin(PetAction::treat);
        // The entry number marks this one stay in the action; two treats in a row would have the
        // same action but different numbers.
        const std::int64_t entry = dog.state().enterNumber;
        // begin stops as the treat becomes active, when it should not have left the snack point
        // yet. The comparison is exact for that reason.
        const glm::vec3 start = DogRigProbe::motion(dog.rig).treatPosition;
        EXPECT_EQ(start, DogMouth::snackPoint(parts.anatomy));
        // Ages are not negative, so -1 means "not seen yet" and lets the first sighting be stored
        // once.
        double crunchAge = -1, capturedAge = -1;
        bool crumbsSeen = false, heartsSeen = false;
        // The condition is tested before the frame, so the last pass already reads the state of
        // the next entry. The checks in the body have to hold for that state as well.
        while (dog.state().enterNumber == entry) {
            dog.frame();
            const CatBehavior::State& s = dog.state();
            const double a = s.age;
            // Settling fades props by the age of the phase and not of the action, so the age
            // limits below do not apply to it.
            if (s.phase == CatPhase::settle) continue;
            if (a < 0.1) {
                EXPECT_FALSE(parts.treat->isEnabled) << a;
            }
            if (capturedAge < 0 && DogRigProbe::motion(dog.rig).treatCaptured) capturedAge = a;
            if (crunchAge < 0 && count(dog.cues, "crunch") > 0) crunchAge = a;
            // 0.12 s after the bite at 3.65 the treat must be gone, provided it was caught; a
            // treat that was not caught stays in view.
            if (DogRigProbe::motion(dog.rig).treatCaptured && a >= 3.77) {
                EXPECT_FALSE(parts.treat->isEnabled) << a;
            }
            bool anyCrumb = false;
            for (const auto& crumb : parts.crumbs) {
                if (!crumb->isEnabled) continue;
                anyCrumb = true;
                // Crumbs come to rest at a height of 0.025 and may not fall through it; the small
                // allowance is for float rounding.
                EXPECT_GE(crumb->position().y, 0.025f - 1e-6f) << a;
            }
            if (anyCrumb) {
                crumbsSeen = true;
                // The crumbs' window is 3.65 to 4.5 s. The age is a sum of sixtieths, hence the
                // allowance of 1e-4 at both ends.
                EXPECT_GE(a, 3.65 - 1e-4) << "crumbs before the bite";
                EXPECT_LT(a, 3.65 + 0.85 + 1e-4) << "crumbs after their flight";
            }
            if (a > 4.3 && parts.hearts->isEnabled) heartsSeen = true;
        }
        EXPECT_EQ(count(dog.cues, "crunch"), 1);
        // The catch has to come before the bite, since the bite and its crumbs depend on a caught
        // treat.
        EXPECT_GT(capturedAge, 3.0);
        EXPECT_LT(capturedAge, 3.65);
        EXPECT_GE(crunchAge, 3.65 - 1e-4);
        // The first frame at or after 3.65 comes less than one step later, so below about 3.667.
        // One and a half steps, 3.675, leave half a frame for rounding and still reject a crunch
        // that is a whole frame late.
        EXPECT_LT(crunchAge, 3.65 + 1.5 * step);
        EXPECT_TRUE(crumbsSeen);
        EXPECT_TRUE(heartsSeen);
    }
}

TEST_F(Posed, ABiteFirstSeenWhilePausedRaisesNothingAndTakesNoCrumbOrigin) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    state.enterNumber = 1;
    // Stops short of the bite at 3.65, but late enough for the treat to be in the mouth.
    for (double a = 0; a < 3.6; a += step) at(rig, PetAction::treat, a);
    ASSERT_TRUE(DogRigProbe::motion(rig).treatCaptured);
    ASSERT_EQ(rig.takeContactCue(), std::nullopt);

    // The age jumps past the bite while paused. The rig must neither sound it nor note it as done,
    // or the crunch would be lost after the pause.
    behavior.setPaused(true);
    at(rig, PetAction::treat, 3.7);
    EXPECT_EQ(rig.takeContactCue(), std::nullopt);
    EXPECT_FALSE(DogRigProbe::motion(rig).crumbCaptured);
    for (const auto& crumb : DogRigProbe::parts(rig).crumbs) EXPECT_FALSE(crumb->isEnabled);

    behavior.setPaused(false);
    // The same age again, now running: the bite is raised here for the first time, and the next
    // frame at 3.72 shows that it is not raised twice.
    at(rig, PetAction::treat, 3.7);
    EXPECT_EQ(rig.takeContactCue(), "crunch");
    EXPECT_TRUE(DogRigProbe::motion(rig).crumbCaptured);
    at(rig, PetAction::treat, 3.72);
    EXPECT_EQ(rig.takeContactCue(), std::nullopt);
}

// The dog's head held back, as when it is pushed away: the treat never reaches the mouth.
TEST_F(Posed, ATreatTheMouthNeverReachesIsNeverCaughtYetTheHeartsStillRise) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    state.enterNumber = 1;
    state.action = PetAction::treat;
    // A copy of the rest pose, so that nothing but the head and the gaze differs from a dog
    // standing still.
    DogPose away = parts.restPose;
    away.headAngles.y = 3.0f; // the muzzle turned round over the back
    away.gazeWeight = 0;
    bool crumbs = false;
    for (double a = 0; a < 5; a += step) {
        // The age and action are written by hand because the probe's frame sets neither. It also
        // leaves out the choreography, which would otherwise supply its own pose for the treat.
        state.age = a;
        DogRigProbe::frame(rig, behavior, away);
        EXPECT_EQ(rig.takeContactCue(), std::nullopt) << a;
        for (const auto& crumb : parts.crumbs) crumbs = crumbs || crumb->isEnabled;
    }
    // The run goes on to 5 s, well past the bite at 3.65. Crumbs need the catch, so there are none
    // and the treat stays out; the hearts follow the time alone and rise anyway.
    EXPECT_FALSE(DogRigProbe::motion(rig).treatCaptured);
    EXPECT_FALSE(crumbs);
    EXPECT_TRUE(parts.treat->isEnabled);
    EXPECT_TRUE(parts.hearts->isEnabled);
}

// ---- The chew bone ----

TEST(DogProps, TheChewBoneLiesOnTheFloorBetweenThePawsAndIsBittenOnce) {
    for (DogBreed breed : {DogBreed::goldenRetriever, DogBreed::corgi}) {
        SCOPED_TRACE(std::string(rawValue(breed)));
        Drive dog(breed);
        auto& parts = DogRigProbe::parts(dog.rig);
        dog.begin(PetAction::chew);
        const std::int64_t entry = dog.state().enterNumber;
        double crunchAge = -1;
        // Starts well above the floor so that the first bone height read replaces it.
        float lowest = 1;
        while (dog.state().enterNumber == entry) {
            dog.frame();
            const CatBehavior::State& s = dog.state();
            // Read before the skip below, so a crunch in the first 0.6 s or while settling is also
            // noticed and then fails the age limits.
            if (crunchAge < 0 && count(dog.cues, "crunch") > 0) crunchAge = s.age;
            if (s.phase == CatPhase::settle || s.age < 0.6) continue;
            ASSERT_TRUE(parts.chewBone->isEnabled) << s.age;
            const glm::vec3 bone = parts.chewBone->position();
            lowest = std::min(lowest, bone.y);
            // The z axis runs from tail to head, so a greater z than the shoulder's is ahead of
            // the chest.
            EXPECT_GT(bone.z, float(parts.anatomy.shoulder)) << "in front of the shoulders, at " << s.age;
            EXPECT_LT(std::abs(bone.x), 0.3f) << "between the front paws, at " << s.age;
        }
        // Never sunk into the floor.
        EXPECT_GE(lowest, 0.065f * 1.1f - 1e-5f);
        EXPECT_EQ(count(dog.cues, "crunch"), 1);
        // The bone is bitten at 2.4 s; the first frame after that is due before 2.417, and the
        // upper limit of 2.425 leaves half a frame to spare.
        EXPECT_GT(crunchAge, 2.4);
        EXPECT_LT(crunchAge, 2.4 + 1.5 * step);
    }
}

// ---- What each prop action shows ----

TEST_F(Posed, EachPropActionShowsItsOwnPropsAndNoOthers) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    // Plain pointers into the rig's parts, good for as long as the rig above lives.
    struct Seen {
        const char* name;
        const platform::Entity* entity;
    };
    // The props compared in each case. One that is missing from a case's list is expected to be
    // hidden, so a new prop has to be entered here before this test can catch it showing at the
    // wrong time.
    const Seen seen[] = {
        {"treat", parts.treat.get()},
        {"chew bone", parts.chewBone.get()},
        {"bowl", parts.bowl->root().get()},
        {"spoon", parts.careProps->spoon().get()},
        {"brush", parts.careProps->brush().get()},
        {"pad", parts.careProps->pad().get()},
        {"dropping", parts.careProps->dogDropping().get()},
        {"hand", parts.hand->root().get()},
        {"hearts", parts.hearts.get()},
    };
    struct Case {
        PetAction action;
        double age;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {PetAction::treat, 1.0, {"treat"}},
        {PetAction::treat, 4.6, {"hearts"}},
        {PetAction::meal, 5.0, {"bowl"}},
        {PetAction::drink, 5.0, {"bowl"}},
        {PetAction::medicine, 3.0, {"spoon"}},
        {PetAction::brush, 5.0, {"brush"}},
        {PetAction::poop, 8.5, {"dropping"}},
        {PetAction::toilet, 5.0, {"pad"}},
        {PetAction::chew, 3.0, {"chew bone"}},
        {PetAction::paw, 4.0, {"hand"}},
        {PetAction::belly, 5.0, {"hand", "hearts"}},
    };
    std::int64_t entry = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.action)) + " at " + std::to_string(c.age));
        // A fresh number per case makes the rig treat it as a new action, even for the two treats
        // in a row, where the action itself does not change.
        state.enterNumber = ++entry;
        // The treat is followed from the start, so that it has been caught and eaten by 4.6 s.
        for (double a = c.action == PetAction::treat ? 0.0 : c.age; a <= c.age; a += step) at(rig, c.action, a);
        // The shared parent has its own switch, so it is checked apart from the props: a prop
        // switched on below a disabled parent would not be seen.
        EXPECT_TRUE(parts.props->isEnabled);
        for (const Seen& s : seen) {
            const bool expected = std::find(c.shown.begin(), c.shown.end(), s.name) != c.shown.end();
            EXPECT_EQ(s.entity->isEnabled, expected) << s.name;
        }
    }
}

TEST_F(Posed, TheBowlStandsAtTheFeedingPointAndOnlyTheDrinkIsLicked) {
    DogRig rig(scene, dogSettings(DogBreed::beagle), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    for (PetAction action : {PetAction::meal, PetAction::drink}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        state.enterNumber += 1;
        int licks = 0;
        // Four seconds, about 240 frames, from the middle of the action, where the bowl is out
        // throughout.
        for (double a = 3; a < 7; a += step) {
            at(rig, action, a);
            ASSERT_TRUE(parts.bowl->root()->isEnabled);
            EXPECT_EQ(parts.bowl->root()->position(), DogMouth::feedingPoint(parts.anatomy));
            if (!parts.contactTongue->isEnabled) continue;
            ++licks;
            // The tongue starts at the mouth.
            const glm::vec3 along = parts.contactTongue->orientation() * glm::vec3(0, 0, 1);
            // Undoes the placing done by the lick: the tongue's half length is half the reach plus
            // 0.01 and its centre lies half the reach out. For a reach of 0.5 that is 0.26 - 0.01
            // = 0.25 back from the centre, which is the mouth.
            const glm::vec3 start = parts.contactTongue->position() - along * (parts.contactTongue->scale().z - 0.01f);
            EXPECT_LT(glm::length(start - DogRigProbe::mouthPoint(rig)), 1e-4f);
        }
        if (action == PetAction::meal)
            EXPECT_EQ(licks, 0);
        else
            EXPECT_GT(licks, 10);
    }
}

TEST_F(Posed, TheLickReachesItsTargetAtFullAmountAndHidesWhenTooSmallOrTooNear) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    state.enterNumber = 1;
    // One ordinary frame poses the head, so that the mouth point read next is that of a drawn dog.
    at(rig, PetAction::treat, 1.0);
    const glm::vec3 mouth = DogRigProbe::mouthPoint(rig);
    const glm::vec3 target = mouth + glm::vec3(0.0f, -0.3f, 0.4f); // 0.5 away
    struct Case {
        glm::vec3 target;
        float amount;
        float reach; // 0: hidden
    };
    // The reach is the distance times the amount, with the amount held to 1: 0.5 * 3 still gives
    // 0.5, and 0.5 * 0.5 gives 0.25. An amount of 0.015, or a target 0.003 from the mouth, is too
    // little to draw.
    const Case cases[] = {
        {target, 1.0f, 0.5f},   {target, 3.0f, 0.5f}, {target, 0.5f, 0.25f},
        {target, 0.015f, 0.0f}, {target, 0.0f, 0.0f}, {mouth + glm::vec3(0.003f, 0, 0), 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // Switched on before each call, so a hidden tongue is the work of this lick and not left
        // from the case before.
        parts.contactTongue->isEnabled = true;
        DogRigProbe::lick(rig, c.target, c.amount);
        ASSERT_EQ(parts.contactTongue->isEnabled, c.reach > 0);
        if (c.reach == 0) continue;
        // A flattened ellipsoid from the mouth to the tip: centred half way, as long as the reach.
        const glm::vec3 direction = glm::normalize(c.target - mouth);
        EXPECT_LT(glm::length(parts.contactTongue->position() - (mouth + 0.5f * c.reach * direction)), 1e-5f);
        EXPECT_NEAR(parts.contactTongue->scale().z, 0.5f * c.reach + 0.01f, 1e-5f);
        // The tongue's own z axis is its length; a dot product of 0.9999 allows less than one
        // degree off the target.
        EXPECT_GT(glm::dot(parts.contactTongue->orientation() * glm::vec3(0, 0, 1), direction), 0.9999f);
    }
}

// ---- The care tools ----

TEST_F(Posed, ThePoopingDogSniffsSquatsAndLeavesItsDroppingBehindItsHindLegs) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    state.enterNumber = 1;
    // At this age a full-weight dog has left its dropping, so the near-zero weight is what keeps
    // the care props away.
    state.weight = 0.01;
    at(rig, PetAction::poop, 8.5);
    EXPECT_EQ(parts.careProps->phase(), "none");
    EXPECT_FALSE(parts.careProps->dogDropping()->isEnabled);

    state.weight = 1;
    std::vector<std::string> phases;
    // Runs up to 9.1 s. The ages are 0.05 apart to save frames, while the rig is still told that
    // one sixtieth has passed.
    for (double a = 0; a < state.duration - 0.9; a += 0.05) {
        at(rig, PetAction::poop, a);
        // Stores a phase when it differs from the last one, so the list is the order of the
        // changes; a phase that flickered back would appear a second time and fail the comparison.
        if (phases.empty() || phases.back() != parts.careProps->phase()) phases.push_back(parts.careProps->phase());
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"dog-sniff", "dog-squat", "dog-dropping"}));
    at(rig, PetAction::poop, 8.5);
    const platform::Entity& dropping = *parts.careProps->dogDropping();
    ASSERT_TRUE(dropping.isEnabled);
    // Compared exactly, so the subtraction is done in double and then narrowed; narrowing first
    // could differ in the last bit. A smaller z than the hip's is behind the dog.
    EXPECT_EQ(dropping.position(), glm::vec3(0.0f, 0.013f, float(parts.anatomy.hip - 0.52)));
    EXPECT_EQ(dropping.scale(), glm::vec3(1.0f));
}

TEST_F(Posed, TheToiletPadIsWiderForBroadDogsAndItsWetSpotSpreadsFromFourSeconds) {
    struct Case {
        DogBreed breed;
        // The body width over 0.59, but not below 0.84. The labrador's 0.63 gives about 1.068,
        // while the dachshund's 0.47 would give about 0.797 and is raised to 0.84.
        float width; // the pad's width factor
    };
    const Case cases[] = {
        {DogBreed::dachshund, 0.84f},        // body width 0.47: 0.47 / 0.59 is below 0.84
        {DogBreed::goldenRetriever, 1.0f},   // 0.59
        {DogBreed::labrador, 0.63f / 0.59f}, // 0.63
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.breed)));
        DogRig rig(scene, dogSettings(c.breed), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
        auto& parts = DogRigProbe::parts(rig);
        state.enterNumber += 1;
        at(rig, PetAction::toilet, 3.5);
        const platform::Entity& pad = *parts.careProps->pad();
        ASSERT_TRUE(pad.isEnabled);
        EXPECT_NEAR(pad.scale().x, c.width, 1e-5f);
        EXPECT_NEAR(pad.scale().y, 1.0f, 1e-6f);
        // Here the hip is narrowed to float before the subtraction, and the exact comparison
        // relies on that order.
        EXPECT_EQ(pad.position(), glm::vec3(0.0f, 0.0f, float(parts.anatomy.hip) - 0.12f));
        EXPECT_FALSE(parts.careProps->toiletSpot()->isEnabled);
        at(rig, PetAction::toilet, 6.0);
        const platform::Entity& spot = *parts.careProps->toiletSpot();
        EXPECT_TRUE(spot.isEnabled);
        EXPECT_NEAR(spot.scale().x, 0.21f, 1e-5f);
        EXPECT_NE(parts.careProps->phase(), "none");
        // Dried up again, the hidden spot keeps the scale it was last shown at.
        const glm::vec3 spread = spot.scale();
        // The age goes back under the same entry number, which hides the spot without starting a
        // new action.
        at(rig, PetAction::toilet, 3.5);
        EXPECT_FALSE(spot.isEnabled);
        EXPECT_EQ(spot.scale(), spread);
    }
}

// ---- The paw hand ----

// The lowest and highest points, in the space of `in`, of the meshes shown below entity.
struct Extent {
    // The corners start inside out, so the first point replaces both. If no mesh is shown they
    // stay that way, and middle() gives zero.
    glm::vec3 low{1e9f};
    glm::vec3 high{-1e9f};
    glm::vec3 middle() const { return 0.5f * (low + high); }
};

void extent(const platform::Entity& entity, const platform::Entity& in, Extent& e) {
    // A disabled entity hides everything below it, so the walk stops here and its children are not
    // measured.
    if (!entity.isEnabled) return;
    const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity);
    if (model && model->model && model->model->mesh) {
        // The vertices themselves are moved into the target space; turning a ready-made box
        // instead would give a larger one for a tilted paw or hand.
        const glm::mat4 m = entity.transformMatrix(&in);
        for (const auto& part : model->model->mesh->parts())
            for (const glm::vec3& p : part.positions) {
                const glm::vec3 q(m * glm::vec4(p, 1.0f));
                e.low = glm::min(e.low, q);
                e.high = glm::max(e.high, q);
            }
    }
    for (const auto& child : entity.children()) extent(*child, in, e);
}

TEST_F(Posed, TheOfferedPawIsHeldAtHalfTheBodysHeightOnTheUpturnedPalm) {
    const DogBreed breeds[] = {DogBreed::goldenRetriever, DogBreed::labrador, DogBreed::corgi,
                               DogBreed::dachshund,       DogBreed::beagle,   DogBreed::husky};
    for (const DogBreed breed : breeds) {
        SCOPED_TRACE(std::string(rawValue(breed)));
        DogRig rig(scene, dogSettings(breed), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
        const auto& parts = DogRigProbe::parts(rig);
        const platform::Entity& hand = *parts.hand->root();
        state.enterNumber += 1;
        struct Case {
            double age;
            float scale; // 0: hidden
        };
        // The hand grows between 0.7 and 1.6 s, so at 1.15, the middle, it has half of its full
        // 0.88. At 8.95 it is back to half on its way out.
        const Case cases[] = {{0.7, 0.0f}, {1.15, 0.44f}, {1.6, 0.88f}, {8.95, 0.44f}, {9.6, 0.0f}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.age);
            at(rig, PetAction::paw, c.age);
            ASSERT_EQ(hand.isEnabled, c.scale > 0);
            if (c.scale > 0) {
                EXPECT_NEAR(hand.scale().x, c.scale, 1e-5f);
            }
        }
        // At the height of the offer the sole of the right fore paw (its pads) is half the body's
        // height above the floor, and the palm lies under it, facing up.
        at(rig, PetAction::paw, 5.0);
        const platform::Entity& root = *parts.root;
        Extent pads, palm;
        // Everything shown below the ankle of the right fore leg counts as the paw. Measuring in
        // root space gives heights above the dog's own floor.
        extent(*parts.legs[1].ankle, root, pads);
        extent(*parts.hand->root()->findEntity("palm"), root, palm);
        const float bodyHeight = float(parts.anatomy.bodyHeight);
        // Taken as a share of the body height so that one tolerance suits a dachshund and a husky
        // alike.
        EXPECT_NEAR(pads.low.y / bodyHeight, 0.5f, 0.06f);
        EXPECT_NEAR(palm.high.y, pads.low.y, 0.02f);
        EXPECT_NEAR(palm.middle().x, pads.middle().x, 0.05f);
        EXPECT_NEAR(palm.middle().z, pads.middle().z, 0.1f);
        // The hand's own y axis points out of its back. Below -0.9 it is within about 26 degrees
        // of straight down, so the palm is up.
        const glm::vec3 back = hand.orientation() * glm::vec3(0.0f, 1.0f, 0.0f);
        EXPECT_LT(back.y, -0.9f) << "the back of the hand faces down";
    }
}

// ---- Settling and leaving ----

TEST_F(Posed, SettlingShrinksTheDogsOwnPropsAwayWithinPointEightEightSeconds) {
    struct Case {
        PetAction action;
        double age;
        // A function and not a pointer, because each case builds its own rig and the prop does not
        // exist until then.
        const platform::Entity* (*prop)(const DogRig&);
    };
    const Case cases[] = {
        {PetAction::treat, 1.0,
         [](const DogRig& r) -> const platform::Entity* { return DogRigProbe::parts(r).treat.get(); }},
        {PetAction::chew, 3.0,
         [](const DogRig& r) -> const platform::Entity* { return DogRigProbe::parts(r).chewBone.get(); }},
        {PetAction::meal, 5.0,
         [](const DogRig& r) -> const platform::Entity* { return DogRigProbe::parts(r).bowl->root().get(); }},
        {PetAction::paw, 4.0,
         [](const DogRig& r) -> const platform::Entity* { return DogRigProbe::parts(r).hand->root().get(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.action)));
        DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
                   DogSkinTemplates::shared(), {});
        state.enterNumber += 1;
        // The state outlives the loop's rigs, and the case before left it settling.
        state.phase = CatPhase::active;
        at(rig, c.action, c.age);
        const platform::Entity& prop = *c.prop(rig);
        ASSERT_TRUE(prop.isEnabled);
        // The size before settling, as each prop has its own; the checks below are shares of it.
        const float full = prop.scale().x;
        state.phase = CatPhase::settle;
        // The action's age stays the same from here on, so a change in size comes from settling
        // alone: full at 0.3 s, half at 0.64 and switched off at 0.88.
        state.phaseAge = 0.3;
        at(rig, c.action, c.age);
        EXPECT_NEAR(prop.scale().x, full, 1e-5f);
        state.phaseAge = 0.64; // half way
        at(rig, c.action, c.age);
        EXPECT_NEAR(prop.scale().x, 0.5f * full, 1e-3f);
        state.phaseAge = 0.88;
        at(rig, c.action, c.age);
        EXPECT_FALSE(prop.isEnabled);
    }
}

TEST_F(Posed, LeavingABellyRubSwitchesTheHandAndTheHeartsOffOnTheFirstFrame) {
    DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(),
               DogSkinTemplates::shared(), {});
    auto& parts = DogRigProbe::parts(rig);
    state.enterNumber = 1;
    at(rig, PetAction::belly, 5.0);
    ASSERT_TRUE(parts.hand->root()->isEnabled);
    ASSERT_TRUE(parts.hearts->isEnabled);
    // A new entry at age zero is the first frame of the next action; the props have no settling
    // phase here to fade in.
    state.enterNumber = 2;
    at(rig, PetAction::stroll, 0.0);
    // The parent goes off, and so do the hand and hearts themselves. Had their own switches stayed
    // on, they could reappear when a later action turns the parent on again.
    EXPECT_FALSE(parts.props->isEnabled);
    EXPECT_FALSE(parts.hand->root()->isEnabled);
    EXPECT_FALSE(parts.hearts->isEnabled);
}

} // namespace
} // namespace tumbletoe
