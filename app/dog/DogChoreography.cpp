// The dog's choreography (DogChoreography.h): resting, walking and care actions, the tricks and
// play, the fetch game (the looks at the ball, the reach down to it and the give), the chases and
// the pointer actions.
#include "app/dog/DogChoreography.h"

#include "app/behaviour/PetCareTimeline.h"
#include "app/dog/DogRigTuning.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {
namespace {

// Smoothstep of x clamped to 0...1; a value that is not a number counts as 0.
float smooth(float x) {
    // Tested first because std::clamp would pass a NaN through, its comparisons being false. A
    // ramp of zero width evaluated exactly at its start gives 0 / 0, one such value.
    if (std::isnan(x)) return 0.0f;
    const float c = std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * c) * c * c;
}

float clamp01(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

glm::vec3 lerp(glm::vec3 p, glm::vec3 q, float t) { return p + t * (q - p); }

// Rises along a ramp of the age a (up), or falls (down).
struct Curve {
    // Whatever age the curve is to run on: the action's, the fetch phase's or the chase stage's.
    float a;
    // 0 until start and 1 from start + width on: with start 1 and width 2, age 2 gives smooth(0.5)
    // = 0.5. Multiplying an up by a later down makes the pulse that most actions below use to
    // leave the rest pose and come back to it.
    float up(float start, float width) const { return smooth((a - start) / width); }
    float down(float start, float width) const { return 1.0f - up(start, width); }
    float up(dogrig::Ramp r) const { return up(r.start, r.width); }
    float down(dogrig::Ramp r) const { return down(r.start, r.width); }
    // A ramp that starts r.start seconds before the duration d.
    float upBeforeEnd(float d, dogrig::Ramp r) const { return up(d - r.start, r.width); }
    // With d = 5, r.start = 1 and r.width = 0.5, the fall begins at age 4 and is complete at 4.5.
    float downBeforeEnd(float d, dogrig::Ramp r) const { return down(d - r.start, r.width); }
};

// The height of the gait's paws at rest.
float restPawHeight(const DogMorphology& anatomy) {
    return anatomy.legLength < dogrig::common.shortLegs ? dogrig::common.shortPawHeight : dogrig::common.pawHeight;
}

// The head reaching with the mouth to target at pitch, by reach weight w; the gaze weight is the
// caller's.
void reachMouth(const DogMorphology& anatomy, DogPose& pose, glm::vec3 target, float pitch, float w, bool fetch) {
    // place works on a copy, and only the head's position and angles are taken from it. The
    // position is blended from the current one, but the angles are scaled from zero, so at w = 0
    // any head turn set earlier is lost. Set the body's position and angles before this call, and
    // add bobbing after it.
    DogPose reached = pose;
    DogMouth::place(anatomy, target, pitch, reached, fetch);
    pose.headPosition = lerp(pose.headPosition, reached.headPosition, clamp01(w));
    pose.headAngles = w * reached.headAngles;
}

const dogrig::TailWag& wag = dogrig::tailWag;

} // namespace

// An offset from the head's position in the head's own frame; place turns it by the head's and
// then the body's rotation.
glm::vec3 DogMouth::socket(const DogMorphology& anatomy) {
    constexpr const dogrig::Mouth& n = dogrig::mouth;
    return {0.0f, float(n.socketDrop * anatomy.headHeight),
            float(n.socketHead * anatomy.headDepth + n.socketMuzzle * anatomy.muzzle)};
}

// The hold used when place is called with fetch set, as for picking up and giving the ball; it
// differs from socket by fetchDrop and fetchForward.
glm::vec3 DogMouth::fetchSocket(const DogMorphology& anatomy) {
    constexpr const dogrig::Mouth& n = dogrig::mouth;
    return {0.0f, float(n.socketDrop * anatomy.headHeight - n.fetchDrop),
            float(n.socketHead * anatomy.headDepth + n.socketMuzzle * anatomy.muzzle + n.fetchForward)};
}

glm::vec3 DogMouth::snackPoint(const DogMorphology& anatomy) {
    constexpr const dogrig::Mouth& n = dogrig::mouth;
    return {0.0f, n.snackHeight,
            float(anatomy.shoulder + n.snackHead * anatomy.headDepth + n.snackMuzzle * anatomy.muzzle)};
}

