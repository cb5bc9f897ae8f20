// The props in motion for the frame.
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"

namespace tumbletoe {

void CatRig::updateProps(const CatBehavior& behavior, const CatRigPose& pose, float, float, float) {
    updateCareProps(behavior.state(), pose);
}

void CatRig::updateHand(const CatBehavior&, float) {}

glm::vec3 CatRig::bellySurface(float x, float z) const { return {x, 0.0f, z}; }

glm::vec2 CatRig::screenFromProp(glm::vec3, float, const CatBehavior&) const { return glm::vec2(0.0f); }

} // namespace tumbletoe
