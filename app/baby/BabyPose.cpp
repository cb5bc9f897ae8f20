#include "app/baby/BabyPose.h"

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

// The poses take pi as the largest float below it, one step under the float nearest to pi (which
// lies above it): rounded toward zero, so angles never land in the wrong quadrant.
constexpr float floatBelowPi = 3.1415925f;
static_assert(std::bit_cast<std::uint32_t>(floatBelowPi) + 1 ==
              std::bit_cast<std::uint32_t>(std::numbers::pi_v<float>));

// The second foot's kicking phase behind the first while crying: half a turn written to two
// places, a little short of pi.
constexpr float crySecondFootPhase = 3.14f;
static_assert(crySecondFootPhase < floatBelowPi && floatBelowPi - crySecondFootPhase < 0.002f);

float clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }

float lerp(float p, float q, float t) { return p + (q - p) * t; }

vec3 lerp(vec3 p, vec3 q, float t) { return p + (q - p) * t; }

float smoothstep(float e0, float e1, float x) {
    const float s = clamp01((x - e0) / (e1 - e0));
    return s * s * (3.0f - 2.0f * s);
}

float window(float a, float b, float c, float d, float x) { return smoothstep(a, b, x) * (1.0f - smoothstep(c, d, x)); }

vec3 normalized(vec3 v) { return v / std::max(glm::length(v), 0.0001f); }

vec3 perpendicular(vec3 v, vec3 axis) { return v - axis * glm::dot(v, axis); }

// The values an activity may change before the limbs are solved. Index 0 is the left side.
struct Working {
    vec3 hip, chest, head;
    float headPitch, headRoll;
    vec3 hand[2], foot[2];
    float mouth, eye;
    float palmPitch = 0;
    float diaperStink = 0;
};

constexpr float sideSign[2] = {-1.0f, 1.0f};

void feeding(Working& w, float a, float t, vec3 rightHand) {
    w.chest.z += 0.105f * a;
    w.headPitch += 0.08f * a;
    w.mouth += (0.22f + 0.2f * std::sin(5.7f * t)) * a;
    w.eye *= 1.0f - 0.17f * a;
    w.hand[1] = lerp(w.hand[1], rightHand, a);
}

void crying(Working& w, float a, float t, float handX) {
    const float sob = 0.5f + 0.5f * std::sin(9.4f * t);
    for (int i = 0; i < 2; ++i) w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * handX, 0.56f + 0.22f * sob, 0.32f}, a);
    w.foot[0].z = 0.52f + 0.048f * std::sin(10.0f * t) * a;
    w.foot[1].z = 0.52f + 0.048f * std::sin(10.0f * t + crySecondFootPhase) * a;
    w.head.y += (0.035f + 0.052f * sob) * a;
    w.headPitch += -(0.04f + 0.12f * sob) * a;
    w.headRoll *= 0.7f;
    w.mouth += (0.51f + 0.31f * sob) * a;
    w.eye *= 1.0f - (0.59f + 0.27f * sob) * a;
}

void stretch(Working& w, float r) {
    for (int i = 0; i < 2; ++i) w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * 0.68f, 1.18f, 0.2f}, r);
}

