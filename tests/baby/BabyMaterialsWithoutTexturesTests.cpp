// Materials whose textures cannot be made, and the same materials once they can.
#include "app/baby/BabyMaterials.h"
#include "tests/baby/WatchedTextures.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tumbletoe {
namespace {

TEST(BabyMaterialsWithoutTextures, ShadedIsFlatTheFaceIsThePortraitShadedSkinAndClothThrows) {
    int attempts = 0;
    std::function<void(const std::string&)> watch;
    BabyMaterials materials(watchedTextures(watch));
    watch = [&](const std::string&) {
        ++attempts;
        throw std::runtime_error("no texture support");
    };
    for (const bool soft : {false, true}) {
        const platform::UnlitMaterial shaded = materials.shaded(0x84B7A1, soft);
        EXPECT_EQ(shaded.color.texture, nullptr);
        EXPECT_EQ(shaded.color.tint, platform::Color::rgb(0x84B7A1));
    }
    const platform::UnlitMaterial face = materials.face(0xFFD6BC);
    EXPECT_EQ(face.color.texture, nullptr);
    EXPECT_EQ(face.color.tint, platform::Color::rgb(0xFFD6BC));
    EXPECT_THROW(materials.cloth(BabyProfile::outfits[1]), std::runtime_error);
    EXPECT_GE(attempts, 4);

    // A later call tries the shading and the fabric again; the face keeps its stand-in.
    watch = nullptr;
    ASSERT_NE(materials.shaded(0x84B7A1, false).color.texture, nullptr);
    EXPECT_NE(materials.cloth(BabyProfile::outfits[1]).color.texture, nullptr);
    EXPECT_EQ(materials.face(0xFFD6BC).color.texture, nullptr);
}

} // namespace
} // namespace tumbletoe
