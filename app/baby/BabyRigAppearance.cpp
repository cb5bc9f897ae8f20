// The look: skin tone, eye and hair colours, hair style and outfit from the settings' baby
// profile, given to the parts the construction and the face builder made.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigTuning.h"

#include <string_view>

namespace tumbletoe {

namespace {

using platform::Material;

namespace looks = babyrig::looks;

// The first entry with the identifier wins, and an identifier the table lacks gives the fallback,
// so an unknown setting still yields a colour.
template <class Table> std::uint32_t colorOf(const Table& table, std::string_view identifier, std::uint32_t fallback) {
    for (const BabyProfile::Option& option : table) {
        if (option.identifier == identifier) return option.color;
    }
    return fallback;
}

BabyProfile::Outfit outfitOf(std::string_view identifier) {
    for (const BabyProfile::Outfit& outfit : BabyProfile::outfits) {
        if (outfit.identifier == identifier) return outfit;
    }
    return looks::defaultOutfit;
}

} // namespace

// The order matters: showClothes reads look_.wearsDiaperOnly and applyFace reads look_.skinColor,
// so each field is written before its reader runs. An unknown outfit identifier has already become
// the default outfit here.
void BabyRig::applyAppearance(const CatSettings& settings) {
    BabyMaterials& materials = *sources_.materials;
    const BabyProfile& profile = settings.baby;
    const BabyProfile::Outfit outfit = outfitOf(profile.outfit);
    // Both fabrics first: a failure leaves the baby as it was.
    const Material fabric(materials.cloth(outfit));
    const Material diaperFabric(materials.cloth(looks::diaperOutfit));

    const std::uint32_t skin = colorOf(BabyProfile::skinTones, profile.skin, looks::defaultSkin);
    const std::uint32_t eye = colorOf(BabyProfile::eyes, profile.eye, looks::defaultEye);
    const std::uint32_t hairColor = colorOf(BabyProfile::hairColors, profile.hair, looks::defaultHair);

    look_.wearsDiaperOnly = outfit.identifier == "diaper";
    showClothes();

    assign(Material(materials.shaded(eye, true)), parts_.irises);

    const Material hairMaterial(materials.shaded(hairColor, false));
    // makeFace built the locks of every style, so a change of style only switches models on and
    // off. Hidden styles keep their old material, which does no harm because a style is painted
    // whenever it is chosen.
    for (const auto& [style, models] : parts_.hairParts) {
        const bool chosen = style == profile.hairStyle;
        for (const BabyModel& model : models) model->isEnabled = chosen;
        if (chosen) assign(hairMaterial, models);
    }
    assign(Material(materials.shaded(BabyMaterials::blend(hairColor, looks::browShade, looks::browDarkening), false)),
           parts_.brows);

    const BabyModel& shirt = parts_.shirt;
    if (shirt && shirt->model) shirt->model->materials.assign(1, fabric);
    // Sleeves and pant legs are plain cloth in the fabric's ground colour, without the print.
    const Material plainCloth(materials.shaded(outfit.fabricColor, false));
    assign(plainCloth, parts_.sleeves);
    assign(plainCloth, parts_.pantLegs);
    const BabyModel& diaperShell = parts_.diaperShell;
    if (diaperShell && diaperShell->model) diaperShell->model->materials.assign(1, diaperFabric);

    // applyFace mixes the face, cheek and nose colours from this stored skin. Passing the current
    // flush back in keeps a flushed face flushed when the looks change during a meltdown.
    look_.skinColor = skin;
    assign(Material(materials.shaded(skin, true)), parts_.skinParts);
    applyFace(motion_.faceIsFlushed);
}

// Shared by applyAppearance and switchBath, so outfit and bath can change in either order. Out of
// the bath exactly one of clothing and diaper shows; in it neither does, and the legs go too.
void BabyRig::showClothes() {
    const bool bathing = motion_.bathing;
    parts_.clothing->isEnabled = !look_.wearsDiaperOnly && !bathing;
    parts_.diaper->isEnabled = look_.wearsDiaperOnly && !bathing;
    for (const LimbParts& leg : parts_.legs) {
        leg.upper->isEnabled = !bathing;
        leg.lower->isEnabled = !bathing;
        leg.tip->isEnabled = !bathing;
    }
}

} // namespace tumbletoe
