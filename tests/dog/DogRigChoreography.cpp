// The dog's choreography: the target pose of each action from the behaviour's clock and the
// breed's proportions, and the mouth reach several actions share.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRig.h"
#include "app/stage/PetStageSpace.h"
#include "tests/dog/DogRigProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace tumbletoe {

namespace {

constexpr float tolerance = 1e-5f;

// Species and breed are set together; the other settings keep their defaults.
CatSettings dogSettings(DogBreed breed) {
    CatSettings settings;
    settings.species = CompanionSpecies::dog;
    settings.breed = breed;
    return settings;
}

// Each argument is evaluated once, so a call that computes a pose is fine here. The do/while makes
// the expansion a single statement, which lets it stand as the body of a loop without braces. An
// argument must not mention a variable named va or vb, since the macro's own would hide it.
#define EXPECT_VEC_NEAR(a, b)                                                                                          \
    do {                                                                                                               \
        const glm::vec3 va = (a), vb = (b);                                                                            \
        EXPECT_NEAR(va.x, vb.x, tolerance);                                                                            \
        EXPECT_NEAR(va.y, vb.y, tolerance);                                                                            \
        EXPECT_NEAR(va.z, vb.z, tolerance);                                                                            \
    } while (0)

// Every body, head, paw and expression field of the pose against the rest pose; the gaze is
// checked apart.
void expectRestBody(const DogPose& pose, const DogPose& rest) {
    EXPECT_VEC_NEAR(pose.bodyPosition, rest.bodyPosition);
    EXPECT_VEC_NEAR(pose.bodyAngles, rest.bodyAngles);
    EXPECT_VEC_NEAR(pose.headPosition, rest.headPosition);
    EXPECT_VEC_NEAR(pose.headAngles, rest.headAngles);
    for (std::size_t i = 0; i < pose.paws.size(); ++i) EXPECT_VEC_NEAR(pose.paws[i], rest.paws[i]);
    // From here on the fields are compared with zero, not with the rest pose, so a rest pose that
    // was itself off zero would fail too.
    EXPECT_FLOAT_EQ(pose.pawOverride, 0.0f);
    EXPECT_FLOAT_EQ(pose.sit, 0.0f);
    EXPECT_FLOAT_EQ(pose.sleep, 0.0f);
    EXPECT_FLOAT_EQ(pose.roll, 0.0f);
    EXPECT_FLOAT_EQ(pose.bow, 0.0f);
    EXPECT_FLOAT_EQ(pose.jaw, 0.0f);
    EXPECT_FLOAT_EQ(pose.tongue, 0.0f);
    EXPECT_FLOAT_EQ(pose.closeEyes, 0.0f);
    EXPECT_FLOAT_EQ(pose.earBack, 0.0f);
    EXPECT_FLOAT_EQ(pose.tailCurl, 0.0f);
}

// Poses are computed straight from a state written by hand, without running the behaviour. The
// member order matters: state refers into behavior, the rig is built on scene, and m refers into
// the rig, so each must be declared after what it uses.
struct Choreography : ::testing::Test {
    platform::Entity scene{"scene root"};
    CatBehavior behavior{11};
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);
    DogRig rig{
        scene, dogSettings(DogBreed::goldenRetriever), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {}};
    const DogMorphology& m = DogRigProbe::parts(rig).anatomy;

    // Sets only these four fields. Anything else a test writes to the state, such as speed, phase
    // or fetchPhase, carries over to the following calls. The pose is returned by value, so
    // earlier results stay valid for comparison.
    DogPose at(PetAction action, double age, double duration = 12, double clock = 3) {
        state.action = action;
        state.age = age;
        state.duration = duration;
        state.clock = clock;
        return DogRigProbe::choreography(rig, behavior);
    }
    // The fetch runs on the age of its phase; the action's own age is held at 5 s.
    DogPose fetch(FetchPhase phase, double fetchAge) {
        state.fetchPhase = phase;
        state.fetchAge = fetchAge;
        return at(PetAction::fetch, 5);
    }
    // Where the pose puts the mouth (socket in the head's space), root space.
    static glm::vec3 mouthPoint(const DogPose& pose, glm::vec3 socket) {
        // Read from the inside out: the socket is turned with the head, moved to the head's place
        // in the body's space, then turned and moved with the body.
        return pose.bodyPosition + DogHeadMotion::euler(pose.bodyAngles) *
                                       (pose.headPosition + DogHeadMotion::euler(pose.headAngles) * socket);
    }
};

