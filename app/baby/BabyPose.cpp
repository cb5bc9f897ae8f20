/*
 * Turns the behaviour's action, timing and speed into one complete pose, keeping no state from
 * call to call. frame() lays down a seated, breathing base in a Working record, lets choreograph()
 * bend it into the activity's gesture, then blends trunk and hands toward the crawl. The limbs
 * come last: limb() and posedLeg() derive elbows, knees and feet from the final chest and hip, so
 * a gesture sets hand and foot targets and leaves the joints to the solver. meltdownPlacement()
 * stands apart and fits the baby's size to the stage.
 */
#include "app/baby/BabyPose.h"

#include "app/baby/BabyRigTuning.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tumbletoe {

namespace {

using glm::vec3;
using Face = BabyPose::Face;
using Prop = BabyPose::Prop;
namespace tune = babyrig;

// The poses take pi as the largest float below it, one step under the float nearest to pi (which
// lies above it): rounded toward zero, so angles never land in the wrong quadrant.
constexpr float floatBelowPi = 3.1415925f;
// Neighbouring positive floats have consecutive bit patterns, so adding one to the pattern proves
// the constant is exactly one step below.
static_assert(std::bit_cast<std::uint32_t>(floatBelowPi) + 1 ==
              std::bit_cast<std::uint32_t>(std::numbers::pi_v<float>));

// Holds the second foot's phase just under half a turn, so the two feet kick in near opposition
// while crying.
static_assert(babyrig::cry::secondFootPhase < floatBelowPi && floatBelowPi - babyrig::cry::secondFootPhase < 0.002f);

// Used wherever a weight must not push a blend past either of its ends.
float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

float lerp(float p, float q, float t) { return p + (q - p) * t; }

vec3 lerp(vec3 p, vec3 q, float t) { return p + (q - p) * t; }

// e0 and e1 must differ, as their distance is the divisor. The slope is zero at both ends, so
// motions start and stop softly: a quarter of the way in, s = 0.25 gives 0.0625 * 2.5 = 0.156.
float smoothstep(float e0, float e1, float x) {
    const float s = clamp01((x - e0) / (e1 - e0));
    return s * s * (3.0f - 2.0f * s);
}

// Rises from a to b, holds 1 until c and falls back to 0 by d. The product works as long as the
// rise is over before the fall begins.
float window(const babyrig::Window& w, float x) { return smoothstep(w.a, w.b, x) * (1.0f - smoothstep(w.c, w.d, x)); }

// A wave between 0 and 1 about its middle.
float wave01(float x) { return 0.5f + 0.5f * std::sin(x); }

// A vector shorter than tinyLength is divided by tinyLength instead, so zero stays zero rather
// than becoming NaN; the result is then shorter than 1.
vec3 normalized(vec3 v) { return v / std::max(glm::length(v), babyrig::tinyLength); }

// Takes out the part of v along axis. That holds only for an axis of length 1.
vec3 perpendicular(vec3 v, vec3 axis) { return v - axis * glm::dot(v, axis); }

// The values an activity may change before the limbs are solved. Index 0 is the left side.
struct Working {
    // Positions are in model space. Hands and feet here are wishes; the solver may shorten them to
    // what the limb can reach.
    vec3 hip, chest, head;
    float headPitch, headRoll;
    vec3 hand[2], foot[2];
    // Gestures may push both outside their range, because frame() clamps them when it fills the
    // pose.
    float mouth, eye;
    float palmPitch = 0;
    float diaperStink = 0;
};

// Mirrors a right-hand x onto the left, matching index 0 as the left side.
constexpr float sideSign[2] = {-1.0f, 1.0f};

// Shared by soother, bottle and spoon, which differ in the target of the right hand. The left hand
// stays where the base put it.
void feeding(Working& w, float a, float t, vec3 rightHand) {
    w.chest.z += tune::feed::chestLean * a;
    w.headPitch += tune::feed::headNod * a;
    w.mouth += (tune::feed::mouth + tune::feed::chew * std::sin(tune::feed::chewRate * t)) * a;
    w.eye *= 1.0f - tune::feed::eyeNarrowing * a;
    w.hand[1] = lerp(w.hand[1], rightHand, a);
}

// Serves both crying and the meltdown; handX is how far apart the hands are held. A single sob
// wave drives hands, head, mouth and eyes, so they swell together.
void crying(Working& w, float a, float t, float handX) {
    namespace cry = tune::cry;
    const float sob = wave01(cry::sobRate * t);
    for (int i = 0; i < 2; ++i)
        w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * handX, cry::handHeight + cry::handSob * sob, cry::handDepth}, a);
    // The feet are set from the seat's z rather than added to, which gives the base value again at
    // a = 0.
    w.foot[0].z = tune::seat::foot.z + cry::kick * std::sin(cry::kickRate * t) * a;
    w.foot[1].z = tune::seat::foot.z + cry::kick * std::sin(cry::kickRate * t + cry::secondFootPhase) * a;
    w.head.y += (cry::headLift + cry::headSob * sob) * a;
    w.headPitch += -(cry::headTilt + cry::headTiltSob * sob) * a;
    w.headRoll *= cry::headRollKept;
    w.mouth += (cry::mouth + cry::mouthSob * sob) * a;
    w.eye *= 1.0f - (cry::squint + cry::squintSob * sob) * a;
}

