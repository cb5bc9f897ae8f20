// A process of its own: the shading textures are kept once made, so this runs before any is.
#include "app/baby/BabyMaterials.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tumbletoe {
namespace {

TEST(BabyMaterialsWithoutTextures, ShadedIsFlatTheFaceIsThePortraitShadedSkinAndClothThrows) {
    int attempts = 0;
    BabyMaterials::textureProbe = [&](const std::string&) {
        ++attempts;
        throw std::runtime_error("no texture support");
    };
    for (const bool soft : {false, true}) {
        const platform::UnlitMaterial shaded = BabyMaterials::shaded(0x84B7A1, soft);
        EXPECT_EQ(shaded.color.texture, nullptr);
        EXPECT_EQ(shaded.color.tint, platform::Color::rgb(0x84B7A1));
    }
    const platform::UnlitMaterial face = BabyMaterials::face(0xFFD6BC);
    EXPECT_EQ(face.color.texture, nullptr);
    EXPECT_EQ(face.color.tint, platform::Color::rgb(0xFFD6BC));
    EXPECT_THROW(BabyMaterials::cloth(BabyProfile::outfits[1]), std::runtime_error);
    EXPECT_GE(attempts, 4);

    // A later call tries the shading and the fabric again; the face keeps its stand-in.
    BabyMaterials::textureProbe = nullptr;
    ASSERT_NE(BabyMaterials::shaded(0x84B7A1, false).color.texture, nullptr);
    EXPECT_NE(BabyMaterials::cloth(BabyProfile::outfits[1]).color.texture, nullptr);
    EXPECT_EQ(BabyMaterials::face(0xFFD6BC).color.texture, nullptr);
}

} // namespace
} // namespace tumbletoe