TEST_F(Choreography, EveryCurvedActionStartsFromTheRestPoseWithTheDriftingLook) {
    // Also the actions the dog has no pose for (cat-only activities): rest, paws on the gait.
    const PetAction actions[] = {PetAction::idle,  PetAction::nap,   PetAction::wake,  PetAction::treat,
                                 PetAction::belly, PetAction::meal,  PetAction::drink, PetAction::playbow,
                                 PetAction::shake, PetAction::groom, PetAction::poop,  PetAction::toilet,
                                 PetAction::yarn,  PetAction::knead, PetAction::box,   PetAction::babyToy};
    // Age 0 is the moment an action begins, so any offset here would show as a jump. The look
    // follows the clock instead of the age: at 2.5 s its x is 0.8 * sin(0.825), about 0.588, for
    // all of these actions.
    for (PetAction action : actions) {
        SCOPED_TRACE(std::string(rawValue(action)));
        const DogPose pose = at(action, 0, 12, 2.5);
        expectRestBody(pose, DogRigProbe::parts(rig).restPose);
        EXPECT_VEC_NEAR(pose.gaze, glm::vec3(0.8f * std::sin(0.33f * 2.5f), float(m.bodyHeight) + 0.4f, 4.0f));
    }
    // Six seconds in, an action without a pose of its own is still at rest, with the rest pose's
    // wag and gaze weight.
    const DogPose unknown = at(PetAction::knead, 6);
    expectRestBody(unknown, DogRigProbe::parts(rig).restPose);
    EXPECT_FLOAT_EQ(unknown.wag, 0.28f);
    EXPECT_FLOAT_EQ(unknown.gazeWeight, 0.55f);
}

// These weights don't ease in: they have their full value at age 0, unlike the curves of the
// previous test.
TEST_F(Choreography, ConstantWeightsHoldFromTheFirstFrame) {
    struct Case {
        PetAction action;
        float alert, wag, gazeWeight;
    };
    const Case cases[] = {{PetAction::stroll, 0.25f, 0.42f, 0.28f},
                          {PetAction::leave, 0.25f, 0.42f, 0.28f},
                          {PetAction::medicine, 0.0f, 0.24f, 0.12f},
                          {PetAction::brush, 0.0f, 0.0f, 0.15f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.action)));
        const DogPose pose = at(c.action, 0);
        EXPECT_FLOAT_EQ(pose.alert, c.alert);
        EXPECT_FLOAT_EQ(pose.wag, c.wag);
        EXPECT_FLOAT_EQ(pose.gazeWeight, c.gazeWeight);
    }
    // The look back on setting off, at its peak between 0.3 s and 0.7 s.
    EXPECT_FLOAT_EQ(at(PetAction::leave, 0.5).headAngles.y, -0.35f);
    // Strolling shares the weights of leaving but not its look back.
    EXPECT_FLOAT_EQ(at(PetAction::stroll, 0.5).headAngles.y, 0.0f);
}

