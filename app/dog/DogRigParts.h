#pragma once
// What a DogRig owns, in two records: the parts it builds once (the scene entities, the models
// the frame moves and the libraries they came from) and the motion state its frame steps carry
// from one frame to the next (springs, the blink schedule, where the rig was placed, the per-entry
// state of the props). Both are private to the rig; its tests read them through DogRigProbe.
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/CatSettings.h"
#include "app/behaviour/PetCatalog.h"
#include "app/dog/DogChoreography.h"
#include "app/dog/DogGeometry.h"
#include "app/dog/DogSkin.h"
#include "app/dog/DogSkinLandmarks.h"
#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/CatMaterialLibrary.h"
#include "app/modelkit/PetModelBuilder.h"
#include "app/stage/PetStageSpace.h"
#include "app/stage/QuadrupedGait.h"
#include "platform/scene/Entity.h"
#include "platform/scene/ModelEntity.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

class PetBowl;
class PetCareProps;
class PetHand;

using DogEntity = std::shared_ptr<platform::Entity>;
using DogModel = std::shared_ptr<platform::ModelEntity>;

// One eye: its pivot on the head and the pieces the face moves.
struct DogEye {
    DogEntity frame; // placed and aimed by the face landmark
    DogEntity globe; // socket, iris, pupil and glints; turned by the gaze
    DogModel pupil;
    DogModel upper; // the lids, under a lid pivot
    DogModel lower;
    DogModel closed; // the line drawn while the eye is shut; disabled at construction
    DogEntity brow;  // the brow line's pivot
    float width = 0; // the landmark's half sizes
    float height = 0;
};

// One leg: hip (fore legs: shoulder), knee (elbow) and ankle (wrist) joints and the paw's carrier.
struct DogLeg {
    DogEntity hip;   // child of spine
    DogEntity knee;  // child of the hip
    DogEntity ankle; // child of the knee
    DogModel paw;    // mesh-less carrier under the ankle
    float side = -1; // -1 left, +1 right
    bool front = true;
    float upper = 0; // bone lengths, 0.57 and 0.59 legLength
    float lower = 0;
    float radius = 0; // 0.36 bodyWidth fore, 0.43 bodyWidth hind
};

// The one-shot events already raised in a behaviour entry ("treat-bite", ...): a few short names,
// kept in place so that raising one in a frame allocates nothing.
class DogOneShots {
public:
    bool contains(std::string_view name) const {
        return std::find(names_.begin(), names_.begin() + count_, name) != names_.begin() + count_;
    }
    // Adds the name; second is false when it was already there. Past the capacity a name counts
    // as raised already, so nothing is raised twice.
    std::pair<std::string_view, bool> insert(std::string_view name) {
        if (contains(name) || count_ == names_.size()) return {name, false};
        names_[count_++].assign(name);
        return {name, true};
    }
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

private:
    std::array<std::string, 8> names_;
    std::size_t count_ = 0;
};

// The parts of one dog, built once by the rig's construction: the frame steps move and show them
// but never replace one.
struct DogRigParts {
    // The entities of the scene graph, the breed's proportions and its rest pose.
    explicit DogRigParts(const DogMorphology& breed);

    // ---- Scene graph and shared resources ----
    const DogEntity world;
    const DogEntity root;
    const DogEntity spine;
    const DogEntity head;
    const DogEntity jaw;
    const DogEntity props;
    const DogEntity tailRoot;
    CatGeometry* geometry = nullptr;
    std::shared_ptr<const DogGeometry> dogGeometry;
    CatMaterialLibrary* materials = nullptr;
    PetModelBuilder builder;
    const DogMorphology anatomy;
    // DogPose(anatomy), made once: the frame and the choreography copy it instead of forming the
    // gait profile's paws again.
    const DogPose restPose;
    std::unique_ptr<PetHand> hand;
    std::unique_ptr<PetBowl> bowl;
    std::unique_ptr<PetCareProps> careProps;
    std::optional<DogSkin> skin;
    std::array<DogSkinTailSegment, 8> tailEnclosures{};
    // The models in the coat's colours, each with its role: the coat switch re-materials them.
    std::vector<std::pair<DogModel, CatMaterialRole>> coated;

    // ---- Anatomy (buildAnatomy) ----
    DogModel torso = std::make_shared<platform::ModelEntity>();
    DogModel skull = std::make_shared<platform::ModelEntity>();
    DogModel neck = std::make_shared<platform::ModelEntity>();
    DogModel upperMuzzle = std::make_shared<platform::ModelEntity>();
    DogModel lowerJaw = std::make_shared<platform::ModelEntity>();
    DogModel mouth = std::make_shared<platform::ModelEntity>();
    DogModel nose = std::make_shared<platform::ModelEntity>();
    DogModel tongue = std::make_shared<platform::ModelEntity>();
    DogModel contactTongue = std::make_shared<platform::ModelEntity>();
    DogModel shadow = std::make_shared<platform::ModelEntity>();
    std::vector<DogLeg> legs;
    std::vector<DogEye> eyes;
    std::vector<DogEntity> ears;
    std::vector<std::pair<glm::vec3, glm::vec3>> earEnclosures; // (centre, radii), head space

    // ---- Props (buildProps) ----
    const DogEntity treat;
    const DogEntity chewBone;
    const DogEntity ball;
    const DogEntity hearts;
    std::vector<DogModel> crumbs;
    std::vector<DogModel> heartModels;
};

// What the frame steps carry from one frame to the next.
struct DogRigMotion {
    // The gait of the breed, its paws where the profile stands them.
    explicit DogRigMotion(const DogMorphology& breed);

    QuadrupedGait locomotion;
    PetSpring headSpring;
    PetSpring eyeSpring;
    PetSpring balanceSpring;
    PetSpring earSpring;
    CatRandom blinkRandom{77431};
    double nextBlink = 2.7;
    double blinkStart = -10;
    double blinkDuration = 0.24;
    std::array<glm::vec3, 4> solvedPaws{};
    DogGeometry::Grip fetchGrip{0.0f, 1.0f};
    // Where the rig was placed this frame (the point conversions' frame).
    float renderedYaw = 0;
    float renderedSize = 1;
    glm::vec3 renderedRoot{0.0f};
    // The behaviour entry the per-entry state below belongs to, and what it raised.
    std::int64_t entry = -1;
    std::optional<std::string> contactCue;
    DogOneShots played;
    // The entry and the chase stage number of the last bark.
    std::int64_t barkEntry = -1;
    std::int64_t barkStage = -1;

    // ---- The props' per-entry state ----
    glm::vec3 crumbOrigin{0.0f};
    bool crumbCaptured = false;
    glm::vec3 ballDropOrigin{0.0f};
    bool ballDropped = false;
    bool ballAttached = false;
    glm::quat ballDropOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::optional<glm::vec3> previousBallWorld;
    glm::vec3 interruptedBallOrigin{0.0f};
    glm::quat interruptedBallOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    bool interruptedBallReleased = false;
    std::optional<glm::vec3> previousTreatPoint;
    glm::vec3 treatPosition{0.0f};
    bool treatCaptured = false;
    glm::vec3 capturedTreatSocket{0.0f};
};

} // namespace tumbletoe