// The larger distance wins, which keeps the bowl at least bowlReach ahead of the shoulder for a
// dog with a short head and muzzle. The height is 0, and the meal adds its own mouthLift.
glm::vec3 DogMouth::feedingPoint(const DogMorphology& anatomy) {
    constexpr const dogrig::Mouth& n = dogrig::mouth;
    const double held = anatomy.shoulder + n.snackHead * anatomy.headDepth + n.snackMuzzle * anatomy.muzzle;
    return {0.0f, 0.0f, float(std::max(held, anatomy.shoulder + n.bowlReach))};
}

// Added to sole() by the paw action, which places the wrist, so that the sole itself arrives at
// sole().
float DogPawOffer::wristAboveSole(const DogMorphology& anatomy) {
    return dogrig::pawOffer.soleDrop * restPawHeight(anatomy);
}

glm::vec3 DogPawOffer::sole(const DogMorphology& anatomy) {
    constexpr const dogrig::Paw& n = dogrig::paw;
    return {float(n.pawAcross * dogrig::common.pawTrack * anatomy.bodyWidth), float(n.pawHeight * anatomy.bodyHeight),
            float(anatomy.shoulder + dogrig::pawOffer.pawForward)};
}

// The mouth lies at bodyPosition + body * (headPosition + head * socket), and this solves that for
// headPosition. With nothing rotated, target (0, 1, 3), body (0, 2, 0) and socket (0, -0.5, 1)
// give a head position of (0, -0.5, 2). The pose's yaw and tilt are kept and only the pitch is
// replaced. The result holds only for the body position and angles already in the pose, so moving
// the body afterwards takes the mouth off the target.
void DogMouth::place(const DogMorphology& anatomy, glm::vec3 target, float pitch, DogPose& pose, bool fetch) {
    pose.headAngles.x = pitch;
    pose.gazeWeight = 0.0f;
    const glm::vec3 socket = fetch ? fetchSocket(anatomy) : DogMouth::socket(anatomy);
    const glm::quat head = DogHeadMotion::euler({pitch, pose.headAngles.y, pose.headAngles.z});
    const glm::quat body = DogHeadMotion::euler(pose.bodyAngles);
    pose.headPosition = glm::inverse(body) * (target - pose.bodyPosition - body * (head * socket));
}

