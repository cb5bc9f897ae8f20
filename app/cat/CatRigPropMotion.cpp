// The props in motion for the frame: which prop groups show for the behaviour's action and how
// large, and how they move (the yarn ball, the butterfly and its wings, the contact tongue's licks,
// the treat and its crumbs, the bowl and care props, the box and its flaps, the toy mouse, the
// hearts, the sleep bubbles and the owner's hand rubbing the belly); the belly's underside; and
// the window point of a root-space point. Every frame writes only transforms and enabled flags
// that change, allocates nothing, and counts inputs that are not finite as 0.
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetHand.h"
#include "app/stage/PetStageSpace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

namespace tumbletoe {

namespace {

using petkit::enable;
using petkit::isFinite;
using petkit::place;
using petkit::scaleTo;
using petkit::turn;

// ---- Yarn ball ----
constexpr float yarnCentreHeight = 0.34f; // the group's origin lies this far below the ball's centre
constexpr float strandSwing = 0.12f;      // the loose strand's yaw per unit of the ball's x
constexpr float strandYaw = -0.35f;

// ---- Butterfly ----
constexpr float bodyPitch = 0.08f;
constexpr float bodyPitchRate = 1.2f;
constexpr float bodyTurn = -0.15f; // yaw per unit of turn rate, within +-bodyTurnLimit
constexpr float bodyTurnLimit = 0.5f;
constexpr float bodyRoll = 0.2f;
constexpr float bodyRollRate = 2.1f;
constexpr float wingOpen = 0.25f; // the wing beat: open + swing sin(rate clock)
constexpr float wingSwing = 0.95f;
constexpr float wingRate = 29;

// ---- Grooming lick ----
constexpr float lickLeast = 0.01f; // a lick amount this low or lower leaves the tongue in

// ---- Treat biscuit ----
constexpr float biscuitShrinkStart = 3.12f; // once caught, it shrinks away over the next 0.33 s
constexpr float biscuitShrinkLength = 0.33f;
constexpr float biscuitTipStart = 2.55f; // it tips forward a quarter turn while drawn to the mouth
constexpr float biscuitTipLength = 0.53f;

// ---- Cardboard box ----
constexpr float boxSettleStart = 0.77f; // seconds into the settle phase, then gone in 0.13 s
constexpr float boxSettleLength = 0.13f;
constexpr glm::vec3 boxPlace{0.0f, 0.0f, 4.12f}; // ahead of propRoot
constexpr float flapOpen = 0.2f;                 // radians the flaps hang open
constexpr float flapWobbleStart = 3.2f;
constexpr float flapWobble = 0.1f;
constexpr float flapWobbleDecay = 4;
constexpr float flapWobbleRate = 17;

// ---- Toy mouse ----
constexpr float mouseYaw = -0.5f;
constexpr float mouseShakeStart = 2.1f;
constexpr float mouseShake = 0.12f;
constexpr float mouseShakeDecay = 6;
constexpr float mouseShakeRate = 24;

// ---- Hearts ----
constexpr float heartRate = 0.27f; // cycles per second
constexpr float heartSize = 0.24f;
constexpr float heartSizeStep = 0.022f; // per heart
constexpr float heartLeft = -0.52f;
constexpr float heartSpacing = 0.5f;
constexpr float heartHeight = 2.14f;
constexpr float heartRise = 0.88f;
constexpr float heartDepth = 0.58f;
constexpr float heartYaw = 0.15f;
constexpr float heartRoll = 0.1f;
constexpr float heartRollRate = 0.8f;
constexpr float smallestScale = 0.001f; // hearts and bubbles never reach scale 0

// ---- Sleep bubbles ----
constexpr float bubbleStart = 4.2f; // seconds of the action before they fade in over 1.3 s
constexpr float bubbleFadeLength = 1.3f;
constexpr float bubbleRate = 0.14f;
constexpr float bubbleSize = 0.13f;
constexpr glm::vec3 bubbleBase{0.63f, 1.42f, 0.72f};
constexpr glm::vec3 bubbleRise{0.2f, 0.75f, 0.0f};

// ---- The owner's hand ----
constexpr float handOutLead = 1.5f; // the way out starts this long before the planned end
constexpr float handOutLength = 0.85f;
constexpr float handSettleLength = 0.48f;
constexpr float handInStart = 2.15f;
constexpr float handInLength = 0.7f;
constexpr float rubStart = 2.85f; // the rub rises over 0.5 s
constexpr float rubRise = 2;
constexpr float rubAmplitude = 0.65f; // plus rubMotion times motion
constexpr float rubMotion = 0.35f;
constexpr float rubAcross = 0.1f;
constexpr float rubAcrossRate = 3.4f;
constexpr float rubAlong = 0.19f;
constexpr float rubAlongRate = 1.7f;
constexpr float rubCentre = -0.2f; // slightly behind the torso's middle
constexpr float tangentStep = 0.003f;
constexpr float landStart = 2.45f; // the hand comes down onto the belly over 0.6 s
constexpr float landLength = 0.6f;
constexpr float liftAway = 0.62f; // along the normal, per unit of lift
constexpr float liftAside = 0.25f;
constexpr float handClearance = 0.006f;
constexpr float handSize = 0.91f;

// ---- The belly's underside (in units of the torso's scale) ----
constexpr float bulgeCentre = -0.32f; // the bulge towards the belly's rear half
constexpr float bulgeWidth = 0.69f;
constexpr float widthBase = 0.94f;
constexpr float widthBulge = 0.13f;
constexpr float widthSlope = -0.035f;
constexpr float depthBase = 0.97f;
constexpr float depthBulge = 0.035f;
constexpr float sag = 0.035f;
constexpr float roundness = 0.045f;
constexpr float leastRoot = 0.0001f;

float smooth(float x) {
    const float c = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * c) * c * c;
}

float frac(float t) { return t - std::trunc(t); }

// sin(rate t), 0 when the product is beyond the float range (a very late age or clock).
float wave(float rate, float t) {
    const float x = rate * t;
    return std::isfinite(x) ? std::sin(x) : 0.0f;
}

} // namespace

