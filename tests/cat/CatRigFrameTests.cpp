// The cat's frame update and its leg pass: the step and the weight, what is kept in world space, the
// props' root, the yarn stroke's side, the walk into the box, the legs (planted while walking, clear
// of the body and face while playing and washing) and numbers that are not finite.
#include "app/cat/CatRig.h"

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCareTimeline.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatLegReach.h"
#include "app/modelkit/CatCoat.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetRigContact.h"
#include "app/stage/PetStageSpace.h"
#include "platform/scene/Entity.h"
#include "platform/scene/SceneMath.h"
#include "tests/cat/CatRigProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double frameStep = 1.0 / 60.0;

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(glm::quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The first entity under `entity` (itself included) with a transform that is not finite.
const platform::Entity* nonFinite(const platform::Entity& entity) {
    if (!finite(entity.position()) || !finite(entity.scale()) || !finite(entity.orientation())) return &entity;
    for (const auto& child : entity.children())
        if (const platform::Entity* found = nonFinite(*child)) return found;
    return nullptr;
}

void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Rotations that turn points alike (q and -q are the same turn).
void expectSameTurn(glm::quat actual, glm::quat expected, const std::string& what) {
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, 1e-5f) << what;
}

// What the viewer sees of a stage point: its place on the window plane. The gait plants its paws on
// the ground seen at the stage's pitch, so a planted paw holds still here while its depth and
// height shift together as the cat walks up or down the window.
glm::vec2 viewed(glm::vec3 p) { return {p.x, PetStageSpace::sinPitch * p.z - PetStageSpace::cosPitch * p.y}; }

// A desktop cat on its own scene with its own behaviour, running on a 1272 x 800 stage.
struct Cat {
    platform::Entity scene{"scene root"};
    CatRig rig{scene, CatCoat::all().front(), false, CatGeometry::shared(), CatMaterialLibrary::shared()};
    CatBehavior behavior{11};
    CatBehavior::State& state = CatBehaviorProbe::state(behavior);

    Cat() {
        behavior.resize(1272, 800);
        behavior.setPaused(false);
    }

    // One frame of the running behaviour and the rig.
    void frame(double delta = frameStep, float size = 1.0f) {
        behavior.update(delta);
        rig.update(behavior, size, 1.0f, 0.0f, delta);
    }

    // Queues `action` and runs frames until it is under way.
    bool start(PetAction action) {
        if (!behavior.queueAction(action, false, std::nullopt)) return false;
        for (int i = 0; i < 60 * 60; ++i) {
            if (state.action == action && (state.phase == CatPhase::enter || state.phase == CatPhase::active))
                return true;
            frame();
        }
        return false;
    }

    // Puts the behaviour straight into a new entry of `action` (the rig only reads the state).
    void force(PetAction action, double age, double weight = 1, CatPhase phase = CatPhase::active) {
        state.action = action;
        state.phase = phase;
        state.age = age;
        state.phaseAge = 0.3;
        state.weight = weight;
        state.duration = 17;
        state.enterNumber += 1;
    }

    // Stands the pet at the stage's centre facing the viewer, so root space is world space.
    void centre() {
        state.position = {636, 400};
        state.yaw = 0;
    }

    void update(double delta, float size = 1.0f) { rig.update(behavior, size, 1.0f, 0.0f, delta); }
};

struct CatRigFrame : testing::Test {
    Cat cat;
    CatRig& rig = cat.rig;
    CatBehavior::State& state = cat.state;
};

// The stateful parts the step advances.
struct Motion {
    std::array<PetSpring, 4> springs;
    float cycle, amount, speed;

    explicit Motion(const CatRig& rig)
        : springs{CatRigProbe::motion(rig).headSpring, CatRigProbe::motion(rig).eyeSpring,
                  CatRigProbe::motion(rig).balanceSpring, CatRigProbe::motion(rig).tailSpring},
          cycle(CatRigProbe::motion(rig).locomotion.cycle), amount(CatRigProbe::motion(rig).locomotion.amount),
          speed(CatRigProbe::motion(rig).locomotion.speed) {}

