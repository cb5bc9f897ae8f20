// The per-frame pose: where the baby stands, and the body's transforms from a pose.
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/stage/PetStageSpace.h"
#include "tests/baby/BabyRigProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {
namespace {

// Checks the transforms a rig ends up with after one pose, reached by two routes. Most tests write
// a BabyPose by hand, usually starting from `seated()`, push it through `updateBody` with the
// probe and read the parts back; the placement tests instead run a real behaviour and call the
// rig's public `update`. Expected values are worked out again from the pose's points, so a changed
// constant in the rig has to be changed here too. Each case builds its own rig, so no result
// depends on an earlier pose.
constexpr float tolerance = 1e-5f;

CatSettings babySettings() {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    return settings;
}

// The scene must stay declared before the rig: members are built in declaration order and the
// rig's initializer takes the scene. Destruction runs the other way, so the scene outlives the
// rig.
struct Baby {
    platform::Entity scene;
    BabyRig rig{scene, babySettings(), programBabyRigSources()};
};

// Angles are in radians. In a product such as `aboutY(a) * aboutX(b)` the right-hand turn is
// applied first.
glm::quat aboutY(float angle) { return glm::angleAxis(angle, glm::vec3(0, 1, 0)); }
glm::quat aboutX(float angle) { return glm::angleAxis(angle, glm::vec3(1, 0, 0)); }
glm::quat aboutZ(float angle) { return glm::angleAxis(angle, glm::vec3(0, 0, 1)); }

// The dot product of two unit quaternions is the cosine of half the angle between them, so the
// tolerance applies to that cosine and not to the angle: 1e-5 lets through a difference of about
// 0.009 radians.
void expectRotation(glm::quat actual, glm::quat expected) {
    // q and -q are the same rotation.
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, tolerance)
        << "got (" << actual.w << ", " << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

void expectNear(glm::vec3 actual, glm::vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Catches the NaN or infinity that dividing by a zero length would leave behind. Rotation has four
// components, the other two have three.
bool finite(const platform::Transform& t) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(t.translation[i]) || !std::isfinite(t.scale[i])) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(t.rotation[i])) return false;
    return true;
}

// Visits a parent before its children and the children in stored order, so two rigs built alike
// give lists that can be compared index by index.
void visit(const platform::Entity& entity, const std::function<void(const platform::Entity&)>& f) {
    f(entity);
    for (const auto& child : entity.children()) visit(*child, f);
}

// A plain seated pose whose limbs hang along -y.
BabyPose seated() {
    BabyPose pose;
    pose.hip = {0, 0.3f, 0};
    pose.chest = {0, 0.7f, 0.05f};
    pose.head = {0, 1.1f, 0.1f};
    // Side -1 is the left, at negative x, and +1 the right. Each limb lists its root, joint and
    // tip, so the left arm starts at (-0.3, 0.8, 0).
    for (float side : {-1.0f, 1.0f}) {
        BabyPose::Limb arm{{0.3f * side, 0.8f, 0}, {0.35f * side, 0.5f, 0.1f}, {0.35f * side, 0.3f, 0.3f}};
        BabyPose::Limb leg{{0.15f * side, 0.25f, 0}, {0.2f * side, 0.1f, 0.4f}, {0.2f * side, 0.05f, 0.8f}};
        (side < 0 ? pose.leftArm : pose.rightArm) = arm;
        (side < 0 ? pose.leftLeg : pose.rightLeg) = leg;
    }
    return pose;
}

TEST(BabyRigPose, ATorsoOrNeckOfNoLengthTurnsNowhere) {
    Baby baby;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(baby.rig);
    BabyPose pose = seated();
    // The order matters: the chest moves onto the hip first, so the head then lands there as well
    // and both the torso and the neck have no length.
    pose.chest = pose.hip;
    pose.head = pose.chest;
    BabyRigProbe::updateBody(baby.rig, pose);
    expectRotation(parts.top->orientation(), glm::quat(1, 0, 0, 0));
    expectRotation(parts.neck->orientation(), glm::quat(1, 0, 0, 0));
    expectRotation(parts.shirt->orientation(), glm::quat(1, 0, 0, 0));
    EXPECT_TRUE(finite(parts.top->transform));
    EXPECT_TRUE(finite(parts.neck->transform));
    expectNear(parts.top->position(), pose.hip);
    // The neck sits midway between chest and head, here the hip itself, and then 0.035 lower: y is
    // 0.3 - 0.035 = 0.265.
    expectNear(parts.neck->position(), pose.hip + glm::vec3(0, -0.035f, 0));
}

