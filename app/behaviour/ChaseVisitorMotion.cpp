/*
 * Steers and animates one moving figure in two steps. propose() turns toward a guide point,
 * updates velocity and returns a next position without moving; commit() then accepts the position
 * really taken and derives velocity and gait from it. The caller can therefore alter the position
 * in between. Vertical distances are divided by projection, so speeds are measured on the same
 * measure in both directions and multiplied back for the stage.
 */
#include "app/behaviour/ChaseVisitorMotion.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace tumbletoe {

namespace {

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool positiveFinite(float value) { return std::isfinite(value) && value > 0; }

float wrapAngle(float angle) { return std::atan2(std::sin(angle), std::cos(angle)); }

glm::vec2 shortened(glm::vec2 v, float limit) {
    const float length = glm::length(v);
    if (length > limit && length > 0) return v * (std::max(limit, 0.0f) / length);
    return v;
}

} // namespace

glm::vec2 ChaseVisitorMotion::propose(glm::vec2 toward, float scale, float delta, bool escaping, float paceMultiplier,
                                      float strides) {
    if (!finite(toward) || !positiveFinite(delta)) return point;
    const float s = std::max(scale, 0.25f);
    const float dt = std::min(delta, 0.05f);
    const auto projected = [](glm::vec2 from, glm::vec2 to) {
        return glm::vec2(to.x - from.x, (to.y - from.y) / projection);
    };
    const glm::vec2 d = projected(point, toward);
    const float dist = glm::length(d);

    const float ceiling = escaping ? 6.2f : 4.6f;
    // With strides of 1.55 the product is 4.96, cut to 4.6 in a race but not in an escape; 0.76
    // gives 2.43, below both ceilings.
    const float f = std::min(std::max(3.2f * strides, 0.48f), ceiling);
    const float paceFactor = std::isfinite(paceMultiplier) ? std::clamp(paceMultiplier, 0.1f, 1.0f) : 1.0f;
    maximumSpeed = f * 57.0f * s * paceFactor;

    // Stopping has hysteresis: it begins within 12 units of the guide point and is released when
    // that point moves more than 8 units away, so the figure does not flicker between halting and
    // starting.
    if (stopTarget && glm::length(projected(*stopTarget, toward)) > 8 * s) stopTarget.reset();
    bool braking = false;
    if (stopTarget) {
        braking = true;
        if (dist <= 12 * s) stopTarget = toward;
    } else if (dist <= 12 * s) {
        stopTarget = toward;
        braking = true;
    }

    if (!braking) {
        const float desired = dist > 1 ? std::atan2(d.x, d.y) : yaw;
        const float delta_ = wrapAngle(desired - yaw);
        const float limit = (escaping ? 3.4f : 2.8f) * dt;
        // The turn eases in but is capped. For a quarter turn and a 0.05 s step, easing asks for
        // about 0.41 radians and the normal cap allows 0.14.
        const float turn = std::clamp((1 - std::exp(-6 * dt)) * delta_, -limit, limit);
        yaw += turn;
        turnRate = turn / dt;
        const float a = 540.0f * s;
        // The square root is the speed from which acceleration a can still stop in the distance
        // left. The cosine slows a figure facing aside and gives zero from 90 degrees on.
        const float speed =
            std::min(std::sqrt(2 * a * std::max(dist - 1, 0.0f)), maximumSpeed) * std::max(std::cos(delta_), 0.0f);
        const glm::vec2 change = speed * glm::vec2(std::sin(yaw), std::cos(yaw)) - velocity;
        const float changeLength = glm::length(change);
        if (changeLength > 0.0001f) velocity += std::min(a * dt / changeLength, 1 - std::exp(-8 * dt)) * change;
    } else {
        velocity *= std::exp(-14 * dt);
        if (glm::length(velocity) < 0.02f) velocity = {0, 0};
        turnRate = 0;
    }
    return point + glm::vec2(velocity.x * dt, velocity.y * dt * projection);
}

void ChaseVisitorMotion::commit(glm::vec2 at, float scale, float delta, bool squirrel) {
    if (!finite(at)) return;
    const float s = std::max(scale, 0.25f);
    const glm::vec2 m(at.x - point.x, (at.y - point.y) / projection);
    if (positiveFinite(delta)) {
        const float dt = std::min(delta, 0.05f);
        const float distance = glm::length(m);
        // The measured speed is capped by maximumSpeed from the last propose(), so a large
        // displacement cannot launch the figure.
        velocity = distance > 0 ? shortened(m / dt, maximumSpeed) : glm::vec2(0, 0);
        pace = distance / (dt * 57.0f * s);
        const float stride = squirrel ? 0.76f : 1.55f;
        cycle += std::min(distance / (stride * 57.0f * s), 3.2f * dt);
        amount += (1 - std::exp(-10 * dt)) * (std::clamp(pace / 0.8f, 0.0f, 1.0f) - amount);
        point = at;
    } else {
        point = at;
        if (stopTarget) {
            const glm::vec2 offset(at.x - stopTarget->x, (at.y - stopTarget->y) / projection);
            // A figure pushed well away from its stopping point must be free to walk again.
            if (glm::length(offset) > 25 * s) stopTarget.reset();
        }
    }
}

void ChaseVisitorMotion::resize(glm::vec2 from, glm::vec2 to) {
    if (!finite(from) || !finite(to) || from.x <= 0 || from.y <= 0 || to.x <= 0 || to.y <= 0) return;
    const glm::vec2 f = to / from;
    point *= f;
    if (stopTarget) *stopTarget *= f;
    velocity = shortened(velocity * f, maximumSpeed);
    turnRate = 0;
    pace = 0;
}

} // namespace tumbletoe
