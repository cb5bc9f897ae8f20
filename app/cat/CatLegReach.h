#pragma once

#include "app/contact/PetContact.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <span>
#include <vector>

namespace tumbletoe {

// What the leg solver reads of one of the cat's legs: plain values the rig copies from the leg's
// joints and paw model.
struct CatLegBones {
    // A fore leg: its middle joint (the elbow) bends back; a hind leg's knee bends forward.
    bool front = true;
    // The sign of the leg's x: -1 for a left leg, +1 for a right one.
    float side = -1;
    // Hip to knee and knee to ankle.
    float upperLength = 0;
    float lowerLength = 0;
    // The hip joint's position in its parent's space (the spine pivot).
    glm::vec3 hip{0.0f};
    // The paw model's position and scale in the ankle's space.
    glm::vec3 pawPosition{0.0f};
    glm::vec3 pawScale{1.0f};
};

// The spine pivot (the hips' parent) as placed in the cat's root space.
struct CatPivotPose {
    glm::vec3 position{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
};

// A solved leg: the orientation of each joint relative to its parent, and the ankle point it
// reaches in root space.
struct CatLegSolution {
    glm::quat hip{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat knee{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat ankle{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 reached{0.0f};
};

// One paw's request in the frame's leg pass, every point in root space.
struct CatPawRequest {
    // Where the frame wants the ankle.
    glm::vec3 requested{0.0f};
    // The leg's resting paw.
    glm::vec3 resting{0.0f};
    // The hip's origin.
    glm::vec3 shoulder{0.0f};
    // The head's origin.
    glm::vec3 headPoint{0.0f};
    // The paw's orientation.
    glm::quat pawRotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The cat is batting the yarn with this leg's side.
    bool batting = false;
};

// The request pulled back within reach of the shoulder, and what it must be kept out of.
struct CatPawKeepOut {
    glm::vec3 request{0.0f};
    // The skull and mouth volumes: the request is near the head.
    bool face = false;
    // The torso and chest volumes: a fore paw is raised.
    bool trunk = false;

    bool any() const { return face || trunk; }
};

// The cat's two-bone legs: the solver that bends a leg so its ankle reaches a target, the paw pad's
// volume and the keep-out rules of the leg pass. Pure functions of their arguments.
struct CatLegReach {
    // The farthest the ankle goes from the hip: a hair short of both bones laid straight.
    static float reach(const CatLegBones& leg);

    // Bends the leg towards target (root space) with the paw turned to pawRotation (root space).
    // Beyond reach the leg straightens towards the target; the ankle never folds closer than a
    // floor to the hip. A target at the hip, or one that is not finite, hangs the leg straight down.
    static CatLegSolution solve(const CatLegBones& leg, const CatPivotPose& pivot, glm::vec3 target,
                                glm::quat pawRotation);

    // The paw pad's ellipsoid with the ankle at `ankle` and the paw turned to `orientation`, in the
    // space those are given in.
    static PetContact::Volume padVolume(const CatLegBones& leg, glm::vec3 ankle, glm::quat orientation);

    // The request within reach and whether the face or the trunk volumes apply to it. A request
    // that is not finite is passed on unchanged and kept out of nothing (the solver folds it).
    static CatPawKeepOut keepOut(const CatLegBones& leg, const CatPawRequest& request);

    // Where the paw may stand: the kept-out request moved clear of `outside` (the volumes
    // keepOut asked for, face before trunk), or the request itself when there are none.
    static glm::vec3 reachablePaw(const CatLegBones& leg, const CatPawRequest& request, const CatPawKeepOut& keepOut,
                                  std::span<const PetContact::Volume> outside);
};

// The face and trunk volumes of one frame's leg pass, each made when a leg first needs it and at
// most once until the next frame. The makers append their volumes to the list they are given:
// makeFace the skull's then the mouth's, makeTrunk the torso and the chest.
class CatKeepOutVolumes {
public:
    // Room for more volumes than the cat's face and trunk have between them (nine), taken up
    // front: the first frame that needs both (a raised fore paw near the face, well into an
    // action) then grows no list.
    static constexpr std::size_t reservedVolumes = 16;

    CatKeepOutVolumes() {
        face_.reserve(reservedVolumes);
        trunk_.reserve(reservedVolumes);
        selected_.reserve(reservedVolumes);
    }

    // Forgets the volumes of the previous frame (keeping the storage).
    void beginFrame() {
        faceMade_ = false;
        trunkMade_ = false;
    }

    template <class MakeFace, class MakeTrunk>
    std::span<const PetContact::Volume> select(const CatPawKeepOut& keepOut, MakeFace&& makeFace,
                                               MakeTrunk&& makeTrunk) {
        selected_.clear();
        if (keepOut.face) {
            if (!faceMade_) {
                face_.clear();
                makeFace(face_);
                faceMade_ = true;
            }
            selected_.insert(selected_.end(), face_.begin(), face_.end());
        }
        if (keepOut.trunk) {
            if (!trunkMade_) {
                trunk_.clear();
                makeTrunk(trunk_);
                trunkMade_ = true;
            }
            selected_.insert(selected_.end(), trunk_.begin(), trunk_.end());
        }
        return selected_;
    }

    // Leg reach for one leg: the request within reach, kept out of the volumes that apply. The
    // result is the target the rig hands to CatLegReach::solve (after any box fitting).
    template <class MakeFace, class MakeTrunk>
    glm::vec3 place(const CatLegBones& leg, const CatPawRequest& request, MakeFace&& makeFace, MakeTrunk&& makeTrunk) {
        const CatPawKeepOut keepOut = CatLegReach::keepOut(leg, request);
        if (!keepOut.any()) return keepOut.request;
        return CatLegReach::reachablePaw(leg, request, keepOut, select(keepOut, makeFace, makeTrunk));
    }

private:
    std::vector<PetContact::Volume> face_;
    std::vector<PetContact::Volume> trunk_;
    std::vector<PetContact::Volume> selected_;
    bool faceMade_ = false;
    bool trunkMade_ = false;
};

} // namespace tumbletoe