// What the prop groups read of the frame, made finite.
struct CatRig::PropFrame {
    const CatBehavior& behavior;
    const CatRigPose& pose;
    PetAction action;
    float a;         // the action's age
    float c;         // the behaviour's clock
    float w;         // the state's weight
    float prop;      // the pose's prop amount
    float tongueOut; // and its tongue
    float motion;
};

void CatRig::updateProps(const CatBehavior& behavior, const CatRigPose& pose, float, float motion, float delta) {
    const CatBehavior::State& state = behavior.state();
    const PropFrame f{
        .behavior = behavior,
        .pose = pose,
        .action = state.action,
        .a = petkit::finiteOr0(state.age),
        .c = petkit::finiteOr0(state.clock),
        .w = petkit::finiteOr0(state.weight),
        .prop = petkit::finiteOr0(pose.prop),
        .tongueOut = petkit::finiteOr0(pose.tongue),
        .motion = petkit::finiteOr0(motion),
    };
    showYarn(f);
    showButterfly(f);

    // The tongue stays in unless a lick below puts it out.
    enable(*parts_.contactTongue, false);
    lickPaw(f);

    // The treat moves, or rides in the mouth once caught.
    advanceTreat(behavior, petkit::finiteOr0(delta));
    showTreat(f);
    // The lick towards the treat, the crunch and the crumbs.
    updateTreatBite(behavior, f.tongueOut, f.w);

    // The serving bowl and the care props.
    updateCareProps(state, pose);

    showBox(f);
    showMouse(f);
    showHearts(f);
    showSleepBubbles(f);

    // The owner's hand.
    updateHand(behavior, f.motion);
}

void CatRig::showYarn(const PropFrame& f) {
    // The yarn ball, its core rolled and its loose strand swinging with the ball's x.
    const PetAction action = f.action;
    const float w = f.w;
    const float prop = f.prop;
    petkit::showScaled(*parts_.yarn, action == PetAction::yarn ? prop * w : 0.0f);
    if (parts_.yarn->isEnabled) {
        const glm::vec3 ball = petkit::finiteOr0(motion_.yarnPosition);
        place(*parts_.yarn, ball - glm::vec3(0.0f, yarnCentreHeight, 0.0f));
        turn(*parts_.yarnCore, motion_.yarnRotation);
        turn(*parts_.yarnStrand, PetModelBuilder::rotation(0.0f, strandSwing * ball.x + strandYaw, 0.0f));
    }
}

