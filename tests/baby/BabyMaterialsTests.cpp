#include "app/baby/BabyMaterials.h"
#include "tests/baby/WatchedTextures.h"

#include "platform/paint/Painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tumbletoe {
namespace {

using platform::RGBA8Image;

struct Rgb {
    double red = 0, green = 0, blue = 0;
};

Rgb rgb(std::uint32_t color) {
    return {double((color >> 16) & 0xFF), double((color >> 8) & 0xFF), double(color & 0xFF)};
}

Rgb mix(Rgb a, Rgb b, double amount) {
    return {a.red + (b.red - a.red) * amount, a.green + (b.green - a.green) * amount,
            a.blue + (b.blue - a.blue) * amount};
}

// The portrait shading as the painters multiply it over a side x side square: white under the
// shading, so each texel's red is the factor (0...255) at that texel.
RGBA8Image shadingField(int side) {
    platform::paint::Painter painter(side, side);
    painter.fillBitmap(platform::Color::white());
    painter.setBlendMode(platform::paint::BlendMode::multiply);
    painter.drawImage(BabyMaterials::shadeImage(false), {0, 0, double(side), double(side)});
    return painter.image();
}

// The texel at (x, y) in drawing coordinates (origin at the lower left, y up).
const std::uint8_t* at(const RGBA8Image& image, int x, int y) { return image.pixel(x, image.height - 1 - y); }

// Whether the texel holds the colour under the shading, within a rounding step or three.
testing::AssertionResult shows(const RGBA8Image& image, const RGBA8Image& field, int x, int y, Rgb expected) {
    const std::uint8_t* texel = at(image, x, y);
    const double factor = at(field, x, y)[0] / 255.0;
    const double want[3] = {expected.red * factor, expected.green * factor, expected.blue * factor};
    for (int c = 0; c < 3; ++c) {
        if (std::abs(texel[c] - want[c]) > 3.0 || texel[3] != 255) {
            return testing::AssertionFailure() << "texel (" << x << ", " << y << ") is " << int(texel[0]) << " "
                                               << int(texel[1]) << " " << int(texel[2]) << " " << int(texel[3])
                                               << ", wanted " << want[0] << " " << want[1] << " " << want[2];
        }
    }
    return testing::AssertionSuccess();
}

BabyProfile::Outfit outfit(std::string_view identifier) {
    for (const BabyProfile::Outfit& each : BabyProfile::outfits) {
        if (each.identifier == identifier) return each;
    }
    return {identifier, "Test", 0x6599C2, 0xFFEDAC};
}

// The fabric's weave over a colour at texel (x, y): light rows y = 1, 5, 9 ..., then dark columns
// x = 0, 4, 8 ...
Rgb woven(Rgb color, int x, int y) {
    if (y % 4 == 1) color = mix(color, rgb(0xFFFFFF), 0.055);
    if (x % 4 == 0) color = mix(color, rgb(0x29243C), 0.048);
    return color;
}

TEST(BabyMaterialsBlend, MixesEachChannelRoundingHalvesUpAndSaturating) {
    struct Case {
        std::uint32_t from, toward;
        float amount;
        std::uint32_t result;
    };
    const Case cases[] = {
        {0x000000, 0xFFFFFF, 0.5f, 0x808080}, // 127.5 rounds up
        {0x000000, 0xFFFFFF, 2.0f, 0xFFFFFF}, // past the target, saturated
        {0x808080, 0xFFFFFF, -2.0f, 0x000000},
        {0x123456, 0xABCDEF, 0.0f, 0x123456},
        {0x123456, 0xABCDEF, 1.0f, 0xABCDEF},
        {0xFF0000, 0x00FF00, 0.25f, 0xBF4000}, // channels apart: 191.25 and 63.75
        {0xFFD6BC, 0xEB7884, 0.33f, 0xF8B7AA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BabyMaterials::blend(c.from, c.toward, c.amount), c.result)
            << std::hex << c.from << " toward " << c.toward << " by " << c.amount;
    }
}

TEST(BabyMaterialsShading, PortraitRunsFrom201To254AndSoftFrom235To254) {
    struct Case {
        bool soft;
        int darkest, brightest;
    };
    for (const Case c : {Case{false, 201, 254}, Case{true, 235, 254}}) {
        const RGBA8Image& image = BabyMaterials::shadeImage(c.soft);
        ASSERT_EQ(image.width, 128);
        ASSERT_EQ(image.height, 128);
        int low = 255, high = 0;
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                const std::uint8_t* texel = image.pixel(x, y);
                ASSERT_EQ(texel[0], texel[1]);
                ASSERT_EQ(texel[0], texel[2]);
                ASSERT_EQ(texel[3], 255);
                low = std::min<int>(low, texel[0]);
                high = std::max<int>(high, texel[0]);
            }
        }
        EXPECT_EQ(low, c.darkest) << "soft " << c.soft;
        EXPECT_EQ(high, c.brightest) << "soft " << c.soft;
    }
}