// One target serves both hands, with x mirrored. At r = 0 the hands stay put.
void stretch(Working& w, float r) {
    const vec3 hand = tune::stretch::hand;
    for (int i = 0; i < 2; ++i) w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * hand.x, hand.y, hand.z}, r);
}

// The activity's gestures over the seated base; gives its face and prop.
std::pair<Face, Prop> choreograph(PetAction action, Working& w, float a, float t, float clock) {
    // Travelling has no gesture of its own; the crawl blend in frame() supplies the motion.
    if (action == PetAction::stroll || action == PetAction::cursor) return {Face::curious, Prop::none};
    if (action == PetAction::babyStand) {
        namespace stand = tune::stand;
        namespace seat = tune::seat;
        // Three overlapping phases: L leans forward, S rises and P puts the hands down. Each is
        // scaled by a, so they fade with the activity.
        const float L = window(stand::lean, t) * a;
        const float S = window(stand::rise, t) * a;
        const float P = window(stand::handsDown, t) * a;
        const float sway = std::sin(stand::swayRate * t) * S;
        // The hip moves back by the same depth that the chest and head move forward below, which
        // keeps the lean balanced about the seat.
        w.hip = {stand::hipSway * sway, seat::hip.y + stand::hipRise * S, seat::hip.z - stand::leanDepth * L};
        w.chest.x = stand::chestSway * sway;
        w.chest.y += stand::upperRise * S;
        w.chest.z = seat::chest.z + stand::leanDepth * L;
        w.head.x += stand::headSway * sway;
        w.head.y += stand::upperRise * S;
        w.head.z = seat::head.z + stand::leanDepth * L;
        w.headRoll += stand::headRoll * sway;
        for (int i = 0; i < 2; ++i) {
            const float s = sideSign[i];
            const vec3 up{lerp(s * seat::hand.x, s * stand::handUp.x, S),
                          lerp(seat::hand.y, stand::handUp.y + stand::handReach * S, S),
                          lerp(seat::hand.z, stand::handUp.z, S)};
            // The hands first follow the rise from the seat, then P pulls that result down. P is
            // applied last, so at P = 1 the hands are at the handDown target whatever S says.
            w.hand[i] = lerp(
                up, vec3{s * stand::handDown.x, stand::handDown.y + stand::handDownRise * S, stand::handDown.z}, P);
            w.foot[i] = lerp(w.foot[i], vec3{s * stand::foot.x, stand::foot.y, stand::foot.z}, L);
        }
        w.mouth += stand::effortMouth * std::max(stand::riseMouth * S, P);
        // The face cannot be blended, so it switches once the weight passes a threshold.
        return {a > stand::effortFrom ? Face::effort : Face::peaceful, Prop::none};
    }
    if (action == PetAction::nap) {
        namespace nap = tune::nap;
        // Settles once and has no way back in time; the baby leaves the nap pose as a fades.
        const float n = smoothstep(0, nap::settle, t) * a;
        // Uses clock, not t, to stay in phase with the breathing of the seated base, so the breath
        // does not skip while the nap blends in.
        const float breath = std::sin(tune::seat::breathRate * clock);
        w.hip = lerp(w.hip, nap::hip, n);
        w.chest = lerp(w.chest, vec3{nap::chest.x, nap::chest.y + nap::chestBreath * breath, nap::chest.z}, n);
        w.head = lerp(w.head, vec3{nap::head.x, nap::head.y + nap::headBreath * breath, nap::head.z}, n);
        w.headPitch += nap::headPitch * n;
        w.headRoll += nap::headRoll * n;
        w.hand[0] = lerp(w.hand[0], nap::leftHand, n);
        w.hand[1] = lerp(w.hand[1], nap::rightHand, n);
        w.foot[0] = lerp(w.foot[0], nap::leftFoot, n);
        w.foot[1] = lerp(w.foot[1], nap::rightFoot, n);
        w.eye *= 1.0f - nap::eyeClosing * n;
        return {Face::sleepy, Prop::blanket};
    }
    if (action == PetAction::wake) {
        const float r = window(tune::stretch::window, t) * a;
        stretch(w, r);
        w.mouth += tune::stretch::mouth * r;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyCuddle) {
        namespace cuddle = tune::cuddle;
        const float h = window(tune::stretch::window, t) * a;
        stretch(w, h);
        // A second blend on top of the stretch. At h = 1 the hands end between the two targets,
        // with hold as the cuddle target's share.
        for (int i = 0; i < 2; ++i)
            w.hand[i] =
                lerp(w.hand[i], vec3{sideSign[i] * cuddle::hand.x, cuddle::hand.y, cuddle::hand.z}, cuddle::hold * h);
        w.mouth += tune::stretch::mouth * h;
        w.eye *= 1.0f - cuddle::eyeClosing * h;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyCry) {
        crying(w, a, t, tune::cry::handSpread);
        return {Face::crying, Prop::none};
    }
    if (action == PetAction::babyMeltdown) {
        crying(w, a, t, tune::cry::meltdownHandSpread);
        return {Face::meltdown, Prop::none};
    }
    if (action == PetAction::babyGiggle) {
        namespace giggle = tune::giggle;
        // One bouncing value moves chest, hands, head, mouth and eyes in step, while the head's
        // roll runs at a rate of its own.
        const float g = (giggle::base + giggle::shake * std::sin(giggle::rate * t)) * a;
        w.chest.y += giggle::chestBounce * g;
        for (vec3& hand : w.hand) hand.y = tune::seat::hand.y + giggle::handBounce * g;
        w.head.y += giggle::headBounce * g;
        w.headRoll += giggle::roll * std::sin(giggle::rollRate * t) * a;
        w.mouth += giggle::mouth * g;
        w.eye *= 1.0f - giggle::eyeClosing * g;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyPeekaboo) {
        namespace peekaboo = tune::peekaboo;
        // The remainder restarts the hide window every cycle, so the game repeats for as long as
        // the activity lasts. t is never negative here because frame() clamps it.
        const float k = window(peekaboo::hide, std::fmod(t, peekaboo::cycle)) * a;
        w.chest.y += peekaboo::chestRise * k;
        w.chest.z += peekaboo::chestLean * k;
        w.head.y += peekaboo::headDrop * k;
        w.head.z += peekaboo::headBack * k;
        const vec3 hand = peekaboo::hand;
        for (int i = 0; i < 2; ++i) w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * hand.x, hand.y, hand.z}, k);
        w.palmPitch = peekaboo::palmPitch * k;
        // The mouth opens as the hands come away: none of this is added at k = 1, the full amount
        // at k = 0 and a = 1.
        w.mouth += peekaboo::mouth * (1.0f - k) * a;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyToy) {
        namespace toy = tune::toy;
        // The same shake also feeds the height, scaled by shakeLift, so the rattle travels along a
        // slanted line instead of a level one.
        const float shake = toy::shake * std::sin(toy::shakeRate * t);
        w.hand[1] = lerp(w.hand[1], vec3{toy::hand.x + shake, toy::hand.y + toy::shakeLift * shake, toy::hand.z}, a);
        w.head.x += toy::headTurn * a;
        return {Face::curious, Prop::rattle};
    }
    if (action == PetAction::babySoother) {
        feeding(w, a, t, tune::feed::sootherHand);
        return {Face::happy, Prop::soother};
    }
    if (action == PetAction::drink) {
        feeding(w, a, t, tune::feed::bottleHand);
        return {Face::happy, Prop::bottle};
    }
    if (action == PetAction::meal) {
        namespace feed = tune::feed;
        feeding(w, a, t,
                {feed::spoonHand.x, feed::spoonHand.y,
                 feed::spoonHand.z + feed::spoonSwing * std::sin(feed::spoonRate * t)});
        return {Face::happy, Prop::spoon};
    }
    if (action == PetAction::poop) {
        namespace poop = tune::poop;
        const float q = window(poop::push, t) * a;
        const float strain = wave01(poop::strainRate * t);
        // Sets x afresh from the seat, so both hands spread evenly and return to the base at q =
        // 0.
        for (int i = 0; i < 2; ++i) w.hand[i].x = sideSign[i] * (tune::seat::hand.x + poop::handSpread * q);
        w.head.y += poop::headDrop * q;
        w.head.z += poop::headLean * q;
        w.headPitch += poop::headPitch * q;
        w.mouth += (poop::mouth + poop::mouthStrain * strain) * q;
        w.eye *= 1.0f - poop::eyeClosing * q;
        // Has a window separate from the push, so the smell can start later or outlast the effort.
        w.diaperStink = window(poop::stink, t) * a;
        return {Face::effort, Prop::none};
    }
    if (action == PetAction::babyDiaper) {
        namespace diaper = tune::diaper;
        // The feet take this with opposite signs. Hands, head and mouth use its absolute value and
        // so bounce twice per kick cycle, once for each foot.
        const float kick = std::sin(diaper::kickRate * t) * a;
        for (vec3& hand : w.hand) hand.y = tune::seat::hand.y + diaper::handBounce * std::abs(kick);
        w.foot[0].z = tune::seat::foot.z + diaper::kick * kick;
        w.foot[1].z = tune::seat::foot.z - diaper::kick * kick;
        w.head.y += diaper::headBounce * std::abs(kick);
        w.mouth += diaper::mouth * std::abs(kick);
        return {Face::happy, Prop::diaper};
    }
    if (action == PetAction::babyBath) {
        namespace bath = tune::bath;
        // Driven by the weight rather than by age: the baby sinks as the activity blends in and
        // comes up again as it fades.
        const float e = smoothstep(0, bath::settle, a);
        const float splash = wave01(bath::splashRate * t);
        w.hip.y = tune::seat::hip.y - bath::sink * e;
        w.chest.y += -(bath::chestSink + bath::chestSplash * splash) * e;
        w.head.y += -(bath::headSink - bath::headSplash * splash) * e;
        w.hand[0] =
            lerp(w.hand[0], vec3{bath::leftHand.x, bath::leftHand.y + bath::handSplash * splash, bath::leftHand.z}, e);
        // Takes 1 - splash where the left hand takes splash, so the hands alternate: at splash = 1
        // the left is at its highest and the right at its lowest.
        w.hand[1] =
            lerp(w.hand[1],
                 vec3{bath::rightHand.x, bath::rightHand.y + bath::handSplash * (1.0f - splash), bath::rightHand.z}, e);
        w.mouth += bath::mouth * std::abs(std::sin(bath::mouthRate * t)) * e;
        return {Face::happy, Prop::bath};
    }
    // An action without a branch above keeps the plain seated base.
    return {Face::peaceful, Prop::none};
}

} // namespace

