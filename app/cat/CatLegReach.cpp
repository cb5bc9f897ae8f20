#include "app/cat/CatLegReach.h"

#include "platform/scene/SceneMath.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace tumbletoe {

namespace {

// The leg's tuning.
struct LegTuning {
    // Reach = both bones less this slack, so a straightened leg never quite locks.
    float reachSlack;
    // The ankle comes no closer to the hip than this.
    float foldFloor;
    // A target nearer the hip than this has no direction; the leg hangs straight down.
    float directionEpsilon;
    // A bend direction shorter than this after removing the leg's direction falls back to sideways.
    float bendEpsilon;
    // The paw pad's radii as factors of the paw model's scale.
    glm::vec3 padRadii;
    // A fore paw requested this far above its resting height counts as raised.
    float raisedHeight;
    // A request within this distance of the head's origin is kept out of the face.
    float headReach;
};

constexpr LegTuning tuning{
    .reachSlack = 0.002f,
    .foldFloor = 0.06f,
    .directionEpsilon = 1e-5f,
    .bendEpsilon = 1e-5f,
    .padRadii = {1.04f, 1.15f, 1.04f},
    .raisedHeight = 0.2f,
    .headReach = 1.55f,
};

// Bones hang along -y of their joint.
constexpr glm::vec3 down{0.0f, -1.0f, 0.0f};
// The unbent middle joint's preferred way out: elbows back, knees forward.
constexpr glm::vec3 elbowBend{0.0f, 0.0f, -1.0f};
constexpr glm::vec3 kneeBend{0.0f, 0.0f, 1.0f};

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The rotation taking a hanging bone onto `toward`; a zero-length bone follows `fallback`.
glm::quat boneRotation(glm::vec3 toward, glm::vec3 fallback) {
    const float length = glm::length(toward);
    return platform::quaternion(down, length > 1e-6f && std::isfinite(length) ? toward / length : fallback);
}

glm::dvec3 wide(glm::vec3 v) { return glm::dvec3(v); }

} // namespace

float CatLegReach::reach(const CatLegBones& leg) {
    return std::max(leg.upperLength + leg.lowerLength - tuning.reachSlack, 0.0f);
}

CatLegSolution CatLegReach::solve(const CatLegBones& leg, const CatPivotPose& pivot, glm::vec3 target,
                                  glm::quat pawRotation) {
    const float u = leg.upperLength;
    const float l = leg.lowerLength;
    const glm::vec3 local = glm::inverse(pivot.orientation) * (target - pivot.position);
    const glm::vec3 d = local - leg.hip;
    const float dist = glm::length(d);
    const bool aimed = finite(d) && std::isfinite(dist);
    const float reach = CatLegReach::reach(leg);

    float used = 0;
    if (aimed && dist >= tuning.foldFloor)
        used = std::min(dist, reach);
    else
        used = reach > tuning.foldFloor ? tuning.foldFloor : reach;

    const glm::vec3 direction = aimed && dist > tuning.directionEpsilon ? d / dist : down;

    const glm::vec3 preferred = leg.front ? elbowBend : kneeBend;
    const glm::vec3 across = preferred - glm::dot(preferred, direction) * direction;
    const float acrossLength = glm::length(across);
    const glm::vec3 bend = acrossLength > tuning.bendEpsilon ? across / acrossLength : glm::vec3(leg.side, 0, 0);

    const float denominator = 2 * u * used;
    // No upper bone, or an ankle at the hip: the knee lies along the leg.
    const float cosine = denominator > 0 ? std::clamp((used * used + u * u - l * l) / denominator, -1.0f, 1.0f) : 1.0f;
    const float along = u * cosine;
    const float height = std::sqrt(std::max(u * u - along * along, 0.0f));

    const glm::vec3 knee = along * direction + height * bend;
    const glm::vec3 ankle = used * direction;
    const glm::quat upper = boneRotation(knee, direction);
    const glm::quat lower = boneRotation(ankle - knee, direction);

    CatLegSolution solution;
    solution.hip = upper;
    solution.knee = glm::inverse(upper) * lower;
    solution.ankle = glm::inverse(pivot.orientation * lower) * pawRotation;
    solution.reached = pivot.position + pivot.orientation * (leg.hip + ankle);
    return solution;
}

PetContact::Volume CatLegReach::padVolume(const CatLegBones& leg, glm::vec3 ankle, glm::quat orientation) {
    const glm::vec3 center = ankle + orientation * leg.pawPosition;
    const glm::vec3 radii = leg.pawScale * tuning.padRadii;
    return PetContact::Volume::ellipsoid(wide(center), wide(radii), wide(orientation * glm::vec3(1, 0, 0)),
                                         wide(orientation * glm::vec3(0, 1, 0)),
                                         wide(orientation * glm::vec3(0, 0, 1)));
}

CatPawKeepOut CatLegReach::keepOut(const CatLegBones& leg, const CatPawRequest& request) {
    CatPawKeepOut result;
    result.request = request.requested;
    if (!finite(request.requested)) return result;

    const float reach = CatLegReach::reach(leg);
    const glm::vec3 offset = request.requested - request.shoulder;
    const float length = glm::length(offset);
    if (length > reach && length > 0) result.request = request.shoulder + offset * (reach / length);

    result.face = glm::length(result.request - request.headPoint) <= tuning.headReach;
    result.trunk = leg.front && (request.batting || result.request.y > request.resting.y + tuning.raisedHeight);
    return result;
}

glm::vec3 CatLegReach::reachablePaw(const CatLegBones& leg, const CatPawRequest& request, const CatPawKeepOut& keepOut,
                                    std::span<const PetContact::Volume> outside) {
    if (outside.empty()) return keepOut.request;
    const PetContact::Volume pad = padVolume(leg, keepOut.request, request.pawRotation);
    return glm::vec3(PetContact::reachablePad(wide(keepOut.request), wide(request.resting), wide(request.shoulder),
                                              reach(leg), pad, outside));
}

} // namespace tumbletoe