TEST(BabyMaterialsShading, LightFallsFromTheFrontAboveAndMinusXSide) {
    // Row 0 is the top pole; column 32 faces +z, 64 faces -x, 96 the back and 0 faces +x.
    const RGBA8Image& image = BabyMaterials::shadeImage(false);
    int bestX = 0, bestY = 0, best = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            if (image.pixel(x, y)[0] > best) best = image.pixel(x, y)[0], bestX = x, bestY = y;
        }
    }
    EXPECT_LT(bestY, 64) << "the brightest texel lies in the upper half";
    EXPECT_GT(bestX, 32);
    EXPECT_LT(bestX, 64);
    EXPECT_EQ(image.pixel(96, 100)[0], 201) << "the back, below the middle, faces away from the light";
}

TEST(BabyMaterials, FlatAndShadedTintTheColourAndShareOneShadingTextureEach) {
    std::function<void(const std::string&)> watch;
    BabyMaterials materials(watchedTextures(watch));
    const platform::UnlitMaterial flat = BabyMaterials::flat(0x3366CC);
    EXPECT_EQ(flat.color.tint, platform::Color::rgb(0x3366CC));
    EXPECT_EQ(flat.color.texture, nullptr);
    EXPECT_FALSE(flat.applyPostProcessToneMap);

    for (const bool soft : {false, true}) {
        const platform::UnlitMaterial shaded = materials.shaded(0x3366CC, soft);
        EXPECT_EQ(shaded.color.tint, platform::Color::rgb(0x3366CC));
        EXPECT_FALSE(shaded.applyPostProcessToneMap);
        ASSERT_NE(shaded.color.texture, nullptr);
        EXPECT_EQ(shaded.color.texture->name(),
                  soft ? "Pemberfold Tumbletoe soft eye shading" : "Pemberfold Tumbletoe portrait shading");
        EXPECT_EQ(shaded.color.texture->semantic(), platform::TextureResource::Semantic::color);
        EXPECT_EQ(shaded.color.texture->mipmapsMode(), platform::TextureResource::MipmapsMode::allocateAndGenerateAll);
        EXPECT_EQ(shaded.color.texture->levels().size(), 8u);
    }

    std::vector<std::string> made;
    watch = [&](const std::string& name) { made.push_back(name); };
    const auto again = materials.shaded(0x112233, false);
    EXPECT_EQ(again.color.texture, materials.shaded(0x3366CC, false).color.texture);
    EXPECT_NE(again.color.texture, materials.shaded(0x3366CC, true).color.texture);
    watch = nullptr;
    EXPECT_TRUE(made.empty()) << made.front();
}

TEST(BabyMaterialsFace, TextureIsNamedForTheSkinInDecimalAndMadeOncePerSkin) {
    std::function<void(const std::string&)> watch;
    BabyMaterials materials(watchedTextures(watch));
    EXPECT_EQ(BabyMaterials::faceTextureName(0xFFD6BC), "Pemberfold Tumbletoe baby face 16766652");
    const platform::UnlitMaterial face = materials.face(0xFFD6BC);
    ASSERT_NE(face.color.texture, nullptr);
    EXPECT_EQ(face.color.texture->name(), "Pemberfold Tumbletoe baby face 16766652");
    EXPECT_EQ(face.color.tint, platform::Color::white());
    EXPECT_EQ(face.color.texture->width(), 256);

    std::vector<std::string> made;
    watch = [&](const std::string& name) { made.push_back(name); };
    EXPECT_EQ(materials.face(0xFFD6BC).color.texture, face.color.texture);
    const auto other = materials.face(0x55352C);
    watch = nullptr;
    EXPECT_NE(other.color.texture, face.color.texture);
    EXPECT_EQ(made, std::vector<std::string>{"Pemberfold Tumbletoe baby face 5584172"});
}

