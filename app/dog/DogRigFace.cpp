// The dog's face in motion: the blink schedule, the lids, pupils and brows of both eyes, the jaw
// (closing around the ball while it is carried), the dark mouth opening, the tongue and the ears
// with their spring. Every frame sets the face from the pose; only the blink schedule and the ear
// spring persist. Transforms and enabled flags are written only when they change, and nothing is
// allocated.
#include "app/behaviour/CatBehavior.h"
#include "app/dog/DogRig.h"
#include "app/modelkit/PetEntityWriting.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

using petkit::enable;
using petkit::finiteOr0;
using petkit::scaleTo;
using petkit::turn;

// The 32-bit constant the dog's cyclic motions use for pi.
constexpr float pi = 3.1415925f;

// ---- Blinks (seconds of the behaviour's clock) ----
constexpr double blinkLengthBase = 0.22; // + blinkLengthRange * r1
constexpr double blinkLengthRange = 0.07;
constexpr double blinkGapBase = 2.8; // + blinkGapRange * r2 to the next blink
constexpr double blinkGapRange = 4.0;
constexpr double blinkClosing = 0.38; // the share of a blink spent closing

// ---- Eyes ----
constexpr float careClosure = 0.12f; // lids closed by a neglected dog
constexpr float upperLidTurn = -1.26f;
constexpr float lowerLidTurn = 1.21f;
constexpr float closedEyeAt = 0.985f; // from this closure only the closed-eye line shows
constexpr float pupilYaw = 0.065f, pupilYawLimit = 0.14f;
constexpr float pupilPitch = -0.06f, pupilPitchLimit = 0.1f;
constexpr float pupilDepth = 0.027f;
constexpr float pupilWidth = 0.66f, pupilHeight = 0.78f, pupilThickness = 0.006f;
constexpr float pupilAlertWidening = 0.1f;
constexpr float browAlertLift = 0.014f, browPleasureLift = 0.008f, browPleasureTilt = 0.055f;

// ---- Jaw, mouth and tongue ----
constexpr float jawTurn = 0.37f;
constexpr float mouthShownAbove = 0.035f;
constexpr float mouthOpening = 0.17f, mouthSlit = 0.009f;
constexpr float mouthDepth = -0.43f, mouthDrop = 0.028f;
constexpr float tongueShownAbove = 0.015f;
constexpr float tongueDrop = -0.012f, tongueSeat = 0.77f, tongueReach = 0.07f;
constexpr float tongueWidth = 0.23f, tongueThickness = 0.023f, tongueLength = 0.18f, tongueStretch = 0.08f;

// ---- Ears ----
constexpr float careEarBack = 0.17f;
constexpr float earSpringFrequency = 7.0f;
constexpr float earTurnFollow = 0.09f;
constexpr float earFlick = 0.12f, earFlickSpacing = 2.4f, earFlickRate = 0.59f;
constexpr int earFlickSharpness = 26;

// Clamped to 0...1, NaN counting as 0, then eased; formed in double precision.
float smoothstep(double x) {
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, 0.0, 1.0);
    return float(x * x * (3 - 2 * x));
}

glm::quat qz(float angle) { return glm::angleAxis(angle, glm::vec3(0.0f, 0.0f, 1.0f)); }

// How firmly the jaw holds the ball in each phase of the game, 0 when it holds none.
float gripWeight(const CatBehavior::State& state) {
    if (state.action != PetAction::fetch) return 0;
    const double age = state.fetchAge;
    switch (state.fetchPhase) {
    case FetchPhase::pickup: return smoothstep((age - 0.86) / 0.19);
    case FetchPhase::returning: return 1;
    case FetchPhase::drop:
    case FetchPhase::done: return 1.0f - smoothstep(4.0 * (age - 0.9));
    default: return 0;
    }
}

} // namespace

