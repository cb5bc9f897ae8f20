// The cat's face in motion: the blink schedule and the lids, pupils and brows, the mouth, jaw,
// tongue and nose, the ears and the whisker fans. Every frame writes only the transforms and
// enabled flags that changed, and allocates nothing.
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/PetEntityWriting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tumbletoe {

namespace {

// ---- Blinks (seconds of the behaviour's clock) ----
constexpr double doubleBlinkLength = 0.2; // the second blink of a double blink
constexpr double blinkLengthBase = 0.22;  // + blinkLengthRange * u1
constexpr double blinkLengthRange = 0.08;
constexpr double blinkGapBase = 2.8; // + blinkGapRange * u2 to the next blink
constexpr double blinkGapRange = 4.3;
constexpr double doubleBlinkChance = 0.22; // u3 below this blinks again
constexpr double doubleBlinkDelay = 0.4;
// A 0.25 s blink thus closes in 0.095 s and takes the other 0.155 s to open.
constexpr float blinkClosing = 0.38; // the share of a blink spent closing

// ---- Eyes ----
constexpr float careClosure = 0.1; // lids closed by a cat low on care
constexpr float pleasureClosure = 0.055;
constexpr float upperLidTurn = -1.28f; // Rx of the open upper lid
constexpr float lowerLidTurn = 1.2f;   // Rx of the open lower lid (turned over by pi about z)
constexpr float closedEyeAt = 0.985f;  // from this closure only the closed-eye line shows
// The sideways limit is reached at a look yaw of about 0.35 (0.045 / 0.13); beyond that the pupil
// stays put.
constexpr float pupilYaw = 0.13f, pupilYawLimit = 0.045f;
constexpr float pupilPitch = -0.12f, pupilPitchLimit = 0.035f;
constexpr float pupilDepth = 0.11f;
constexpr glm::vec3 pupilSlit{0.067f, 0.173f, 0.013f};
constexpr float pupilAlertWidth = 0.031f;
// The slit shortens by this share of the pupil's travel up or down and across (as a turned eye
// foreshortens it), which keeps its ends inside the lids' ellipsoid at every look.
constexpr float pupilShortenByPitch = 1.0f, pupilShortenByYaw = 0.4f;
constexpr float browAlertLift = 0.018f, browPleasureDrop = 0.02f;
constexpr float browAlertTurn = 0.045f, browPleasureTurn = 0.035f;

// ---- Mouth, jaw, tongue and nose ----
constexpr float mouthShownAbove = 0.015f;
// The same as the mouth line's resting position in the head's construction; changing only one of
// them makes the piece jump on the first posed frame.
constexpr glm::vec3 mouthRest{0.0f, -0.33f, 0.716f};
constexpr float mouthDrop = 0.038f;
constexpr glm::vec3 mouthScaleRest{0.105f, 0.012f, 0.024f};
constexpr glm::vec3 mouthScaleOpen{0.035f, 0.115f, 0.0f};
constexpr glm::vec3 jawRest{0.0f, -0.33f, 0.615f};
constexpr float jawDrop = 0.115f, jawTurn = 0.2f;
constexpr float tongueShownAbove = 0.015f;
constexpr glm::vec3 tongueRest{0.0f, -0.005f, 0.16f};
constexpr float tongueReach = 0.055f;
constexpr glm::vec3 tongueScaleRest{0.063f, 0.018f, 0.035f};
constexpr float tongueStretch = 0.095f;
constexpr float twitchRate = 5.2f;      // the curious nose, max(sin(rate * age), 0)^sharpness
constexpr float twitchSharpness = 6.0f; // (short twitches with rests between)
constexpr float noseDepth = 0.763f, noseTwitch = 0.008f;

// ---- Ears ----
constexpr float careEarFold = 0.18f;
constexpr float earPitch = -0.04f, earFoldPitch = -1.1f, earAlertPitch = 0.035f;
constexpr float earRoll = 0.18f, earFoldRoll = 0.8f, earAlertRoll = -0.055f;
constexpr float earYaw = 0.075f;
constexpr float earLookYaw = 0.2f, earLookYawLimit = 0.28f;
constexpr float earFlickSpacing = 2.7f, earFlickRate = 0.61f, earFlickTurn = 0.16f;
constexpr int earFlickSharpness = 24;

// ---- Whiskers ----
constexpr float whiskerTwitchSpread = 0.08f, whiskerAlertSpread = 0.07f;
constexpr float whiskerRate = 1.1f, whiskerSway = 0.008f;

float finite(float x) { return std::isfinite(x) ? x : 0.0f; }
double finite(double x) { return std::isfinite(x) ? x : 0.0; }

// NaN has to be caught before the clamp, which would pass it on. Infinities need no such check,
// since the clamp takes them to 0 or 1.
float smoothstep(float x) {
    const float c = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * c) * c * c;
}

// An infinite x becomes 0 before the clamp, so it lands at 0 (or the nearer bound), not at the
// limit on its side.
float clamped(float x, float low, float high) { return std::clamp(finite(x), low, high); }

glm::quat turnX(float a) { return PetModelBuilder::rotation(a, 0.0f, 0.0f); }

using petkit::enable;
using petkit::place;
using petkit::scaleTo;
using petkit::turn;

// Matches the building order in buildHead, where index 0 is the side of negative x.
float sideOf(std::size_t index) { return index == 0 ? -1.0f : 1.0f; }

} // namespace