    bool operator==(const Motion& other) const {
        for (std::size_t i = 0; i < springs.size(); ++i)
            if (springs[i].value != other.springs[i].value || springs[i].velocity != other.springs[i].velocity)
                return false;
        return cycle == other.cycle && amount == other.amount && speed == other.speed;
    }
};

TEST(CatRigFrameStep, AStepThatIsNotFiniteNegativeOrPausedAdvancesNothing) {
    struct Case {
        const char* name;
        double delta;
        bool paused;
        bool advances;
    };
    for (const Case& c : {Case{"a usable step", frameStep, false, true}, Case{"NaN", nan, false, false},
                          Case{"negative", -0.02, false, false}, Case{"infinite", inf, false, false},
                          Case{"paused", frameStep, true, false}}) {
        Cat cat;
        ASSERT_TRUE(cat.start(PetAction::stroll));
        for (int i = 0; i < 60; ++i) cat.frame();
        ASSERT_GT(CatRigProbe::motion(cat.rig).locomotion.amount, 0.5f) << "the cat walks";
        ASSERT_TRUE(CatRigProbe::motion(cat.rig).headSpring.initialized);

        cat.behavior.update(frameStep); // new targets for the springs and a new origin for the gait
        const Motion before(cat.rig);
        cat.behavior.setPaused(c.paused);
        cat.update(c.delta);
        EXPECT_EQ(Motion(cat.rig) == before, !c.advances) << c.name;
        EXPECT_EQ(nonFinite(*CatRigProbe::parts(cat.rig).world), nullptr) << c.name;
    }
}

TEST(CatRigFrameStep, ALongFrameAdvancesByTheLongestStep) {
    Cat capped, exact;
    for (Cat* cat : {&capped, &exact}) {
        ASSERT_TRUE(cat->start(PetAction::stroll));
        for (int i = 0; i < 60; ++i) cat->frame();
        cat->behavior.update(0.05);
    }
    capped.update(1.0);
    exact.update(0.05);
    EXPECT_TRUE(Motion(capped.rig) == Motion(exact.rig));
    EXPECT_GT(CatRigProbe::motion(capped.rig).locomotion.amount, 0.5f);
}

TEST_F(CatRigFrame, ThePropsGetOneLastUpdateOnTheFrameTheyHide) {
    ASSERT_TRUE(CatRigProbe::parts(rig).servingBowl);
    platform::Entity& marker = *CatRigProbe::parts(rig).servingBowl->root(); // every prop update hides it outside meals
    cat.force(PetAction::yarn, 2);
    cat.update(frameStep);
    ASSERT_TRUE(CatRigProbe::parts(rig).propRoot->isEnabled);

    cat.force(PetAction::idle, 0);
    marker.isEnabled = true;
    cat.update(frameStep);
    EXPECT_FALSE(CatRigProbe::parts(rig).propRoot->isEnabled);
    EXPECT_FALSE(marker.isEnabled) << "the frame the props hide updates them";

    marker.isEnabled = true;
    cat.update(frameStep);
    EXPECT_TRUE(marker.isEnabled) << "later prop-free frames leave them alone";
}

TEST_F(CatRigFrame, TheBoxSettlesAtFullWeight) {
    struct Case {
        PetAction action;
        CatPhase phase;
        float weight; // the pose weight the spine must show
    };
    for (const Case& c : {Case{PetAction::box, CatPhase::settle, 1.0f}, Case{PetAction::box, CatPhase::active, 0.2f},
                          Case{PetAction::nap, CatPhase::settle, 0.2f}}) {
        Cat cat;
        cat.force(c.action, 3.0, 0.2, c.phase);
        cat.update(0.0); // the gait stands: no bob
        const CatRigPose pose = CatRigProbe::choreography(cat.rig, cat.behavior);
        ASSERT_GT(std::abs(pose.bodyPosition.y - 0.95f), 0.05f) << rawValue(c.action);
        const glm::vec3 rest{0.0f, 0.95f, 0.0f};
        expectNear(CatRigProbe::parts(cat.rig).bodyPivot->position(), rest + c.weight * (pose.bodyPosition - rest),
                   1e-5f, std::string(rawValue(c.action)) + " " + std::string(rawValue(c.phase)));
    }
}

