// Stand-ins of the steps that have no file of their own yet, each doing the least: the face,
// looks, props and the painted materials. An entry goes as its real step lands in its own file.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"

#include "platform/scene/Color.h"

namespace tumbletoe {

// ---- BabyMaterials.cpp ----
std::uint32_t BabyMaterials::blend(std::uint32_t color, std::uint32_t, float) { return color; }
platform::UnlitMaterial BabyMaterials::flat(std::uint32_t color) {
    return platform::UnlitMaterial(platform::Color::rgb(color));
}
platform::UnlitMaterial BabyMaterials::shaded(std::uint32_t color, bool) { return flat(color); }
platform::UnlitMaterial BabyMaterials::face(std::uint32_t skin) { return flat(skin); }
platform::UnlitMaterial BabyMaterials::cloth(const BabyProfile::Outfit& outfit) { return flat(outfit.fabricColor); }

// ---- BabyRigFace.cpp ----
void BabyRig::makeFace(const platform::UnlitMaterial&) {}
void BabyRig::applyFace(bool flushed) { faceIsFlushed = flushed; }
void BabyRig::updateFace(const BabyPose&, float, bool) {}

// ---- BabyRigAppearance.cpp ----
void BabyRig::applyAppearance(const CatSettings&) {}

// ---- BabyRigProps.cpp ----
void BabyRig::makeProps() {}
void BabyRig::makeBath() {}
void BabyRig::updateProps(const BabyPose&, float, float, bool) {}

} // namespace tumbletoe
