#pragma once
// The dog rig's private steps, for its tests, and the behaviour state they pose it from.
#include "app/behaviour/CatBehavior.h"
#include "app/contact/PetContact.h"
#include "app/dog/DogRig.h"
#include "platform/scene/Entity.h"

#include <span>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

// The behaviour's published state, which the rig tests set up directly.
class CatBehaviorProbe {
public:
    static CatBehavior::State& state(CatBehavior& b) { return b.state_; }
};

class DogRigProbe {
public:
    // ---- Frame steps ----
    static void place(DogRig& rig, const CatBehavior& b, float size) { rig.place(b, size); }
    static void initialize(DogRig& rig, const CatBehavior& b) { rig.initialize(b); }
    static DogPose choreography(DogRig& rig, const CatBehavior& b) { return rig.choreography(b); }
    // One frame with the given target pose in place of the choreography's.
    static void frame(DogRig& rig, CatBehavior& b, const DogPose& pose, float size = 1, float careLow = 0,
                      double delta = 1.0 / 60.0) {
        rig.place(b, size);
        rig.initialize(b);
        rig.applyPose(b, pose, size, careLow, delta);
    }
    static void face(DogRig& rig, const CatBehavior& b, const DogPose& pose, glm::vec3 look = glm::vec3(0.0f),
                     float careLow = 0, float delta = 1.0f / 60.0f) {
        rig.updateFace(b, pose, look, careLow, delta, 1.0f);
    }
    static void lick(DogRig& rig, glm::vec3 target, float amount) { rig.lick(target, amount); }

    // ---- The ball fetch ----
    static glm::vec3 fetchFlight(const DogRig& rig, const CatBehavior& b) { return rig.fetchFlight(b); }
    static void updateFetch(DogRig& rig, const CatBehavior& b, float delta) { rig.updateFetch(b, delta, 1.0f); }
    static bool attached(const DogRig& rig) { return rig.ballAttached; }
    // The fetch's mouth socket, in the rig's world.
    static glm::vec3 fetchMouth(const DogRig& rig) {
        return rig.head->convert(DogMouth::fetchSocket(rig.anatomy), rig.world.get());
    }
    // The mouth the props are brought to.
    static glm::vec3 mouthPoint(const DogRig& rig) { return rig.mouthPoint(); }

    // ---- Mappings between the window, the stage and the rig ----
    static glm::vec3 local(const DogRig& rig, glm::vec3 p) { return rig.local(p); }
    static glm::vec3 staged(const DogRig& rig, glm::vec3 p) { return rig.staged(p); }
    static glm::vec3 localScreen(const DogRig& rig, glm::vec2 p, float h, const CatBehavior& b) {
        return rig.localScreen(p, h, b);
    }
    static glm::vec3 groundPoint(const DogRig& rig, glm::vec2 p, float h, const CatBehavior& b) {
        return rig.groundPoint(p, h, b);
    }

    // ---- Contact volumes ----
    static std::span<const PetContact::Volume> solidVolumes(const DogRig& rig, bool head, bool paws, bool mouth) {
        return rig.solidVolumes(head, paws, mouth);
    }
    static std::span<const PetContact::Volume> solidsWithoutMouth(const DogRig& rig) {
        return rig.solidVolumes(true, true, false);
    }
    static std::span<const PetContact::Volume> silhouetteVolumes(const DogRig& rig) { return rig.silhouetteVolumes(); }
    static PetContact::Volume silhouette(const DogRig& rig, const platform::Entity& entity, glm::vec3 radii,
                                         glm::vec3 center) {
        return rig.silhouette(entity, radii, center);
    }
};

} // namespace tumbletoe