// Starts from a copy of rest and lets one case change it, so a field that a case leaves alone
// keeps its rest value, apart from the gaze set before the switch. No state is kept here between
// calls: motion comes from the ages, the clock and the scene passed in. Paws 0 and 1 are the fore
// paws, 2 and 3 the hind ones, and even indices lie on the negative x side. A case that moves paws
// also sets pawOverride.
DogChoreography dogChoreography(const CatBehavior::State& state, const DogChoreographyScene& scene,
                                const DogMorphology& anatomy, const DogPose& rest) {
    DogChoreography out{rest, std::nullopt};
    DogPose& pose = out.pose;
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
    constexpr const dogrig::Common& common = dogrig::common;
    constexpr const dogrig::FloorClearance& floorClear = dogrig::floorClearance;
    const float track = common.pawTrack;

    // Driven by the clock and not by the action's age, so the drifting look does not start over
    // when the action changes.
    pose.gaze = {common.driftReach * std::sin(common.driftRate * clock), bodyHeight + common.lookLift,
                 common.lookDistance};

    switch (state.action) {
    case PetAction::idle: {
        constexpr const dogrig::Idle& n = dogrig::idle;
        const float s = t.up(n.sit);
        pose.sit = s;
        pose.pawOverride = s;
        pose.bodyPosition.y += n.sitDrop * legLength * s;
        pose.bodyAngles.x = n.sitPitch * s;
        pose.headPosition.y += n.headLift * s;
        // Scaling x spreads the two hind paws away from the middle in both directions, while z
        // moves them the same way.
        for (std::size_t i : {2u, 3u}) {
            pose.paws[i].z += n.hindPawForward * s;
            pose.paws[i].x *= 1.0f + n.hindPawSpread * s;
        }
        // The sine is 0 at age 0, so the tilt starts from a level head without needing a ramp.
        pose.headAngles.z = n.tilt * std::sin(n.tiltRate * a);
        pose.closeEyes = n.doze * t.up(n.dozeIn) * t.down(n.dozeOut);
        pose.wag = wag.idle;
        break;
    }
    case PetAction::stroll:
    case PetAction::leave: {
        constexpr const dogrig::Stroll& n = dogrig::stroll;
        pose.alert = n.alert;
        pose.wag = wag.stroll;
        pose.gazeWeight = n.gazeWeight;
        if (state.action == PetAction::leave)
            pose.headAngles.y = n.leaveTurn * t.up(n.leaveTurnIn) * t.down(n.leaveTurnOut);
        break;
    }
    case PetAction::nap: {
        constexpr const dogrig::Nap& n = dogrig::nap;
        const float z = t.up(n.settle);
        pose.sleep = z;
        pose.closeEyes = z;
        pose.pawOverride = z;
        pose.tailCurl = z;
        // Adds a share of the difference between lying and standing height, so a rest height equal
        // to bodyHeight ends at the lying height: from 1.0 to 0.4, z = 0.5 gives 0.7.
        pose.bodyPosition.y += z * (n.bodyHeightShare * bodyWidth + n.bodyLift - bodyHeight);
        pose.bodyAngles = {0.0f, n.bodyYaw * z, n.bodyRoll * z};
        // The head's resting place is fixed in the scene, while headPosition is relative to the
        // body, so the target is turned into the body's frame. This has to follow the changes to
        // the body's position and angles above.
        const glm::vec3 target{n.headX, headHeight + n.headLift, shoulder + n.headForward};
        const glm::quat body = DogHeadMotion::euler(pose.bodyAngles);
        const glm::vec3 local = glm::inverse(body) * (target - pose.bodyPosition);
        pose.headPosition = lerp(rest.headPosition, local, z);
        pose.headAngles = {n.headPitch * z, n.headYaw * z, 0.0f};
        for (std::size_t i = 0; i < pose.paws.size(); ++i) {
            pose.paws[i].x *= 1.0f - n.pawTuck * z;
            pose.paws[i].z += (i < 2 ? n.forePawForward : n.hindPawForward) * z;
            if (i < 2) pose.paws[i].y += floorClear.napForePawLift * z;
        }
        pose.wag = wag.nap;
        pose.earBack = n.earBack * z;
        pose.gazeWeight = 0.0f;
        break;
    }
    case PetAction::wake: {
        constexpr const dogrig::Wake& n = dogrig::wake;
        // One pulse drives the whole stretch, so body, head and fore paws go out and return
        // together; the yawn below has its own timing.
        const float st = t.up(n.stretchIn) * t.down(n.stretchOut);
        pose.bodyAngles.x = n.stretchPitch * st;
        pose.bodyPosition.y -= n.bodyDrop * st;
        pose.headPosition.y -= n.headDrop * st;
        pose.headAngles.x = n.headPitch * st;
        pose.paws[0].z += n.forePawForward * st;
        pose.paws[1].z += n.forePawForward * st;
        pose.pawOverride = st;
        // Jaw, tongue and eyes are all taken from this value, so they open and close in step.
        const float yawn = n.yawn * t.up(n.yawnIn) * t.down(n.yawnOut);
        pose.jaw = yawn;
        pose.tongue = n.yawnTongue * yawn;
        pose.closeEyes = n.yawnEyes * yawn;
        pose.wag = wag.wake;
        pose.gazeWeight = 0.0f;
        break;
    }
    case PetAction::treat: {
        constexpr const dogrig::Treat& n = dogrig::treat;
        const float w = t.up(n.reachIn) * t.down(n.reachOut);
        reachMouth(m, pose, DogMouth::snackPoint(m) + glm::vec3(0.0f, n.mouthLift, 0.0f), n.pitch, w, false);
        const float bite = t.up(n.bite);
        const float chew = bite * t.down(n.chewOut);
        // At age chewPhase the cosine is 1 and the opening is chewOpen - chewBeat; half a beat
        // later it is chewOpen + chewBeat. The chew factor silences the beat before the bite and
        // after the chewing.
        pose.jaw = chew * (n.chewOpen - n.chewBeat * std::cos(n.chewRate * (a - n.chewPhase)));
        pose.tongue = t.up(n.tongueIn) * t.down(n.tongueOut);
        // Added after reachMouth, because a bob put in earlier would be blended away as w nears 1.
        pose.headPosition.y += n.bob * std::sin(n.bobRate * a) * chew;
        pose.pleasure = t.up(n.pleasure);
        pose.wag = wag.treat;
        pose.closeEyes = n.eyes * chew;
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::meal:
    case PetAction::drink: {
        constexpr const dogrig::Bowl& n = dogrig::bowl;
        const bool water = state.action == PetAction::drink;
        // The serving timeline gives the head's weight at the bowl, and the lapping, chewing and
        // bobbing below are multiplied by it, so they stop when the head is up.
        const float e = PetCareTimeline::serving(a, d, water).bowl;
        reachMouth(m, pose, DogMouth::feedingPoint(m) + glm::vec3(0.0f, n.mouthLift, 0.0f), n.pitch, e, false);
        // The negative half of the sine is cut off before the power, since a negative base with a
        // fractional exponent gives NaN. A sharpness above 1 narrows each lap: with 2, a sine of
        // 0.5 becomes 0.25.
        const float lap = std::pow(std::max(std::sin(n.lapRate * a), 0.0f), n.lapSharpness) * e;
        if (water) {
            pose.jaw = n.lapJaw * lap;
            pose.tongue = lap;
        } else {
            pose.jaw = (n.mealOpen + n.mealBeat * std::sin(n.mealRate * a)) * e;
            pose.tongue = 0.0f;
        }
        pose.headPosition.y += n.bob * std::sin(n.bobRate * a) * e;
        pose.pleasure = n.pleasure;
        pose.wag = wag.drink;
        pose.closeEyes = n.eyes * e;
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::medicine: {
        constexpr const dogrig::Medicine& n = dogrig::medicine;
        const float k = t.up(n.takeIn) * t.down(n.takeOut);
        pose.headAngles.x = n.pitch * k;
        pose.jaw = n.jaw * k;
        pose.tongue = k * (n.tongueBase + n.tongueBeat * std::sin(n.tongueRate * a));
        pose.wag = wag.medicine;
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::brush: {
        constexpr const dogrig::Brush& n = dogrig::brush;
        const float w = PetCareTimeline::brushing(a, d);
        pose.bodyPosition.y += n.drop * legLength * w;
        pose.headAngles.z = n.tilt * w;
        pose.closeEyes = n.eyes * w;
        pose.pleasure = n.pleasure * w;
        pose.wag = wag.brush * w;
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::poop: {
        constexpr const dogrig::Poop& n = dogrig::poop;
        const PetCareTimeline::DogPoop timeline = PetCareTimeline::dogPoop(a, d);
        const float sniff = timeline.sniff;
        const float squat = timeline.squat;
        pose.bodyPosition.y += n.squatDrop * legLength * squat;
        pose.bodyAngles.x = n.squatPitch * squat;
        // Keeps the belly off the floor: the body may sink only to the clearance plus the height
        // that the pitch takes over the hip's distance, so the pitch must be set first. The cap at
        // bodyHeight stops the limit from lifting the dog above standing: with bodyHeight 1.0, a
        // body at 0.5 goes up to 0.6 for a limit of 0.6, but only to 1.0 for a limit of 1.2.
        pose.bodyPosition.y =
            std::max(pose.bodyPosition.y, std::min(bodyHeight, floorClear.squatBelly * bodyWidth +
                                                                   std::abs(hip * std::sin(pose.bodyAngles.x))));
        pose.headAngles.x = n.sniffPitch * sniff - n.squatHeadPitch * squat;
        pose.headPosition.y += n.sniffDrop * headHeight * sniff;
        for (std::size_t i : {2u, 3u}) {
            pose.paws[i].x *= 1.0f + n.hindPawSpread * squat;
            pose.paws[i].z += n.hindPawForward * squat;
        }
        pose.pawOverride = squat;
        pose.tailCurl = n.tailCurl * squat;
        // Falls from squatting + squatRelief while standing to squatting alone at full squat, and
        // rises again as the dog gets up.
        pose.wag = wag.squatting + wag.squatRelief * (1.0f - squat);
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::toilet: {
        constexpr const dogrig::Toilet& n = dogrig::toilet;
        const float w = PetCareTimeline::toilet(a, d);
        const float sniff = t.up(n.sniffIn) * t.down(n.sniffOut);
        pose.bodyPosition.y += n.squatDrop * legLength * w;
        pose.bodyAngles.x = n.squatPitch * w;
        pose.headAngles.x = n.sniffPitch * sniff;
        pose.headPosition.y += n.sniffDrop * headHeight * sniff;
        const float y0 = restPawHeight(m);
        // The hind paws go to fixed places on either side of the middle, not to offsets from rest,
        // so both are blended from their rest positions by w.
        pose.paws[2] =
            lerp(rest.paws[2], {-n.hindPawSpread * track * bodyWidth, y0 + n.hindPawLift, hip + n.hindPawForward},
                 clamp01(w));
        pose.paws[3] =
            lerp(rest.paws[3], {n.hindPawSpread * track * bodyWidth, y0 + n.hindPawLift, hip + n.hindPawForward},
                 clamp01(w));
        pose.pawOverride = w;
        pose.tailCurl = n.tailCurl * w;
        pose.wag = wag.toiletStart + wag.toiletRise * t.upBeforeEnd(d, n.wagRise);
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::belly: {
        constexpr const dogrig::Belly& n = dogrig::belly;
        // The roll back is timed from the end of the action, so a longer duration lengthens the
        // time on the back and not the roll itself.
        const float r = t.up(n.rollIn) * t.downBeforeEnd(d, dogrig::bellyUp.rollOut);
        const float kick = t.up(n.kick);
        pose.roll = r;
        pose.bodyPosition.y += r * (n.bodyHeightShare * bodyWidth + n.bodyLift - bodyHeight);
        constexpr const dogrig::BellyUp& u = dogrig::bellyUp;
        pose.bodyAngles.z = u.roll * r;
        pose.headPosition = {u.headAcross * r, rest.headPosition.y - n.headDrop * r, rest.headPosition.z};
        pose.headAngles = {0.0f, u.headYaw * r, (n.headTilt - u.headUnroll) * r};
        for (std::size_t i = 0; i < pose.paws.size(); ++i) {
            const bool front = i < 2;
            // The height is taken from the body's, already lowered above, so the body must be
            // placed first. The kick's phase grows with the paw's index, which keeps the paws from
            // moving in unison, and the blend by r below fades the kick out with the roll.
            const glm::vec3 up{i % 2 == 0 ? -u.pawAcross : u.pawAcross,
                               pose.bodyPosition.y + (front ? u.foreLift : u.hindLift) +
                                   n.kickReach * kick * std::sin(n.kickPhase * float(i) + n.kickRate * a),
                               (front ? shoulder : hip) + n.pawForward};
            pose.paws[i] = lerp(rest.paws[i], up, clamp01(r));
        }
        pose.pawOverride = r;
        pose.pleasure = r;
        pose.closeEyes = n.eyes * r;
        pose.earBack = n.earBack * r;
        pose.wag = wag.belly;
        pose.gazeWeight = 0.0f;
        break;
    }

    // Tricks and play.
    case PetAction::playbow: {
        constexpr const dogrig::Playbow& n = dogrig::playbow;
        // The same weight drives body, head, fore paws, jaw and tongue, and it also scales the
        // tilt, so nothing of the bow remains once it falls to 0.
        const float b = t.up(n.bowIn) * t.down(n.bowOut);
        pose.bow = b;
        pose.pawOverride = b;
        pose.bodyAngles.x = n.pitch * b;
        pose.bodyPosition.y -= n.bodyDrop * b;
        pose.headPosition.y -= n.headDrop * b;
        pose.headAngles.x = n.headPitch * b;
        pose.headAngles.z = n.tilt * b * std::sin(n.tiltRate * a);
        pose.paws[0].z += n.forePawForward * b;
        pose.paws[1].z += n.forePawForward * b;
        pose.jaw = n.jaw * b;
        pose.tongue = n.tongue * b;
        pose.alert = n.alert;
        pose.wag = wag.playbow;
        break;
    }
    case PetAction::shake: {
        constexpr const dogrig::Shake& n = dogrig::shake;
        // The phase-shifted sines below are not 0 at age 0, so this weight is what makes the shake
        // begin and end at level angles.
        const float h = t.up(n.shakeIn) * t.down(n.shakeOut);
        const float turn = n.rate * a;
        pose.bodyAngles = {0.0f, n.bodyYaw * h * std::sin(turn), n.bodyRoll * h * std::sin(turn + n.bodyRollPhase)};
        pose.headAngles = {0.0f, n.headYaw * h * std::sin(turn + n.headYawPhase),
                           n.headTilt * h * std::sin(turn + n.headTiltPhase)};
        pose.closeEyes = n.eyes * h;
        pose.wag = wag.shake;
        pose.gazeWeight = 0.0f;
        break;
    }
    case PetAction::groom: {
        constexpr const dogrig::Groom& n = dogrig::groom;
        const float g = t.up(n.sitIn) * t.downBeforeEnd(d, n.sitOut);
        pose.sit = g;
        pose.pawOverride = g;
        pose.bodyPosition.y += n.sitDrop * legLength * g;
        pose.headAngles = {0.0f, n.headYaw * g, n.headTilt * g};
        // Only this hind paw is raised. Its height is measured from the standing bodyHeight, not
        // from the lowered body, so the scratching spot stays put while the dog sits down.
        pose.paws[2] = lerp(rest.paws[2],
                            {n.pawAcross * bodyWidth, bodyHeight - n.pawDrop + n.scratch * std::sin(n.scratchRate * a),
                             hip + n.pawForward},
                            clamp01(g));
        pose.earBack = n.earBack * g;
        pose.closeEyes = n.eyes * g;
        pose.wag = wag.groom;
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::paw: {
        constexpr const dogrig::Paw& n = dogrig::paw;
        const float p = t.up(n.offerIn) * t.downBeforeEnd(d, n.offerOut);
        // The sit is complete from the first moment and lasts the whole action; only the offered
        // paw and the head's tilt follow p.
        pose.sit = 1.0f;
        pose.pawOverride = 1.0f;
        pose.bodyPosition.y += n.sitDrop * legLength;
        pose.bodyAngles.x = dogrig::pawOffer.sitPitch;
        pose.paws[1] = lerp(rest.paws[1], DogPawOffer::sole(m) + glm::vec3(0.0f, DogPawOffer::wristAboveSole(m), 0.0f),
                            clamp01(p));
        pose.headAngles.z = n.tilt * p;
        pose.pleasure = n.pleasure;
        pose.wag = wag.paw;
        pose.gazeWeight = n.gazeWeight;
        break;
    }
    case PetAction::chew: {
        constexpr const dogrig::Chew& n = dogrig::chew;
        const float c = t.up(n.lieIn) * t.downBeforeEnd(d, n.lieOut);
        pose.bodyPosition.y += n.drop * legLength * c;
        // The belly's floor limit is applied before reachMouth, which solves the head's position
        // for the body height it finds.
        pose.bodyPosition.y = std::max(pose.bodyPosition.y, std::min(bodyHeight, floorClear.chewBelly * bodyWidth));
        reachMouth(m, pose, {0.0f, n.mouthHeight, shoulder + n.mouthForward}, n.pitch, c, false);
        const float y0 = restPawHeight(m);
        pose.paws[0] = lerp(rest.paws[0], {-n.pawAcross, y0, shoulder + n.pawForward}, clamp01(c));
        pose.paws[1] = lerp(rest.paws[1], {n.pawAcross, y0, shoulder + n.pawForward}, clamp01(c));
        pose.pawOverride = 1.0f;
        pose.jaw = c * (n.jawOpen + n.jawBeat * std::sin(n.jawRate * a));
        pose.closeEyes = n.eyes * c;
        pose.pleasure = n.pleasure;
        pose.wag = wag.chew;
        pose.gazeWeight = 0.0f;
        break;
    }

    // The fetch game: the dog watches the ball, in the air while it is thrown, reaches down to
    // where it lies, carries it and gives it.
    case PetAction::fetch: {
        constexpr const dogrig::Fetch& n = dogrig::fetch;
        pose.alert = n.alert;
        pose.wag = wag.fetch;
        pose.gaze = scene.ballLook;
        const float f = float(state.fetchAge);
        // The fetch phases are timed by fetchAge, not by the age of the whole action.
        const Curve ft{f};
        switch (state.fetchPhase) {
        case FetchPhase::throwing: pose.gaze = scene.flightLook; break;
        case FetchPhase::pickup: {
            const float r = smooth(f / n.reachIn) * ft.down(n.reachOut);
            reachMouth(m, pose, scene.ballGround, n.pickupPitch, r, true);
            pose.gazeWeight = 0.0f;
            // The larger value counts, not the sum: with the snap at 0.8 and the carry at 0.3 the
            // jaw is at 0.8, and once the snap drops below 0.3 the carry holds. The jaw thus ends
            // at carryJaw, where the returning phase keeps it.
            pose.jaw = std::max(n.snapOpen * ft.up(n.snapIn) * ft.down(n.snapOut), n.carryJaw * ft.up(n.carryIn));
            break;
        }
        case FetchPhase::returning:
            pose.jaw = n.carryJaw;
            pose.headAngles.x = n.carryPitch;
            pose.gazeWeight = n.carryGazeWeight;
            break;
        case FetchPhase::drop:
        case FetchPhase::done: {
            // Both phases use the same curves: the head reaches out and withdraws while the jaw
            // falls from carryJaw, its value during the return, to 0.
            const float g = smooth(f / n.giveIn) * ft.down(n.giveOut);
            reachMouth(m, pose, DogMouth::snackPoint(m) + glm::vec3(0.0f, n.giveLift, 0.0f), n.givePitch, g, true);
            pose.gazeWeight = 0.0f;
            pose.jaw = n.carryJaw * ft.down(n.letGo);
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
        constexpr const dogrig::Chase& n = dogrig::chase;
        const ChaseScene::Stage stage = scene.chaseStage;
        // The jump and the bark run on the stage's age, so they start afresh with a new stage and
        // do not depend on how long the chase has lasted.
        const float s = float(scene.chaseStageAge);
        const Curve st{s};
        const bool settling = state.phase == CatPhase::settle;
        // While settling, the stage alone decides whether the dog runs; otherwise a chase scene
        // must be present and report the dog as running.
        const bool running = settling ? isRunning(stage) : scene.chaseScene && scene.dogIsRunning;
        const bool barking = isBarking(stage);

        // Outside the pounce this is exactly 0, which also removes the pitch and the paw lifts
        // below and leaves pawOverride at 0.
        const float j = stage == ChaseScene::Stage::pounce ? n.jump * st.up(n.jumpIn) * st.down(n.jumpOut) : 0.0f;
        pose.jump = j;
        pose.bodyPosition.y += j;
        pose.bodyAngles.x = n.jumpPitch * j * std::sin(n.jumpPitchRate * s);
        for (std::size_t i = 0; i < pose.paws.size(); ++i) pose.paws[i].y += (i < 2 ? n.foreJump : n.hindJump) * j;
        pose.pawOverride = j > 0.0f ? 1.0f : 0.0f;

        pose.alert = running ? n.runningAlert : n.alert;
        pose.wag = barking ? wag.chaseBarking : wag.chase;
        const float bark = barking ? st.up(n.barkIn) * st.down(n.barkOut) : 0.0f;
        // The bark opens the jaw only where it exceeds the running or waiting opening, so the
        // mouth does not close between barks.
        pose.jaw = std::max(running ? n.runningJaw : n.jaw, n.barkJaw * bark);
        pose.tongue = running ? n.runningTongue : 0.0f;
        pose.bodyPosition.y += n.barkLift * bark;
        pose.gaze = scene.visitorLook;
        pose.gazeWeight = state.action == PetAction::catChase && running ? n.runningCatGazeWeight : n.gazeWeight;

        // Reported on each call from barkAt until the stage ends, not just the first, because
        // nothing here remembers an earlier bark. The stage's number stays the same meanwhile, so
        // it identifies one bark across those calls.
        if (barking && s >= n.barkAt && !settling && scene.chaseScene) out.barkingStage = scene.chaseStageNumber;
        break;
    }

    // The pointer actions: the dog watches the pointer, tilting its head while it keeps still.
    case PetAction::curious:
    case PetAction::cursor: {
        constexpr const dogrig::Pointer& n = dogrig::pointer;
        // 1 up to stillSpeed and 0 from stillSpeed + speedRange on: with 20 and 40, a pointer
        // speed of 40 gives q = 0.5. A fast pointer therefore stills the tilt and the sniffing.
        const float q = 1.0f - smooth((float(state.speed) - n.stillSpeed) / n.speedRange);
        pose.gaze = scene.pointerLook;
        pose.gazeWeight = n.gazeWeight;
        pose.alert = n.alert;
        pose.wag = state.action == PetAction::cursor ? wag.cursor : wag.curious;
        pose.headAngles.z = n.tilt * q * std::sin(n.tiltRate * a);
        if (state.action == PetAction::curious)
            pose.headPosition.z += n.sniff * q * std::pow(std::max(std::sin(n.sniffRate * a), 0.0f), n.sniffSharpness);
        break;
    }

    // Other actions return the rest pose with the drifting gaze and no barking stage.
    default: break;
    }
    return out;
}

} // namespace tumbletoe
