// The frame's leg pass.
#include "app/cat/CatChoreography.h"
#include "app/cat/CatRig.h"

namespace tumbletoe {

void CatRig::updateLegs(const CatBehavior&, const CatRigPose&, float, float, float, float, glm::vec3) {}

} // namespace tumbletoe