TEST(BabyMaterialsFace, BlushesSitTwentyTexelsEitherSideOfColumn64AndLeaveTheirInnerCircleBare) {
    // Everything else is the skin under the portrait shading; a blush fades from the cheek colour
    // at radius 1 to nothing at radius 13, squeezed to 0.82 of its height.
    const std::uint32_t skin = 0xE7B892;
    const RGBA8Image image = *BabyMaterials::faceImage(skin);
    const RGBA8Image field = shadingField(256);
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 256);
    const Rgb cheek = rgb(BabyMaterials::blend(skin, 0xEB7884, 0.33f));
    int blushed = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            Rgb expected = rgb(skin);
            for (const double centre : {44.0, 84.0}) {
                const double r = std::hypot(x + 0.5 - centre, (y + 0.5 - 100.0) / 0.82);
                if (r >= 1.0 && r <= 13.0) {
                    expected = mix(expected, cheek, 1.0 - (r - 1.0) / 12.0);
                    ++blushed;
                }
            }
            ASSERT_TRUE(shows(image, field, x, y, expected));
        }
    }
    EXPECT_GT(blushed, 2 * 400);
    // The probes the fault would move: the inner circle of each blush and the centre line.
    for (const int x : {43, 44, 83, 84}) {
        for (const int y : {99, 100}) EXPECT_TRUE(shows(image, field, x, y, rgb(skin)));
    }
    EXPECT_TRUE(shows(image, field, 64, 100, rgb(skin)));
    EXPECT_TRUE(shows(image, field, 47, 100, mix(rgb(skin), cheek, 1.0 - (std::hypot(3.5, 0.5 / 0.82) - 1) / 12)));
}

TEST(BabyMaterialsFabric, PrintColourAtTheStampCentres) {
    // Stamps sit at (o - 48 + 64 k, 24 + 64 i), o = 0 in even rows and 32 in odd ones; each case
    // probes the texel at an offset from every stamp centre inside the picture.
    struct Case {
        std::string_view identifier;
        int dx;
        // The colour there, from the outfit's base and print colours and the row.
        std::function<Rgb(const BabyProfile::Outfit&, int row)> color;
    };
    const auto print = [](const BabyProfile::Outfit& o, int) { return rgb(o.printColor); };
    const Case cases[] = {
        {"diaper", 0, print},
        {"blue-stars", 1, print},
        {"peach-dots", 1, print},
        {"mint-stripes", 1, print},
        {"lavender-hearts", 1, print},
        {"yellow-ducks", 1, print},
        {"sky-clouds", 1, print},
        {"pine-leaves", 1, print},
        {"navy-moons", -3, print},
        {"plain-weave", 1, print}, // an identifier of no motif: the default dots
        {"raspberry-flowers", 1, [](const BabyProfile::Outfit&, int) { return rgb(0xFFECA9); }},
        // Two translucent bars cross at the centres of the even rows; the odd rows' vertical bars
        // move half a repeat aside, leaving the horizontal band alone there.
        {"oat-check", 1,
         [](const BabyProfile::Outfit& o, int row) {
             return mix(rgb(o.fabricColor), rgb(o.printColor), row % 2 == 0 ? 1 - 0.46 * 0.46 : 0.54);
         }},
    };
    const RGBA8Image field = shadingField(384);
    for (const Case& c : cases) {
        const BabyProfile::Outfit o = outfit(c.identifier);
        const RGBA8Image image = BabyMaterials::fabricImage(o);
        ASSERT_EQ(image.width, 384);
        int probed = 0;
        for (int row = 0; row < 7; ++row) {
            for (int k = 0; k < 8; ++k) {
                const int x = (row % 2 == 0 ? 0 : 32) - 48 + 64 * k + c.dx;
                const int y = 24 + 64 * row;
                if (x < 0 || x >= 384 || y >= 384) continue;
                ++probed;
                EXPECT_TRUE(shows(image, field, x, y, woven(c.color(o, row), x, y)))
                    << c.identifier << " row " << row << " stamp " << k;
            }
        }
        EXPECT_EQ(probed, 36) << c.identifier;
    }
}

