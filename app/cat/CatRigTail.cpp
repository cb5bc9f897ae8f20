// The cat's tail: a centre line of seven points from the pose (lifted, swaying, swung out against a
// turn, flicked at the tip, or curled round the body's right side, kept out of the torso on the
// way) and the 34 links laid along it.
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"

#include "platform/scene/SceneMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tumbletoe {

namespace {

// A link's radius at u along the tail, before the tip narrows.
float tailRadius(float u) { return catrig::tail.baseRadius * (1.0f - catrig::tail.taper * u); }

// The lifted line's coordinate from a row: base, plus each share that is not zero times its term.
float liftedX(const catrig::TailLiftRow& row, float sway, float turn, float flick) {
    float x = row.base.x;
    if (row.sway != 0) x += row.sway * sway;
    if (row.turn != 0) x += row.turn * turn;
    if (row.flick != 0) x += row.flick * flick;
    return x;
}

float liftedY(const catrig::TailLiftRow& row, float lift) {
    return row.lift != 0 ? row.base.y + row.lift * lift : row.base.y;
}

float smoothstep(float x) {
    const float c = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * c) * c * c;
}

} // namespace

void CatRig::updateTail(float time, float tailCurl, float tailLift, float tailFlick, float weight, float careLow,
                        float walking, glm::vec3 follow, float motion) {
    const catrig::TailTuning& tuning = catrig::tail;
    const float t = time;
    const float curl = tailCurl * weight;
    const float L = tuning.restLift + weight * (tailLift - tuning.restLift) - tuning.careDroop * careLow;
    const float sw = (tuning.walkSway * walking * std::sin(tuning.walkSwayRate * t) +
                      tuning.idleSway * std::sin(tuning.idleSwayRate * t)) *
                     motion;
    const float G = walking * std::clamp(-tuning.turnSwing * follow.y, -tuning.turnSwingLimit, tuning.turnSwingLimit);
    const float k = weight * tailFlick * std::sin(tuning.flickRate * t) * tuning.flickReach * motion;

    std::array<glm::vec3, 7> lifted;
    for (std::size_t i = 0; i < lifted.size(); ++i) {
        const catrig::TailLiftRow& row = catrig::liftedTail[i];
        lifted[i] = {liftedX(row, sw, G, k), liftedY(row, L), row.base.z};
    }
    // Mixed so that either end is exact: a fully curled tail does not move with the sway.
    for (std::size_t i = 0; i < motion_.tailPoints.size() && i < lifted.size(); ++i)
        motion_.tailPoints[i] = (1.0f - curl) * lifted[i] + curl * catrig::curledTail[i];

    // Between the lifted and the curled line the straight mix cuts through the torso, and a
    // squashed torso (a nap) holds part of the curled line: a point past the root that falls
    // inside the torso at the top of its breath (grown by half the tail's thickness there) moves
    // out to that surface along its direction from the torso's centre. The lifted line lies
    // outside, so it stays exact.
    const glm::vec3 centre = parts_.body->position();
    const glm::vec3 torso = motion_.torsoReach.value_or(parts_.body->scale());
    for (std::size_t i = 1; i < motion_.tailPoints.size(); ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(motion_.tailPoints.size() - 1);
        const glm::vec3 radii = torso + glm::vec3(0.5f * tailRadius(u));
        const glm::vec3 scaled = (motion_.tailPoints[i] - centre) / radii;
        const float reach = glm::length(scaled);
        if (reach < 1.0f && reach > 1e-6f) motion_.tailPoints[i] = centre + scaled / reach * radii;
    }

    // The links' places and how far along the tail each lies (the polyline through the places).
    const std::size_t n = std::min(parts_.tail.size(), static_cast<std::size_t>(catrig::tailLinks));
    std::array<glm::vec3, catrig::tailLinks> places{};
    std::array<float, catrig::tailLinks> along{};
    for (std::size_t i = 0; i < n; ++i) {
        const float u = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        places[i] = tailPoint(u);
        along[i] = i > 0 ? along[i - 1] + glm::length(places[i] - places[i - 1]) : 0.0f;
    }
    const std::size_t tipFrom = std::min(static_cast<std::size_t>(catrig::tailStripeFrom), n - 1);

    for (std::size_t i = 0; i < n; ++i) {
        const float u = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        const glm::vec3 a0 = tailPoint(std::max(0.0f, u - tuning.directionSpan));
        const glm::vec3 a1 = tailPoint(std::min(u + tuning.directionSpan, 1.0f));
        const glm::vec3 span = a1 - a0;
        const float length = glm::length(span);
        const glm::vec3 direction = length > 1e-5f ? span / length : glm::vec3(0.0f, 1.0f, 0.0f);
        const float r = tailRadius(u);
        const float tip = 1.0f - tuning.tipNarrowing * smoothstep((u - tuning.tipStart) / tuning.tipSpan);
        float half = (tuning.linkLength + tuning.linkSwell * std::sin(std::numbers::pi_v<float> * u)) * tip;
        if (i < tipFrom) {
            const auto before = static_cast<float>(tipFrom - 1 - i);
            const float end = along[tipFrom] + tuning.tipOverlap - tuning.tipStagger * before;
            // Never so short that it stops before the next link's centre.
            half = std::min(half, std::max(end - along[i], along[i + 1] - along[i]));
        }
        platform::Entity& link = *parts_.tail[i];
        link.transform.scale = glm::vec3(r * tip, half, r * tip);
        link.transform.rotation = platform::quaternion(glm::vec3(0.0f, 1.0f, 0.0f), direction);
        link.transform.translation = places[i];
    }
}

glm::vec3 CatRig::tailPoint(float u) const {
    const int n = static_cast<int>(motion_.tailPoints.size());
    if (n == 0) return glm::vec3(0.0f);
    if (n == 1) return motion_.tailPoints[0];
    const float s = static_cast<float>(n - 1) * std::clamp(std::isnan(u) ? 0.0f : u, 0.0f, 1.0f);
    const int i = std::min(static_cast<int>(std::floor(s)), n - 2);
    const float t = s - static_cast<float>(i);
    const auto point = [&](int index) {
        return motion_.tailPoints[static_cast<std::size_t>(std::clamp(index, 0, n - 1))];
    };
    const glm::vec3 p0 = point(i - 1), p1 = point(i), p2 = point(i + 1), p3 = point(i + 2);
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t * t * t);
}

} // namespace tumbletoe
