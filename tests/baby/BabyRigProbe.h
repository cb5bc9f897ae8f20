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
};

} // namespace tumbletoe
