/*
 * Works out where four paws stand from the path of the body over the ground. An update derives
 * speed from the distance moved since the last call, advances one shared step cycle by the travel,
 * and gives each paw a phase from it. Below the stance share a paw keeps its ground point; from
 * there on it moves toward a new one. The points are then turned into the body frame. Each result
 * builds on the previous call, so updates must come in frame order.
 */
#include "app/stage/QuadrupedGait.h"

#include "app/behaviour/PetCatalog.h"
#include "app/stage/PetStageSpace.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tumbletoe {

namespace {

// The gait takes pi as the largest float below it, one step under the float nearest to pi.
constexpr float floatBelowPi = 3.1415925f;
// The float nearest to pi lies just above pi, where the sine is slightly negative; one step lower
// keeps the lift from ending a swing below zero.
static_assert(std::bit_cast<std::uint32_t>(floatBelowPi) + 1 ==
              std::bit_cast<std::uint32_t>(std::numbers::pi_v<float>));

float fractionKeepingSign(float x) { return x - std::trunc(x); }

float fraction(float x) { return x - std::floor(x); }

} // namespace

const QuadrupedGaitProfile& QuadrupedGaitProfile::cat() {
    static const QuadrupedGaitProfile profile{
        {{-0.43f, 0.135f, 0.8f}, {0.43f, 0.135f, 0.8f}, {-0.48f, 0.135f, -0.62f}, {0.48f, 0.135f, -0.62f}},
        0.94f,
        1.18f,
        0.23f,
        0.09f,
        0.55f,
        walkingOffsets,
        0.66f,
        0.56f};
    return profile;
}

const QuadrupedGaitProfile& QuadrupedGaitProfile::visitingCat() {
    static const QuadrupedGaitProfile profile{
        cat().paws, 0.94f, 1.55f, 0.23f, 0.13f, 0.55f, {0.44f, 0.58f, 0.0f, 0.12f}, 0.66f, 0.42f};
    return profile;
}

// Strides, lift and reach grow with the leg length. At legLength 0.5 the walking stride is 0.48,
// the running stride 0.715 and the reach 0.195.
QuadrupedGaitProfile QuadrupedGaitProfile::dog(const DogMorphology& m) {
    const double w = 0.72 * m.bodyWidth;
    const double h = m.legLength < 0.65 ? 0.115 : 0.145;
    const double f = m.shoulder + 0.065 * m.legLength;
    const double r = m.hip - 0.075 * m.legLength;
    auto paw = [](double x, double y, double z) { return glm::vec3{float(x), float(y), float(z)}; };
    QuadrupedGaitProfile profile;
    profile.paws = {paw(-w, h, f), paw(w, h, f), paw(-1.06 * w, h, r), paw(1.06 * w, h, r)};
    profile.walkStride = float(0.96 * m.legLength);
    profile.runStride = float(1.43 * m.legLength);
    profile.strideLead = 0.22f;
    profile.lift = float(0.055 + 0.045 * m.legLength);
    profile.reach = float(0.39 * m.legLength);
    // Diagonal paws share an offset, so with a running stance of 0.5 one pair swings while the
    // other bears weight.
    profile.runningOffsets = {0.0f, 0.5f, 0.5f, 0.0f};
    profile.walkingStance = 0.69f;
    profile.runningStance = 0.5f;
    return profile;
}

QuadrupedGait::QuadrupedGait(QuadrupedGaitProfile profile) : profile(std::move(profile)) {}

// groundOrigin and previousSize can stay as they are, since the next update overwrites them before
// use.
void QuadrupedGait::reset() {
    initialized = false;
    moving = false;
    amount = 0;
    speed = 0;
    cycle = 0;
    feet = {};
}

glm::vec2 QuadrupedGait::home(std::size_t paw, glm::vec2 from, float heading, float size) const {
    const glm::vec3& rest = profile.paws[paw];
    return from + size * PetStageSpace::rotate({rest.x, rest.z}, heading);
}