TEST_F(Choreography, SittingRollingAndLyingTakeTheirFullPostures) {
    const float legLength = float(m.legLength);
    const DogPose& rest = DogRigProbe::parts(rig).restPose;

    const DogPose idle = at(PetAction::idle, 2.5);
    EXPECT_FLOAT_EQ(idle.sit, 1.0f);
    // Sitting lowers the body by a quarter of the leg length, so a leg of 0.6 takes it down by
    // 0.15.
    EXPECT_NEAR(idle.bodyPosition.y, float(m.bodyHeight) - 0.25f * legLength, tolerance);
    EXPECT_FLOAT_EQ(idle.bodyAngles.x, -0.1f);
    // The hind paws' x is signed, so one factor above 1 moves the left and the right paw outward
    // alike.
    EXPECT_NEAR(idle.paws[2].x, rest.paws[2].x * 1.18f, tolerance);
    EXPECT_NEAR(idle.paws[3].z, rest.paws[3].z + 0.24f, tolerance);
    EXPECT_VEC_NEAR(idle.paws[0], rest.paws[0]);
    // One slow blink, shut between 4.0 s and 4.3 s.
    EXPECT_FLOAT_EQ(at(PetAction::idle, 4.1).closeEyes, 0.72f);
    EXPECT_FLOAT_EQ(at(PetAction::idle, 5).closeEyes, 0.0f);

    // Asleep, the head rests at the point given in the rig's space, whatever the body's turn.
    const DogPose nap = at(PetAction::nap, 3);
    EXPECT_FLOAT_EQ(nap.sleep, 1.0f);
    // Lying down, the body's height comes from its width and no longer from bodyHeight: a width of
    // 0.5 gives 0.83 * 0.5 + 0.1 = 0.515.
    EXPECT_NEAR(nap.bodyPosition.y, 0.83f * float(m.bodyWidth) + 0.1f, tolerance);
    EXPECT_VEC_NEAR(nap.bodyPosition + DogHeadMotion::euler(nap.bodyAngles) * nap.headPosition,
                    glm::vec3(0.16f, float(m.headHeight) + 0.055f, float(m.shoulder) + 0.45f));
    EXPECT_VEC_NEAR(nap.headAngles, glm::vec3(0.1f, -0.23f, 0.0f));
    EXPECT_NEAR(nap.paws[1].z, rest.paws[1].z + 0.13f, tolerance);
    EXPECT_NEAR(nap.paws[2].z, rest.paws[2].z + 0.28f, tolerance);
    // Asleep, the hind paw is drawn in towards the middle, where sitting spreads it.
    EXPECT_NEAR(nap.paws[3].x, rest.paws[3].x * 0.8f, tolerance);
    EXPECT_FLOAT_EQ(nap.gazeWeight, 0.0f);

    // A 12 s belly rub: on its back from 2.3 s until the hand has left at 11.3 s, on its feet
    // again at 11.9 s.
    struct Roll {
        double age;
        float roll;
    };
    // The ages belong to the default duration of 12 s: 11.3 is 0.7 s before the end and 11.9 is
    // 0.1 s before it. At 1.5 s the roll is halfway.
    for (const Roll& r : {Roll{1.5, 0.5f}, Roll{2.3, 1.0f}, Roll{6, 1.0f}, Roll{11.3, 1.0f}, Roll{11.9, 0.0f}}) {
        SCOPED_TRACE(r.age);
        EXPECT_NEAR(at(PetAction::belly, r.age).roll, r.roll, 1e-4f);
    }
    const DogPose belly = at(PetAction::belly, 5);
    EXPECT_NEAR(belly.bodyPosition.y, 0.97f * float(m.bodyWidth) + 0.08f, tolerance);
    // Seen from the front it reads as on its back: the belly faces up, the head lies on its side
    // beside the chest, not upside down in front of it.
    const glm::vec3 bellyFacing = DogHeadMotion::euler(belly.bodyAngles) * glm::vec3(0.0f, -1.0f, 0.0f);
    // The y of a unit vector is the cosine of its tilt, so 0.9 lets the belly lean about 26
    // degrees from straight up.
    EXPECT_GT(bellyFacing.y, 0.9f);
    // The sum of the two z angles estimates the head's roll and leaves out the turns about x and
    // y; the check allows 0.25 rad around a quarter turn, to either side.
    const float headRoll = belly.bodyAngles.z + belly.headAngles.z;
    EXPECT_NEAR(std::abs(headRoll), 1.57f, 0.25f) << "the head on its side";
    EXPECT_VEC_NEAR(belly.headPosition, glm::vec3(0.5f, rest.headPosition.y - 0.29f, rest.headPosition.z));
    // Paws up in the air well over the belly, kicking, the left ones at -x.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool front = i < 2;
        EXPECT_NEAR(belly.paws[i].x, i % 2 == 0 ? -0.3f : 0.3f, tolerance);
        // Each paw is 1.4 rad further along the kick than the one before, so they don't move in
        // step. At 5 s paw 0 is at 0.055 * sin(28), about 0.015 above its middle height.
        EXPECT_NEAR(belly.paws[i].y,
                    belly.bodyPosition.y + (front ? 0.62f : 0.5f) + 0.055f * std::sin(1.4f * float(i) + 5.6f * 5.0f),
                    tolerance);
        EXPECT_NEAR(belly.paws[i].z, float(front ? m.shoulder : m.hip) + 0.13f, tolerance);
    }
}