// The static outlives every caller, so the returned reference can be kept.
const glm::vec3& BabyPose::headRadii() {
    static const glm::vec3 radii = tune::headRadii;
    return radii;
}

// Subtracting the floor wraps negative phases too: -0.25 becomes 0.75.
std::pair<float, float> BabyPose::crawlStep(float phase, float lift) {
    namespace crawl = tune::crawl;
    // On the floor the point slides back through the stride; in the swing it lifts and comes forward.
    const float p = phase - std::floor(phase);
    // z runs evenly from +stride/2 at p = 0 to -stride/2 at the end of the stance, which is where
    // the swing takes over.
    if (p < crawl::stance) return {0.0f, (0.5f - p / crawl::stance) * crawl::stride};
    // q must reach 1 as p does, so stance and swing have to add up to 1; otherwise the point jumps
    // at the wrap.
    const float q = (p - crawl::stance) / crawl::swing;
    const float s = std::sin(floatBelowPi * q);
    const float c = clamp01(q);
    // Squaring the sine makes the lift leave and meet the floor gently. At q = 0.5 the point is at
    // full lift and z = (2 * 0.25 - 0.5) * stride = 0.
    return {lift * s * s, ((3.0f - 2.0f * c) * c * c - 0.5f) * crawl::stride};
}

