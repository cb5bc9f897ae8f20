/*
 * Static forwarding functions through which a test reads and overwrites a CatRig's records and
 * runs single steps of its frame. Nothing is stored here: the record accessors return references
 * into the rig, so a value written through them stays until the test or the rig changes it. The
 * step functions pass their arguments straight on and fill in fixed or default values for the
 * rest. A typical path sets the behaviour state and the motion record, runs one step and then
 * reads the resulting transforms from the parts. The order of steps is left to the caller.
 */
#pragma once
// The cat rig's private steps, for its tests; the behaviour state they pose it from comes through
// the behaviour tests' CatBehaviorProbe.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatChoreography.h"
#include "app/cat/CatLegReach.h"
#include "app/cat/CatRig.h"
#include "app/contact/PetContact.h"
#include "app/modelkit/PetRigContact.h"
#include "tests/behaviour/BehaviourTestSupport.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tumbletoe {

class CatRigProbe {
public:
    // ---- The rig's records ----
    static CatRig::Parts& parts(CatRig& rig) { return rig.parts_; }
    // The const overloads serve helpers that hold the rig by const reference, such as a function
    // that works out an expected contact point, and keep them from changing what they measure.
    static const CatRig::Parts& parts(const CatRig& rig) { return rig.parts_; }
    static CatRig::Appearance& appearance(CatRig& rig) { return rig.appearance_; }
    static const CatRig::Appearance& appearance(const CatRig& rig) { return rig.appearance_; }
    static CatRig::Motion& motion(CatRig& rig) { return rig.motion_; }
    static const CatRig::Motion& motion(const CatRig& rig) { return rig.motion_; }
    static CatRig::Contacts& contacts(CatRig& rig) { return rig.contacts_; }
    static const CatRig::Contacts& contacts(const CatRig& rig) { return rig.contacts_; }
    // The libraries the rig was built from.
    static CatGeometry& geometry(const CatRig& rig) { return *rig.geometry; }
    // Constness of the rig does not reach through its pointer, so even a const rig gives out a
    // library that can be changed, and with it any other rig that uses the same one.
    static CatMaterialLibrary& materials(const CatRig& rig) { return *rig.materials; }

    // ---- Frame steps ----
    static CatRigPose choreography(const CatRig& rig, const CatBehavior& b) { return rig.choreography(b); }
    static void updateFace(CatRig& rig, const CatBehavior::State& state, bool paused, const CatRigPose& pose,
                           glm::vec3 look = glm::vec3(0.0f), float careLow = 0.0f, float motion = 1.0f) {
        // With the defaults the face gets a zero look, no careLow and full motion, so a test names
        // just the input it varies.
        rig.updateFace(state, paused, pose, look, careLow, motion);
    }
    static void updateEars(CatRig& rig, float time, float fold, float alert, float lookYaw, float motion) {
        rig.updateEars(time, fold, alert, lookYaw, motion);
    }
    // The leg pass with the head at its own origin, full weight and no lean.
    static void updateLegs(CatRig& rig, const CatBehavior& b, const CatRigPose& pose) {
        // The head's place is read at this moment, so a test has to pose the head and root before
        // the call; moving them afterwards does not reach the leg pass.
        const glm::vec3 headPoint = PetRigContact::point(glm::vec3(0.0f), *rig.parts_.head, *rig.parts_.root);
        rig.updateLegs(b, pose, 1.0f, 0.0f, 0.0f, 0.0f, headPoint);
    }
    static CatLegBones legBones(const CatLeg& leg) { return CatRig::legBones(leg); }
    static glm::vec3 solveLeg(CatRig& rig, std::size_t index, glm::vec3 target, glm::quat pawRotation) {
        return rig.solveLeg(index, target, pawRotation);
    }
    // The tail without a swish, look or care sway beyond careLow, at full motion.
    static void updateTail(CatRig& rig, float time, float curl, float lift, float flick, float weight, float careLow) {
        rig.updateTail(time, curl, lift, flick, weight, careLow, 0.0f, glm::vec3(0.0f), 1.0f);
    }
    static glm::vec3 tailPoint(const CatRig& rig, float u) { return rig.tailPoint(u); }

    // ---- Props and play ----
    static void initializeProps(CatRig& rig, const CatBehavior& b) { rig.initializeProps(b); }
    static void updateProps(CatRig& rig, const CatBehavior& b, const CatRigPose& pose, float motion = 1,
                            float delta = 0.02f) {
        // The argument between pose and motion is held at 1 here. A test that feeds broken numbers
        // passes motion and delta itself.
        rig.updateProps(b, pose, 1.0f, motion, delta);
    }
    static void updateHand(CatRig& rig, const CatBehavior& b, float motion = 1) { rig.updateHand(b, motion); }
    static void updateCareProps(CatRig& rig, const CatBehavior::State& state, const CatRigPose& pose) {
        rig.updateCareProps(state, pose);
    }
    static void advanceYarn(CatRig& rig, const CatBehavior& b, float delta) { rig.advanceYarn(b, delta); }
    static void advanceButterfly(CatRig& rig, const CatBehavior& b, float delta) { rig.advanceButterfly(b, delta); }
    static void constrainButterfly(CatRig& rig, const CatBehavior& b, float delta) {
        rig.constrainButterfly(b, delta, 1.0f);
    }
    static void advanceTreat(CatRig& rig, const CatBehavior& b, float delta) { rig.advanceTreat(b, delta); }
    static void updateTreatBite(CatRig& rig, const CatBehavior& b) { rig.updateTreatBite(b, 1.0f, 1.0f); }
    static void lick(CatRig& rig, glm::vec3 from, glm::vec3 to, float amount) { rig.lick(from, to, amount); }

    // ---- Mappings between the window, the stage and the rig ----
    static glm::vec3 propPoint(const CatRig& rig, glm::vec2 point, float height, const CatBehavior& b) {
        return rig.propPoint(point, height, b);
    }
    static glm::vec3 groundPropPoint(const CatRig& rig, glm::vec2 point, float height, const CatBehavior& b) {
        return rig.groundPropPoint(point, height, b);
    }
    static glm::vec2 screenFromProp(const CatRig& rig, glm::vec3 p, float h, const CatBehavior& b) {
        // Undoes propPoint when h is the height given there; a different height leads to a
        // different window point.
        return rig.screenFromProp(p, h, b);
    }
    static glm::vec3 bellySurface(const CatRig& rig, float x, float z) { return rig.bellySurface(x, z); }
    static glm::vec3 jawTip(const CatRig& rig) { return rig.jawTip(); }

    // ---- Contact volumes ----
    static std::array<PetContact::Volume, 2> trunkContacts(const CatRig& rig) { return rig.trunkContacts(); }
    static void rebuildFaceContacts(CatRig& rig) { rig.rebuildFaceContacts(); }
    static void rebuildContactVolumes(CatRig& rig) { rig.rebuildContactVolumes(); }
    static std::span<const PetContact::Volume> contactVolumes(CatRig& rig, bool mouthOpen) {
        // A span does not own its elements, so use it before the rig is changed again.
        // trunkContacts, by contrast, returns its two volumes by value.
        return rig.contactVolumes(mouthOpen);
    }
};

} // namespace tumbletoe