// Cleans the inputs of non-finite values and fades the pose by the action's weight once, so the
// helpers below receive ready amounts. The nose must run before the whiskers, which reuse its
// twitch.
void CatRig::updateFace(const CatBehavior::State& state, bool paused, const CatRigPose& pose, glm::vec3 look,
                        float careLow, float motion) {
    const double now = finite(state.clock);
    const float w = finite(static_cast<float>(state.weight));
    careLow = finite(careLow);
    motion = finite(motion);
    look = glm::vec3(finite(look.x), finite(look.y), finite(look.z));
    const float alert = finite(pose.alert) * w;
    const float pleasure = finite(pose.pleasure) * w;

    const float blink = advanceBlink(now, paused);
    // The blink and the mood's closure compete by maximum instead of adding up. With careLow and
    // pleasure at 1 the lids rest at 0.155, and a blink only shows once it passes that.
    const float closure = std::clamp(
        std::max(blink, finite(pose.closeEyes) * w + careClosure * careLow + pleasureClosure * pleasure), 0.0f, 1.0f);
    poseEyes(closure, look, alert, pleasure);
    poseMouth(state, pose, w);
    const float twitch = twitchNose(state, w);

    const float time = static_cast<float>(now);
    updateEars(time, finite(pose.earFold) * w + careEarFold * careLow, alert, look.y, motion);
    fanWhiskers(time, twitch, alert, motion);
}

// Starts a blink when one is due, then derives the closure from the time since the last start.
// While paused no blink starts and no random number is drawn, but a blink already begun still
// follows `now`.
float CatRig::advanceBlink(double now, bool paused) {
    if (!paused) {
        // The pending second blink goes first and leaves nextBlink alone. Infinity means none is
        // pending, as no finite clock reaches it.
        if (now >= motion_.doubleBlinkAt) {
            motion_.blinkStart = now;
            motion_.blinkDuration = doubleBlinkLength;
            motion_.doubleBlinkAt = std::numeric_limits<double>::infinity();
        } else if (now >= motion_.nextBlink) {
            motion_.blinkStart = now;
            // All three numbers are drawn for each scheduled blink, even when no second one
            // follows, so the random sequence advances by a fixed amount.
            const double u1 = motion_.blinkRandom.next();
            const double u2 = motion_.blinkRandom.next();
            const double u3 = motion_.blinkRandom.next();
            motion_.blinkDuration = blinkLengthBase + blinkLengthRange * u1;
            // Counted from this blink's start, not its end: u2 = 0.5 puts the next one 4.95 s
            // later. The shortest gap, 2.8 s, leaves room for the second blink at 0.4 s.
            motion_.nextBlink = now + blinkGapBase + blinkGapRange * u2;
            if (u3 < doubleBlinkChance) motion_.doubleBlinkAt = now + doubleBlinkDelay;
        }
    }
    const float p = static_cast<float>((now - motion_.blinkStart) / motion_.blinkDuration);
    float blink = 0;
    // Outside this range, or with p NaN, the lids stay open. Inside it the closure rises to 1 at p
    // = 0.38 and falls again: p = 0.19 and p = 0.69 both give 0.5.
    if (p >= 0.0f && p < 1.0f)
        blink = p < blinkClosing ? smoothstep(p / blinkClosing)
                                 : 1.0f - smoothstep((p - blinkClosing) / (1.0f - blinkClosing));
    return blink;
}