TEST_F(Choreography, PlaceMouthPutsTheSocketOnTheTargetWhateverTheBodysTurn) {
    auto& parts = DogRigProbe::parts(rig);
    DogPose pose = parts.restPose;
    pose.bodyAngles = {0.2f, -0.3f, 0.4f};
    pose.headAngles = {0.0f, 0.25f, -0.1f};
    const glm::vec3 target{0.3f, 0.2f, 1.1f};
    for (bool carrying : {false, true}) {
        SCOPED_TRACE(carrying);
        // place changes the pose it is given, so each pass works on a fresh copy of the same
        // turned pose.
        DogPose placed = pose;
        DogMouth::place(parts.anatomy, target, 0.6f, placed, carrying);
        // The pitch passed in replaces the head's own, and the look loses its weight.
        EXPECT_FLOAT_EQ(placed.headAngles.x, 0.6f);
        EXPECT_FLOAT_EQ(placed.gazeWeight, 0.0f);
        EXPECT_VEC_NEAR(
            mouthPoint(placed, carrying ? DogMouth::fetchSocket(parts.anatomy) : DogMouth::socket(parts.anatomy)),
            target);
    }
    // The rest mouth point leaves the head where it is.
    DogPose rest = parts.restPose;
    // The target is worked out from the pose before the call changes it. It is a round trip:
    // asking for the point where the mouth already is must not move the head.
    DogMouth::place(parts.anatomy, mouthPoint(rest, DogMouth::socket(parts.anatomy)), 0.0f, rest, false);
    EXPECT_VEC_NEAR(rest.headPosition, parts.restPose.headPosition);

    EXPECT_VEC_NEAR(DogMouth::socket(parts.anatomy),
                    glm::vec3(0.0f, float(-0.47 * m.headHeight), float(0.78 * m.headDepth + 0.82 * m.muzzle)));
    // The carrying socket lies lower and further forward than the plain one by a fixed amount that
    // doesn't scale with the breed.
    EXPECT_VEC_NEAR(DogMouth::fetchSocket(parts.anatomy) - DogMouth::socket(parts.anatomy),
                    glm::vec3(0.0f, -0.16f, 0.19f));
}

