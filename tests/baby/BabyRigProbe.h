#pragma once
// The rig's private steps, for its tests.
#include "app/baby/BabyRig.h"

namespace tumbletoe {

class BabyRigProbe {
public:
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