void CatRig::poseEyes(float closure, glm::vec3 look, float alert, float pleasure) {
    const float c = closure;
    // The lids' angles are measured from the closed position, so the open share scales them: a
    // closure of 0.5 turns the upper lid by -0.64 and the lower by 0.6.
    const float o = 1.0f - c;
    const glm::quat upperLid = turnX(upperLidTurn * o);
    // Both lids are built alike, so the half turn about z, applied first, makes this one the
    // lower; the tilt about x follows.
    const glm::quat lowerLid =
        turnX(lowerLidTurn * o) * PetModelBuilder::rotation(0.0f, 0.0f, std::numbers::pi_v<float>);
    const glm::vec3 pupilPosition{std::clamp(pupilYaw * look.y, -pupilYawLimit, pupilYawLimit),
                                  std::clamp(pupilPitch * look.x, -pupilPitchLimit, pupilPitchLimit), pupilDepth};
    // Uses the clamped position, so the slit cannot shrink without end: at both limits it is 0.173
    // - 0.035 - 0.018 = 0.12.
    const float slit =
        pupilSlit.y - pupilShortenByPitch * std::abs(pupilPosition.y) - pupilShortenByYaw * std::abs(pupilPosition.x);
    const glm::vec3 pupilScale{pupilSlit.x + pupilAlertWidth * alert, slit, pupilSlit.z};
    const float browLift = browAlertLift * alert - browPleasureDrop * pleasure;
    const float browTurn = browAlertTurn * alert - browPleasureTurn * pleasure;
    for (std::size_t i = 0; i < parts_.eyes.size(); ++i) {
        CatEye& eye = parts_.eyes[i];
        turn(*eye.upperLid, upperLid);
        turn(*eye.lowerLid, lowerLid);
        // The two tests are complementary, so exactly one of the globe and the closed-eye line is
        // enabled at any closure.
        enable(*eye.globe, c < closedEyeAt);
        enable(*eye.closed, c >= closedEyeAt);
        place(*eye.pupil, pupilPosition);
        scaleTo(*eye.pupil, pupilScale);
        // Only y is replaced, with an absolute lift, so nothing accumulates over frames. The
        // brow's place above the eye lies in its tube's points, not in this joint.
        glm::vec3 brow = eye.brow->position();
        brow.y = browLift;
        place(*eye.brow, brow);
        turn(*eye.brow, PetModelBuilder::rotation(0.0f, 0.0f, sideOf(i) * browTurn));
    }
}