TEST_F(Choreography, ReachingActionsBringTheMouthToTheirTargetAtFullReach) {
    auto& parts = DogRigProbe::parts(rig);
    struct Case {
        const char* name;
        DogPose pose;
        glm::vec3 socket;
        glm::vec3 target;
        float pitch;
    };
    // The poses are computed while the array is filled, each call overwriting the shared state, so
    // the cases hold copies and none reads the state afterwards.
    const Case cases[] = {
        {"treat", at(PetAction::treat, 2.5), DogMouth::socket(parts.anatomy),
         DogMouth::snackPoint(parts.anatomy) + glm::vec3(0.0f, 0.11f, 0.0f), 0.78f},
        {"meal", at(PetAction::meal, 2), DogMouth::socket(parts.anatomy),
         DogMouth::feedingPoint(parts.anatomy) + glm::vec3(0.0f, 0.15f, 0.0f), 0.72f},
        {"chew", at(PetAction::chew, 4), DogMouth::socket(parts.anatomy),
         glm::vec3(0.0f, 0.22f, float(m.shoulder) + 0.62f), 0.46f},
        {"drop", fetch(FetchPhase::drop, 1.0), DogMouth::fetchSocket(parts.anatomy),
         DogMouth::snackPoint(parts.anatomy) + glm::vec3(0.0f, 0.3f, 0.0f), 0.55f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The treat's chewing bobs the head a little; the others stand still at these ages.
        const float bob = std::string(c.name) == "meal" ? 0.009f * std::sin(18.0f) : 0.0f;
        // Only the meal's target is shifted: 0.009 * sin(18) is about -0.0068, hundreds of times
        // the tolerance, so it can't be left out.
        EXPECT_VEC_NEAR(mouthPoint(c.pose, c.socket), c.target + glm::vec3(0.0f, bob, 0.0f));
        EXPECT_VEC_NEAR(c.pose.headAngles, glm::vec3(c.pitch, 0.0f, 0.0f));
    }
    // Half a reach: the head halfway from rest, the pitch halved.
    const DogPose half = at(PetAction::treat, 1.05);
    // The full reach is built by calling place directly on the rest pose, to have the end point
    // that the half reach is measured against.
    DogPose full = parts.restPose;
    DogMouth::place(parts.anatomy, DogMouth::snackPoint(parts.anatomy) + glm::vec3(0.0f, 0.11f, 0.0f), 0.78f, full,
                    false);
    EXPECT_VEC_NEAR(half.headPosition, 0.5f * (parts.restPose.headPosition + full.headPosition));
    EXPECT_FLOAT_EQ(half.headAngles.x, 0.39f);
    // Not half of the rest pose's 0.55, which would be 0.275: the treat gives the look a small
    // weight of its own.
    EXPECT_FLOAT_EQ(half.gazeWeight, 0.02f);
}

TEST_F(Choreography, MealAndDrinkDifferOnlyInJawAndTongue) {
    // The first age lies before the bowl is down, so it checks only what the two actions share and
    // that the meal keeps the tongue in.
    for (double age : {0.3, 1.0, 2.2, 4.7}) {
        SCOPED_TRACE(age);
        const DogPose meal = at(PetAction::meal, age);
        const DogPose drink = at(PetAction::drink, age);
        EXPECT_VEC_NEAR(meal.headPosition, drink.headPosition);
        EXPECT_VEC_NEAR(meal.headAngles, drink.headAngles);
        EXPECT_FLOAT_EQ(meal.closeEyes, drink.closeEyes);
        EXPECT_FLOAT_EQ(meal.tongue, 0.0f);
        // The bowl is down from 0.48 s.
        const float a = float(age);
        // Only the positive half of the sine counts, and squaring softens its start. Of the ages
        // used, 4.7 alone gives a lap: sin(51.7) is about 0.991, squared 0.98. At 1.0 and 2.2 the
        // sine is negative, so the tongue must be in and the jaw shut.
        const float lap = std::pow(std::max(std::sin(11.0f * a), 0.0f), 2.0f);
        if (age >= 0.48) {
            // The chewing jaw swings between 0.04 and 0.22 and so never quite shuts.
            EXPECT_NEAR(meal.jaw, 0.13f + 0.09f * std::sin(9.0f * a), tolerance);
            EXPECT_NEAR(drink.tongue, lap, tolerance);
            EXPECT_NEAR(drink.jaw, 0.1f * lap, tolerance);
        }
    }
}

TEST_F(Choreography, HindPawsOfTheToiletBreakSpreadToTheBreedsRestHeight) {
    for (DogBreed breed : {DogBreed::goldenRetriever, DogBreed::corgi}) {
        SCOPED_TRACE(int(breed));
        // A rig for each breed, on the fixture's scene and behaviour. The state is written by hand
        // because at() asks the fixture's own rig.
        DogRig dog(scene, dogSettings(breed), tumbletoe::programRigServices(), DogSkinTemplates::shared(), {});
        auto& parts = DogRigProbe::parts(dog);
        state.action = PetAction::toilet;
        state.duration = 12;
        state.age = 6;
        const DogPose pose = DogRigProbe::choreography(dog, behavior);
        // Full override means the paws stand where the pose puts them and not where the gait
        // would; a failure ends the test, since the places below rest on it.
        ASSERT_FLOAT_EQ(pose.pawOverride, 1.0f);
        const float y0 = parts.anatomy.legLength < 0.65 ? 0.115f : 0.145f;
        // The hind paws go 1.16 times as far out as 0.72 of the body's width: 0.4176 for a width
        // of 0.5. Their height starts from the sole, which differs between long and short legs.
        const float x = 1.16f * 0.72f * float(parts.anatomy.bodyWidth);
        const float z = float(parts.anatomy.hip) + 0.11f;
        EXPECT_VEC_NEAR(pose.paws[2], glm::vec3(-x, y0 + 0.055f, z));
        EXPECT_VEC_NEAR(pose.paws[3], glm::vec3(x, y0 + 0.055f, z));
        EXPECT_VEC_NEAR(pose.paws[0], parts.restPose.paws[0]);
    }
}

TEST_F(Choreography, TricksTakeTheirPaws) {
    const DogPose& rest = DogRigProbe::parts(rig).restPose;
    const DogPose bow = at(PetAction::playbow, 2);
    EXPECT_FLOAT_EQ(bow.bow, 1.0f);
    // A positive pitch lowers the front, so the bow takes the chest down, while the negative pitch
    // of sitting and of the offered paw raises it.
    EXPECT_FLOAT_EQ(bow.bodyAngles.x, 0.28f);
    EXPECT_NEAR(bow.paws[0].z, rest.paws[0].z + 0.29f, tolerance);
    EXPECT_NEAR(bow.paws[1].z, rest.paws[1].z + 0.29f, tolerance);
    EXPECT_VEC_NEAR(bow.paws[2], rest.paws[2]);

    // Offering the right fore paw while sitting, chest up, the whole action: the wrist above a
    // sole at half the body's height, close before the chest.
    const DogPose offer = at(PetAction::paw, 5);
    const float y0 = m.legLength < 0.65 ? 0.115f : 0.145f;
    // For a body 0.5 high and wide with the thinner sole, x is 0.85 * 0.36 = 0.306 and y is 0.25 +
    // 0.84 * 0.115 = 0.3466.
    EXPECT_VEC_NEAR(offer.paws[1], glm::vec3(0.85f * 0.72f * float(m.bodyWidth),
                                             0.5f * float(m.bodyHeight) + 0.84f * y0, float(m.shoulder) + 0.26f));
    EXPECT_FLOAT_EQ(offer.bodyAngles.x, -0.14f);
    EXPECT_VEC_NEAR(offer.paws[0], rest.paws[0]);
    // Offering the paw doesn't ease in: the dog already sits at age 0, which sets it apart from
    // the actions that start at rest. It also sits a little higher than when idle, lowered by 0.22
    // of the leg length instead of 0.25.
    EXPECT_FLOAT_EQ(at(PetAction::paw, 0).sit, 1.0f);
    EXPECT_NEAR(at(PetAction::paw, 0).bodyPosition.y, float(m.bodyHeight) - 0.22f * float(m.legLength), tolerance);

    // The scratch with the left hind paw, let go 2.5 s before the end.
    const DogPose scratch = at(PetAction::groom, 5);
    // Only the left hind paw moves; at 5 s the scratching stroke is 0.055 * sin(60), about -0.017.
    EXPECT_VEC_NEAR(scratch.paws[2],
                    glm::vec3(-0.9f * float(m.bodyWidth), float(m.bodyHeight) - 0.04f + 0.055f * std::sin(60.0f),
                              float(m.hip) + 0.35f));
    EXPECT_VEC_NEAR(scratch.paws[3], rest.paws[3]);
    // Of the 12 s, 11 lies past the release at 9.5 s, and the dog has stood up again.
    EXPECT_FLOAT_EQ(at(PetAction::groom, 11).sit, 0.0f);

    // The shake turns body and head but moves neither.
    const DogPose shake = at(PetAction::shake, 2);
    EXPECT_NEAR(shake.bodyAngles.y, 0.12f * std::sin(28.0f), tolerance);
    EXPECT_NEAR(shake.headAngles.z, 0.08f * std::sin(29.4f), tolerance);
    EXPECT_VEC_NEAR(shake.bodyPosition, rest.bodyPosition);
}

TEST_F(Choreography, FetchCarriesAndLetsGoOfTheBall) {
    struct Jaw {
        FetchPhase phase;
        double age;
        float jaw;
    };
    // The jaw is partly open at 0.8 s of the pickup and then keeps one opening, 0.64, through the
    // return and into the drop, so the ball doesn't slip at a change of phase. It is shut again by
    // 1.4 s of the drop, and stays shut while the ball is thrown and the dog runs out.
    const Jaw cases[] = {{FetchPhase::pickup, 0, 0.0f},    {FetchPhase::pickup, 0.8, 0.46f},
                         {FetchPhase::pickup, 1.5, 0.64f}, {FetchPhase::returning, 3, 0.64f},
                         {FetchPhase::drop, 0.5, 0.64f},   {FetchPhase::drop, 1.4, 0.0f},
                         {FetchPhase::outbound, 1, 0.0f},  {FetchPhase::throwing, 0.3, 0.0f}};
    for (const Jaw& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.phase)) + " " + std::to_string(c.age));
        const DogPose pose = fetch(c.phase, c.age);
        EXPECT_NEAR(pose.jaw, c.jaw, tolerance);
        EXPECT_FLOAT_EQ(pose.alert, 0.75f);
        EXPECT_FLOAT_EQ(pose.wag, 0.85f);
    }
    EXPECT_FLOAT_EQ(fetch(FetchPhase::returning, 1).headAngles.x, -0.05f);
    // After the give the head is back at rest.
    EXPECT_VEC_NEAR(fetch(FetchPhase::done, 2.3).headPosition, DogRigProbe::parts(rig).restPose.headPosition);
}