// Solves a two-segment limb: from, joint and tip form a triangle with sides upper, lower and
// reach. bend is a hint for the side the joint points to and need be neither unit length nor
// perpendicular.
BabyPose::Limb BabyPose::limb(vec3 from, vec3 to, vec3 bend, float upper, float lower, float floor, float jointFloor) {
    vec3 target = to;
    target.y = std::max(target.y, floor);
    const vec3 d = target - from;
    const float dist = glm::length(d);
    const vec3 dir = d / std::max(dist, tune::tinyLength);
    // The margin keeps the limb from going fully straight or folding flat, where the triangle
    // would collapse and the joint would lose its side.
    const float reach =
        std::clamp(dist, std::abs(upper - lower) + tune::reachMargin, upper + lower - tune::reachMargin);
    // By the law of cosines, a is the distance along the limb to the point beside the joint and h
    // is the joint's distance from that line. With upper = lower = 1 and reach = 1.6, a = 0.8 and
    // h = 0.6.
    const float a = (reach * reach + upper * upper - lower * lower) / (2.0f * reach);
    const float h = std::sqrt(std::max(0.0f, upper * upper - a * a));
    vec3 n = normalized(perpendicular(bend, dir));
    const vec3 base = from + dir * a;
    vec3 joint = base + n * h;
    // A joint under its floor is swung around the line from root to tip, which leaves both segment
    // lengths alone.
    if (joint.y < jointFloor && h > tune::tinyBend) {
        const vec3 u = normalized(perpendicular(vec3{0, 1, 0}, dir));
        // u is the steepest way up across the limb. For a nearly upright limb it has hardly any
        // height, and swinging could not raise the joint.
        if (u.y > tune::tinyBend) {
            // t is the share of u needed to reach the floor height. With base.y = 0.1, jointFloor
            // = 0.2, u.y = 1 and h = 0.25, t = 0.4 and the sideways share is 0.917. If even t = 1
            // is too little, the joint goes as high as it can.
            const float t = clamp01((jointFloor - base.y) / (u.y * h));
            const vec3 m = normalized(perpendicular(n, u));
            n = m * std::sqrt(1.0f - t * t) + u * t;
            joint = base + n * h;
        }
    }
    vec3 tip = from + dir * reach;
    // The minimum reach can push the tip past its target and below the floor. Lifting it back
    // takes priority over the exact length of the lower segment.
    tip.y = std::max(tip.y, floor);
    return {from, joint, tip};
}

