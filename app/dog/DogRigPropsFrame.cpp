// The prop frame: every frame of a prop action hides the props, then shows what the action uses:
// the treat carried from the snack point into the mouth, bitten with one "crunch" and its crumbs;
// the bowl of a meal or a drink with the lapping tongue; the care tools of medicine, brushing, the
// dropping and the toilet pad; the chew bone between the front paws; the ball of the fetch game;
// the owner's hand under the belly or the offered paw; and the hearts. The props fade out over the
// first 0.88 s of the settle phase. Outside the prop actions the props are switched off once and
// left alone. Nothing is made here, and a frame allocates nothing.
#include "app/behaviour/PetCareTimeline.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogRigTuning.h"
#include "app/modelkit/PetBowl.h"
#include "app/modelkit/PetCareProps.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetHand.h"
#include "app/modelkit/PetRigContact.h"
#include "platform/scene/SceneMath.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

constexpr float pi = 3.1415925f;
constexpr glm::vec3 xAxis{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 yAxis{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 zAxis{0.0f, 0.0f, 1.0f};

// ---- The treat (seconds of the action's age, model units) ----
constexpr float treatScale = 0.55f;
constexpr float treatGrowStart = 0.1f;
constexpr float treatGrowLength = 0.35f;
constexpr float treatCarryStart = 2.35f; // held at the snack point until then, in the mouth 0.7 s later
constexpr float treatCarryLength = 0.7f;
constexpr float treatTilt = 0.12f;
constexpr float treatNearAge = 2.2f; // from then on the mouth's volume lets a near treat in
constexpr float treatNear = 0.32f;
constexpr float treatCatchAge = 3.01f;
constexpr float treatCatch = 0.035f;
constexpr float treatLetGo = 0.12f; // the mouth stays open this long after the settle phase begins
constexpr float treatFallGrowth = 5.0f;
constexpr float treatFallSpeed = 1.4f;
constexpr float treatLickUntil = 3.25f;
constexpr float treatBite = 3.65f;
constexpr float treatEaten = 3.77f;

// ---- The crumbs (seconds after the bite) ----
constexpr float crumbFlight = 0.85f;
constexpr float crumbGoldenAngle = 2.399f;
constexpr float crumbFloor = 0.025f;

// ---- The chew bone ----
constexpr float chewScale = 1.1f;
constexpr float chewFirstBite = 2.4f;

// ---- Retirement: the props fade over the settle phase's first 0.88 s ----
constexpr float retireStart = 0.4f;
constexpr float retireLength = 0.48f;

// Smoothstep of x clamped to 0...1; a value that is not a number counts as 0.
float smooth(float x) {
    if (std::isnan(x)) return 0.0f;
    const float c = std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * c) * c * c;
}

glm::quat qx(float angle) { return glm::angleAxis(angle, xAxis); }
glm::quat qy(float angle) { return glm::angleAxis(angle, yAxis); }
glm::quat qz(float angle) { return glm::angleAxis(angle, zAxis); }

bool isPropAction(PetAction action) {
    switch (action) {
    case PetAction::treat:
    case PetAction::meal:
    case PetAction::drink:
    case PetAction::medicine:
    case PetAction::brush:
    case PetAction::poop:
    case PetAction::toilet:
    case PetAction::chew:
    case PetAction::fetch:
    case PetAction::belly:
    case PetAction::paw: return true;
    default: return false;
    }
}

} // namespace

glm::vec3 DogRig::mouthPoint() const {
    return PetRigContact::point({0.0f, -0.005f, float(0.82 * parts_.anatomy.muzzle)}, *parts_.jaw, *parts_.root);
}

