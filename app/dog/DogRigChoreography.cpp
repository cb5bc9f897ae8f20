// The dog's choreography: the action's target pose for one frame, formed from the rest pose, the
// breed's proportions, the behaviour's clock and the rig's placement this frame (for the window
// points it looks at). Resting, walking and care actions, the tricks and play, the fetch game
// (the looks at the ball, the reach down to it and the give), the chases (whose bark is the one
// thing the choreography changes in the rig: the one-shot cue) and the pointer actions.
#include "app/behaviour/PetCareTimeline.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogRigTuning.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {
namespace {

// Smoothstep of x clamped to 0...1; a value that is not a number counts as 0.
float smooth(float x) {
    // std::clamp hands a NaN straight through, and one NaN weight would spread into positions and
    // angles, so it is caught first.
    if (std::isnan(x)) return 0.0f;
    const float c = std::clamp(x, 0.0f, 1.0f);
    // The slope is zero at both ends, so movements start and stop gently: x = 0.25 gives 2.5 *
    // 0.0625, about 0.16, and x = 0.5 gives exactly 0.5.
    return (3.0f - 2.0f * c) * c * c;
}

float clamp01(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

// Does not limit t; a weight outside 0...1 would overshoot, so callers clamp it or pass one that
// is already in range.
glm::vec3 lerp(glm::vec3 p, glm::vec3 q, float t) { return p + t * (q - p); }

// Rises from `start` over `width` seconds of the age a (up), or falls (down).
struct Curve {
    // Age in seconds, of the action, the fetch phase or the chase stage, depending on who builds
    // the curve.
    float a;
    // With start 0.4 and width 1.4 the value is 0 until 0.4, 0.5 at 1.1 and 1 from 1.8 on.
    float up(float start, float width) const { return smooth((a - start) / width); }
    // Multiplying an up by a later down gives the pulse used throughout: rise, hold, then return
    // to 0 at start plus width of the down.
    float down(float start, float width) const { return 1.0f - up(start, width); }
};

// The height of the gait's paws at rest.
float restPawHeight(const DogMorphology& anatomy) { return anatomy.legLength < 0.65 ? 0.115f : 0.145f; }

const dogrig::TailWag& wag = dogrig::tailWag;

} // namespace

// The point in the head's space that has to meet food or water, below and in front of the head's
// centre. Head height 0.5, head depth 0.4 and muzzle 0.2 give y = -0.235 and z = 0.312 + 0.164 =
// 0.476.
glm::vec3 DogRig::mouthSocket() const {
    return {0.0f, float(-0.47 * anatomy.headHeight), float(0.78 * anatomy.headDepth + 0.82 * anatomy.muzzle)};
}

// The same point moved 0.16 down and 0.19 forward, used when the target is the ball's centre and
// not something touched by the lips.
glm::vec3 DogRig::fetchMouthSocket() const {
    return {0.0f, float(-0.47 * anatomy.headHeight - 0.16),
            float(0.78 * anatomy.headDepth + 0.82 * anatomy.muzzle + 0.19)};
}

// Finds the head position that brings the mouth onto target at the given pitch. Body position,
// body angles and the head's yaw and roll must be final before the call, because they enter the
// result; changing them afterwards moves the mouth off the target.
void DogRig::placeMouth(glm::vec3 target, float pitch, DogPose& pose, bool fetch) const {
    pose.headAngles.x = pitch;
    pose.gazeWeight = 0.0f;
    const glm::vec3 socket = fetch ? fetchMouthSocket() : mouthSocket();
    const glm::quat head = euler({pitch, pose.headAngles.y, pose.headAngles.z});
    const glm::quat body = euler(pose.bodyAngles);
    // Solves target = bodyPosition + body * (headPosition + head * socket) for headPosition, which
    // is relative to the body.
    pose.headPosition = glm::inverse(body) * (target - pose.bodyPosition - body * (head * socket));
}

// The head reaching with the mouth to target at pitch, by reach weight w; the gaze weight is the
// caller's.
static void reachMouth(const DogRig& rig, DogPose& pose, glm::vec3 target, float pitch, float w, bool fetch) {
    // The full reach is solved on a copy so that only head position and angles are taken over, and
    // the zeroed gaze weight of placeMouth is dropped with the copy.
    DogPose reached = pose;
    rig.placeMouth(target, pitch, reached, fetch);
    pose.headPosition = lerp(pose.headPosition, reached.headPosition, clamp01(w));
    // The position blends from the current pose, but the angles scale up from zero, so any pitch
    // set before the call is lost.
    pose.headAngles = w * reached.headAngles;
}

// Starts from a copy of the rest pose and lets one case change it, so whatever a case leaves alone
// stays at rest. An action without a case keeps the rest pose with the wandering gaze. Times are
// in seconds of the action's age, and endings that depend on its length are counted back from d.
DogPose DogRig::choreography(const CatBehavior& behavior) {
    const CatBehavior::State& state = behavior.state();
    DogPose pose = restPose;
    const float a = float(state.age);
    const float d = float(state.duration);
    const float clock = float(state.clock);
    const Curve t{a};
    const DogMorphology& m = anatomy;
    const float bodyHeight = float(m.bodyHeight);
    const float bodyWidth = float(m.bodyWidth);
    const float legLength = float(m.legLength);
    const float headHeight = float(m.headHeight);
    const float shoulder = float(m.shoulder);
    const float hip = float(m.hip);
    const DogPose& rest = restPose;

    // Default look: a point 4 ahead that drifts 0.8 to either side, taking about 19 seconds per
    // cycle. It runs on the clock rather than on the action's age.
    pose.gaze = {0.8f * std::sin(0.33f * clock), bodyHeight + 0.4f, 4.0f};

    switch (state.action) {
    case PetAction::idle: {
        // Sits down between 0.4 and 1.8 seconds and stays seated, since there is no matching fall.
        const float s = t.up(0.4f, 1.4f);
        pose.sit = s;
        pose.pawOverride = s;
        pose.bodyPosition.y += -0.25f * legLength * s;
        pose.bodyAngles.x = -0.1f * s;
        pose.headPosition.y += 0.05f * s;
        // The hind paws slide forward under the seated body. Multiplying x moves each one outward
        // on its own side, whatever its sign.
        for (std::size_t i : {2u, 3u}) {
            pose.paws[i].z += 0.24f * s;
            pose.paws[i].x *= 1.0f + 0.18f * s;
        }
        pose.headAngles.z = 0.07f * std::sin(0.66f * a);
        // A single slow blink: closing from 3.7 to 4.0, held until 4.3 and open again by 4.8,
        // never more than 0.72 shut.
        pose.closeEyes = 0.72f * t.up(3.7f, 0.3f) * t.down(4.3f, 0.5f);
        pose.wag = wag.idle;
        break;
    }
    case PetAction::stroll:
    case PetAction::leave:
        pose.alert = 0.25f;
        pose.wag = wag.stroll;
        pose.gazeWeight = 0.28f;
        // A short glance to one side on leaving, complete at 0.3 seconds and gone by 1.1.
        if (state.action == PetAction::leave) pose.headAngles.y = -0.35f * t.up(0.1f, 0.2f) * t.down(0.7f, 0.4f);
        break;
    case PetAction::nap: {
        const float z = t.up(0.5f, 2.2f);
        pose.sleep = z;
        pose.closeEyes = z;
        pose.pawOverride = z;
        pose.tailCurl = z;
        // Subtracting the standing height makes this a lowering to a lying height set by body
        // width. A width of 0.5 gives 0.415 + 0.1 = 0.515 if the rest pose stands at bodyHeight.
        pose.bodyPosition.y += z * (0.83f * bodyWidth + 0.1f - bodyHeight);
        pose.bodyAngles = {0.0f, -0.1f * z, 0.12f * z};
        const glm::vec3 target{0.16f, headHeight + 0.055f, shoulder + 0.45f};
        const glm::quat body = euler(pose.bodyAngles);
        // The resting place of the head is given in the rig's space, while headPosition is
        // relative to the body. The body's height and angles must therefore be set first, as they
        // are above.
        const glm::vec3 local = glm::inverse(body) * (target - pose.bodyPosition);
        pose.headPosition = lerp(rest.headPosition, local, z);
        pose.headAngles = {0.1f * z, -0.23f * z, 0.0f};
        for (std::size_t i = 0; i < pose.paws.size(); ++i) {
            pose.paws[i].x *= 1.0f - 0.2f * z;
            pose.paws[i].z += (i < 2 ? 0.13f : 0.28f) * z;
        }
        pose.wag = wag.nap;
        pose.earBack = 0.3f * z;
        pose.gazeWeight = 0.0f;
        break;
    }
    case PetAction::wake: {
        // The stretch lasts from 0.4 to 4.0 seconds, and the yawn below rises and fades inside it.
        const float st = t.up(0.4f, 1.2f) * t.down(2.9f, 1.1f);
        pose.bodyAngles.x = 0.2f * st;
        pose.bodyPosition.y -= 0.09f * st;
        // The head is carried by the body, so this drop adds to the body's own.
        pose.headPosition.y -= 0.09f * st;
        pose.headAngles.x = -0.16f * st;
        pose.paws[0].z += 0.25f * st;
        pose.paws[1].z += 0.25f * st;
        pose.pawOverride = st;
        const float yawn = 0.85f * t.up(1.35f, 0.5f) * t.down(2.55f, 0.7f);
        pose.jaw = yawn;
        pose.tongue = 0.7f * yawn;
        pose.closeEyes = 0.85f * yawn;
        pose.wag = wag.wake;
        pose.gazeWeight = 0.0f;
        break;
    }
    case PetAction::treat: {
        // The head is down by 1.55 seconds and lifts from 3.2 to 4.3. The tongue is out before the
        // bite at 3.05 and draws back as chewing begins, so the chewing carries on while the head
        // rises.
        const float w = t.up(0.55f, 1.0f) * t.down(3.2f, 1.1f);
        reachMouth(*this, pose, snackPoint() + glm::vec3(0.0f, 0.11f, 0.0f), 0.78f, w, false);
        const float bite = t.up(3.05f, 0.25f);
        const float chew = bite * t.down(5.6f, 0.4f);
        // The jaw swings between 0.02 and 0.34 about two and a half times a second, and is nearly
        // shut at 3.65 seconds.
        pose.jaw = chew * (0.18f - 0.16f * std::cos(15.7f * (a - 3.65f)));
        pose.tongue = t.up(2.12f, 0.23f) * t.down(3.05f, 0.23f);
        // Added after the reach on purpose: at full weight the reach replaces the head position,
        // and an earlier bob would be lost.
        pose.headPosition.y += 0.008f * std::sin(10.0f * a) * chew;
        pose.pleasure = t.up(3.5f, 1.0f);
        pose.wag = wag.treat;
        pose.closeEyes = 0.12f * chew;
        pose.gazeWeight = 0.02f;
        break;
    }
    case PetAction::meal:
    case PetAction::drink: {
        const bool water = state.action == PetAction::drink;
        // The timeline's bowl weight drives reach, jaw and bob together, so the dog only eats or
        // drinks while its head is at the bowl.
        const float e = PetCareTimeline::serving(a, d, water).bowl;
        reachMouth(*this, pose, feedingPoint() + glm::vec3(0.0f, 0.15f, 0.0f), 0.72f, e, false);
        // Only the positive half of the sine counts, so the tongue flicks out and then stays in
        // for half of each cycle. Squaring sharpens the flick.
        const float lap = std::pow(std::max(std::sin(11.0f * a), 0.0f), 2.0f) * e;
        if (water) {
            pose.jaw = 0.1f * lap;
            pose.tongue = lap;
        } else {
            pose.jaw = (0.13f + 0.09f * std::sin(9.0f * a)) * e;
            pose.tongue = 0.0f;
        }
        pose.headPosition.y += 0.009f * std::sin(9.0f * a) * e;
        pose.pleasure = 0.35f;
        pose.wag = wag.drink;
        pose.closeEyes = 0.1f * e;
        pose.gazeWeight = 0.02f;
        break;
    }
    case PetAction::medicine: {
        // Licking is confined to a window from 2.7 to 4.4 seconds; inside it the tongue swings
        // between 0 and 1.
        const float k = t.up(2.7f, 0.3f) * t.down(4.1f, 0.3f);
        pose.headAngles.x = 0.13f * k;
        pose.jaw = 0.12f * k;
        pose.tongue = k * (0.5f + 0.5f * std::sin(8.0f * a));
        pose.wag = wag.medicine;
        pose.gazeWeight = 0.12f;
        break;
    }
    case PetAction::brush: {
        const float w = PetCareTimeline::brushing(a, d);
        pose.bodyPosition.y += -0.07f * legLength * w;
        pose.headAngles.z = -0.08f * w;
        pose.closeEyes = 0.55f * w;
        pose.pleasure = 0.8f * w;
        // The wag is scaled by the brushing weight, so it fades out with the strokes.
        pose.wag = wag.brush * w;
        pose.gazeWeight = 0.15f;
        break;
    }
    case PetAction::poop: {
        // Sniffing and squatting come from the shared care timeline as separate weights, so they
        // can overlap; the head pitch below combines both.
        const PetCareTimeline::DogPoop timeline = PetCareTimeline::dogPoop(a, d);
        const float sniff = timeline.sniff;
        const float squat = timeline.squat;
        pose.bodyPosition.y += -0.34f * legLength * squat;
        pose.bodyAngles.x = -0.2f * squat;
        pose.headAngles.x = 0.32f * sniff - 0.08f * squat;
        pose.headPosition.y += -0.18f * headHeight * sniff;
        for (std::size_t i : {2u, 3u}) {
            pose.paws[i].x *= 1.0f + 0.17f * squat;
            pose.paws[i].z += 0.15f * squat;
        }
        pose.pawOverride = squat;
        pose.tailCurl = 0.55f * squat;
        // The wag equals squatting at full squat and gains squatRelief as the squat weight falls
        // to 0.
        pose.wag = wag.squatting + wag.squatRelief * (1.0f - squat);
        pose.gazeWeight = 0.1f;
        break;
    }
    case PetAction::toilet: {
        const float w = PetCareTimeline::toilet(a, d);
        const float sniff = t.up(0.4f, 0.7f) * t.down(1.8f, 0.4f);
        pose.bodyPosition.y += -0.25f * legLength * w;
        pose.bodyAngles.x = -0.16f * w;
        pose.headAngles.x = 0.22f * sniff;
        pose.headPosition.y += -0.13f * headHeight * sniff;
        const float y0 = restPawHeight(m);
        // The hind paws go to absolute places, mirrored left and right, at 1.16 * 0.72 = 0.835 of
        // the body width. Weight 0 gives exactly the rest position.
        pose.paws[2] = lerp(rest.paws[2], {-1.16f * 0.72f * bodyWidth, y0 + 0.055f, hip + 0.11f}, clamp01(w));
        pose.paws[3] = lerp(rest.paws[3], {1.16f * 0.72f * bodyWidth, y0 + 0.055f, hip + 0.11f}, clamp01(w));
        pose.pawOverride = w;
        pose.tailCurl = 0.25f * w;
        // The extra wag sets in two seconds before the end and is complete at 0.8 seconds before
        // it.
        pose.wag = wag.toiletStart + wag.toiletRise * t.up(d - 2.0f, 1.2f);
        pose.gazeWeight = 0.12f;
        break;
    }
    case PetAction::belly: {
        // Rolls over between 0.7 and 2.3 seconds and is back 0.6 seconds before the end. The
        // kicking starts at 2.7, once the dog is on its back.
        const float r = t.up(0.7f, 1.6f) * t.down(d - 2.0f, 1.4f);
        const float kick = t.up(2.7f, 0.7f);
        pose.roll = r;
        pose.bodyPosition.y += r * (0.97f * bodyWidth + 0.08f - bodyHeight);
        pose.bodyAngles.z = 2.15f * r;
        pose.headPosition = {0.34f * r, rest.headPosition.y - 0.29f * r, rest.headPosition.z};
        pose.headAngles = {0.0f, -0.16f * r, -0.2f * r};
        for (std::size_t i = 0; i < pose.paws.size(); ++i) {
            const bool front = i < 2;
            // Uses the body height already lowered above, so the paws stay a fixed distance over
            // the body during the roll. The 1.4 * i offset puts the four legs out of step.
            const glm::vec3 up{i % 2 == 0 ? -0.3f : 0.3f,
                               pose.bodyPosition.y + (front ? 0.39f : 0.25f) +
                                   0.055f * kick * std::sin(1.4f * float(i) + 5.6f * a),
                               (front ? shoulder : hip) + 0.13f};
            pose.paws[i] = lerp(rest.paws[i], up, clamp01(r));
        }
        pose.pawOverride = r;
        pose.pleasure = r;
        pose.closeEyes = 0.78f * r;
        pose.earBack = 0.45f * r;
        pose.wag = wag.belly;
        pose.gazeWeight = 0.0f;
        break;
    }

    // Tricks and play.
    case PetAction::playbow: {
        // Front paws stretch forward while body and head sink. The head's drop adds to the body's
        // because its position is relative to the body.
        const float b = t.up(0.5f, 1.0f) * t.down(4.7f, 1.7f);
        pose.bow = b;
        pose.pawOverride = b;
        pose.bodyAngles.x = 0.28f * b;
        pose.bodyPosition.y -= 0.08f * b;
        pose.headPosition.y -= 0.08f * b;
        pose.headAngles.x = -0.22f * b;
        pose.headAngles.z = 0.07f * b * std::sin(2.1f * a);
        pose.paws[0].z += 0.29f * b;
        pose.paws[1].z += 0.29f * b;
        pose.jaw = 0.25f * b;
        pose.tongue = 0.26f * b;
        pose.alert = 0.75f;
        pose.wag = wag.playbow;
        break;
    }
    case PetAction::shake: {
        const float h = t.up(0.65f, 0.5f) * t.down(3.2f, 0.9f);
        // One phase drives every swing. The growing offsets of 0.6, 1.0 and 1.4 make roll and head
        // lag behind the body's turn, so the shake ripples instead of moving as one block.
        const float turn = 14.0f * a;
        pose.bodyAngles = {0.0f, 0.12f * h * std::sin(turn), 0.085f * h * std::sin(turn + 0.6f)};
        pose.headAngles = {0.0f, 0.22f * h * std::sin(turn + 1.0f), 0.08f * h * std::sin(turn + 1.4f)};
        pose.closeEyes = 0.75f * h;
        pose.wag = wag.shake;
        pose.gazeWeight = 0.0f;
        break;
    }
    case PetAction::groom: {
        const float g = t.up(1.1f, 0.9f) * t.down(d - 2.5f, 1.4f);
        pose.sit = g;
        pose.pawOverride = g;
        pose.bodyPosition.y += -0.24f * legLength * g;
        pose.headAngles = {0.0f, -0.4f * g, -0.12f * g};
        // Hind paw 2, on the left, rises almost to body height and scratches about twice a second
        // while the head turns to that side.
        pose.paws[2] =
            lerp(rest.paws[2], {-0.9f * bodyWidth, bodyHeight - 0.04f + 0.055f * std::sin(12.0f * a), hip + 0.35f},
                 clamp01(g));
        pose.earBack = 0.35f * g;
        pose.closeEyes = 0.35f * g;
        pose.wag = wag.groom;
        pose.gazeWeight = 0.05f;
        break;
    }
    case PetAction::paw: {
        const float p = t.up(1.0f, 1.3f) * t.down(d - 2.0f, 1.2f);
        // The sit is complete from the first frame, with no ramp; only the lift of front paw 1 is
        // eased.
        pose.sit = 1.0f;
        pose.pawOverride = 1.0f;
        pose.bodyPosition.y += -0.22f * legLength;
        pose.paws[1] =
            lerp(rest.paws[1], {0.85f * 0.72f * bodyWidth, 0.48f * bodyHeight, shoulder + 0.48f}, clamp01(p));
        pose.headAngles.z = -0.13f * p;
        pose.pleasure = 0.65f;
        pose.wag = wag.paw;
        pose.gazeWeight = 0.3f;
        break;
    }
    case PetAction::chew: {
        const float c = t.up(0.5f, 1.4f) * t.down(d - 2.0f, 1.3f);
        // The body has to be lowered before the reach, since the head position is solved from it.
        // The mouth then meets the point between the front paws.
        pose.bodyPosition.y += -0.42f * legLength * c;
        reachMouth(*this, pose, {0.0f, 0.22f, shoulder + 0.62f}, 0.46f, c, false);
        const float y0 = restPawHeight(m);
        pose.paws[0] = lerp(rest.paws[0], {-0.55f, y0, shoulder + 0.5f}, clamp01(c));
        pose.paws[1] = lerp(rest.paws[1], {0.55f, y0, shoulder + 0.5f}, clamp01(c));
        pose.pawOverride = 1.0f;
        pose.jaw = c * (0.15f + 0.12f * std::sin(9.8f * a));
        pose.closeEyes = 0.2f * c;
        pose.pleasure = 0.4f;
        pose.wag = wag.chew;
        pose.gazeWeight = 0.0f;
        break;
    }

    // The fetch game: the dog watches the ball, in the air while it is thrown, reaches down to
    // where it lies, carries it and gives it.
    case PetAction::fetch: {
        pose.alert = 0.75f;
        pose.wag = wag.fetch;
        const glm::vec2 ball{float(state.fetchBall.x), float(state.fetchBall.y)};
        // Every phase starts by looking at the ball's screen point. Throwing replaces this with
        // the ball in flight, and outbound keeps it.
        pose.gaze = localScreen(ball, 0.23f, behavior);
        const float f = float(state.fetchAge);
        const Curve ft{f};
        switch (state.fetchPhase) {
        case FetchPhase::throwing: pose.gaze = local(fetchFlight(behavior)); break;
        case FetchPhase::pickup: {
            // The head goes down in 0.85 seconds and rises again from 1.1 to 1.8, after the jaw
            // has nearly closed on its grip value.
            const float r = smooth(f / 0.85f) * ft.down(1.1f, 0.7f);
            reachMouth(*this, pose, local(groundPoint(ball, 0.23f, behavior)), 0.64f, r, true);
            pose.gazeWeight = 0.0f;
            // Opens to 0.46, then hands over to the carrying value of 0.64. Taking the larger
            // keeps the mouth from shutting between them: at 1.05 seconds the terms are about 0.39
            // and 0.32, so 0.39 holds.
            pose.jaw = std::max(0.46f * ft.up(0.3f, 0.35f) * ft.down(1.0f, 0.2f), 0.64f * ft.up(0.9f, 0.3f));
            break;
        }
        case FetchPhase::returning:
            // Matches the value pickup ends on and drop starts from, so the jaw does not jump
            // between phases.
            pose.jaw = 0.64f;
            pose.headAngles.x = -0.05f;
            pose.gazeWeight = 0.1f;
            break;
        case FetchPhase::drop:
        case FetchPhase::done: {
            // The head is down by 0.7 seconds; the jaw leaves its grip value from 0.9 to 1.4, and
            // the head starts back up at 1.1.
            const float g = smooth(f / 0.7f) * ft.down(1.1f, 1.1f);
            reachMouth(*this, pose, snackPoint() + glm::vec3(0.0f, 0.3f, 0.0f), 0.55f, g, true);
            pose.gazeWeight = 0.0f;
            pose.jaw = 0.64f * ft.down(0.9f, 0.5f);
            break;
        }
        case FetchPhase::outbound: break;
        }
        break;
    }

    // The chases: running, the pounce's jump, the look at the visitor and a bark once in each
    // barking stage.
    case PetAction::squirrel:
    case PetAction::catChase: {
        const ChaseScene* scene = behavior.chaseScene();
        const ChaseScene::Stage stage = behavior.chasePoseStage();
        const float s = float(behavior.chasePoseAge());
        const Curve st{s};
        const bool settling = state.phase == CatPhase::settle;
        // While settling, running is judged from the pose stage alone. Otherwise the scene
        // decides, and a missing scene counts as not running.
        const bool running = settling ? isRunning(stage) : scene != nullptr && scene->dogIsRunning();
        const bool barking = isBarking(stage);

        // The jump peaks at 0.25, reached at 0.62 seconds, held until 0.82 and back on the ground
        // by 1.35.
        const float j = stage == ChaseScene::Stage::pounce ? 0.25f * st.up(0.24f, 0.38f) * st.down(0.82f, 0.53f) : 0.0f;
        pose.jump = j;
        pose.bodyPosition.y += j;
        pose.bodyAngles.x = 0.25f * j * std::sin(2.8f * s);
        // The paws are not carried by the body, so they need their own lift. They rise slightly
        // more than it does, 0.2675 in front and 0.2575 behind against 0.25, which tucks the legs.
        for (std::size_t i = 0; i < pose.paws.size(); ++i) pose.paws[i].y += (i < 2 ? 1.07f : 1.03f) * j;
        pose.pawOverride = j > 0.0f ? 1.0f : 0.0f;

        pose.alert = running ? 0.85f : 0.65f;
        pose.wag = barking ? wag.chaseBarking : wag.chase;
        // The jaw is fully open at 0.42 seconds, the same moment the bark cue below becomes due,
        // so change the two together.
        const float bark = barking ? st.up(0.2f, 0.22f) * st.down(0.56f, 0.26f) : 0.0f;
        pose.jaw = std::max(running ? 0.18f : 0.04f, 0.75f * bark);
        pose.tongue = running ? 0.14f : 0.0f;
        pose.bodyPosition.y += 0.035f * bark;
        // Without a scene the dog keeps looking at the prey point stored in chase.
        pose.gaze = localScreen(scene ? scene->visitor.point : chase.preyPoint, 0.35f, behavior);
        pose.gazeWeight = state.action == PetAction::catChase && running ? 0.55f : 0.85f;

        // Stage numbers only rise within a chase, so the entry and the last stage barked stand
        // for the keys already used; nothing is stored per bark.
        if (barking && s >= 0.42f && !settling && scene && (barkEntry != entry || barkStage != scene->stageNumber)) {
            barkEntry = entry;
            barkStage = scene->stageNumber;
            contactCue = "woof";
        }
        break;
    }

    // The pointer actions: the dog watches the pointer, tilting its head while it keeps still.
    case PetAction::curious:
    case PetAction::cursor: {
        // Stillness weight: 1 up to a pointer speed of 4, 0.5 at 17 and 0 from 30, so the head
        // tilt and the sniffing fade while the pointer moves fast.
        const float q = 1.0f - smooth((float(state.speed) - 4.0f) / 26.0f);
        pose.gaze = localScreen({float(state.gaze.x), float(state.gaze.y)}, 0.0f, behavior);
        pose.gazeWeight = 0.85f;
        pose.alert = 0.6f;
        pose.wag = state.action == PetAction::cursor ? wag.cursor : wag.curious;
        pose.headAngles.z = 0.13f * q * std::sin(0.9f * a);
        // The sixth power narrows the positive half of the sine to brief forward pokes of the
        // head, at most 0.055, a little under one a second.
        if (state.action == PetAction::curious)
            pose.headPosition.z += 0.055f * q * std::pow(std::max(std::sin(5.3f * a), 0.0f), 6.0f);
        break;
    }

    default: break;
    }
    return pose;
}

} // namespace tumbletoe