// Blends the solved leg into a kneeling one: first the knee is placed from the hip, then the foot
// from the knee.
BabyPose::Limb BabyPose::posedLeg(vec3 from, vec3 to, float side, float crawl, float phase) {
    namespace c = tune::crawl;
    const vec3 bend{tune::kneeBend.x * side, tune::kneeBend.y, tune::kneeBend.z};
    const Limb standing = limb(from, to, bend, tune::thighLength, tune::shinLength, tune::footFloor, tune::kneeFloor);
    if (crawl <= 0) return standing;
    const auto [y, z] = crawlStep(phase, c::kneeLift);
    const vec3 k{c::knee.x * side, c::knee.y + y, c::knee.z + z};
    // Gives a direction only. Using the mixed point itself would shorten the thigh midway through
    // the blend, so its length is blended separately.
    const vec3 mix = lerp(standing.joint, k, crawl);
    const float thigh =
        tune::thighLength +
        crawl * (std::clamp(glm::length(k - from), c::shortestThigh, c::longestThigh) - tune::thighLength);
    vec3 offset = normalized(mix - from) * thigh;
    // Fixes the knee at floor height and recomputes its horizontal distance to keep the thigh's
    // length: thigh 0.5 with rise -0.3 leaves 0.4.
    if (from.y + offset.y < tune::kneeFloor) {
        const float rise = tune::kneeFloor - from.y;
        const float horizontal = std::sqrt(std::max(0.0f, thigh * thigh - rise * rise));
        const glm::vec2 flat{offset.x, offset.z};
        const glm::vec2 direction = flat / std::max(glm::length(flat), tune::tinyLength);
        offset = {direction.x * horizontal, rise, direction.y * horizontal};
    }
    const vec3 knee = from + offset;
    const vec3 s0 = standing.tip - standing.joint;
    // The angle is measured from +z toward +x, so the foot below must use sine for x and cosine
    // for z.
    const float a0 = std::atan2(s0.x, s0.z);
    const float yaw = a0 + (c::footYaw * side - a0) * crawl;
    // The first term stops the foot from sinking under its floor; the second blends the shin's
    // drop, raised along with the knee's swing.
    const float dy = std::max(tune::footFloor - knee.y, s0.y + (c::footLift * y - c::footDrop - s0.y) * crawl);
    const float horizontal = std::sqrt(std::max(0.0f, tune::shinReachSquared - dy * dy));
    const vec3 foot = knee + vec3{std::sin(yaw) * horizontal, dy, std::cos(yaw) * horizontal};
    return {from, knee, foot};
}

