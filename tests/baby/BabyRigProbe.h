#pragma once
// The rig's private parts, state and steps, for its tests.
#include "app/baby/BabyRig.h"

namespace tumbletoe {

class BabyRigProbe {
public:
    using LimbParts = BabyRig::LimbParts;
    using Parts = BabyRig::Parts;
    using Look = BabyRig::Look;
    using Motion = BabyRig::Motion;

    static const Parts& parts(const BabyRig& rig) { return rig.parts_; }
    static Look& look(BabyRig& rig) { return rig.look_; }
    static Motion& motion(BabyRig& rig) { return rig.motion_; }
    // The shared mesh library the rig was built from.
    static CatGeometry& library(const BabyRig& rig) { return rig.library_; }
    // The materials the rig was built from.
    static BabyMaterials& materials(const BabyRig& rig) { return *rig.sources_.materials; }

    static void updateBody(BabyRig& rig, const BabyPose& pose) { rig.updateBody(pose); }
    static void assign(const platform::Material& material, const std::vector<BabyModel>& models) {
        BabyRig::assign(material, models);
    }
    static void applyFace(BabyRig& rig, bool flushed) { rig.applyFace(flushed); }
    static void updateFace(BabyRig& rig, const BabyPose& pose, float time, bool meltdown) {
        rig.updateFace(pose, time, meltdown);
    }
    static void updateProps(BabyRig& rig, const BabyPose& pose, float time, float yaw, bool soiled) {
        rig.updateProps(pose, time, yaw, soiled);
    }
};

} // namespace tumbletoe