TEST(BabyMaterialsFabric, DotsHaveRadius3Point3ForTheDiaperAnd6Point4OtherwiseWithTheDefault) {
    struct Case {
        std::string_view identifier;
        bool coversFourTexelsOut;
    };
    for (const Case c : {Case{"diaper", false}, Case{"peach-dots", true}, Case{"no-such-print", true}}) {
        const BabyProfile::Outfit o = outfit(c.identifier);
        const RGBA8Image image = BabyMaterials::fabricImage(o);
        const RGBA8Image field = shadingField(384);
        // About the stamp at (16, 24): a texel 1.4 to 2.9 out, one 3.6 to 5 out, and one 7.3 to
        // 8.2 out. Even the diaper's small dots are large enough to survive the texture's
        // smaller levels.
        EXPECT_TRUE(shows(image, field, 17, 25, woven(rgb(o.printColor), 17, 25))) << c.identifier;
        const Rgb near = c.coversFourTexelsOut ? rgb(o.printColor) : rgb(o.fabricColor);
        EXPECT_TRUE(shows(image, field, 19, 26, woven(near, 19, 26))) << c.identifier;
        EXPECT_TRUE(shows(image, field, 23, 26, woven(rgb(o.fabricColor), 23, 26))) << c.identifier;
    }
    // The diaper's dots lie twice as close: a half-drop grid of 32 texels.
    const BabyProfile::Outfit diaper = outfit("diaper");
    const RGBA8Image image = BabyMaterials::fabricImage(diaper);
    const RGBA8Image field = shadingField(384);
    for (const auto& [x, y] : {std::pair{48, 24}, std::pair{32, 56}, std::pair{64, 56}})
        EXPECT_TRUE(shows(image, field, x, y, woven(rgb(diaper.printColor), x, y))) << x << ", " << y;
}

TEST(BabyMaterialsFabric, WeaveLightensEveryFourthRowFromRow1AndDarkensEveryFourthColumnFrom0) {
    // Between the diaper's first two rows of small dots the ground is bare.
    const BabyProfile::Outfit o = outfit("diaper");
    const RGBA8Image image = BabyMaterials::fabricImage(o);
    const RGBA8Image field = shadingField(384);
    for (int y = 30; y < 50; ++y) {
        for (int x = 0; x < 384; ++x) ASSERT_TRUE(shows(image, field, x, y, woven(rgb(o.fabricColor), x, y)));
    }
}

TEST(BabyMaterialsFabric, PrintsStandTheRightWayUp) {
    // A heart's lobes are above its point; a star's single point is at the top.
    const BabyProfile::Outfit hearts = outfit("lavender-hearts");
    const RGBA8Image heart = BabyMaterials::fabricImage(hearts);
    const RGBA8Image field = shadingField(384);
    EXPECT_TRUE(shows(heart, field, 16 + 8, 24 + 8, woven(rgb(hearts.printColor), 24, 32)));
    EXPECT_TRUE(shows(heart, field, 16 + 8, 24 - 8, woven(rgb(hearts.fabricColor), 24, 16)));

    const BabyProfile::Outfit stars = outfit("blue-stars");
    const RGBA8Image star = BabyMaterials::fabricImage(stars);
    EXPECT_TRUE(shows(star, field, 16, 24 + 9, woven(rgb(stars.printColor), 16, 33)));
    EXPECT_TRUE(shows(star, field, 16, 24 - 9, woven(rgb(stars.fabricColor), 16, 15)));
}