TEST_F(CatRigFrame, AResizeForgetsWhatIsKeptInWorldSpace) {
    for (const bool resized : {false, true}) {
        // The butterfly sweeps on from its last world place unless the stage changed size.
        Cat flying;
        flying.force(PetAction::butterfly, 2);
        flying.update(frameStep);
        const glm::vec3 far{0.0f, 1.5f, 9.0f};
        CatRigProbe::motion(flying.rig).butterflyWorldPosition =
            CatRigProbe::parts(flying.rig).root->convert(far, CatRigProbe::parts(flying.rig).world.get());
        if (resized) flying.behavior.resize(1400, 900);
        flying.update(0.0);
        if (resized)
            EXPECT_GT(glm::length(CatRigProbe::motion(flying.rig).butterflyPosition - far), 2.0f)
                << "placed afresh near the cat";
        else
            expectNear(CatRigProbe::motion(flying.rig).butterflyPosition, far, 1e-4f, "kept where it was in the world");

        // The yarn ball stays where it lies in the world as the cat moves one unit right, unless the
        // stage changed size on that frame.
        Cat playing;
        playing.centre();
        playing.force(PetAction::yarn, 2);
        playing.update(frameStep);
        const glm::vec3 ball = CatRigProbe::motion(playing.rig).yarnPosition;
        playing.state.position.x += PetStageSpace::pixelsPerUnit;
        if (resized) playing.behavior.resize(1400, 900);
        playing.update(0.0);
        expectNear(CatRigProbe::motion(playing.rig).yarnPosition, resized ? ball : ball - glm::vec3(1.0f, 0.0f, 0.0f),
                   1e-4f, resized ? "the ball keeps its root place" : "the ball keeps its world place");
    }
}

TEST_F(CatRigFrame, TheBattingSideIsChosenAsAStrokeBegins) {
    struct Case {
        const char* name;
        std::int64_t beat; // the stroke the rig last chose for
        double strokeTime; // seconds into stroke 2
        float ballX;
        float side; // expected
    };
    const Case cases[] = {
        {"a new stroke", 1, 0.5, -0.3f, -1.0f},
        {"early in the same stroke", 2, 0.05, -0.3f, -1.0f},
        {"a ball exactly ahead", 2, 0.05, 0.0f, 1.0f},
        {"later in the same stroke", 2, 0.5, -0.3f, 1.0f},
    };
    for (const Case& c : cases) {
        Cat cat;
        cat.centre();
        cat.force(PetAction::yarn, 2);
        cat.update(0.0);
        CatRigProbe::motion(cat.rig).yarnPoseBeat = c.beat;
        CatRigProbe::motion(cat.rig).yarnBatSide = 1;
        const glm::vec3 ball{c.ballX, 0.35f, 1.7f};
        CatRigProbe::motion(cat.rig).yarnPosition = ball;
        CatRigProbe::motion(cat.rig).yarnStrokeAim = glm::vec3(0.0f);
        cat.state.age = 1.15 + 2 * 3.1 + c.strokeTime;
        cat.update(0.0);
        EXPECT_EQ(CatRigProbe::motion(cat.rig).yarnBatSide, c.side) << c.name;
        EXPECT_EQ(CatRigProbe::motion(cat.rig).yarnPoseBeat, 2) << c.name;
        const bool chosen = c.beat != 2 || c.strokeTime <= 0.06;
        expectNear(CatRigProbe::motion(cat.rig).yarnStrokeAim, chosen ? ball : glm::vec3(0.0f), 0.0f, c.name);
    }
}

