// The frame's leg pass: each leg's hip placed for the crouch, its paw asked for by the gait, the
// pose and the washing stroke, kept within reach and out of the cat's own face and trunk, fitted
// into the box while the cat is in it, and the two-bone leg bent to reach it and kept off the floor.
#include "app/behaviour/PetCareTimeline.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatLegReach.h"
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"
#include "app/modelkit/PetEntityWriting.h"
#include "app/modelkit/PetRigContact.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {

namespace {

using petkit::finiteOr0;
using petkit::isFinite;

struct LegPassTuning {
    glm::vec3 hindHipCrouch;  // a hind hip's move per unit of crouch
    float pawTilt;            // the paw's pitch per unit of the pose's tilt
    float swingLift;          // the paw's pitch per unit of gait while it swings
    float bellyTwist;         // the paws' yaw (times the side) on the rolled body
    float bellyPitch;         // and their pitch
    glm::vec3 groomFace;      // the washing stroke's face point at its start (head space)
    glm::vec3 groomFaceAlong; // and its move along the stroke
    float groomWrist;         // the washing paw's pitch at full reach (its pad turned to the face)
    float boxDepth;           // the box stands this far ahead in the props' space
    float boxLanded;          // a travel this far or more is inside the box
    glm::vec3 toe;            // the front toes' point (ankle space) during the yarn play
    float floorSwivel;        // a leg whose segment dips below the floor turns about hip and ankle, at most this far
    int floorSwivelSteps;     // the turns tried on the way there
    int floorSwivelHalvings;  // and the halvings that narrow the least turn that clears
};

constexpr LegPassTuning legPass{
    .hindHipCrouch = {0.0f, -0.13f, 0.06f},
    .pawTilt = -0.42f,
    .swingLift = -0.22f,
    .bellyTwist = 0.12f,
    .bellyPitch = -0.12f,
    .groomFace = {-0.15f, -0.45f, 0.85f},
    .groomFaceAlong = {-0.3f, 0.4f, -0.4f},
    .groomWrist = -1.0f,
    .boxDepth = 4.12f,
    .boxLanded = 3.82f,
    .toe = {0.0f, 0.02f, 0.27f},
    .floorSwivel = 1.3f,
    .floorSwivelSteps = 8,
    .floorSwivelHalvings = 8,
};

constexpr glm::vec3 xAxis{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 yAxis{0.0f, 1.0f, 0.0f};

glm::vec3 finiteOr(glm::vec3 v, glm::vec3 fallback) { return isFinite(v) ? v : fallback; }

glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t) { return a + t * (b - a); }

// The half extents, along the box's axes, of the foot's bounds turned by `turn`.
glm::vec3 turnedHalfSize(const platform::BoundingBox& bounds, glm::quat turn) {
    const glm::vec3 half = bounds.extents() * 0.5f;
    return glm::abs(turn * glm::vec3(half.x, 0.0f, 0.0f)) + glm::abs(turn * glm::vec3(0.0f, half.y, 0.0f)) +
           glm::abs(turn * glm::vec3(0.0f, 0.0f, half.z));
}

// The lowest y of an ellipsoid segment (a unit sphere mesh scaled by halfExtents and turned by
// orientation) whose centre is at `centre`.
float lowestOf(glm::vec3 centre, glm::vec3 halfExtents, glm::quat orientation) {
    const glm::vec3 x = orientation * glm::vec3(halfExtents.x, 0.0f, 0.0f);
    const glm::vec3 y = orientation * glm::vec3(0.0f, halfExtents.y, 0.0f);
    const glm::vec3 z = orientation * glm::vec3(0.0f, 0.0f, halfExtents.z);
    return centre.y - std::sqrt(x.y * x.y + y.y * y.y + z.y * z.y);
}

// A solved leg turned as a whole about the line from its hip to its ankle: the ankle stays where it
// is and the knee swings round that line. The leg's upper and lower bones in the pivot's space.
struct SwungLeg {
    glm::quat upper;
    glm::quat lower;
};

} // namespace

CatLegBones CatRig::legBones(const CatLeg& leg) {
    CatLegBones bones;
    bones.front = leg.front;
    bones.side = leg.side;
    bones.upperLength = leg.upperLength;
    bones.lowerLength = leg.lowerLength;
    bones.hip = leg.hip->position();
    bones.pawPosition = leg.paw->position();
    bones.pawScale = leg.paw->scale();
    return bones;
}