void CatRig::showButterfly(const PropFrame& f) {
    // The butterfly, held at its exit size while it flies away, its wings beating mirrored.
    const CatBehavior::State& state = f.behavior.state();
    const PetAction action = f.action;
    const float a = f.a;
    const float c = f.c;
    const float w = f.w;
    const float prop = f.prop;
    float butterflyAmount = 0;
    if (action == PetAction::butterfly)
        butterflyAmount = motion_.butterflyEscaping ? motion_.butterflyExitScale : prop * w;
    petkit::showScaled(*parts_.butterfly, butterflyAmount);
    if (parts_.butterfly->isEnabled) {
        place(*parts_.butterfly, petkit::finiteOr0(motion_.butterflyPosition));
        const float yaw = std::clamp(bodyTurn * petkit::finiteOr0(state.turnRate), -bodyTurnLimit, bodyTurnLimit);
        turn(*parts_.butterfly,
             PetModelBuilder::rotation(bodyPitch * wave(bodyPitchRate, a), yaw, bodyRoll * wave(bodyRollRate, a)));
        const float beat = wingOpen + wingSwing * wave(wingRate, c);
        for (std::size_t i = 0; i < parts_.wings.size(); ++i)
            turn(*parts_.wings[i], PetModelBuilder::rotation(0.0f, i == 0 ? -beat : beat, 0.0f));
    }
}

void CatRig::lickPaw(const PropFrame& f) {
    // Grooming: the tongue licks the left front paw.
    const PetAction action = f.action;
    const float w = f.w;
    const float tongueOut = f.tongueOut;
    const float groomLick = tongueOut * w;
    if (action == PetAction::groom && groomLick > lickLeast && !contacts_.pawContacts.empty()) {
        const glm::vec3 mouthPoint = jawTip();
        const PetContact::Surface s =
            PetContact::surface(PetContact::Vector(mouthPoint), contacts_.pawContacts[0], PetContact::Vector(0, 1, 0));
        lick(mouthPoint, glm::vec3(s.point), groomLick);
    }
}

void CatRig::showTreat(const PropFrame& f) {
    // The treat biscuit, tipping forward on its way to the mouth and shrinking once caught.
    const PetAction action = f.action;
    const float a = f.a;
    const float w = f.w;
    const float prop = f.prop;
    const bool treat = action == PetAction::treat;
    const float eaten = motion_.treatCaptured ? smooth((a - biscuitShrinkStart) / biscuitShrinkLength) : 0.0f;
    petkit::showScaled(*parts_.treats, treat ? prop * w * (1 - eaten) : 0.0f);
    if (parts_.treats->isEnabled) {
        place(*parts_.treats, petkit::finiteOr0(motion_.treatPosition));
        turn(*parts_.treats,
             PetModelBuilder::rotation(
                 -std::numbers::pi_v<float> / 2 * smooth((a - biscuitTipStart) / biscuitTipLength), 0.0f, 0.0f));
    }
}

void CatRig::showBox(const PropFrame& f) {
    // The box, vanishing quickly as the action settles; its flaps hang open and wobble as the
    // cat jumps in.
    const CatBehavior::State& state = f.behavior.state();
    const PetAction action = f.action;
    const float a = f.a;
    const float w = f.w;
    const float motion = f.motion;
    const CatRigPose& pose = f.pose;
    const float boxWeight = state.phase == CatPhase::settle
                                ? 1 - smooth((petkit::finiteOr0(state.phaseAge) - boxSettleStart) / boxSettleLength)
                                : w;
    petkit::showScaled(*parts_.box,
                       action == PetAction::box ? boxWeight * petkit::finiteOr0(pose.boxVisibility) : 0.0f);
    if (parts_.box->isEnabled) {
        place(*parts_.box, boxPlace);
        const float F = std::max(a - flapWobbleStart, 0.0f);
        const float alpha = flapOpen + flapWobble * motion * std::exp(-flapWobbleDecay * F) * wave(flapWobbleRate, F);
        if (parts_.boxFlaps.size() == 4) {
            turn(*parts_.boxFlaps[0], PetModelBuilder::rotation(0.0f, 0.0f, alpha));
            turn(*parts_.boxFlaps[1], PetModelBuilder::rotation(-alpha, 0.0f, 0.0f));
            turn(*parts_.boxFlaps[2], PetModelBuilder::rotation(0.0f, 0.0f, -alpha));
            turn(*parts_.boxFlaps[3], PetModelBuilder::rotation(alpha, 0.0f, 0.0f));
        }
    }
}

