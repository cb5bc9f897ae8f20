#pragma once
// The dog's choreography: the behaviour's current action and its timing turned into one frame's
// target pose, from the rest pose and the breed's proportions. Every action is written as
// envelopes of its age (smooth rises and falls at fixed times multiplied together) and sines for
// rhythmic motion; its numbers are the tables of DogRigTuning.h. Nothing here keeps state or
// touches an entity: the same state, scene and breed give the same pose.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/ChaseScene.h"
#include "app/behaviour/PetCatalog.h"

#include <array>
#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

// The dog's pose for one frame: the choreography fills one from the rest pose, the frame blends
// the body, head, paws and tail towards it by the action's weight, and the face and props read
// its expression values. Root space unless stated.
struct DogPose {
    glm::vec3 bodyPosition{0.0f}; // the spine
    glm::vec3 bodyAngles{0.0f};   // Euler angles, radians (qz qy qx)
    glm::vec3 headPosition{0.0f}; // in the spine's space
    glm::vec3 headAngles{0.0f};
    std::array<glm::vec3, 4> paws{}; // leg order
    float pawOverride = 0;           // weight of paws against the gait (0: gait only)
    float sit = 0;
    float sleep = 0;
    float roll = 0;
    float jump = 0;
    float bow = 0;
    float jaw = 0;
    float tongue = 0;
    float closeEyes = 0;
    float pleasure = 0;
    float alert = 0;
    float earBack = 0;
    float wag = 0.28f;
    float tailCurl = 0;
    glm::vec3 gaze{0.0f, 1.5f, 4.0f};
    float gazeWeight = 0.55f;

    // The neutral rest pose of the breed.
    explicit DogPose(const DogMorphology& anatomy);
};

// The head's look helpers.
namespace DogHeadMotion {
// (0, 0, 0) when x or y is not finite; otherwise (x, y, 0) / k with
// k = max(1, hypot(x / 0.2, y / 0.29)).
glm::vec3 boundedGaze(glm::vec3 look);
// The rotation Rz(z) Ry(y) Rx(x) of angles (x, y, z).
glm::quat euler(glm::vec3 angles);
// The vector turned about x by angles.x, then about y by angles.y, then about z by angles.z.
glm::vec3 rotated(glm::vec3 vector, glm::vec3 angles);
} // namespace DogHeadMotion

// The mouth's points of a breed.
namespace DogMouth {
// The mouth's point in the head's space for eating and for carrying the ball.
glm::vec3 socket(const DogMorphology& anatomy);
glm::vec3 fetchSocket(const DogMorphology& anatomy);
// Where a treat is held out and where the bowl stands, root space.
glm::vec3 snackPoint(const DogMorphology& anatomy);
glm::vec3 feedingPoint(const DogMorphology& anatomy);
// Edits pose so that its mouth (the carrying socket when fetch) reaches target, root space, with
// the head pitched by pitch; the pose's gaze weight becomes 0.
void place(const DogMorphology& anatomy, glm::vec3 target, float pitch, DogPose& pose, bool fetch);
} // namespace DogMouth

// The paw the dog offers in "paw".
namespace DogPawOffer {
// Where the middle of the offered paw's sole is at the height of the offer, root space: the
// owner's hand waits there.
glm::vec3 sole(const DogMorphology& anatomy);
// The height of the paw's wrist joint above its sole.
float wristAboveSole(const DogMorphology& anatomy);
} // namespace DogPawOffer

// What the choreography reads besides the behaviour's state: the points the rig maps from window
// points for this frame (root space, as the rig is placed this frame) and the chase as the
// behaviour stages it. Only the current action's own fields are read.
struct DogChoreographyScene {
    // "fetch": the ball's window point up the window plane, the thrown ball while it flies, and
    // the ball's window point above the ground (reached for in the pickup).
    glm::vec3 ballLook{0.0f};
    glm::vec3 flightLook{0.0f};
    glm::vec3 ballGround{0.0f};
    // The chases: the visitor's point up the window plane, whether the behaviour has a chase
    // scene, whether its dog runs, and the stage the pose shows with its age and number.
    glm::vec3 visitorLook{0.0f};
    bool chaseScene = false;
    bool dogIsRunning = false;
    ChaseScene::Stage chaseStage = ChaseScene::Stage::arrival;
    double chaseStageAge = 0;
    std::int64_t chaseStageNumber = 0;
    // "curious" and "cursor": the pointer's window point on the window plane.
    glm::vec3 pointerLook{0.0f};
};

// One frame of the choreography: the target pose, and in a chase's barking stage, from the
// moment the bark sounds on, the number of the stage that barks (the rig cues one "woof" per
// stage).
struct DogChoreography {
    DogPose pose;
    std::optional<std::int64_t> barkingStage;
};

// The pose of the behaviour's current action for the breed, whose rest pose is rest.
DogChoreography dogChoreography(const CatBehavior::State& state, const DogChoreographyScene& scene,
                                const DogMorphology& anatomy, const DogPose& rest);

} // namespace tumbletoe
