#pragma once
// The dog rig's private records and steps, for its tests. The behaviour state they pose it from
// comes through the behaviour tests' CatBehaviorProbe.
#include "app/behaviour/CatBehavior.h"
#include "app/contact/PetContact.h"
#include "app/dog/DogRig.h"
#include "app/dog/DogVisitor.h"
#include "platform/scene/Entity.h"
#include "tests/behaviour/BehaviourTestSupport.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

class DogRigProbe {
public:
    // ---- The rig's records ----
    static DogRigParts& parts(DogRig& rig) { return rig.parts_; }
    static const DogRigParts& parts(const DogRig& rig) { return rig.parts_; }
    static DogRigMotion& motion(DogRig& rig) { return rig.motion_; }
    static const DogRigMotion& motion(const DogRig& rig) { return rig.motion_; }
    static DogVisitor& chase(DogRig& rig) { return rig.chase; }
    static const DogVisitor& chase(const DogRig& rig) { return rig.chase; }
    static const CatPalette& palette(const DogRig& rig) { return rig.palette; }
    static const std::string& colorID(const DogRig& rig) { return rig.colorID; }
    static std::int64_t extraTriangles(const DogRig& rig) { return rig.extraTriangles; }
    static std::optional<std::string>& presentationError(DogRig& rig) { return rig.presentationError; }
    // The skin's catalogue entry, for a test that bends it.
    static DogSkinBreed& definition(DogSkin& skin) { return skin.definition_; }

    // ---- The chase visitor's kept state, set up directly ----
    static glm::vec2& preyPoint(DogVisitor& visitor) { return visitor.preyPoint_; }
    static float& preyHeading(DogVisitor& visitor) { return visitor.preyHeading_; }
    static std::optional<DogVisitor::Envelope>& preyEnvelope(DogVisitor& visitor) { return visitor.preyEnvelope_; }
    static glm::vec2& preyViewport(DogVisitor& visitor) { return visitor.preyViewport_; }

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
    static void rubBelly(DogRig& rig, const CatBehavior& b, const DogPose& pose, float motion) {
        rig.rubBelly(b, pose, motion);
    }

    // ---- The ball fetch ----
    static glm::vec3 fetchFlight(const DogRig& rig, const CatBehavior& b) { return rig.fetchFlight(b); }
    static void updateFetch(DogRig& rig, const CatBehavior& b, float delta) { rig.updateFetch(b, delta, 1.0f); }
    static bool attached(const DogRig& rig) { return rig.motion_.ballAttached; }
    // The fetch's mouth socket, in the rig's world.
    static glm::vec3 fetchMouth(const DogRig& rig) {
        return rig.parts_.head->convert(DogMouth::fetchSocket(rig.parts_.anatomy), rig.parts_.world.get());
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