void DogRig::updateProps(const CatBehavior& behavior, const DogPose& pose, float delta, float motion) {
    const CatBehavior::State& state = behavior.state();
    const PetAction action = state.action;

    // The gate: outside the prop actions the props go off once, on the first frame.
    if (!isPropAction(action)) {
        if (!parts_.props->isEnabled) return;
        parts_.props->isEnabled = false;
    } else if (!parts_.props->isEnabled) {
        parts_.props->isEnabled = true;
    }

    // Everything hidden; only what the action uses shows again.
    const float a = float(state.age);
    const float d = float(state.duration);
    const float w = float(state.weight);
    const bool settling = state.phase == CatPhase::settle;
    const float r = settling ? 1.0f - smooth((float(state.phaseAge) - retireStart) / retireLength) : 1.0f;
    hideProps();

    // The action's own props.
    switch (action) {
    case PetAction::treat: updateTreat(behavior, pose, delta, r); break;
    case PetAction::meal:
    case PetAction::drink: serveBowl(action == PetAction::drink, pose, a, d, w, r); break;
    case PetAction::medicine: parts_.careProps->offerMedicine(a, w, mouthPoint()); break;
    case PetAction::brush:
        parts_.careProps->brushFur(a, d, w, *parts_.torso, *parts_.root, parts_.dogGeometry->bodyRadii(),
                                   dogrig::careTools.brushSize);
        break;
    case PetAction::poop: showDropping(a, d, w); break;
    case PetAction::toilet: showToiletPad(a, d, w); break;
    case PetAction::chew: updateChew(behavior, pose, delta, r); break;
    default: break;
    }

    // The owner's hand on the belly.
    if (action == PetAction::belly) rubBelly(behavior, pose, motion);

    // The offered paw, laid in the owner's hand.
    if (action == PetAction::paw) holdPaw(a, d, r);

    raiseHearts(action, a, r);
}

void DogRig::hideProps() {
    for (platform::Entity* group : {parts_.treat.get(), parts_.chewBone.get(), parts_.bowl->root().get()})
        petkit::enable(*group, false);
    parts_.careProps->reset(false);
    for (platform::Entity* group :
         {parts_.hand->root().get(), parts_.ball.get(), static_cast<platform::Entity*>(parts_.contactTongue.get())})
        petkit::enable(*group, false);
    for (const DogModel& crumb : parts_.crumbs) petkit::enable(*crumb, false);
}

void DogRig::serveBowl(bool drinking, const DogPose& pose, float a, float d, float w, float r) {
    platform::Entity& dish = *parts_.bowl->root();
    petkit::showScaled(dish, PetCareTimeline::serving(a, d, drinking).bowl * r);
    dish.setPosition(DogMouth::feedingPoint(parts_.anatomy));
    const float level = parts_.bowl->serve(a, d, drinking, w * pose.tongue, r);
    if (drinking) lick(DogMouth::feedingPoint(parts_.anatomy) + glm::vec3(0.0f, level, 0.0f), w * pose.tongue);
}

void DogRig::showDropping(float a, float d, float w) {
    const PetCareTimeline::DogPoop poop = PetCareTimeline::dogPoop(a, d);
    if (w > 0.01f)
        parts_.careProps->setPhase(poop.dropping > 0.01f ? "dog-dropping"
                                   : poop.squat > 0.5f   ? "dog-squat"
                                                         : "dog-sniff");
    if (w * poop.dropping > 0.01f) {
        platform::Entity& dropping = *parts_.careProps->dogDropping();
        petkit::enable(dropping, true);
        dropping.setPosition({0.0f, dogrig::floorClearance.droppingLift, float(parts_.anatomy.hip - 0.52)});
        petkit::scaleTo(dropping, glm::vec3(w * poop.dropping));
    }
}

void DogRig::showToiletPad(float a, float d, float w) {
    const float g = std::max((d - 0.1f) - (d - 0.9f), 0.001f);
    const float e = smooth((a - 0.15f) / 0.65f) * (1.0f - smooth((a - (d - 0.9f)) / g)) * w;
    if (!(e > 0.01f)) return;
    platform::Entity& pad = *parts_.careProps->pad();
    petkit::enable(pad, true);
    pad.setPosition({0.0f, 0.0f, float(parts_.anatomy.hip) - 0.12f});
    const float k = std::max(float(parts_.anatomy.bodyWidth) / 0.59f, 0.84f);
    petkit::scaleTo(pad, {k * e, e, e});
    if (const auto& spot = parts_.careProps->toiletSpot()) {
        const float n = smooth((a - 4.0f) / 1.3f);
        // A hidden spot keeps its last scale.
        const bool wet = n > 0.01f;
        petkit::enable(*spot, wet);
        if (wet) petkit::scaleTo(*spot, {0.21f * n, 0.003f, 0.25f * n});
    }
    parts_.careProps->setPhase(PetCareTimeline::toilet(a, d) > 0.5f ? "toilet-squat" : "toilet-pause");
}