TEST(BabyRigPose, TheTorsoNeckOnesieShadowDiaperAndHeadFollowThePose) {
    Baby baby;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(baby.rig);
    BabyPose pose = seated();
    pose.headPitch = 0.3f;
    pose.headRoll = -0.2f;
    BabyRigProbe::updateBody(baby.rig, pose);
    // With the seated pose d is (0, 0.4, 0.05), which puts the torso at (0, 0.508, 0.026), just
    // past halfway from hip to chest.
    const glm::vec3 d = pose.chest - pose.hip;
    const glm::vec3 torso = pose.hip + 0.52f * d;
    expectNear(parts.top->position(), torso);
    expectNear(parts.top->orientation() * glm::vec3(0, 1, 0), glm::normalize(d));
    // The torso's scale is fixed and does not stretch with the distance from hip to chest, unlike
    // the limb segments, so it is compared exactly.
    EXPECT_EQ(parts.top->scale(), glm::vec3(0.349f, 0.44f, 0.291f));
    expectNear(parts.neck->position(), (pose.chest + pose.head) * 0.5f + glm::vec3(0, -0.035f, 0));
    expectNear(parts.neck->orientation() * glm::vec3(0, 1, 0), glm::normalize(pose.head - pose.chest));
    expectNear(parts.shirt->position(), torso);
    expectRotation(parts.shirt->orientation(), parts.top->orientation());
    // The shadow slides under the torso on the floor without tilting.
    expectNear(parts.shadow->position(), {torso.x, 0.007f, torso.z + 0.11f});
    expectRotation(parts.shadow->orientation(), glm::quat(1, 0, 0, 0));
    // The diaper stays on the hip and upright even though the torso above it leans.
    expectNear(parts.diaper->position(), pose.hip);
    expectRotation(parts.diaper->orientation(), glm::quat(1, 0, 0, 0));
    expectNear(baby.rig.head->position(), pose.head);
    // Pitch about x is applied first and roll about z after it; swapping the factors gives a
    // different rotation once both are non-zero.
    expectRotation(baby.rig.head->orientation(), aboutZ(-0.2f) * aboutX(0.3f));
}