// The activity's gestures over the seated base; gives its face and prop.
std::pair<Face, Prop> choreograph(PetAction action, Working& w, float a, float t, float clock) {
    if (action == PetAction::stroll || action == PetAction::cursor) return {Face::curious, Prop::none};
    if (action == PetAction::babyStand) {
        const float L = window(0.45f, 1.65f, 4.7f, 5.62f, t) * a;
        const float S = window(1.25f, 2.9f, 4.06f, 4.65f, t) * a;
        const float P = window(3.87f, 4.36f, 4.7f, 5.25f, t) * a;
        const float sway = std::sin(6.6f * t) * S;
        w.hip = {0.085f * sway, 0.34f + 0.49f * S, -0.055f - 0.035f * L};
        w.chest.x = 0.13f * sway;
        w.chest.y += 0.51f * S;
        w.chest.z = 0.025f + 0.035f * L;
        w.head.x += 0.14f * sway;
        w.head.y += 0.51f * S;
        w.head.z = 0.103f + 0.035f * L;
        w.headRoll += -0.17f * sway;
        for (int i = 0; i < 2; ++i) {
            const float s = sideSign[i];
            const vec3 up{lerp(s * 0.48f, s * 0.8f, S), lerp(0.23f, 0.96f + 0.35f * S, S), lerp(0.37f, 0.25f, S)};
            w.hand[i] = lerp(up, vec3{s * 0.56f, 0.23f + 0.33f * S, 0.46f}, P);
            w.foot[i] = lerp(w.foot[i], vec3{s * 0.245f, 0.091f, 0.18f}, L);
        }
        w.mouth += 0.55f * std::max(0.4f * S, P);
        return {a > 0.18f ? Face::effort : Face::peaceful, Prop::none};
    }
    if (action == PetAction::nap) {
        const float n = smoothstep(0, 1.65f, t) * a;
        w.hip = lerp(w.hip, vec3{0.285f, 0.33f, 0.02f}, n);
        w.chest = lerp(w.chest, vec3{-0.12f, 0.55f + 0.02f * std::sin(3.1f * clock), 0.15f}, n);
        w.head = lerp(w.head, vec3{-0.56f, 0.68f + 0.018f * std::sin(3.1f * clock), 0.24f}, n);
        w.headPitch += 0.14f * n;
        w.headRoll += 0.52f * n;
        w.hand[0] = lerp(w.hand[0], vec3{-0.54f, 0.13f, 0.72f}, n);
        w.hand[1] = lerp(w.hand[1], vec3{0.24f, 0.22f, 0.54f}, n);
        w.foot[0] = lerp(w.foot[0], vec3{0.44f, 0.11f, 0.64f}, n);
        w.foot[1] = lerp(w.foot[1], vec3{0.68f, 0.1f, 0.35f}, n);
        w.eye *= 1.0f - 0.97f * n;
        return {Face::sleepy, Prop::blanket};
    }
    if (action == PetAction::wake) {
        const float r = window(0.45f, 1.2f, 2.8f, 4.1f, t) * a;
        stretch(w, r);
        w.mouth += 0.4f * r;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyCuddle) {
        const float h = window(0.45f, 1.2f, 2.8f, 4.1f, t) * a;
        stretch(w, h);
        for (int i = 0; i < 2; ++i) w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * 0.45f, 0.84f, 0.54f}, 0.85f * h);
        w.mouth += 0.4f * h;
        w.eye *= 1.0f - 0.66f * h;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyCry) {
        crying(w, a, t, 0.56f);
        return {Face::crying, Prop::none};
    }
    if (action == PetAction::babyMeltdown) {
        crying(w, a, t, 0.76f);
        return {Face::meltdown, Prop::none};
    }
    if (action == PetAction::babyGiggle) {
        const float g = (0.52f + 0.48f * std::sin(13.0f * t)) * a;
        w.chest.y += 0.036f * g;
        for (vec3& hand : w.hand) hand.y = 0.23f + 0.115f * g;
        w.head.y += 0.066f * g;
        w.headRoll += 0.105f * std::sin(4.6f * t) * a;
        w.mouth += 0.63f * g;
        w.eye *= 1.0f - 0.72f * g;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyPeekaboo) {
        const float k = window(0.16f, 0.95f, 1.46f, 2.06f, std::fmod(t, 3.0f)) * a;
        w.chest.y += 0.115f * k;
        w.chest.z += 0.143f * k;
        w.head.y += -0.073f * k;
        w.head.z += -0.101f * k;
        for (int i = 0; i < 2; ++i) w.hand[i] = lerp(w.hand[i], vec3{sideSign[i] * 0.24f, 1.362f, 0.735f}, k);
        w.palmPitch = -1.12f * k;
        w.mouth += 0.28f * (1.0f - k) * a;
        return {Face::happy, Prop::none};
    }
    if (action == PetAction::babyToy) {
        const float shake = 0.07f * std::sin(17.0f * t);
        w.hand[1] = lerp(w.hand[1], vec3{0.55f + shake, 0.74f + 0.55f * shake, 0.51f}, a);
        w.head.x += 0.066f * a;
        return {Face::curious, Prop::rattle};
    }
    if (action == PetAction::babySoother) {
        feeding(w, a, t, {0.288f, 1.06f, 0.785f});
        return {Face::happy, Prop::soother};
    }
    if (action == PetAction::drink) {
        feeding(w, a, t, {0.205f, 1.06f, 0.785f});
        return {Face::happy, Prop::bottle};
    }
    if (action == PetAction::meal) {
        feeding(w, a, t, {0.288f, 1.06f, 0.725f + 0.085f * std::sin(2.5f * t)});
        return {Face::happy, Prop::spoon};
    }
    if (action == PetAction::poop) {
        const float q = window(0.8f, 2.6f, 4.1f, 6.1f, t) * a;
        const float strain = 0.5f + 0.5f * std::sin(6.0f * t);
        for (int i = 0; i < 2; ++i) w.hand[i].x = sideSign[i] * (0.48f + 0.076f * q);
        w.head.y += -0.085f * q;
        w.head.z += 0.09f * q;
        w.headPitch += 0.19f * q;
        w.mouth += (0.1f + 0.23f * strain) * q;
        w.eye *= 1.0f - 0.75f * q;
        w.diaperStink = window(2.55f, 2.73f, 3.65f, 4.41f, t) * a;
        return {Face::effort, Prop::none};
    }
    if (action == PetAction::babyDiaper) {
        const float kick = std::sin(5.3f * t) * a;
        for (vec3& hand : w.hand) hand.y = 0.23f + 0.13f * std::abs(kick);
        w.foot[0].z = 0.52f + 0.046f * kick;
        w.foot[1].z = 0.52f - 0.046f * kick;
        w.head.y += 0.037f * std::abs(kick);
        w.mouth += 0.25f * std::abs(kick);
        return {Face::happy, Prop::diaper};
    }
    if (action == PetAction::babyBath) {
        const float e = smoothstep(0, 0.5f, a);
        const float splash = 0.5f + 0.5f * std::sin(5.3f * t);
        w.hip.y = 0.34f - 0.075f * e;
        w.chest.y += -(0.056f + 0.018f * splash) * e;
        w.head.y += -(0.043f - 0.019f * splash) * e;
        w.hand[0] = lerp(w.hand[0], vec3{-0.41f, 0.535f + 0.12f * splash, 0.34f}, e);
        w.hand[1] = lerp(w.hand[1], vec3{0.42f, 0.535f + 0.12f * (1.0f - splash), 0.32f}, e);
        w.mouth += 0.24f * std::abs(std::sin(2.02f * t)) * e;
        return {Face::happy, Prop::bath};
    }
    return {Face::peaceful, Prop::none};
}

} // namespace

