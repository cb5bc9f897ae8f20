// The look: skin tone, eye and hair colours, hair style and outfit from the settings' baby
// profile, given to the parts the construction and the face builder made.
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"

#include <string_view>

namespace tumbletoe {

namespace {

using platform::Material;

// What an identifier outside its table stands for.
constexpr std::uint32_t defaultSkin = 0xFFD6BC; // "peach"
constexpr std::uint32_t defaultEye = 0x784634;  // "brown"
constexpr std::uint32_t defaultHair = 0x774830; // "brown"
constexpr BabyProfile::Outfit defaultOutfit{"blue-stars", "Blue Stars", 0x6599C2, 0xFFEDAC};
// Whatever is worn over it, the diaper shows the pale blue dots of the diaper outfit.
constexpr BabyProfile::Outfit diaperOutfit{"diaper", "Diaper Only", 0xFCFAEC, 0x9EB9D4};
// The brows are a darker shade of the hair.
constexpr std::uint32_t browShade = 0x392827;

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
    return defaultOutfit;
}

} // namespace

void BabyRig::applyAppearance(const CatSettings& settings) {
    const BabyProfile& profile = settings.baby;
    const BabyProfile::Outfit outfit = outfitOf(profile.outfit);
    // Both fabrics first: a failure leaves the baby as it was.
    const Material fabric(BabyMaterials::cloth(outfit));
    const Material diaperFabric(BabyMaterials::cloth(diaperOutfit));

    const std::uint32_t skin = colorOf(BabyProfile::skinTones, profile.skin, defaultSkin);
    const std::uint32_t eye = colorOf(BabyProfile::eyes, profile.eye, defaultEye);
    const std::uint32_t hairColor = colorOf(BabyProfile::hairColors, profile.hair, defaultHair);

    wearsDiaperOnly = outfit.identifier == "diaper";
    clothing->isEnabled = !wearsDiaperOnly && !bathing;
    diaper->isEnabled = wearsDiaperOnly && !bathing;
    for (const LimbParts& leg : legs) {
        leg.upper->isEnabled = !bathing;
        leg.lower->isEnabled = !bathing;
        leg.tip->isEnabled = !bathing;
    }

    assign(Material(BabyMaterials::shaded(eye, true)), irises);

    const Material hairMaterial(BabyMaterials::shaded(hairColor, false));
    for (const auto& [style, models] : hairParts) {
        const bool chosen = style == profile.hairStyle;
        for (const BabyModel& model : models) model->isEnabled = chosen;
        if (chosen) assign(hairMaterial, models);
    }
    assign(Material(BabyMaterials::shaded(BabyMaterials::blend(hairColor, browShade, 0.41f), false)), brows);

    if (shirt && shirt->model) shirt->model->materials.assign(1, fabric);
    // Sleeves and pant legs are plain cloth in the fabric's ground colour, without the print.
    const Material plainCloth(BabyMaterials::shaded(outfit.fabricColor, false));
    assign(plainCloth, sleeves);
    assign(plainCloth, pantLegs);
    if (diaperShell && diaperShell->model) diaperShell->model->materials.assign(1, diaperFabric);

    skinColor = skin;
    assign(Material(BabyMaterials::shaded(skin, true)), skinParts);
    applyFace(faceIsFlushed);
}

} // namespace tumbletoe