TEST_F(CatRigFrame, OnlyTheLeftForePawReachesForTheFace) {
    cat.force(PetAction::idle, 1);
    cat.update(frameStep);
    CatRigPose pose = CatRigProbe::choreography(rig, cat.behavior);
    pose.groomReach = 0;
    CatRigProbe::updateLegs(rig, cat.behavior, pose);
    const CatPaws standing = CatRigProbe::motion(rig).solvedPaws;

    // Half way to the face the paw is clear of it, so the leg goes exactly where the reach asks:
    // half way from the standing paw to where the paw model, not the ankle, is at the face point.
    pose.groomReach = 0.5f;
    pose.groomStroke = 0.3f;
    CatRigProbe::updateLegs(rig, cat.behavior, pose);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(CatRigProbe::motion(rig).solvedPaws[i], standing[i]) << "leg " << i;
    const glm::vec3 face =
        PetRigContact::point(glm::vec3(-0.15f - 0.3f * 0.3f, -0.45f + 0.4f * 0.3f, 0.85f - 0.4f * 0.3f),
                             *CatRigProbe::parts(rig).head, *CatRigProbe::parts(rig).root);
    const glm::quat paw = CatRigProbe::parts(rig).legs[0].ankle->orientation(CatRigProbe::parts(rig).root.get());
    const glm::vec3 ankleAtFace = face - paw * CatRigProbe::parts(rig).legs[0].paw->position();
    expectNear(CatRigProbe::motion(rig).solvedPaws[0], standing[0] + 0.5f * (ankleAtFace - standing[0]), 1e-4f,
               "half way to the face");
    EXPECT_GT(glm::length(CatRigProbe::motion(rig).solvedPaws[0] - standing[0]), 0.3f);
}

TEST_F(CatRigFrame, TheLegsMakeTheFaceVolumesOnlyWhenAPawComesNearTheHead) {
    struct Case {
        PetAction action;
        double age;
        bool near; // a paw within reach of the face
    };
    for (const Case& c : {Case{PetAction::idle, 1, false}, Case{PetAction::knead, 2, true}}) {
        Cat cat;
        cat.force(c.action, c.age);
        cat.update(frameStep);
        CatRigProbe::contacts(cat.rig).skullContacts.clear();
        CatRigProbe::contacts(cat.rig).mouthContacts.clear();
        cat.state.age += 0.1;
        cat.update(frameStep);
        EXPECT_EQ(CatRigProbe::contacts(cat.rig).skullContacts.empty(), !c.near) << rawValue(c.action);
        EXPECT_EQ(CatRigProbe::contacts(cat.rig).mouthContacts.empty(), !c.near) << rawValue(c.action);
    }
}

TEST_F(CatRigFrame, AYarnFrameKeepsTheFrontToesInWorldSpace) {
    const glm::vec3 untouched{7.0f, 7.0f, 7.0f};
    CatRigProbe::motion(rig).previousToeWorld[2] = CatRigProbe::motion(rig).previousToeWorld[3] = untouched;
    cat.force(PetAction::yarn, 2);
    cat.update(frameStep);
    EXPECT_TRUE(CatRigProbe::motion(rig).toeHistoryReady);
    for (std::size_t i = 0; i < 2; ++i) {
        const glm::vec3 toe =
            CatRigProbe::parts(rig).legs[i].ankle->convert({0.0f, 0.02f, 0.27f}, CatRigProbe::parts(rig).world.get());
        expectNear(CatRigProbe::motion(rig).previousToeWorld[i], toe, 1e-5f, "front toe " + std::to_string(i));
        expectNear(CatRigProbe::parts(rig).root->convert(CatRigProbe::motion(rig).solvedToes[i],
                                                         CatRigProbe::parts(rig).world.get()),
                   toe, 1e-5f, "solved toe");
    }
    EXPECT_EQ(CatRigProbe::motion(rig).previousToeWorld[2], untouched);
    EXPECT_EQ(CatRigProbe::motion(rig).previousToeWorld[3], untouched);

    cat.force(PetAction::treat, 1);
    cat.update(frameStep);
    EXPECT_FALSE(CatRigProbe::motion(rig).toeHistoryReady) << "only the yarn keeps a toe history";
}