const glm::vec3& BabyPose::headRadii() {
    static const glm::vec3 radii{0.6f, 0.565f, 0.49f};
    return radii;
}

std::pair<float, float> BabyPose::crawlStep(float phase, float lift) {
    const float p = phase - std::floor(phase);
    if (p < 0.67f) return {0.0f, (0.5f - p / 0.67f) * 0.49368423f};
    const float q = (p - 0.67f) / 0.33f;
    const float s = std::sin(floatBelowPi * q);
    const float c = clamp01(q);
    return {lift * s * s, ((3.0f - 2.0f * c) * c * c - 0.5f) * 0.49368423f};
}

BabyPose::Limb BabyPose::limb(vec3 from, vec3 to, vec3 bend, float upper, float lower, float floor, float jointFloor) {
    vec3 target = to;
    target.y = std::max(target.y, floor);
    const vec3 d = target - from;
    const float dist = glm::length(d);
    const vec3 dir = d / std::max(dist, 0.0001f);
    const float reach = std::clamp(dist, std::abs(upper - lower) + 0.004f, upper + lower - 0.004f);
    const float a = (reach * reach + upper * upper - lower * lower) / (2.0f * reach);
    const float h = std::sqrt(std::max(0.0f, upper * upper - a * a));
    vec3 n = normalized(perpendicular(bend, dir));
    const vec3 base = from + dir * a;
    vec3 joint = base + n * h;
    if (joint.y < jointFloor && h > 0.001f) {
        const vec3 u = normalized(perpendicular(vec3{0, 1, 0}, dir));
        if (u.y > 0.001f) {
            const float t = clamp01((jointFloor - base.y) / (u.y * h));
            const vec3 m = normalized(perpendicular(n, u));
            n = m * std::sqrt(1.0f - t * t) + u * t;
            joint = base + n * h;
        }
    }
    vec3 tip = from + dir * reach;
    tip.y = std::max(tip.y, floor);
    return {from, joint, tip};
}

BabyPose::Limb BabyPose::posedLeg(vec3 from, vec3 to, float side, float crawl, float phase) {
    const Limb standing = limb(from, to, {0.44f * side, -0.45f, 1.0f}, 0.43f, 0.43f, 0.091f, 0.156f);
    if (crawl <= 0) return standing;
    const auto [y, z] = crawlStep(phase, 0.09f);
    const vec3 k{0.262f * side, 0.163f + y, -0.384f + z};
    const vec3 mix = lerp(standing.joint, k, crawl);
    const float thigh = 0.43f + crawl * (std::clamp(glm::length(k - from), 0.321f, 0.453f) - 0.43f);
    vec3 offset = normalized(mix - from) * thigh;
    if (from.y + offset.y < 0.156f) {
        const float rise = 0.156f - from.y;
        const float horizontal = std::sqrt(std::max(0.0f, thigh * thigh - rise * rise));
        const glm::vec2 flat{offset.x, offset.z};
        const glm::vec2 direction = flat / std::max(glm::length(flat), 0.0001f);
        offset = {direction.x * horizontal, rise, direction.y * horizontal};
    }
    const vec3 knee = from + offset;
    const vec3 s0 = standing.tip - standing.joint;
    const float a0 = std::atan2(s0.x, s0.z);
    const float yaw = a0 + (3.086f * side - a0) * crawl;
    const float dy = std::max(0.091f - knee.y, s0.y + (0.78f * y - 0.034f - s0.y) * crawl);
    const float horizontal = std::sqrt(std::max(0.0f, 0.1849f - dy * dy));
    const vec3 foot = knee + vec3{std::sin(yaw) * horizontal, dy, std::cos(yaw) * horizontal};
    return {from, knee, foot};
}

