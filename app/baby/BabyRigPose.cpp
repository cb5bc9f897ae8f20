// The per-frame pose: placing the baby on the stage, the body's transforms from the pose, and the
// material routine the face and the looks share.
#include "app/baby/BabyRig.h"

#include "app/baby/BabyRigTuning.h"

#include "app/stage/PetStageSpace.h"
#include "platform/scene/SceneMath.h"

#include <algorithm>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

const glm::vec3 up{0.0f, 1.0f, 0.0f};

// The shortest rotation of +y onto d; a zero d gives the identity.
glm::quat turn(glm::vec3 d) { return platform::quaternion(up, d); }

// d scaled to unit length, or left short when it is shorter than the tiny span, so that a
// vanishing segment turns nowhere instead of dividing by zero.
glm::vec3 direction(glm::vec3 d) { return d / std::max(glm::length(d), babyrig::body::tinySpan); }

glm::quat about(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

namespace tune = babyrig;
namespace body = babyrig::body;

// The part spans from a to b: placed at their middle, turned from +y onto b - a and stretched
// along y from its rest length.
void span(platform::Entity& part, glm::vec3 a, glm::vec3 b, float rest) {
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    part.transform.translation = (a + b) * 0.5f;
    part.transform.rotation = turn(direction(d));
    part.transform.scale.y = length / rest;
}

} // namespace

void BabyRig::update(CatBehavior& behavior, float size, float, float, double) {
    const CatBehavior::State& state = behavior.state();
    const bool meltdown = behavior.settings().babyMeltdown;
    const float yaw = meltdown ? 0.0f : float(state.yaw);
    place(behavior, size, meltdown, yaw);

    const BabyPose pose = BabyPose::frame(state);
    updateBody(pose);
    updateFace(pose, float(state.age), meltdown);
    updateProps(pose, float(state.age), yaw, !meltdown && behavior.settings().babyDiaperSoiled);
}

void BabyRig::place(const CatBehavior& behavior, float size, bool meltdown, float yaw) {
    const CatBehavior::State& state = behavior.state();
    glm::vec2 point{float(state.position.x), float(state.position.y)};
    float placedSize = size;
    if (meltdown) {
        // A meltdown takes the middle of the stage, whatever the behaviour's point.
        const BabyPose::Placement placement = BabyPose::meltdownPlacement(behavior.width(), behavior.height());
        placedSize = placement.size;
        point = placement.floor;
    }
    const glm::vec3 position = PetStageSpace::point(point, behavior.width(), behavior.height());
    placePetEntity(*root, position, placedSize, yaw);
}

void BabyRig::updateBody(const BabyPose& pose) {
    poseTorso(pose);
    poseHead(pose);
    poseLimbs(pose);
}

void BabyRig::poseTorso(const BabyPose& pose) {
    // The torso and the neck divide by their length with the limbs' floor: a chest on the hip or
    // a head on the chest turns nowhere.
    const glm::vec3 d = pose.chest - pose.hip;
    const glm::quat torso = turn(direction(d));
    parts_.top->transform.translation = pose.hip + body::torsoAlong * d;
    parts_.top->transform.rotation = torso;

    parts_.neck->transform.translation = (pose.chest + pose.head) * 0.5f + glm::vec3(0.0f, -body::neckDrop, 0.0f);
    parts_.neck->transform.rotation = turn(direction(pose.head - pose.chest));

    parts_.shirt->transform.translation = parts_.top->transform.translation;
    parts_.shirt->transform.rotation = torso;

    // The shadow slides under the torso on the floor and never tilts.
    parts_.shadow->transform.translation.x = parts_.top->transform.translation.x;
    parts_.shadow->transform.translation.z = parts_.top->transform.translation.z + body::shadowAhead;

    parts_.diaper->transform.translation = pose.hip;
}

void BabyRig::poseHead(const BabyPose& pose) {
    head->transform.translation = pose.head;
    head->transform.rotation = about(pose.headRoll, {0.0f, 0.0f, 1.0f}) * about(pose.headPitch, {1.0f, 0.0f, 0.0f});
}

void BabyRig::poseLimbs(const BabyPose& pose) {
    const BabyPose::Limb* armPoses[2] = {&pose.leftArm, &pose.rightArm};
    const BabyPose::Limb* legPoses[2] = {&pose.leftLeg, &pose.rightLeg};
    for (std::size_t i = 0; i < 2; ++i) {
        const float side = i == 0 ? -1.0f : 1.0f;

        const BabyPose::Limb& arm = *armPoses[i];
        const LimbParts& armParts = parts_.arms[i];
        span(*armParts.upper, arm.root, arm.joint, tune::upperArmLength);
        span(*armParts.lower, arm.joint, arm.tip, tune::forearmLength);
        armParts.tip->transform.translation = arm.tip;
        armParts.tip->transform.rotation = about(side * (body::handTurn - body::handTurnCrawl * pose.crawlWeight), up) *
                                           about(pose.palmPitch, {1.0f, 0.0f, 0.0f});
        // The sleeve covers the same share of the upper arm, whatever its length.
        span(*parts_.sleeves[i], arm.root, arm.root + body::sleeveCover * (arm.joint - arm.root), body::sleeveLength);

        const BabyPose::Limb& leg = *legPoses[i];
        const LimbParts& legParts = parts_.legs[i];
        span(*legParts.upper, leg.root, leg.joint, tune::thighLength);
        span(*legParts.lower, leg.joint, leg.tip, tune::shinLength);
        legParts.tip->transform.translation = leg.tip;
        legParts.tip->transform.rotation = about(side * (body::footTurn + body::footTurnCrawl * pose.crawlWeight), up);
        span(*parts_.pantLegs[i], leg.root, leg.root + body::sleeveCover * (leg.joint - leg.root), body::pantLegLength);
    }
}

void BabyRig::assign(const platform::Material& material, const std::vector<BabyModel>& models) {
    for (const BabyModel& model : models) {
        if (!model || !model->model) continue;
        auto& materials = model->model->materials;
        if (materials.size() == 1) {
            materials.front() = material;
        } else {
            materials.assign(1, material);
        }
    }
}

} // namespace tumbletoe