void CatRig::showMouse(const PropFrame& f) {
    // The toy mouse on the ground, shaken after the pounce lands.
    const CatBehavior& behavior = f.behavior;
    const PetAction action = f.action;
    const float a = f.a;
    const float w = f.w;
    const float prop = f.prop;
    const float motion = f.motion;
    petkit::showScaled(*parts_.mouse, action == PetAction::pounce ? prop * w : 0.0f);
    if (parts_.mouse->isEnabled) {
        place(*parts_.mouse, petkit::finiteOr0(groundPropPoint(motion_.mousePoint, 0.0f, behavior)));
        const float shake =
            a > mouseShakeStart
                ? mouseShake * motion * std::exp(-mouseShakeDecay * (a - mouseShakeStart)) * wave(mouseShakeRate, a)
                : 0.0f;
        turn(*parts_.mouse, PetModelBuilder::rotation(0.0f, mouseYaw, shake));
    }
}

void CatRig::showHearts(const PropFrame& f) {
    // Hearts rising in a row above the cat, a third of a cycle apart (moved only while shown).
    // The group's scale shows the amount; the places are divided by it, so hearts shown at less
    // than full amount are smaller but float at their height instead of sinking into the cat.
    const float a = f.a;
    const float w = f.w;
    const CatRigPose& pose = f.pose;
    petkit::showScaled(*parts_.hearts, petkit::finiteOr0(pose.hearts) * w);
    const float heartsShown = parts_.hearts->isEnabled ? parts_.hearts->scale().x : 1.0f;
    const float heartsX = petkit::finiteOr0(pose.bodyPosition.x) * w;
    for (std::size_t i = 0; parts_.hearts->isEnabled && i < parts_.heartModels.size(); ++i) {
        const float k = static_cast<float>(i);
        const float h = frac(k / 3 + heartRate * a);
        platform::Entity& heart = *parts_.heartModels[i];
        scaleTo(heart, glm::vec3(std::max(std::sin(std::numbers::pi_v<float> * h), smallestScale) *
                                 (heartSize + heartSizeStep * k)));
        place(heart,
              glm::vec3(heartsX + heartLeft + heartSpacing * k, heartHeight + heartRise * h, heartDepth) / heartsShown);
        turn(heart,
             PetModelBuilder::rotation(0.0f, heartYaw * std::sin(a + k), heartRoll * std::sin(k + heartRollRate * a)));
    }
}

void CatRig::showSleepBubbles(const PropFrame& f) {
    // Sleep bubbles rising beside the head (moved only while shown; placed like the hearts).
    const float a = f.a;
    const float w = f.w;
    const CatRigPose& pose = f.pose;
    petkit::showScaled(*parts_.sleepBubbles,
                       smooth((a - bubbleStart) / bubbleFadeLength) * w * petkit::finiteOr0(pose.sleep));
    const float bubblesShown = parts_.sleepBubbles->isEnabled ? parts_.sleepBubbles->scale().x : 1.0f;
    for (std::size_t i = 0; parts_.sleepBubbles->isEnabled && i < parts_.bubbles.size(); ++i) {
        const float h = frac(static_cast<float>(i) / 3 + bubbleRate * a);
        platform::Entity& bubble = *parts_.bubbles[i];
        scaleTo(bubble, glm::vec3(std::max(std::sin(std::numbers::pi_v<float> * h), smallestScale) * bubbleSize));
        place(bubble, (bubbleBase + bubbleRise * h) / bubblesShown);
    }
}