void DogRig::updateFace(const CatBehavior& behavior, const DogPose& pose, glm::vec3 look, float careLow, float delta,
                        float motion) {
    const CatBehavior::State& state = behavior.state();
    const float W = finiteOr0(state.weight);
    const double clock = std::isfinite(state.clock) ? state.clock : 0.0;
    const float age = finiteOr0(state.age);
    careLow = finiteOr0(careLow);
    look = petkit::finiteOr0(look);
    motion = finiteOr0(motion);

    // Blinks: a new one is scheduled only while time runs, the one under way always ends.
    if (delta > 0 && clock >= motion_.nextBlink) {
        motion_.blinkStart = clock;
        const double r1 = motion_.blinkRandom.next();
        const double r2 = motion_.blinkRandom.next();
        motion_.blinkDuration = blinkLengthBase + blinkLengthRange * r1;
        motion_.nextBlink = clock + blinkGapBase + blinkGapRange * r2;
    }
    const double t = (clock - motion_.blinkStart) / motion_.blinkDuration;
    float blink = 0;
    if (t >= 0 && t < 1)
        blink = t < blinkClosing ? smoothstep(t / blinkClosing)
                                 : 1.0f - smoothstep((t - blinkClosing) / (1.0 - blinkClosing));

    // Lids, globes, pupils and brows.
    const float closure = std::clamp(std::max(blink, pose.closeEyes * W + careClosure * careLow), 0.0f, 1.0f);
    const float open = 1.0f - closure;
    const glm::quat upperLid = DogHeadMotion::euler({upperLidTurn * open, 0.0f, 0.0f});
    const glm::quat lowerLid = DogHeadMotion::euler({lowerLidTurn * open, 0.0f, 0.0f}) * qz(pi);
    const float widening = 1.0f + pupilAlertWidening * pose.alert * W;
    const float browLift = W * (browAlertLift * pose.alert + browPleasureLift * pose.pleasure);
    const float browTilt = browPleasureTilt * pose.pleasure * W;
    for (std::size_t i = 0; i < parts_.eyes.size(); ++i) {
        DogEye& eye = parts_.eyes[i];
        turn(*eye.upper, upperLid);
        turn(*eye.lower, lowerLid);
        enable(*eye.globe, closure < closedEyeAt);
        enable(*eye.closed, closure >= closedEyeAt);
        petkit::place(*eye.pupil,
                      {std::clamp(pupilYaw * look.y, -pupilYawLimit * eye.width, pupilYawLimit * eye.width),
                       std::clamp(pupilPitch * look.x, -pupilPitchLimit * eye.height, pupilPitchLimit * eye.height),
                       pupilDepth});
        scaleTo(*eye.pupil, {pupilWidth * widening * eye.width, pupilHeight * widening * eye.height, pupilThickness});
        glm::vec3 browPosition = eye.brow->position();
        browPosition.y = browLift;
        petkit::place(*eye.brow, browPosition);
        turn(*eye.brow, DogHeadMotion::euler({0.0f, 0.0f, i == 0 ? browTilt : -browTilt}));
    }

    // The jaw, closing around the ball from its pickup to its drop.
    const float m = std::clamp(pose.jaw * W, 0.0f, 1.0f);
    glm::quat jawOrientation = DogHeadMotion::euler({jawTurn * m, 0.0f, 0.0f});
    glm::vec3 jawScale{1.0f};
    if (const float g = gripWeight(state); g > 0) {
        const float hold = g * W;
        jawOrientation = glm::slerp(jawOrientation, DogHeadMotion::euler({motion_.fetchGrip.pitch, 0.0f, 0.0f}), hold);
        jawScale.z = 1.0f + (motion_.fetchGrip.stretch - 1.0f) * hold;
    }
    turn(*parts_.jaw, jawOrientation);
    scaleTo(*parts_.jaw, jawScale);

    // The dark mouth opening.
    const float headHeight = float(parts_.anatomy.headHeight);
    enable(*parts_.mouth, m > mouthShownAbove);
    glm::vec3 mouthScale = parts_.mouth->scale();
    mouthScale.y = mouthOpening * headHeight * m + mouthSlit;
    scaleTo(*parts_.mouth, mouthScale);
    glm::vec3 mouthPosition = parts_.mouth->position();
    mouthPosition.y = mouthDepth * headHeight - mouthDrop * m;
    petkit::place(*parts_.mouth, mouthPosition);

    // The tongue; the treat and the drink lick with the props' tongue instead.
    const float lick = pose.tongue * W;
    const bool propsLick = state.action == PetAction::treat || state.action == PetAction::drink;
    enable(*parts_.tongue, lick > tongueShownAbove && !propsLick);
    const float muzzle = float(parts_.anatomy.muzzle);
    petkit::place(*parts_.tongue, {0.0f, tongueDrop, tongueSeat * muzzle + tongueReach * lick});
    scaleTo(*parts_.tongue, {tongueWidth * float(parts_.anatomy.headWidth), tongueThickness,
                             tongueLength * muzzle + tongueStretch * lick});

    // The shake's flap and the ear spring, following turns and the look.
    const float shake = state.action == PetAction::shake ? smoothstep(2.0 * (double(age) - 0.65)) *
                                                               (1.0f - smoothstep((double(age) - 3.2) / 0.9)) * W
                                                         : 0.0f;
    const glm::vec3 E = motion_.earSpring.advance({earTurnFollow * finiteOr0(state.turnRate), look.y, shake}, delta,
                                                  earSpringFrequency);

    // The ears.
    const float back = pose.earBack * W + careEarBack * careLow;
    for (std::size_t i = 0; i < parts_.ears.size(); ++i) {
        const float s = i == 0 ? -1.0f : 1.0f;
        const float n = float(i);
        glm::vec3 angles;
        if (parts_.anatomy.uprightEars) {
            const float flick =
                earFlick * motion *
                float(std::pow(std::max(std::sin(earFlickSpacing * n + earFlickRate * float(clock)), 0.0f),
                               earFlickSharpness));
            angles = {-0.07f - 0.23f * back, 0.1f * s + 0.22f * E.y + s * flick, -s * (0.13f + 0.19f * back)};
        } else {
            const float swing =
                0.075f * motion_.locomotion.amount * std::sin(0.55f * n + 2.0f * pi * motion_.locomotion.cycle);
            const float flap = 0.22f * shake * std::sin(14.0f * age + n);
            angles = {0.04f + 1.02f * pose.sleep * W + motion * (swing + flap), 0.07f * s + 0.55f * E.x,
                      s * (0.045f + 0.08f * back) + 0.22f * E.x};
        }
        turn(*parts_.ears[i], DogHeadMotion::euler(angles));
    }
}

} // namespace tumbletoe