TEST_F(CatRigFrame, TheWalkIntoTheBoxLeavesTheStagePointAlongItsHeading) {
    const float size = 1.3f;
    for (const double age : {1.9, 3.8}) {
        Cat cat;
        cat.force(PetAction::box, age - 0.1);
        cat.update(frameStep, size);
        cat.state.age = age;
        cat.update(frameStep, size);

        const CatRigPose pose = CatRigProbe::choreography(cat.rig, cat.behavior);
        ASSERT_TRUE(pose.box);
        const PetCareTimeline::BoxMotion& m = *pose.box;
        ASSERT_GT(m.travel, 0.2f);
        const std::string what = "age " + std::to_string(age);
        const float heading = CatRigProbe::motion(cat.rig).boxHeading;
        ASSERT_NE(heading, 0.0f);
        const glm::vec2 offset = PetStageSpace::rotate({0.0f, size * m.travel}, heading);
        expectNear(CatRigProbe::parts(cat.rig).root->position(),
                   CatRigProbe::motion(cat.rig).renderedRoot + glm::vec3(offset.x, 0.0f, offset.y), 1e-4f, what);

        const float yaw0 = CatRigProbe::motion(cat.rig).renderedYaw;
        const float turn = (1 - 2 * m.turn) * heading - yaw0;
        const float yaw = std::atan2(std::sin(turn), std::cos(turn)) * m.box + yaw0;
        expectSameTurn(CatRigProbe::parts(cat.rig).root->orientation(), platform::quaternion(yaw, {0.0f, 1.0f, 0.0f}),
                       what);
        expectSameTurn(CatRigProbe::parts(cat.rig).propRoot->orientation(),
                       platform::quaternion(heading, {0.0f, 1.0f, 0.0f}), what);
        EXPECT_FLOAT_EQ(CatRigProbe::motion(cat.rig).previousBoxYaw, yaw) << what;
    }
}

TEST_F(CatRigFrame, APlantedPawHoldsStillWhileTheCatWalks) {
    ASSERT_TRUE(cat.start(PetAction::stroll));
    std::array<glm::vec3, 4> last{};
    std::array<bool, 4> held{};
    int pairs = 0;
    float fastest = 0;
    for (int i = 0; i < 20 * 60 && state.action == PetAction::stroll; ++i) {
        cat.frame();
        fastest = std::max(fastest, CatRigProbe::motion(rig).locomotion.speed);
        for (std::size_t k = 0; k < 4; ++k) {
            const PetFootContact& foot = CatRigProbe::motion(rig).locomotion.feet[k];
            // The gait drags a planted paw itself once the body has turned or walked past its
            // reach; those frames, and the ease in and out of walking, say nothing of the rig.
            const glm::vec3 stray = foot.location - CatPaws::rest()[k];
            const float reach = CatRigProbe::motion(rig).locomotion.profile.reach - 1e-4f;
            const bool planted = !foot.swing && CatRigProbe::motion(rig).locomotion.amount > 0.99f &&
                                 std::abs(stray.x) < reach && std::abs(stray.z) < reach;
            const glm::vec3 ankle = CatRigProbe::parts(rig).legs[k].ankle->position(nullptr);
            if (planted && held[k]) {
                ++pairs;
                const float moved = glm::length(viewed(ankle) - viewed(last[k]));
                EXPECT_LT(moved, 0.002f) << "paw " << k << " at frame " << i;
            }
            held[k] = planted;
            last[k] = ankle;
        }
    }
    EXPECT_GT(pairs, 1000);
    EXPECT_GT(fastest, 1.2f) << "the walk reaches a trot";
}