void CatRig::updateHand(const CatBehavior& behavior, float motion) {
    if (!parts_.hand) return;
    platform::Entity& handRoot = *parts_.hand->root();
    const CatBehavior::State& state = behavior.state();
    if (state.action != PetAction::belly) {
        enable(handRoot, false);
        return;
    }
    const float a = petkit::finiteOr0(state.age);
    const float D = petkit::finiteOr0(state.duration);
    motion = petkit::finiteOr0(motion);

    // The way in and the way out.
    float out = smooth((a - (D - handOutLead)) / handOutLength);
    if (state.phase == CatPhase::settle)
        out = std::max(out, smooth(petkit::finiteOr0(state.phaseAge) / handSettleLength));
    const float visible = smooth((a - handInStart) / handInLength) * (1 - out);
    if (!(visible > 0.001f)) {
        petkit::showScaled(handRoot, visible);
        return;
    }

    // The rub: a figure of eight on the underside.
    const float rub = (1 - out) * smooth((a - rubStart) * rubRise);
    const float k = rubAmplitude + rubMotion * motion;
    const float x = rubAcross * wave(rubAcrossRate, a) * rub * k;
    const float z = rubAlong * wave(rubAlongRate, a) * rub * k + rubCentre;

    // The contact point and the underside's outward normal, bodyPivot space.
    const glm::vec3 P = bellySurface(x, z);
    const glm::vec3 across = bellySurface(x + tangentStep, z) - bellySurface(x - tangentStep, z);
    const glm::vec3 along = bellySurface(x, z + tangentStep) - bellySurface(x, z - tangentStep);
    const glm::vec3 n = glm::normalize(glm::cross(across, along));

    // The hand's frame in root space: its back along the normal, its fingers along the body.
    const glm::quat Q = parts_.bodyPivot->orientation();
    const glm::vec3 N = Q * n;
    const glm::vec3 forward = Q * glm::vec3(0.0f, 0.0f, 1.0f);
    const glm::vec3 F = glm::normalize(forward - N * glm::dot(N, forward));
    const glm::vec3 R = glm::normalize(glm::cross(N, F));
    const glm::vec3 C = parts_.bodyPivot->position() + Q * P;
    if (!isFinite(N) || !isFinite(F) || !isFinite(R) || !isFinite(C)) {
        enable(handRoot, false);
        return;
    }

    // Down onto the belly, and away again on the way out.
    const float lift = 1 - smooth((a - landStart) / landLength) + out;
    enable(handRoot, true);
    place(handRoot, C + N * (liftAway * lift + handClearance) + R * (liftAside * lift));
    turn(handRoot, platform::quaternion(glm::mat3(R, N, F)));
    scaleTo(handRoot, glm::vec3(handSize * visible));

    parts_.hand->curl(rub, a);
    parts_.hand->support(C, N, *parts_.root, handClearance);
}

glm::vec3 CatRig::bellySurface(float x, float z) const {
    x = petkit::finiteOr0(x);
    z = petkit::finiteOr0(z);
    const glm::vec3 p = parts_.body->position();
    const glm::vec3 q = parts_.body->scale();
    const float v = (z - p.z) / q.z;
    const float bulge = (v - bulgeCentre) / bulgeWidth;
    const float g = std::exp(-bulge * bulge);
    const float k = widthBase + widthBulge * g + widthSlope * v;
    const float u = (x - p.x) / (q.x * k);
    const float r = std::sqrt(std::max(1 - u * u - v * v, leastRoot));
    const float y = p.y + q.y * (-(depthBase + depthBulge * g) * r - sag * (1 - v * v) + roundness * r * r);
    return {x, std::isfinite(y) ? y : petkit::finiteOr0(p.y), z};
}

glm::vec2 CatRig::screenFromProp(glm::vec3 point, float height, const CatBehavior& behavior) const {
    const glm::vec3 P = parts_.root->convert(point, parts_.world.get());
    const float y = P.y - height * motion_.renderedSize;
    const float W = static_cast<float>(behavior.width());
    const float H = static_cast<float>(behavior.height());
    return {W / 2 + PetStageSpace::pixelsPerUnit * P.x,
            H / 2 - PetStageSpace::pixelsPerUnit * (PetStageSpace::cosPitch * y - PetStageSpace::sinPitch * P.z)};
}

} // namespace tumbletoe