void QuadrupedGait::update(glm::vec2 origin, float turnRate, float yaw, float size, float motion, float delta,
                           std::optional<float> maximumCyclesPerSecond) {
    const std::size_t count = std::min<std::size_t>(feet.size(), profile.paws.size());
    if (!initialized) {
        initialized = true;
        groundOrigin = origin;
        previousSize = size;
        for (std::size_t i = 0; i < count; ++i) {
            feet[i].planted = home(i, origin, yaw, size);
            feet[i].liftOff = feet[i].planted;
            feet[i].location = profile.paws[i];
        }
    }

    // Scales about the old origin, before the move is measured, so the paws spread with a growing
    // body.
    if (std::abs(size - previousSize) > 0.00001f) {
        const float ratio = size / std::max(previousSize, 0.01f);
        for (PetFootContact& foot : feet) {
            foot.planted = groundOrigin + (foot.planted - groundOrigin) * ratio;
            foot.liftOff = groundOrigin + (foot.liftOff - groundOrigin) * ratio;
        }
    }

    const glm::vec2 d = origin - groundOrigin;
    if (!(delta > 0)) {
        // Moved without time passing: the paws travel with the body.
        for (PetFootContact& foot : feet) {
            foot.planted += d;
            foot.liftOff += d;
        }
        groundOrigin = origin;
        previousSize = size;
        return;
    }

    const float dist = glm::length(d);
    speed = dist / (delta * std::max(size, 0.01f));
    const bool movingNow = speed > 0.035f || std::abs(turnRate) > 0.08f;
    // Setting off replants the paws under the previous origin, so the first steps do not start
    // from spots left by an earlier walk.
    if (movingNow && !moving)
        for (std::size_t i = 0; i < count; ++i) {
            feet[i].planted = home(i, groundOrigin, yaw, size);
            feet[i].liftOff = feet[i].planted;
            feet[i].swing = false;
        }
    moving = movingNow;

    const float b = std::clamp((speed - 1.2f) / 1.8f, 0.0f, 1.0f);
    const float stride = profile.walkStride + (profile.runStride - profile.walkStride) * b;

    // Turning counts as travel along an arc of radius 0.35 times the size, so a pet turning on the
    // spot still steps.
    const float travel = std::abs(turnRate) * delta * 0.35f * size + dist;
    const float strideLength = std::max(size, 0.01f) * std::max(stride, 0.15f);
    float cap = 3.2f;
    if (maximumCyclesPerSecond && std::isfinite(*maximumCyclesPerSecond))
        cap = std::clamp(*maximumCyclesPerSecond, 0.0f, 3.2f);
    cycle = fractionKeepingSign(cycle + std::min(cap * delta, travel / strideLength));

    const float target = std::clamp(std::max(speed / 0.65f, std::abs(turnRate) * 0.5f), 0.0f, 1.0f);
    amount += (target - amount) * (1.0f - std::exp(-12.0f * delta));
    if (!moving && amount < 0.001f) amount = 0;

    const glm::vec2 velocity = d / delta;
    const glm::vec2 u = glm::length(velocity) > 0.001f ? glm::normalize(velocity) : glm::vec2{0, 1};

    const float stance = profile.walkingStance + (profile.runningStance - profile.walkingStance) * b;
    const float g = std::max(std::min(2.0f * speed, 1.0f), 0.0f);
    // g fades the lead to zero at rest, where u is only a placeholder direction. For a dog with
    // legLength 1 at full run, 0.22 * 1.43 = 0.315 exceeds 0.65 * 0.39 = 0.254, so the smaller is
    // used.
    const float lead = std::min(profile.strideLead * stride, profile.reach * 0.65f) * size * g;
    for (std::size_t i = 0; i < count; ++i) {
        PetFootContact& foot = feet[i];
        const int slot = int(i);
        const float offset = QuadrupedGaitProfile::walkingOffsets[slot] +
                             (profile.runningOffsets[slot] - QuadrupedGaitProfile::walkingOffsets[slot]) * b;
        // For a walking cat at cycle 0.5 the phases are 0.75, 0.25, 0 and 0.5; with a stance of
        // 0.66 just the first paw swings.
        const float phase = fraction(offset + cycle);
        float liftHeight = 0;
        const bool swinging = phase >= stance;
        if (swinging) {
            // foot.swing still holds the last update's state here, so the lift-off point is taken
            // once, as the swing begins.
            if (!foot.swing) foot.liftOff = foot.planted;
            const double raw = (double(phase) - double(stance)) / (1.0 - double(stance));
            const double t = std::clamp(raw, 0.0, 1.0);
            // The landing point is aimed afresh on each swinging update, at the yaw expected 0.1
            // seconds ahead, so it follows a body that turns or changes speed.
            const glm::vec2 aim = home(i, origin, yaw + 0.1f * turnRate, size) + lead * u;
            const float s = float(t * t * (3.0 - 2.0 * t));
            foot.planted = foot.liftOff + (aim - foot.liftOff) * s;
            liftHeight = std::sin(float(raw) * floatBelowPi) * profile.lift * (1.0f + b) * (0.65f + 0.35f * motion);
        } else if (foot.swing) {
            foot.liftOff = foot.planted;
        }

        // Undoes the size and the yaw, the inverse of PetStageSpace::rotate. The clamps below
        // limit only location; planted keeps the true ground point.
        const glm::vec2 q = (foot.planted - origin) / size;
        const float c = std::cos(yaw), sn = std::sin(yaw);
        float x = q.x * c - q.y * sn;
        float z = q.x * sn + q.y * c;
        const glm::vec3& rest = profile.paws[i];
        x = std::clamp(x, rest.x - profile.reach, rest.x + profile.reach);
        z = std::clamp(z, rest.z - profile.reach, rest.z + profile.reach);
        foot.location = {x, rest.y + liftHeight, z};
        foot.swing = swinging;
    }

    groundOrigin = origin;
    previousSize = size;
}

} // namespace tumbletoe
