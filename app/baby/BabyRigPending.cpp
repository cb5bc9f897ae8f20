// Stand-ins of the steps that have no file of their own yet, each doing the least: the
// props. An entry goes as its real step lands in its own file.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"

#include "platform/scene/Color.h"

namespace tumbletoe {

// ---- BabyRigProps.cpp ----
void BabyRig::makeProps() {}
void BabyRig::makeBath() {}
void BabyRig::updateProps(const BabyPose&, float, float, bool) {}

} // namespace tumbletoe
