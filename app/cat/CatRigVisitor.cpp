// The visiting cat's reduced frame.
#include "app/cat/CatRig.h"

namespace tumbletoe {

void CatRig::updateVisitor(glm::vec2, double, double, float, float, float, float, float, float) {
    world->isEnabled = true;
}

} // namespace tumbletoe