BabyPose BabyPose::frame(PetAction action, float age, float clock, float weight, float gait, float speed,
                         float duration) {
    // Blend weights: activity gestures fade while the baby crawls and while the activity ramps.
    const float w = clamp01(weight);
    const float c = smoothstep(0, 14, speed);
    const float a = (1.0f - c) * w;
    const bool travelling = action == PetAction::stroll || action == PetAction::cursor;
    const float crawl = travelling ? std::max(c, 0.74f * w) : c;

    // Seated base with idle breathing and a blink every 4.4 s.
    const float b3 = std::sin(3.1f * clock);
    const float b147 = std::sin(1.47f * clock);
    Working work;
    work.hip = {0, 0.34f, -0.055f};
    work.chest = {0, 0.94f + 0.012f * b3, 0.025f};
    work.head = {0.018f * b147, 1.48f + 0.016f * b3, 0.103f};
    work.headPitch = 0.044f * std::sin(1.18f * clock);
    work.headRoll = 0.065f * b147;
    for (int i = 0; i < 2; ++i) {
        work.hand[i] = {sideSign[i] * 0.48f, 0.23f, 0.37f};
        work.foot[i] = {sideSign[i] * 0.35f, 0.091f, 0.52f};
    }
    work.mouth = 0.16f + 0.08f * std::max(0.0f, std::sin(4.3f * clock));
    const float m = std::fmod(clock, 4.4f);
    work.eye = 1.0f - 0.96f * smoothstep(3.75f, 3.83f, m) * (1.0f - smoothstep(3.85f, 3.99f, m));

    const float t = std::max(0.0f, age);
    const auto [face, prop] = choreograph(action, work, a, t, clock);

    // Crawl blend.
    const float g2 = std::sin(4.0f * floatBelowPi * gait);
    const float gc = std::cos(2.0f * floatBelowPi * (gait - 0.24f));
    work.hip = lerp(work.hip, vec3{0.035f * gc, 0.499f + 0.01f * g2, -0.39f}, crawl);
    work.chest = lerp(work.chest, vec3{-0.05f * gc, 0.657f + 0.019f * g2, 0.255f}, crawl);
    work.head = lerp(work.head, vec3{-0.036f * gc, 1.013f + 0.02f * g2, 0.608f}, crawl);
    work.headPitch -= (0.15f + 0.022f * g2) * crawl;
    work.headRoll += 0.06f * gc * crawl;
    if (crawl > 0) {
        // Diagonal pairs: the left hand moves with the right leg.
        for (int i = 0; i < 2; ++i) {
            const auto [y, z] = crawlStep(gait + (i == 0 ? 0.0f : 0.5f), 0.129f);
            work.hand[i] = lerp(work.hand[i], vec3{sideSign[i] * 0.348f, 0.105f + y, 0.525f + z}, crawl);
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
        const vec3 root = work.chest + vec3{s * 0.3f, -0.045f, 0};
        const vec3 bend = lerp(vec3{s * 1.0f, -0.44f, 0.15f}, vec3{s * 0.3f, -0.16f, -1.0f}, crawl);
        *arms[i] = limb(root, work.hand[i], bend, 0.39f, 0.34f, 0.105f, 0.124f);
    }
    pose.leftLeg = posedLeg(work.hip + vec3{-0.205f, 0.013f, 0}, work.foot[0], -1, crawl, gait + 0.5f);
    pose.rightLeg = posedLeg(work.hip + vec3{0.205f, 0.013f, 0}, work.foot[1], 1, crawl, gait);
    pose.face = c > 0.5f ? Face::curious : face;
    pose.prop = prop;
    pose.mouthOpen = clamp01(work.mouth);
    pose.eyeOpen = std::clamp(work.eye, 0.035f, 1.0f);
    pose.crawlWeight = crawl;
    pose.propVisible = a > 0.32f && t < std::max(duration - 0.38f, 2.0f);
    pose.palmPitch = work.palmPitch;
    pose.diaperStink = work.diaperStink;
    return pose;
}

BabyPose::Placement BabyPose::meltdownPlacement(double width, double height) {
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const float size = std::min({0.86f * H / 123.12f, 0.84f * W / 104.88f, std::sqrt(0.48f * W * H / 12912.826f)});
    return {size, {0.5f * W, 0.5f * H + 123.12f * size * 0.45f}};
}

} // namespace tumbletoe