TEST(BabyRigPose, LimbSegmentsSpanTheirPointsWhateverTheirLength) {
    struct Case {
        const char* name;
        glm::vec3 root, joint, tip;
    };
    const Case cases[] = {
        // Straight up from the shoulder: no turn, stretched by length over rest length.
        {"straight up", {0.3f, 0.5f, 0}, {0.3f, 0.9f, 0}, {0.3f, 1.2f, 0}},
        // Straight down: a half turn, still spanning the same points.
        {"straight down", {0.3f, 0.8f, 0}, {0.3f, 0.5f, 0}, {0.3f, 0.1f, 0}},
        {"bent", {0.3f, 0.8f, 0}, {0.35f, 0.5f, 0.1f}, {0.35f, 0.3f, 0.3f}},
        // An elbow on the shoulder: no length, no turn, and no division by zero.
        {"folded", {0.3f, 0.8f, 0}, {0.3f, 0.8f, 0}, {0.4f, 0.6f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Baby baby;
        const BabyRigProbe::Parts& parts = BabyRigProbe::parts(baby.rig);
        BabyPose pose = seated();
        // The same three points go to a right arm and a left leg, so both kinds of limb and both
        // sides are covered by one table.
        pose.rightArm = {c.root, c.joint, c.tip};
        pose.leftLeg = {c.root, c.joint, c.tip};
        BabyRigProbe::updateBody(baby.rig, pose);
        struct Segment {
            const platform::Entity& part;
            glm::vec3 from, to;
            float rest;
        };
        // A sleeve or pant leg covers the first 53% of the upper segment. Its rest length is the
        // same share of the limb's, 0.53 * 0.39 = 0.2067 and 0.53 * 0.43 = 0.2279, so cloth and
        // limb stretch by the same factor.
        const glm::vec3 sleeveEnd = c.root + 0.53f * (c.joint - c.root);
        const Segment segments[] = {
            {*parts.arms[1].upper, c.root, c.joint, 0.39f},  {*parts.arms[1].lower, c.joint, c.tip, 0.34f},
            {*parts.sleeves[1], c.root, sleeveEnd, 0.2067f}, {*parts.legs[0].upper, c.root, c.joint, 0.43f},
            {*parts.legs[0].lower, c.joint, c.tip, 0.43f},   {*parts.pantLegs[0], c.root, sleeveEnd, 0.2279f},
        };
        for (const Segment& s : segments) {
            ASSERT_TRUE(finite(s.part.transform));
            const float length = glm::length(s.to - s.from);
            expectNear(s.part.position(), (s.from + s.to) * 0.5f);
            // Only y stretches, so a limb keeps its thickness. Going straight up, the upper arm is
            // 0.4 long and scales by 0.4 / 0.39, about 1.026; the folded one scales to 0.
            EXPECT_NEAR(s.part.scale().y, length / s.rest, tolerance);
            EXPECT_EQ(s.part.scale().x, 1.0f);
            EXPECT_EQ(s.part.scale().z, 1.0f);
            // Comparing with exactly zero works because the folded case uses identical root and
            // joint values, so their difference, and 0.53 of it for the sleeve, is exactly zero.
            // Dividing by the length below needs this branch.
            if (length == 0)
                expectRotation(s.part.orientation(), glm::quat(1, 0, 0, 0));
            else
                expectNear(s.part.orientation() * glm::vec3(0, 1, 0), (s.to - s.from) / length);
        }
        // The direction check above would accept any spin about the segment's own axis. A segment
        // already pointing along +y must have no turn at all, which only a comparison of the whole
        // rotation shows.
        if (std::string(c.name) == "straight up") {
            expectRotation(parts.arms[1].upper->orientation(), glm::quat(1, 0, 0, 0));
            expectRotation(parts.arms[1].lower->orientation(), glm::quat(1, 0, 0, 0));
        }
        expectNear(parts.arms[1].tip->position(), c.tip);
        expectNear(parts.legs[0].tip->position(), c.tip);
    }
}

TEST(BabyRigPose, HandsAndFeetTurnWithTheCrawl) {
    struct Case {
        float crawl;
        float palmPitch;
        float hand; // the right hand's turn about +y; the left's is its negative
        float foot;
    };
    // Both turns run linearly with the crawl weight: the hand from 0.2 to 0.06 and the foot from
    // 0.16 to 2.95. At a half the hand is 0.2 - 0.07 = 0.13 and the foot 0.16 + 1.395 = 1.555.
    const Case cases[] = {{0.0f, 0.0f, 0.2f, 0.16f}, {1.0f, 0.4f, 0.06f, 2.95f}, {0.5f, -0.3f, 0.13f, 1.555f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crawl);
        Baby baby;
        const BabyRigProbe::Parts& parts = BabyRigProbe::parts(baby.rig);
        BabyPose pose = seated();
        pose.crawlWeight = c.crawl;
        pose.palmPitch = c.palmPitch;
        BabyRigProbe::updateBody(baby.rig, pose);
        // The palm's pitch is applied before the turn about y. The turn is mirrored between the
        // hands, while the pitch keeps its sign on both.
        expectRotation(parts.arms[1].tip->orientation(), aboutY(c.hand) * aboutX(c.palmPitch));
        expectRotation(parts.arms[0].tip->orientation(), aboutY(-c.hand) * aboutX(c.palmPitch));
        expectRotation(parts.legs[1].tip->orientation(), aboutY(c.foot));
        expectRotation(parts.legs[0].tip->orientation(), aboutY(-c.foot));
    }
}

// A rig beside a behaviour that has already run 90 steps of 1/30 s, three seconds, with its
// settings applied before the first step. The rig itself has not been updated yet, so a test's
// first `update` starts from the built state.
struct Driven {
    Baby baby;
    CatBehavior behavior{11};

    explicit Driven(bool meltdown) {
        behavior.configure({{"species", std::string("human")},
                            {"babyMeltdown", meltdown},
                            {"babyDiaperSoiled", true},
                            {"autoPlay", false}});
        behavior.resize(1000, 700);
        behavior.setPaused(false);
        for (int i = 0; i < 90; ++i) behavior.update(1.0 / 30);
    }
};

TEST(BabyRigPose, InAMeltdownTheBabyFacesTheViewerWhereThePlacementSays) {
    Driven driven(true);
    ASSERT_TRUE(driven.behavior.settings().babyMeltdown);
    // A stage resized during the meltdown: the placement follows the new size while the
    // behaviour's point stays where the meltdown began.
    driven.behavior.resize(1400, 900);
    // The size of 2.5 is passed to show that it is ignored: during a meltdown the root's scale
    // comes from the placement.
    driven.baby.rig.update(driven.behavior, 2.5f, 1.0f, 0.0f, 1.0 / 30);
    const BabyPose::Placement placement = BabyPose::meltdownPlacement(1400, 900);
    const CatBehavior::State& state = driven.behavior.state();
    // Without this the translation check below would prove nothing, since both candidate points
    // could be the same.
    ASSERT_NE(glm::vec2(state.position), placement.floor);
    const platform::Transform& root = driven.baby.rig.root->transform;
    expectNear(root.translation, PetStageSpace::point(placement.floor, 1400, 900));
    expectNear(root.scale, glm::vec3(placement.size));
    expectRotation(root.rotation, glm::quat(1, 0, 0, 0));
    // A soiled diaper raises no smell during a meltdown.
    ASSERT_TRUE(driven.behavior.settings().babyDiaperSoiled);
    EXPECT_FALSE(BabyRigProbe::parts(driven.baby.rig).diaperHint->isEnabled);

    // Out of the meltdown the behaviour's point, yaw and the size given are the baby's.
    Driven calm(false);
    calm.baby.rig.update(calm.behavior, 1.5f, 1.0f, 0.0f, 1.0 / 30);
    const CatBehavior::State& s = calm.behavior.state();
    const platform::Transform& placed = calm.baby.rig.root->transform;
    expectNear(placed.translation, PetStageSpace::point({float(s.position.x), float(s.position.y)},
                                                        calm.behavior.width(), calm.behavior.height()));
    expectNear(placed.scale, glm::vec3(1.5f));
    expectRotation(placed.rotation, aboutY(float(s.yaw)));
    // The diaper is soiled in both runs, so the meltdown alone accounts for the hint being off in
    // the first and on here.
    EXPECT_TRUE(BabyRigProbe::parts(calm.baby.rig).diaperHint->isEnabled);
}

TEST(BabyRigPose, BulkCareAndTimeStepChangeNothing) {
    for (const bool meltdown : {false, true}) {
        SCOPED_TRACE(meltdown);
        Driven a(meltdown);
        Baby b;
        a.baby.rig.update(a.behavior, 1.2f, 1.0f, 0.0f, 1.0 / 60);
        // Both rigs read the same behaviour, which is not advanced in between, and get the same
        // size. Only the last three arguments differ, so a difference in the scenes can come from
        // nothing else.
        b.rig.update(a.behavior, 1.2f, 0.4f, 0.9f, 0.0);
        std::vector<const platform::Entity*> first, second;
        visit(a.baby.scene, [&first](const platform::Entity& e) { first.push_back(&e); });
        visit(b.scene, [&second](const platform::Entity& e) { second.push_back(&e); });
        // Must hold before the loop, which indexes both lists by the first one's size.
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            // Compared exactly, without tolerance: the same inputs must run through the same
            // arithmetic.
            EXPECT_EQ(first[i]->transform, second[i]->transform) << first[i]->name << " (" << i << ")";
            EXPECT_EQ(first[i]->isEnabled, second[i]->isEnabled) << first[i]->name << " (" << i << ")";
        }
    }
}

TEST(BabyRigPose, AssignGivesEveryModelExactlyTheOneMaterialAndSkipsTheRest) {
    const platform::Material red(platform::UnlitMaterial(platform::Color::rgb(0xFF0000)));
    // Three starting points: a model with two materials, a model with an empty list, and an entity
    // with no model at all.
    auto two = std::make_shared<platform::ModelEntity>(
        nullptr, std::vector<platform::Material>{platform::UnlitMaterial(), platform::PhysicallyBasedMaterial()});
    auto none = std::make_shared<platform::ModelEntity>(nullptr, std::vector<platform::Material>{});
    auto bare = std::make_shared<platform::ModelEntity>();
    BabyRigProbe::assign(red, {});
    BabyRigProbe::assign(red, {two, none, bare});
    for (const auto& model : {two, none}) {
        // The list is replaced, not filled slot by slot: two materials shrink to one and an empty
        // list grows to one.
        ASSERT_EQ(model->model->materials.size(), 1u);
        EXPECT_EQ(std::get<platform::UnlitMaterial>(model->model->materials[0]).color.tint,
                  platform::Color::rgb(0xFF0000));
    }
    // Assigning must not create a model where there was none.
    EXPECT_FALSE(bare->model);
}

TEST(BabyRigPose, SeatedHandsRestClearOfTheFeet) {
    // Hand and foot are both skin: touching, they would merge into one lump.
    Baby baby;
    BabyRig& rig = baby.rig;
    const BabyRigProbe::Parts& parts = BabyRigProbe::parts(rig);
    for (const float age : {0.5f, 2.0f, 3.7f}) {
        BabyRigProbe::updateBody(rig, BabyPose::frame(PetAction::idle, age, age, 1.0f, 0.0f, 0.0f, 10.0f));
        for (std::size_t i = 0; i < 2; ++i) {
            // Both boxes are taken relative to the root, since hand and foot belong to different
            // limbs and their own spaces cannot be compared.
            const platform::BoundingBox hand = parts.arms[i].tip->visualBounds(true, rig.root.get());
            const platform::BoundingBox foot = parts.legs[i].tip->visualBounds(true, rig.root.get());
            // Two boxes are apart as soon as one axis separates them, so the largest of the six
            // signed distances is the gap. A hand spanning x 0.30 to 0.40 beside a foot ending at
            // 0.25 gives 0.05; boxes overlapping on every axis give a negative number.
            float gap = -1e9f;
            for (int axis = 0; axis < 3; ++axis)
                gap = std::max({gap, hand.min[axis] - foot.max[axis], foot.min[axis] - hand.max[axis]});
            EXPECT_GT(gap, 0.01f) << "side " << i << " at " << age << " s";
        }
    }
}

} // namespace
} // namespace tumbletoe