TEST_F(CatRigFrame, PlayAndWashingKeepTheForePawsOutOfTheBodyAndFace) {
    for (const PetAction action : {PetAction::groom, PetAction::yarn}) {
        ASSERT_TRUE(cat.start(action)) << rawValue(action);
        int samples = 0;
        double closest = std::numeric_limits<double>::infinity();
        for (int i = 0; state.action == action && i < 60 * 60; ++i) {
            cat.frame();
            if (i % 4) continue;
            CatRigProbe::rebuildFaceContacts(rig);
            std::vector<PetContact::Volume> body(CatRigProbe::contacts(rig).skullContacts.begin(),
                                                 CatRigProbe::contacts(rig).skullContacts.end());
            body.insert(body.end(), CatRigProbe::contacts(rig).mouthContacts.begin(),
                        CatRigProbe::contacts(rig).mouthContacts.end());
            for (const PetContact::Volume& v : CatRigProbe::trunkContacts(rig)) body.push_back(v);
            // The hind paws tuck under the haunches of a sitting cat, inside the torso's volume by
            // design; the fore paws are the ones that reach for the ball and the face.
            for (std::size_t k = 0; k < 2; ++k) {
                const CatLeg& leg = CatRigProbe::parts(rig).legs[k];
                const PetContact::Volume pad =
                    CatLegReach::padVolume(CatRigProbe::legBones(leg), CatRigProbe::motion(rig).solvedPaws[k],
                                           leg.ankle->orientation(CatRigProbe::parts(rig).root.get()));
                for (const PetContact::Volume& v : body) {
                    const double gap = PetContact::padContact(pad, {0, 0, 0}, v).distance;
                    closest = std::min(closest, gap);
                    EXPECT_GT(gap, -0.005) << rawValue(action) << " paw " << k << " at age " << state.age;
                }
            }
            ++samples;
        }
        EXPECT_GT(samples, 100) << rawValue(action);
        EXPECT_LT(closest, 0.05) << rawValue(action) << ": the paws come close";
    }
}

TEST_F(CatRigFrame, TheForePawsStandClearOfTheServingBowl) {
    // Points over each fore paw's ellipsoid, in the paw model's own space (its mesh has radius 1).
    std::vector<glm::vec3> shell;
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j < 12; ++j) {
            const float polar = std::numbers::pi_v<float> * static_cast<float>(i) / 6.0f;
            const float around = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / 12.0f;
            shell.emplace_back(std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around));
        }
    constexpr float rimRadius = 0.462f, rimTop = 0.242f; // the bowl's widest and highest, in its space
    for (const PetAction action : {PetAction::meal, PetAction::drink}) {
        ASSERT_TRUE(cat.start(action)) << rawValue(action);
        const platform::Entity& bowl = *CatRigProbe::parts(rig).servingBowl->root();
        int samples = 0;
        for (int i = 0; state.action == action && i < 60 * 30; ++i) {
            cat.frame();
            if (i % 6 || !bowl.isEnabled) continue;
            for (std::size_t k = 0; k < 2; ++k) {
                const platform::Entity& paw = *CatRigProbe::parts(rig).legs[k].paw;
                float nearest = std::numeric_limits<float>::infinity();
                for (const glm::vec3& point : shell) {
                    const glm::vec3 p = PetRigContact::point(point, paw, bowl);
                    if (p.y < rimTop) nearest = std::min(nearest, std::hypot(p.x, p.z));
                }
                EXPECT_GT(nearest, rimRadius) << rawValue(action) << " paw " << k << " at age " << state.age;
            }
            ++samples;
        }
        EXPECT_GT(samples, 50) << rawValue(action);
    }
}

