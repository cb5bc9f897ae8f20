#pragma once
// The cat's choreography: the behaviour's current action and its timing turned into one frame
// pose (targets for the spine, the head and the paws, and the weights that drive the face, the
// tail, the legs and the props). Every action is written as envelopes of its age: smooth rises
// and falls at fixed times multiplied together, and sines for rhythmic motion. Nothing here keeps
// state or touches an entity; the same behaviour and scene give the same pose.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCareTimeline.h"
#include "app/cat/CatRig.h"

#include <optional>

#include <glm/vec3.hpp>

namespace tumbletoe {

// One frame's pose. Positions in cat units, angles in radians, weights nominally 0 to 1. The frame
// update blends positions from these rest values by the behaviour's weight and multiplies angles
// and weights by it, except groomStroke (used as it is) and tailLift (blended from 0.65). The
// belly rub's body angles are given for the roll that weight lets show (divided by the weight),
// and its paws for the body as shown.
struct CatRigPose {
    glm::vec3 bodyPosition{0.0f, 0.95f, 0.0f};  // spine, root space
    glm::vec3 bodyAngles{0.0f};                 // x pitch (positive tips the chest down), y yaw, z roll
    glm::vec3 headPosition{0.0f, 0.72f, 0.76f}; // bodyPivot space
    glm::vec3 headAngles{0.0f};                 // relative to the spine: x pitch (down), y yaw, z tilt
    CatPaws paws = CatPaws::rest();             // ankle targets, root space
    float pawOverride = 0;                      // how far the paws follow `paws` instead of the gait
    float pawTilt = 0;
    float groomReach = 0;  // the left fore paw drawn to the face
    float groomStroke = 0; // that face point along the washing stroke
    float crouch = 0;
    float squash = 0;
    float stretch = 0;
    float shadowSpread = 0;
    float sleep = 0;
    float pleasure = 0;
    float alert = 0;
    float closeEyes = 0;
    float mouthOpen = 0;
    float tongue = 0;
    float earFold = 0;
    float tailCurl = 0;
    float tailLift = 0;
    float tailFlick = 0;
    glm::vec3 gaze{0.0f}; // root space; the choreography starts every frame from the idle look
    float gazeWeight = 0;
    float prop = 0;
    float hearts = 0;
    float boxVisibility = 0;
    std::optional<PetCareTimeline::BoxMotion> box; // present only in "box"
};

// What the choreography reads of the rig besides the behaviour: the play state and the two points
// the rig maps from window points for it.
struct CatChoreographyScene {
    glm::vec3 butterflyPosition{0.0f, 1.5f, 2.0f};
    glm::vec3 yarnPosition{0.84f, 0.35f, 1.28f};
    float yarnBatSide = 1;
    glm::vec3 yarnStrokeAim{0.0f};
    // The behaviour's gaze point on the stage, root space (watched in "curious" and "cursor").
    glm::vec3 watchPoint{0.0f};
    // The toy mouse 0.16 above the ground, root space (watched in "pounce").
    glm::vec3 mousePoint{0.0f};
};

// The pose of the behaviour's current action. Ages, durations, the clock and the speed that are
// not finite count as 0, so the pose is always finite for finite scene points.
CatRigPose catChoreography(const CatBehavior::State& state, const CatChoreographyScene& scene);

} // namespace tumbletoe