TEST_F(Choreography, FastPointerMovesStopTheTiltAndTheSniffing) {
    // The speed isn't touched by at(), so it holds for the whole loop and must be set back to 0
    // before the calm poses below.
    state.speed = 30;
    for (double age : {0.3, 1.2, 2.9}) {
        const DogPose curious = at(PetAction::curious, age);
        EXPECT_FLOAT_EQ(curious.headAngles.z, 0.0f);
        EXPECT_VEC_NEAR(curious.headPosition, DogRigProbe::parts(rig).restPose.headPosition);
    }
    state.speed = 0;
    const float a = 0.3f;
    const DogPose still = at(PetAction::curious, a);
    EXPECT_NEAR(still.headAngles.z, 0.13f * std::sin(0.9f * a), tolerance);
    // The sixth power makes short pushes of the head with long rests between them, and being even
    // it gives two for each period of the sine. At 0.3 s the sine of 1.59 is nearly 1, so the push
    // is close to its full 0.055.
    EXPECT_NEAR(still.headPosition.z - DogRigProbe::parts(rig).restPose.headPosition.z,
                0.055f * std::pow(std::sin(5.3f * a), 6.0f), tolerance);
    EXPECT_FLOAT_EQ(at(PetAction::cursor, a).wag, 0.9f);
    EXPECT_FLOAT_EQ(still.wag, 0.45f);
}