TEST(BabyMaterialsFabric, PrintTilesWithoutSeams) {
    // With the shading divided out, every texel matches the one a repeat across (64) and the one a
    // half drop away (32 across, 64 up; the checks' bars line up straight, 64 up), wrapping at the
    // edges: a stamp missing at an edge or off the grid breaks the match there.
    const RGBA8Image field = shadingField(384);
    for (const BabyProfile::Outfit& o : BabyProfile::outfits) {
        const RGBA8Image image = BabyMaterials::fabricImage(o);
        const int drop = o.identifier == "oat-check" ? 0 : 32;
        const auto ground = [&](int x, int y, int c) {
            return at(image, x % 384, y % 384)[c] * 255.0 / at(field, x % 384, y % 384)[0];
        };
        int seams = 0;
        for (int y = 0; y < 384; ++y) {
            for (int x = 0; x < 384; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const double here = ground(x, y, c);
                    seams += std::abs(here - ground(x + 64, y, c)) > 3.0 ||
                             std::abs(here - ground(x + drop, y + 64, c)) > 3.0;
                }
            }
        }
        EXPECT_EQ(seams, 0) << o.identifier;
    }
}

TEST(BabyMaterialsFabric, PaintingIsDeterministic) {
    for (const BabyProfile::Outfit& o : BabyProfile::outfits) {
        EXPECT_EQ(BabyMaterials::fabricImage(o).pixels, BabyMaterials::fabricImage(o).pixels) << o.identifier;
    }
    for (const BabyProfile::Option& skin : BabyProfile::skinTones) {
        EXPECT_EQ(BabyMaterials::faceImage(skin.color)->pixels, BabyMaterials::faceImage(skin.color)->pixels)
            << skin.identifier;
    }
}

TEST(BabyMaterialsCloth, IsKeptUnderTheIdentifierAloneWhateverTheColours) {
    std::function<void(const std::string&)> watch;
    BabyMaterials materials(watchedTextures(watch));
    const BabyProfile::Outfit moons = outfit("navy-moons");
    const platform::UnlitMaterial first = materials.cloth(moons);
    ASSERT_NE(first.color.texture, nullptr);
    EXPECT_EQ(first.color.texture->name(), "Pemberfold Tumbletoe baby navy-moons");
    EXPECT_EQ(first.color.tint, platform::Color::white());
    EXPECT_EQ(first.color.texture->width(), 384);

    std::vector<std::string> made;
    watch = [&](const std::string& name) { made.push_back(name); };
    const BabyProfile::Outfit recoloured{"navy-moons", "Other", 0x000000, 0xFFFFFF};
    EXPECT_EQ(materials.cloth(recoloured).color.texture, first.color.texture);
    EXPECT_EQ(materials.cloth(moons).color.texture, first.color.texture);
    const platform::UnlitMaterial stripes = materials.cloth(outfit("mint-stripes"));
    watch = nullptr;
    EXPECT_NE(stripes.color.texture, first.color.texture);
    EXPECT_EQ(made, std::vector<std::string>{"Pemberfold Tumbletoe baby mint-stripes"});
}

TEST(BabyMaterialsFace, WithoutItsTextureIsThePortraitShadedSkinAndStaysSo) {
    std::function<void(const std::string&)> watch;
    BabyMaterials materials(watchedTextures(watch));
    const std::uint32_t skin = 0x9B603F;
    const std::string name = BabyMaterials::faceTextureName(skin);
    watch = [&](const std::string& made) {
        if (made == name) throw std::runtime_error("no texture");
    };
    const platform::UnlitMaterial face = materials.face(skin);
    watch = nullptr;
    const platform::UnlitMaterial portrait = materials.shaded(skin, false);
    ASSERT_NE(portrait.color.texture, nullptr);
    EXPECT_EQ(face.color.texture, portrait.color.texture);
    EXPECT_EQ(face.color.tint, portrait.color.tint);
    // The stand-in is what is kept for that skin.
    EXPECT_EQ(materials.face(skin).color.texture, portrait.color.texture);
}

TEST(BabyMaterialsCloth, FailingTextureIsPassedOnAndNothingIsKept) {
    std::function<void(const std::string&)> watch;
    BabyMaterials materials(watchedTextures(watch));
    const BabyProfile::Outfit ducks = outfit("yellow-ducks");
    watch = [](const std::string&) { throw std::runtime_error("no texture"); };
    EXPECT_THROW(materials.cloth(ducks), std::runtime_error);
    watch = nullptr;
    const platform::UnlitMaterial made = materials.cloth(ducks);
    ASSERT_NE(made.color.texture, nullptr);
    EXPECT_EQ(made.color.texture->name(), "Pemberfold Tumbletoe baby yellow-ducks");
}

} // namespace
} // namespace tumbletoe
