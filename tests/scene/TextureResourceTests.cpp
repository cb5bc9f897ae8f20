#include "platform/scene/Color.h"
#include "platform/scene/TextureResource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace platform;

namespace {

using Semantic = TextureResource::Semantic;
using MipmapsMode = TextureResource::MipmapsMode;

std::shared_ptr<TextureResource> make(const RGBA8Image& image, Semantic semantic,
                                      MipmapsMode mode = MipmapsMode::allocateAndGenerateAll) {
    return TextureResource::generate(image, "test", {semantic, mode});
}

const std::uint8_t* texel(const TextureResource::Level& level, int x, int y) {
    return level.pixels.data() + (static_cast<std::size_t>(y) * level.width + x) * 4;
}

// A picture of one value per texel in every component but alpha, which is opaque.
RGBA8Image grey(int width, int height, const std::vector<std::uint8_t>& values) {
    RGBA8Image image(width, height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (int c = 0; c < 3; ++c) image.pixels[i * 4 + c] = values[i];
        image.pixels[i * 4 + 3] = 255;
    }
    return image;
}

} // namespace

TEST(TextureResource, LevelsHalveDownToOneTexelAsGlCountsThem) {
    struct Case {
        int width, height;
        std::vector<std::pair<int, int>> sizes;
    };
    const Case cases[] = {
        {1, 1, {{1, 1}}},
        {4, 2, {{4, 2}, {2, 1}, {1, 1}}},
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {7, 1, {{7, 1}, {3, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        auto texture = make(RGBA8Image(c.width, c.height), Semantic::raw);
        ASSERT_EQ(texture->levels().size(), c.sizes.size()) << c.width << "x" << c.height;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const auto& level = texture->levels()[i];
            EXPECT_EQ(std::pair(level.width, level.height), c.sizes[i]) << c.width << "x" << c.height << " level " << i;
            EXPECT_EQ(level.pixels.size(), static_cast<std::size_t>(level.width) * level.height * 4);
            bytes += level.pixels.size();
        }
        EXPECT_EQ(texture->byteCount(), bytes);
    }
    EXPECT_EQ(make(RGBA8Image(512, 256), Semantic::color)->levels().size(), 10u);

    auto single = make(RGBA8Image(64, 32), Semantic::color, MipmapsMode::none);
    ASSERT_EQ(single->levels().size(), 1u);
    EXPECT_EQ(single->byteCount(), 64u * 32 * 4);

    // Made directly, a resource refuses a malformed picture as generate() does, before reading it.
    RGBA8Image truncated(8, 8);
    truncated.pixels.resize(8 * 4);
    EXPECT_THROW(TextureResource(truncated, "short", {}), TextureError);
}

TEST(TextureResource, ColourAveragesLightAndDataAveragesBytes) {
    // A 4 by 2 checkerboard of black and white: every texel of the next level covers two of each.
    // Half the light is sRGB 188; half the byte range is 128. Alpha is linear either way.
    RGBA8Image checker = grey(4, 2, {0, 255, 0, 255, 255, 0, 255, 0});
    checker.pixel(0, 0)[3] = 0; // one of eight transparent: the 2 by 1 level's first texel is 3/4 opaque
    const struct {
        Semantic semantic;
        int expected;
    } cases[] = {{Semantic::color, 188}, {Semantic::normal, 128}, {Semantic::raw, 128}};
    for (const auto& c : cases) {
        auto texture = make(checker, c.semantic);
        const auto& half = texture->levels()[1];
        ASSERT_EQ(half.width, 2);
        for (int x = 0; x < 2; ++x)
            for (int component = 0; component < 3; ++component)
                EXPECT_NEAR(texel(half, x, 0)[component], c.expected, 1) << static_cast<int>(c.semantic);
        EXPECT_EQ(texel(half, 0, 0)[3], 191);
        EXPECT_EQ(texel(half, 1, 0)[3], 255);
        EXPECT_NEAR(texel(texture->levels()[2], 0, 0)[0], c.expected, 1);
    }
}

TEST(TextureResource, OddSizesWeighEveryTexelByTheShareItCovers) {
    // 5 by 3 halves to 2 by 1: each destination texel covers two and a half columns and all three
    // rows, so the middle column counts half to either side and no column is dropped.
    const struct {
        int brightColumn;
        int left, right;
    } cases[] = {{0, 102, 0}, {1, 102, 0}, {2, 51, 51}, {3, 0, 102}, {4, 0, 102}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> values(15, 0);
        for (int y = 0; y < 3; ++y)
            values[static_cast<std::size_t>(y) * 5 + static_cast<std::size_t>(c.brightColumn)] = 255;
        auto texture = make(grey(5, 3, values), Semantic::raw);
        const auto& half = texture->levels()[1];
        EXPECT_EQ(texel(half, 0, 0)[0], c.left) << "bright column " << c.brightColumn;
        EXPECT_EQ(texel(half, 1, 0)[0], c.right) << "bright column " << c.brightColumn;
        EXPECT_EQ(texel(texture->levels()[2], 0, 0)[0], 51) << "bright column " << c.brightColumn;
    }

    // A busy picture keeps its mean through every level of odd and even sizes, within rounding.
    for (const auto& [width, height] : {std::pair(5, 3), std::pair(7, 9), std::pair(33, 6)}) {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 97 % 256);
        auto texture = make(grey(width, height, values), Semantic::raw);
        const auto mean = [](const TextureResource::Level& level) {
            double sum = 0.0;
            for (std::size_t i = 0; i < level.pixels.size(); i += 4) sum += level.pixels[i];
            return sum / (level.width * level.height);
        };
        const double expected = mean(texture->levels()[0]);
        for (std::size_t i = 1; i < texture->levels().size(); ++i)
            EXPECT_NEAR(mean(texture->levels()[i]), expected, 0.5 * static_cast<double>(i))
                << width << "x" << height << " level " << i;
    }
}

TEST(TextureResource, PremultipliedTransparentTexelsLendNoColour) {
    // One opaque red texel among three transparent ones that still hold green bytes, as a careless
    // painter might leave them: the next level is red at a quarter of the alpha, with no green.
    RGBA8Image picture(2, 2);
    picture.premultiplied = true;
    for (int i = 0; i < 4; ++i) picture.pixels[static_cast<std::size_t>(i) * 4 + 1] = 200;
    std::uint8_t* red = picture.pixel(0, 0);
    red[0] = 255;
    red[1] = 0;
    red[3] = 255;
    auto texture = make(picture, Semantic::color);
    EXPECT_TRUE(texture->premultiplied());
    const std::uint8_t* p = texel(texture->levels()[1], 0, 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 64);
    // Decoded and divided by its alpha, as the sampler does, the colour is full red.
    EXPECT_NEAR(srgbToLinear(p[0] / 255.0f) / (p[3] / 255.0f), 1.0f, 0.02f);
}

TEST(TextureResource, LevelsStartAtTheBottomRowAndTheImageIsKeptAsGiven) {
    // Top row red, bottom row blue: the GPU's first row is the picture's last.
    RGBA8Image picture(3, 2);
    for (int x = 0; x < 3; ++x) {
        picture.pixel(x, 0)[0] = 255;
        picture.pixel(x, 1)[2] = 255;
        picture.pixel(x, 0)[3] = picture.pixel(x, 1)[3] = 255;
    }
    picture.pixel(2, 1)[3] = 128; // half-transparent, straight alpha
    auto texture = make(picture, Semantic::color);
    EXPECT_EQ(texel(texture->levels()[0], 0, 0)[2], 255);
    EXPECT_EQ(texel(texture->levels()[0], 0, 1)[0], 255);
    EXPECT_EQ(texture->image().pixels, picture.pixels);
    EXPECT_FALSE(texture->image().premultiplied);

    // A premultiplied colour picture is kept premultiplied in linear light, and comes back as the
    // painter's bytes within rounding.
    RGBA8Image painted(2, 1);
    painted.premultiplied = true;
    const std::uint8_t bytes[8] = {100, 50, 20, 128, 255, 255, 255, 255};
    std::copy(std::begin(bytes), std::end(bytes), painted.pixels.begin());
    auto premultiplied = make(painted, Semantic::color);
    EXPECT_GT(premultiplied->levels()[0].pixels[0], 140); // linear light times alpha, encoded
    const RGBA8Image back = premultiplied->image();
    EXPECT_TRUE(back.premultiplied);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(back.pixels[i], painted.pixels[i], 1) << i;

    // In ARGB32 words, as the render thread's pictures come, they make the same textures, whose
    // levels and picture are in R, G, B, A bytes as every texture's.
    for (const RGBA8Image* given : {&picture, &painted}) {
        const auto fromBytes = make(*given, Semantic::color);
        const auto fromWords = make(withOrder(*given, ChannelOrder::argb32), Semantic::color);
        ASSERT_EQ(fromWords->levels().size(), fromBytes->levels().size());
        for (std::size_t i = 0; i < fromBytes->levels().size(); ++i)
            EXPECT_EQ(fromWords->levels()[i].pixels, fromBytes->levels()[i].pixels) << "level " << i;
        EXPECT_EQ(fromWords->image().pixels, fromBytes->image().pixels);
        EXPECT_EQ(fromWords->image().order, ChannelOrder::rgba);
        EXPECT_EQ(fromWords->premultiplied(), given->premultiplied);
    }
}