TEST_F(Choreography, AChaseWithoutASceneNeitherRunsNorBarks) {
    // The phase alone is active: behavior.update never runs here, so no chase scene is built and
    // the pose must do without one.
    state.phase = CatPhase::active;
    const DogPose pose = at(PetAction::squirrel, 3);
    EXPECT_FLOAT_EQ(pose.alert, 0.65f);
    EXPECT_FLOAT_EQ(pose.jaw, 0.04f);
    EXPECT_FLOAT_EQ(pose.tongue, 0.0f);
    EXPECT_FLOAT_EQ(pose.jump, 0.0f);
    EXPECT_FLOAT_EQ(pose.gazeWeight, 0.85f);
    // An empty cue: computing the pose has left no bark waiting to be taken.
    EXPECT_FALSE(rig.takeContactCue());
}

// The looks at window points: the ball, the pointer and the chase visitor, as seen from the dog
// where it stands, turned and drawn at its size.
struct Looks : Choreography {
    // Different from 1, so that a look which forgot to divide by the dog's size would miss its
    // target.
    const float size = 1.3f;
    // The window is sized first and the rig placed last, because placing reads the position and
    // turn set in between; a change to either afterwards would leave the rig where it was.
    void SetUp() override {
        behavior.resize(1200, 800);
        state.position = {420, 610};
        state.yaw = -0.8;
        state.fetchBall = {830, 470};
        state.fetchHome = {420, 610};
        state.gaze = {150, 300};
        state.phase = CatPhase::active;
        DogRigProbe::place(rig, behavior, size);
    }
    // A window point on the tilted window plane, lifted h model units, in the rig's space.
    glm::vec3 seen(glm::dvec2 window, float h) const {
        // Both points go to the stage, and their difference is turned back by the dog's yaw and
        // divided by its size. The lift is multiplied by the size first, so after the division it
        // is h again: 0.23 becomes 0.299 on the stage and 0.23 in the rig's space.
        const glm::vec3 root = PetStageSpace::point(glm::vec2(state.position), 1200, 800);
        const glm::vec3 stage = PetStageSpace::point(glm::vec2(window), 1200, 800) + glm::vec3(0, h * size, 0);
        return glm::angleAxis(float(-state.yaw), glm::vec3(0, 1, 0)) * (stage - root) / size;
    }
};

TEST_F(Looks, TheDogWatchesTheBallThePointerAndTheVisitor) {
    for (FetchPhase phase : {FetchPhase::outbound, FetchPhase::returning, FetchPhase::drop, FetchPhase::done}) {
        SCOPED_TRACE(std::string(rawValue(phase)));
        EXPECT_VEC_NEAR(fetch(phase, 0.4).gaze, seen(state.fetchBall, 0.23f));
    }
    // The thrown ball is followed through the air.
    for (double f : {0.5, 1.5, 2.0}) {
        SCOPED_TRACE(f);
        const DogPose pose = fetch(FetchPhase::throwing, f);
        // The flight point is already in stage space, so it skips the window conversion and needs
        // only the dog's place, turn and size taken out.
        const glm::vec3 flight = DogRigProbe::fetchFlight(rig, behavior);
        EXPECT_VEC_NEAR(pose.gaze, glm::angleAxis(float(-state.yaw), glm::vec3(0, 1, 0)) *
                                       (flight - DogRigProbe::motion(rig).renderedRoot) / size);
    }
    for (PetAction action : {PetAction::curious, PetAction::cursor}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        // The pointer is looked at on the window plane itself, without the lift given to the ball
        // and the visitor.
        EXPECT_VEC_NEAR(at(action, 1).gaze, seen(state.gaze, 0));
    }
    // A chase without a scene looks at where the visitor was last drawn.
    DogRigProbe::preyPoint(DogRigProbe::chase(rig)) = {980, 250};
    EXPECT_VEC_NEAR(at(PetAction::squirrel, 2).gaze, seen({980, 250}, 0.35f));
}