void DogRig::holdPaw(float a, float d, float r) {
    platform::Entity& palm = *parts_.hand->root();
    const float h = std::max((d - 0.4f) - (d - 1.7f), 0.0001f);
    petkit::showScaled(palm, smooth((a - 0.7f) / 0.9f) * (1.0f - smooth((a - (d - 1.7f)) / h)) * r * 0.88f);
    // The hand waits palm up where the paw's sole will be, its fingers pointing back at the dog
    // (the hand turned half round its x axis), so the paw comes down onto the palm.
    constexpr const dogrig::PawOffer& n = dogrig::pawOffer;
    const glm::vec3 sole = DogPawOffer::sole(parts_.anatomy);
    palm.setPosition(sole + glm::vec3(0.0f, -n.palmUnder, n.palmAhead - n.palmCentre * palm.scale().z));
    palm.setOrientation(glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    parts_.hand->curl(0.35f, a);
}

void DogRig::raiseHearts(PetAction action, float a, float r) {
    const float U = action == PetAction::belly   ? 0.8f * smooth(a - 3.0f)
                    : action == PetAction::treat ? 0.4f * smooth(2.0f * (a - 4.1f))
                                                 : 0.0f;
    const bool hearted = r * U > 0.001f;
    petkit::enable(*parts_.hearts, hearted);
    if (!hearted) return;
    for (std::size_t i = 0; i < parts_.heartModels.size(); ++i) {
        const float cycle = float(i) / 3.0f + 0.27f * a;
        const float t = cycle - std::floor(cycle);
        platform::ModelEntity& heart = *parts_.heartModels[i];
        heart.setPosition({(float(i) - 1.0f) * 0.31f, 0.75f * t + float(parts_.anatomy.bodyHeight) + 0.6f, 0.15f});
        petkit::scaleTo(heart, glm::vec3(std::sin(pi * t) * 0.11f * r * U));
    }
}

void DogRig::updateTreat(const CatBehavior& behavior, const DogPose& pose, float delta, float retirement) {
    const CatBehavior::State& state = behavior.state();
    const float a = float(state.age);

    advanceTreat(behavior, delta);
    parts_.treat->setPosition(motion_.treatPosition);
    parts_.treat->setOrientation(qz(treatTilt * smooth((a - treatCarryStart) / treatCarryLength)));
    petkit::showScaled(*parts_.treat, smooth((a - treatGrowStart) / treatGrowLength) * retirement);
    if (motion_.treatCaptured && a >= treatEaten) petkit::enable(*parts_.treat, false);

    if (a < treatLickUntil) lick(motion_.treatPosition, float(state.weight) * pose.tongue);

    if (!motion_.treatCaptured || a < treatBite) return;
    if (delta > 0) {
        if (!motion_.crumbCaptured) {
            motion_.crumbOrigin = mouthPoint();
            motion_.crumbCaptured = true;
        }
        if (state.phase != CatPhase::settle && motion_.played.insert("treat-bite").second)
            motion_.contactCue = "crunch";
    }
    // The crumbs burst from where the bite was taken; a bite first seen while paused has none yet.
    const float t = a - treatBite;
    if (!motion_.crumbCaptured || t >= crumbFlight) return;
    for (std::size_t i = 0; i < parts_.crumbs.size(); ++i) {
        const float theta = crumbGoldenAngle * float(i);
        platform::ModelEntity& crumb = *parts_.crumbs[i];
        crumb.setPosition({motion_.crumbOrigin.x + 0.17f * t * std::cos(theta),
                           std::max(motion_.crumbOrigin.y - 1.8f * t * t + 0.2f * t, crumbFloor),
                           motion_.crumbOrigin.z + 0.13f * t * std::sin(theta)});
        crumb.setOrientation(qz(2.0f * t) * qy(theta) * qx(3.0f * t));
        petkit::enable(crumb, retirement > 0.01f);
    }
}

void DogRig::advanceTreat(const CatBehavior& behavior, float delta) {
    const CatBehavior::State& state = behavior.state();
    const bool settling = state.phase == CatPhase::settle;
    const float a = float(state.age);
    const float p = float(state.phaseAge);
    const glm::vec3 M = mouthPoint();

    // Held: the treat follows the head.
    if (motion_.treatCaptured && !settling) {
        motion_.treatPosition = PetRigContact::point(motion_.capturedTreatSocket, *parts_.head, *parts_.root);
        if (delta > 0) motion_.previousTreatPoint = parts_.root->convert(motion_.treatPosition, parts_.world.get());
        return;
    }
    // Free, or let go as the action ends. A paused frame leaves a treat already placed where it is.
    if (delta <= 0 && motion_.previousTreatPoint) return;

    // Where it lay last frame, in this frame's model space: it stays put in the world while the dog
    // moves.
    const glm::vec3 from =
        motion_.previousTreatPoint ? local(*motion_.previousTreatPoint) : DogMouth::snackPoint(parts_.anatomy);
    const float s = smooth((a - treatCarryStart) / treatCarryLength);
    const bool near = a >= treatNearAge && glm::length(from - M) < treatNear;
    const bool letGo = settling && motion_.treatCaptured && p < treatLetGo;
    // The mouth lets a near treat in, and one just let go out.
    const bool mouthSolid = !(letGo || (near && !settling));
    const glm::vec3 goal = settling
                               ? from + glm::vec3(0.0f, -std::min(treatFallGrowth * p, treatFallSpeed) * delta, 0.0f)
                               : DogMouth::snackPoint(parts_.anatomy) + s * (M - DogMouth::snackPoint(parts_.anatomy));
    motion_.treatPosition = clearBone(from, goal, qz(treatTilt * s), treatScale, solidVolumes(true, true, mouthSolid));

    if (delta > 0 && !settling && a >= treatCatchAge && glm::length(motion_.treatPosition - M) < treatCatch) {
        motion_.treatCaptured = true;
        motion_.capturedTreatSocket = parts_.head->convertFrom(motion_.treatPosition, parts_.root.get());
    }
    motion_.previousTreatPoint = parts_.root->convert(motion_.treatPosition, parts_.world.get());
}

void DogRig::updateChew(const CatBehavior& behavior, const DogPose& pose, float delta, float retirement) {
    const CatBehavior::State& state = behavior.state();
    const float a = float(state.age);
    petkit::showScaled(*parts_.chewBone, smooth((a - 0.15f) / 0.4f) * retirement);
    // A slow sway between the front paws.
    const glm::quat sway = qy(0.035f * std::sin(0.8f * a) * pose.pawOverride);
    parts_.chewBone->setOrientation(sway);
    const glm::vec3 rest{0.0f, 0.12f, float(parts_.anatomy.shoulder) + 0.62f};
    // On the ground in front of the dog, out of the body, the paws and the head; the mouth may
    // close on it.
    parts_.chewBone->setPosition(clearBone(rest, rest, sway, chewScale, solidVolumes(true, true, false)));
    if (a > chewFirstBite && delta > 0 && state.phase != CatPhase::settle &&
        motion_.played.insert("chew-first-bite").second)
        motion_.contactCue = "crunch";
}

void DogRig::lick(glm::vec3 target, float amount) {
    const glm::vec3 M = mouthPoint();
    if (!(amount > 0.015f) || !(glm::length(target - M) > 0.004f)) {
        petkit::enable(*parts_.contactTongue, false);
        return;
    }
    const float h = std::min(amount, 1.0f);
    const glm::vec3 tip = M + h * (target - M);
    const glm::vec3 v = tip - M;
    const float length = glm::length(v);
    petkit::enable(*parts_.contactTongue, true);
    parts_.contactTongue->setPosition((M + tip) * 0.5f);
    parts_.contactTongue->setOrientation(platform::quaternion(zAxis, v / length));
    petkit::scaleTo(*parts_.contactTongue, {0.17f * float(parts_.anatomy.headWidth), 0.018f, length * 0.5f + 0.01f});
}

} // namespace tumbletoe