glm::quat CatRig::pawTurn(const CatLeg& leg, const PetFootContact& foot, PetAction action, float tilt, float weight,
                          float gait, float follow) const {
    // Tilted by the pose, lifted as it swings, and on the rolled body turned with it.
    const float lift = foot.swing ? legPass.swingLift * gait : 0.0f;
    glm::quat turn = platform::quaternion(legPass.pawTilt * tilt * weight + lift, xAxis);
    if (action == PetAction::belly) {
        const glm::quat rolled = parts_.bodyPivot->orientation() *
                                 platform::quaternion(legPass.bellyTwist * leg.side, yAxis) *
                                 platform::quaternion(legPass.bellyPitch, xAxis);
        turn = glm::slerp(turn, rolled, std::clamp(follow, 0.0f, 1.0f));
    }
    return turn;
}

glm::vec3 CatRig::fitPawInBox(const CatLeg& leg, const CatLegBones& bones, glm::vec3 request, glm::vec3 shoulder,
                              glm::quat turn, bool landed) const {
    const glm::quat inBox = glm::inverse(parts_.propRoot->orientation()) * parts_.root->orientation() * turn;
    const glm::vec3 halfSize = turnedHalfSize(leg.footBounds, inBox);
    const glm::vec3 centre = inBox * leg.footBounds.center();
    const glm::vec3 ahead(0.0f, 0.0f, legPass.boxDepth);
    const glm::vec3 pad = parts_.root->convert(request, parts_.propRoot.get()) - ahead + centre;
    const glm::vec3 from = parts_.root->convert(shoulder, parts_.propRoot.get()) - ahead + centre;
    const glm::vec3 fitted =
        PetCardboardBox::fittedPad(pad, from, CatLegReach::reach(bones), halfSize, landed) + ahead - centre;
    return finiteOr(parts_.propRoot->convert(fitted, parts_.root.get()), request);
}

void CatRig::updateLegs(const CatBehavior& behavior, const CatRigPose& pose, float weight, float crouch, float gait,
                        float boxLift, glm::vec3 headPoint) {
    const PetAction action = behavior.state().action;
    const float w = weight;
    const float follow = pose.pawOverride * w;
    const float gaitAmount = finiteOr0(motion_.locomotion.amount);
    const CatPaws resting = CatPaws::rest();

    // The face and trunk volumes are made for this frame's pose when a leg first needs them.
    contacts_.keepOutVolumes.beginFrame();
    const auto makeFace = [this](std::vector<PetContact::Volume>& into) {
        rebuildFaceContacts();
        into.insert(into.end(), contacts_.skullContacts.begin(), contacts_.skullContacts.end());
        into.insert(into.end(), contacts_.mouthContacts.begin(), contacts_.mouthContacts.end());
    };
    const auto makeTrunk = [this](std::vector<PetContact::Volume>& into) {
        const std::array<PetContact::Volume, 2> trunk = trunkContacts();
        into.insert(into.end(), trunk.begin(), trunk.end());
    };

    for (std::size_t i = 0; i < parts_.legs.size() && i < 4; ++i) {
        CatLeg& leg = parts_.legs[i];
        const catrig::LegColumn& column = catrig::legColumns[leg.front ? 0 : 1];
        glm::vec3 hip{leg.side * column.hipX, catrig::hipY, column.hipZ};
        if (!leg.front) hip += crouch * legPass.hindHipCrouch;
        leg.hip->setPosition(hip);
        const CatLegBones bones = legBones(leg);

        const PetFootContact& foot = motion_.locomotion.feet[i];
        glm::quat turn = pawTurn(leg, foot, action, pose.pawTilt, w, gait, follow);
        if (i == 0 && pose.groomReach > 0)
            turn = platform::quaternion(legPass.groomWrist * pose.groomReach * w, xAxis) * turn;

        // Where the gait puts the paw (a gait that has not placed it leaves it at rest), drawn
        // towards the pose's paw.
        const glm::vec3 rest = resting[i];
        const glm::vec3 stepped = finiteOr(foot.location, rest);
        const glm::vec3 walked = rest + gaitAmount * (stepped - rest) + glm::vec3(0.0f, boxLift, 0.0f);
        glm::vec3 request = mix(walked, pose.paws[i], follow);

        // The washing stroke: the left fore paw's model, not its ankle, goes to the face.
        if (i == 0 && pose.groomReach > 0) {
            const float p = pose.groomStroke;
            const glm::vec3 face =
                PetRigContact::point(legPass.groomFace + p * legPass.groomFaceAlong, *parts_.head, *parts_.root);
            request = mix(request, face - turn * bones.pawPosition, pose.groomReach * w);
        }

        // Within reach, and clear of the face and (for a raised fore paw) the trunk.
        const glm::vec3 shoulder = PetRigContact::point(glm::vec3(0.0f), *leg.hip, *parts_.root);
        CatPawRequest paw;
        paw.requested = request;
        paw.resting = rest;
        paw.shoulder = shoulder;
        paw.headPoint = headPoint;
        paw.pawRotation = turn;
        paw.batting = action == PetAction::yarn && motion_.yarnBatSide == leg.side;
        request = contacts_.keepOutVolumes.place(bones, paw, makeFace, makeTrunk);

        if (pose.box) request = fitPawInBox(leg, bones, request, shoulder, turn, pose.box->travel >= legPass.boxLanded);

        // Bend the leg to it.
        motion_.solvedPaws[i] = solveLeg(i, request, turn);

        if (action == PetAction::yarn && leg.front)
            motion_.solvedToes[i] = PetRigContact::point(legPass.toe, *leg.ankle, *parts_.root);
    }
}