TEST_F(Looks, ThePickupReachesDownToTheBallsGroundPoint) {
    // At the start of the pickup the head is still at rest; at 0.85 s the carrying socket is on
    // the ball's ground point, the head pitched down by 0.64.
    const DogPose start = fetch(FetchPhase::pickup, 0);
    EXPECT_VEC_NEAR(start.headPosition, DogRigProbe::parts(rig).restPose.headPosition);
    EXPECT_VEC_NEAR(start.headAngles, glm::vec3(0.0f));
    const glm::dvec2 offset = state.fetchBall - state.position;
    // The offset is measured from the dog, so no root is subtracted. The ball is (410, -140)
    // pixels away, which gives x = 410 / 57, about 7.19, and z = -140 / 16.3, about -8.59.
    const glm::vec3 ground = glm::vec3(float(offset.x) / 57.0f, 0.23f * size, float(offset.y) / (57.0f * 0.2859522f));
    const glm::vec3 ball = glm::angleAxis(float(-state.yaw), glm::vec3(0, 1, 0)) * ground / size;
    // Two ages, because the mouth has to stay on the ball for a while and not just pass through
    // it.
    for (double f : {0.85, 1.05}) {
        SCOPED_TRACE(f);
        const DogPose reached = fetch(FetchPhase::pickup, f);
        EXPECT_VEC_NEAR(mouthPoint(reached, DogMouth::fetchSocket(DogRigProbe::parts(rig).anatomy)), ball);
        EXPECT_VEC_NEAR(reached.headAngles, glm::vec3(0.64f, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(reached.gazeWeight, 0.0f);
    }
}

// A real behaviour chasing: the dog barks once in each barking stage, 0.42 s into it, and never
// while settling.
TEST(ChoreographyChase, EachBarkingStageOfAChaseBarksOnce) {
    for (PetAction action : {PetAction::squirrel, PetAction::catChase}) {
        SCOPED_TRACE(std::string(rawValue(action)));
        platform::Entity scene{"scene root"};
        CatBehavior behavior{11};
        behavior.resize(1200, 800);
        behavior.configure({{"species", std::string("dog")}, {"autoPlay", false}});
        behavior.setPaused(false);
        // Unlike the fixture's rig, this one is given the means to build the visiting cat.
        DogRig rig(scene, dogSettings(DogBreed::goldenRetriever), programRigServices(), DogSkinTemplates::shared(),
                   catRigFactory(programRigServices()).visitingCat);
        ASSERT_TRUE(behavior.queueAction(action, false, std::nullopt));
        constexpr double step = 1.0 / 60.0;
        std::set<std::int64_t> barkingStages;
        int woofs = 0;
        bool chased = false;
        // At most 3600 steps, one minute of the behaviour's time, so a chase that never ends can't
        // hang the test.
        for (int frame = 0; frame < 60 * 60; ++frame) {
            // The behaviour advances before the rig, so the rig draws the same stage and stage age
            // that are read below.
            behavior.update(step);
            rig.update(behavior, 1, 1, 0, step);
            // Asked for anew in each frame, as there may be no scene; the uses below check for
            // null.
            const ChaseScene* chase = behavior.chaseScene();
            if (behavior.state().action == action && chase) chased = true;
            // Leaves only after the chase has been seen, since the queued action may not be the
            // current one in the first frames.
            if (chased && behavior.state().action != action) break;
            // This is the expected count, worked out apart from the rig. A stage stays past 0.42 s
            // for many frames, but the set keeps its number once; a stage that ends sooner isn't
            // expected to bark.
            if (chase && behavior.state().action == action && behavior.state().phase != CatPhase::settle &&
                isBarking(chase->stage) && chase->stageAge >= 0.42)
                barkingStages.insert(chase->stageNumber);
            // The cue is taken in each frame so that none waits for the next; cues other than the
            // woof are not counted.
            if (const auto cue = rig.takeContactCue(); cue && *cue == "woof") ++woofs;
        }
        // Without this a chase that never began would pass with zero barks against zero stages.
        ASSERT_TRUE(chased);
        // The squirrel's chase has two barking stages at least (notice and tease).
        if (action == PetAction::squirrel) {
            EXPECT_GE(barkingStages.size(), 2u);
        }
        // Equality catches a missed bark as well as a repeated one.
        EXPECT_EQ(woofs, int(barkingStages.size()));
    }
}

} // namespace
} // namespace tumbletoe