TEST_F(CatRigFrame, ASleepingCatsCurledTailLiesStillThroughItsBreaths) {
    // A settled nap curls the tail fully round a squashed torso that breathes: the tail keeps
    // clear of the torso at every breath without riding it, and the sway does not reach a fully
    // curled tail, so every link keeps its exact transform from frame to frame (a still part is
    // not drawn again).
    cat.force(PetAction::nap, 10.0);
    cat.frame();
    const auto& tail = CatRigProbe::parts(rig).tail;
    struct Placed {
        glm::vec3 position, scale;
        glm::quat orientation;
    };
    std::vector<Placed> first;
    for (const auto& link : tail) first.push_back({link->position(), link->scale(), link->orientation()});
    const platform::Entity& torso = *CatRigProbe::parts(rig).body;
    float leastHeight = torso.scale().y, mostHeight = torso.scale().y;
    for (int i = 0; i < 180; ++i) {
        cat.frame();
        leastHeight = std::min(leastHeight, torso.scale().y);
        mostHeight = std::max(mostHeight, torso.scale().y);
        for (std::size_t k = 0; k < tail.size(); ++k) {
            ASSERT_EQ(tail[k]->position(), first[k].position) << "link " << k << " frame " << i;
            ASSERT_EQ(tail[k]->scale(), first[k].scale) << "link " << k << " frame " << i;
            ASSERT_EQ(tail[k]->orientation(), first[k].orientation) << "link " << k << " frame " << i;
        }
        const auto& points = CatRigProbe::motion(rig).tailPoints;
        for (std::size_t k = 1; k < points.size(); ++k)
            EXPECT_GE(glm::length((points[k] - torso.position()) / torso.scale()), 1.0f)
                << "point " << k << " frame " << i;
    }
    EXPECT_GT(mostHeight - leastHeight, 0.01f * mostHeight) << "the torso breathes meanwhile";
}

TEST(CatRigFrameNumbers, NumbersThatAreNotFiniteNeverReachATransform) {
    struct Case {
        const char* name;
        std::function<void(CatBehavior::State&)> spoil;
        float size = 1, bulk = 1, careLow = 0;
    };
    const std::vector<Case> cases = {
        {"position",
         [](CatBehavior::State& s) {
             s.position = {nan, inf};
         }},
        {"yaw", [](CatBehavior::State& s) { s.yaw = inf; }},
        {"turn rate", [](CatBehavior::State& s) { s.turnRate = nan; }},
        {"weight", [](CatBehavior::State& s) { s.weight = nan; }},
        {"clock", [](CatBehavior::State& s) { s.clock = inf; }},
        {"age", [](CatBehavior::State& s) { s.age = nan; }},
        {"gaze",
         [](CatBehavior::State& s) {
             s.gaze = {nan, nan};
         }},
        {"size", [](CatBehavior::State&) {}, static_cast<float>(nan)},
        {"bulk and care", [](CatBehavior::State&) {}, 1, static_cast<float>(inf), static_cast<float>(nan)},
    };
    for (const PetAction action : {PetAction::stroll, PetAction::curious, PetAction::yarn, PetAction::groom,
                                   PetAction::box, PetAction::belly, PetAction::treat}) {
        for (const Case& c : cases) {
            const std::string what = std::string(rawValue(action)) + ", " + c.name;
            Cat cat;
            cat.force(action, 2.5);
            cat.update(frameStep);
            const CatBehavior::State kept = cat.state;
            c.spoil(cat.state);
            cat.rig.update(cat.behavior, c.size, c.bulk, c.careLow, frameStep);
            const platform::Entity* spoiled = nonFinite(*CatRigProbe::parts(cat.rig).world);
            EXPECT_EQ(spoiled, nullptr) << what << ": " << (spoiled ? spoiled->name : "");

            // Nothing is left behind that spoils the next good frame.
            cat.state = kept;
            cat.state.age += 0.1;
            cat.update(frameStep);
            spoiled = nonFinite(*CatRigProbe::parts(cat.rig).world);
            EXPECT_EQ(spoiled, nullptr) << what << ", next frame: " << (spoiled ? spoiled->name : "");
            for (const PetSpring* spring :
                 {&CatRigProbe::motion(cat.rig).headSpring, &CatRigProbe::motion(cat.rig).balanceSpring,
                  &CatRigProbe::motion(cat.rig).tailSpring})
                EXPECT_TRUE(finite(spring->value)) << what;
            const QuadrupedGait& gait = CatRigProbe::motion(cat.rig).locomotion;
            EXPECT_TRUE(std::isfinite(gait.amount) && std::isfinite(gait.cycle) && std::isfinite(gait.speed)) << what;
            for (const PetFootContact& foot : gait.feet) EXPECT_TRUE(finite(foot.location)) << what;
        }
    }
}

} // namespace

} // namespace tumbletoe