glm::vec3 CatRig::solveLeg(std::size_t index, glm::vec3 target, glm::quat pawRotation) {
    if (index >= parts_.legs.size()) return target;
    CatLeg& leg = parts_.legs[index];
    const CatPivotPose pivot{parts_.bodyPivot->position(), parts_.bodyPivot->orientation()};
    CatLegSolution solution = CatLegReach::solve(legBones(leg), pivot, target, pawRotation);
    keepLegAboveFloor(leg, pivot, pawRotation, solution);
    for (const auto& [joint, rotation] :
         {std::pair{leg.hip.get(), solution.hip}, std::pair{leg.knee.get(), solution.knee},
          std::pair{leg.ankle.get(), solution.ankle}})
        petkit::turn(*joint, rotation);
    return solution.reached;
}

void CatRig::keepLegAboveFloor(const CatLeg& leg, const CatPivotPose& pivot, glm::quat pawRotation,
                               CatLegSolution& solution) {
    // A low body over a folded leg can put the elbow or the knee, and the segments round it, through
    // the floor (root y = 0). The leg then turns about the line from its hip to its ankle, the way
    // that lifts its knee, by the least turn that brings both segments clear: the paw stays on its
    // point, the elbow or knee swings out of the floor and the segment below it lies on the floor.
    const glm::vec3 hip = leg.hip->position();
    const glm::vec3 ankle = glm::inverse(pivot.orientation) * (solution.reached - pivot.position);
    const glm::vec3 line = ankle - hip;
    if (!isFinite(line) || glm::length(line) < 1e-4f) return;
    const glm::vec3 axis = glm::normalize(line);
    const glm::quat upper = solution.hip;
    const glm::quat lower = upper * solution.knee;
    const glm::vec3 knee = leg.knee->position();
    const glm::vec3 hipInRoot = pivot.position + pivot.orientation * hip;
    const auto lowest = [&](const SwungLeg& swung) {
        const glm::quat upperInRoot = pivot.orientation * swung.upper;
        const glm::quat lowerInRoot = pivot.orientation * swung.lower;
        const glm::vec3 kneeInRoot = hipInRoot + upperInRoot * knee;
        return std::min(lowestOf(hipInRoot + upperInRoot * leg.upper->position(), leg.upper->scale(), upperInRoot),
                        lowestOf(kneeInRoot + lowerInRoot * leg.lower->position(), leg.lower->scale(), lowerInRoot));
    };
    if (!(lowest({upper, lower}) < 0.0f)) return;

    // The way that first lifts the knee.
    const glm::vec3 kneeMove = pivot.orientation * glm::cross(axis, upper * knee);
    const float sign = kneeMove.y >= 0 ? 1.0f : -1.0f;
    const auto swing = [&](float angle) {
        const glm::quat turn = glm::angleAxis(sign * angle, axis);
        return SwungLeg{turn * upper, turn * lower};
    };
    // The first of the tried turns that clears, then the least turn before it that still does; a
    // leg that no turn clears takes the farthest.
    const float step = legPass.floorSwivel / static_cast<float>(legPass.floorSwivelSteps);
    float clear = legPass.floorSwivel;
    float below = 0;
    bool found = false;
    for (int i = 1; i <= legPass.floorSwivelSteps && !found; ++i) {
        found = lowest(swing(step * static_cast<float>(i))) >= 0.0f;
        if (found) {
            clear = step * static_cast<float>(i);
            below = clear - step;
        }
    }
    for (int i = 0; i < legPass.floorSwivelHalvings && found; ++i) {
        const float middle = 0.5f * (below + clear);
        (lowest(swing(middle)) >= 0.0f ? clear : below) = middle;
    }
    const SwungLeg swung = swing(clear);
    solution.hip = swung.upper;
    solution.ankle = glm::inverse(pivot.orientation * swung.lower) * pawRotation;
}

} // namespace tumbletoe