BabyPose BabyPose::frame(const CatBehavior::State& state) {
    // Six floats stand in a row, so swapped arguments would still compile; keep them in the
    // declared order.
    return frame(state.action, float(state.age), float(state.clock), float(state.weight), float(state.gait),
                 float(state.speed), float(state.duration));
}

// The order of steps matters: base, gesture, crawl blend, then limbs. Solving limbs earlier would
// leave shoulders and hips detached from the moved trunk.
BabyPose BabyPose::frame(PetAction action, float age, float clock, float weight, float gait, float speed,
                         float duration) {
    namespace seat = tune::seat;
    namespace blink = tune::blink;
    namespace cr = tune::crawl;
    // Blend weights: activity gestures fade while the baby crawls and while the activity ramps.
    const float w = clamp01(weight);
    const float c = smoothstep(0, cr::fullSpeed, speed);
    // At w = 1 and c = 0.25 the gesture keeps 0.75 of its strength; at full speed it is gone.
    const float a = (1.0f - c) * w;
    const bool travelling = action == PetAction::stroll || action == PetAction::cursor;
    // While travelling, the baby stays partly on hands and knees even at speed 0, instead of
    // sitting up at each halt.
    const float crawl = travelling ? std::max(c, cr::travelWeight * w) : c;

    // Seated base with idle breathing and a blink every period.
    const float b3 = std::sin(seat::breathRate * clock);
    const float b147 = std::sin(seat::swayRate * clock);
    Working work;
    work.hip = seat::hip;
    work.chest = {seat::chest.x, seat::chest.y + seat::chestBreath * b3, seat::chest.z};
    work.head = {seat::headSway * b147, seat::head.y + seat::headBreath * b3, seat::head.z};
    work.headPitch = seat::nod * std::sin(seat::nodRate * clock);
    work.headRoll = seat::headRoll * b147;
    for (int i = 0; i < 2; ++i) {
        work.hand[i] = {sideSign[i] * seat::hand.x, seat::hand.y, seat::hand.z};
        work.foot[i] = {sideSign[i] * seat::foot.x, seat::foot.y, seat::foot.z};
    }
    // Cutting off the negative half of the sine leaves pauses between the babbles.
    work.mouth = seat::mouth + seat::babble * std::max(0.0f, std::sin(seat::babbleRate * clock));
    const float m = std::fmod(clock, blink::period);
    work.eye = 1.0f - blink::depth * smoothstep(blink::closeFrom, blink::closeBy, m) *
                          (1.0f - smoothstep(blink::openFrom, blink::openBy, m));

    // A negative age counts as the start of the activity.
    const float t = std::max(0.0f, age);
    const auto [face, prop] = choreograph(action, work, a, t, clock);

    // Crawl blend.
    const float g2 = std::sin(4.0f * floatBelowPi * gait);
    const float gc = std::cos(2.0f * floatBelowPi * (gait - cr::swayLag));
    work.hip = lerp(work.hip, vec3{cr::hipSway * gc, cr::hip.y + cr::hipBounce * g2, cr::hip.z}, crawl);
    work.chest = lerp(work.chest, vec3{cr::chestSway * gc, cr::chest.y + cr::chestBounce * g2, cr::chest.z}, crawl);
    work.head = lerp(work.head, vec3{cr::headSway * gc, cr::head.y + cr::headBounce * g2, cr::head.z}, crawl);
    // Pitch and roll are added on top of the gesture, whereas the positions above are drawn toward
    // crawl targets.
    work.headPitch -= (cr::headDip + cr::headDipBounce * g2) * crawl;
    work.headRoll += cr::headRoll * gc * crawl;
    if (crawl > 0) {
        // Diagonal pairs: the left hand moves with the right leg.
        for (int i = 0; i < 2; ++i) {
            const auto [y, z] = crawlStep(gait + (i == 0 ? 0.0f : cr::otherSide), cr::handLift);
            work.hand[i] = lerp(work.hand[i], vec3{sideSign[i] * cr::hand.x, cr::hand.y + y, cr::hand.z + z}, crawl);
        }
    }

    BabyPose pose;
    pose.hip = work.hip;
    pose.chest = work.chest;
    pose.head = work.head;
    pose.headPitch = work.headPitch;
    pose.headRoll = work.headRoll;
    Limb* arms[2] = {&pose.leftArm, &pose.rightArm};
    for (int i = 0; i < 2; ++i) {
        const float s = sideSign[i];
        const vec3 root = work.chest + vec3{s * tune::shoulder.x, tune::shoulder.y, tune::shoulder.z};
        const vec3 bend = lerp(vec3{s * tune::elbowBend.x, tune::elbowBend.y, tune::elbowBend.z},
                               vec3{s * tune::crawlElbowBend.x, tune::crawlElbowBend.y, tune::crawlElbowBend.z}, crawl);
        *arms[i] = limb(root, work.hand[i], bend, tune::upperArmLength, tune::forearmLength, tune::handFloor,
                        tune::elbowFloor);
    }
    const vec3 hipJoint = tune::hipJoint;
    // The left leg takes the offset that the right hand has above. Changing only one of the two
    // would break the diagonal pairing.
    pose.leftLeg =
        posedLeg(work.hip + vec3{-hipJoint.x, hipJoint.y, hipJoint.z}, work.foot[0], -1, crawl, gait + cr::otherSide);
    pose.rightLeg = posedLeg(work.hip + hipJoint, work.foot[1], 1, crawl, gait);
    // Tests the speed blend c, not crawl, so a slow traveller keeps the activity's face, while a
    // fast baby looks curious in any activity.
    pose.face = c > cr::curiousFrom ? Face::curious : face;
    pose.prop = prop;
    pose.mouthOpen = clamp01(work.mouth);
    pose.eyeOpen = std::clamp(work.eye, blink::minOpen, 1.0f);
    pose.crawlWeight = crawl;
    // The prop goes away shortly before the activity ends. If the duration is too short for that,
    // shownAtLeast sets the time instead.
    pose.propVisible =
        a > tune::props::showFrom && t < std::max(duration - tune::props::putAway, tune::props::shownAtLeast);
    pose.palmPitch = work.palmPitch;
    pose.diaperStink = work.diaperStink;
    return pose;
}

BabyPose::Placement BabyPose::meltdownPlacement(double width, double height) {
    namespace m = tune::meltdown;
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    // The tightest of three limits wins: height, width and covered area. Area grows with the
    // square of size, hence the root. Doubling both stage sides doubles all three limits and so
    // the size.
    const float size = std::min({m::heightShare * H / m::babyHeight, m::widthShare * W / m::babyWidth,
                                 std::sqrt(m::areaShare * W * H / m::babyArea)});
    return {size, {0.5f * W, 0.5f * H + m::babyHeight * size * m::footDrop}};
}

} // namespace tumbletoe