void CatRig::poseMouth(const CatBehavior::State& state, const CatRigPose& pose, float w) {
    const float m = std::clamp(finite(pose.mouthOpen) * w, 0.0f, 1.0f);
    enable(*parts_.mouth, m > mouthShownAbove);
    place(*parts_.mouth, mouthRest - glm::vec3(0.0f, mouthDrop * m, 0.0f));
    scaleTo(*parts_.mouth, mouthScaleRest + mouthScaleOpen * m);
    // The jaw falls about three times as far as the mouth line, from the same height: fully open
    // they stand at y = -0.445 and -0.368. The lower jaw and tongue are the jaw's children and
    // follow it.
    place(*parts_.jaw, jawRest - glm::vec3(0.0f, jawDrop * m, 0.0f));
    turn(*parts_.jaw, turnX(jawTurn * m));

    const float t = finite(pose.tongue) * w;
    // This tongue shows only on waking; drinking uses the separate contact tongue posed by lick.
    enable(*parts_.tongue, state.action == PetAction::wake && t > tongueShownAbove);
    place(*parts_.tongue, tongueRest + glm::vec3(0.0f, 0.0f, tongueReach * t));
    scaleTo(*parts_.tongue, tongueScaleRest + glm::vec3(0.0f, 0.0f, tongueStretch * t));
}

float CatRig::twitchNose(const CatBehavior::State& state, float w) {
    float twitch = 0;
    if (state.action == PetAction::curious) {
        const float a = finite(static_cast<float>(state.age));
        // The maximum cuts off the negative half wave, which the even power would otherwise turn
        // into a second twitch. One comes about every 1.2 s, the first peaking near age 0.3 s.
        twitch = std::pow(std::max(std::sin(twitchRate * a), 0.0f), twitchSharpness) * w;
    }
    glm::vec3 nosePosition = parts_.nose->position();
    nosePosition.z = noseDepth + noseTwitch * twitch;
    place(*parts_.nose, nosePosition);
    return twitch;
}

void CatRig::fanWhiskers(float time, float twitch, float alert, float motion) {
    const float spread = whiskerTwitchSpread * twitch + whiskerAlertSpread * alert;
    const float phi = whiskerRate * time;
    for (std::size_t i = 0; i < parts_.whiskerFans.size(); ++i) {
        // The spread is mirrored between the fans, while the second one's sway runs one radian
        // ahead so that they don't move in step.
        const glm::quat fan = i == 0 ? PetModelBuilder::rotation(0.0f, spread, -whiskerSway * std::sin(phi) * motion)
                                     : PetModelBuilder::rotation(
                                           0.0f, -spread, whiskerSway * std::sin(static_cast<float>(i) + phi) * motion);
        turn(*parts_.whiskerFans[i], fan);
    }
}

void CatRig::updateEars(float time, float fold, float alert, float lookYaw, float motion) {
    // The fold can exceed 1 before this clamp: a full pose fold on a cat low on care adds up to
    // 1.18.
    const float f = clamped(fold, 0.0f, 1.0f);
    const float a = clamped(alert, 0.0f, 1.0f);
    const float y = clamped(earLookYaw * finite(lookYaw), -earLookYawLimit, earLookYawLimit);
    const float m = clamped(motion, 0.0f, 1.0f);
    time = finite(time);
    // With fold, alert, look and motion at 0 the ears return to their construction angles. A full
    // fold without alert gives a pitch of -1.14 and a roll of 0.98.
    const float pitch = earPitch + earFoldPitch * f + earAlertPitch * a;
    const float roll = earRoll + earFoldRoll * f + earAlertRoll * a;
    for (std::size_t i = 0; i < parts_.ears.size(); ++i) {
        const float s = sideOf(i);
        // The offset per ear keeps the flicks apart. The wave repeats about every 10.3 s, and the
        // high power leaves only its crest: a wave of 0.9 already drops to about 0.08.
        const float wave = std::max(std::sin(earFlickSpacing * static_cast<float>(i) + earFlickRate * time), 0.0f);
        const float flick = std::pow(wave, static_cast<float>(earFlickSharpness)) * earFlickTurn * m;
        // The look's yaw y carries no side factor, so both ears swing the same way towards the
        // look, while the resting yaw, flick and roll are mirrored.
        turn(*parts_.ears[i], PetModelBuilder::rotation(pitch, s * (earYaw + flick) + y, -s * roll));
    }
}

} // namespace tumbletoe
