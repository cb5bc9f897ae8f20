/*
 * Checks the cat and dog texture painters byte by byte, mostly against formulas worked out again
 * here in double precision and allowed to differ by one step of a byte. The small helpers come
 * first: byte writing, mixing and bitmap creation. Then follow the whole images (shadow, props,
 * fur grains) and the normal and roughness maps derived from a height field. The last tests cover
 * stop tokens and repeatability across threads. Stop tests watch progress through one row observer
 * held outside the tests, so whoever sets it must empty it again before its captured locals go.
 */
#include "app/modelkit/CatTextureImages.h"

#include "app/modelkit/CatBuildError.h"
#include "app/modelkit/DogFurProfile.h"
#include "platform/core/Cancellation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tumbletoe {

namespace {

using glm::vec3;
using platform::RGBA8Image;
namespace paint = CatTextureImages;

// The profiles differ only in key and flow, so a difference between their images comes from one of
// those. The expectations below rely on 1.4 as the relief strength and 0.3 as the grain's colour
// strength.
DogFurProfile profile(std::string key, DogFurProfile::Flow flow) {
    return DogFurProfile{std::move(key), flow, 7.0, 16.0, 0.62f, 1.4f, 0.3f};
}

const DogFurProfile bodyFur = profile("silky-coat-body", DogFurProfile::Flow::body);
const DogFurProfile faceFur = profile("silky-coat-face", DogFurProfile::Flow::face);
const DogFurProfile legFur = profile("silky-coat-leg", DogFurProfile::Flow::lengthwise);

// Leaves the alpha byte out, so a test that cares about opacity has to read it separately.
std::vector<std::uint8_t> byte3(const RGBA8Image& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2]};
}

// Smooth step from 0 at a to 1 at b, held flat outside. For a = 0.7, b = 0.98 and t = 0.84, s is
// 0.5 and the result 0.5 * 0.5 * (3 - 1) = 0.5.
double smoothD(double a, double b, double t) {
    double s = (t - a) / (b - a);
    s = s < 0 ? 0 : s > 1 ? 1 : s;
    return s * s * (3 - 2 * s);
}

int byteOf(double v) { return v <= 0 ? 0 : v >= 1 ? 255 : static_cast<int>(std::lround(v * 255)); }

// Every image of a shared batch and of the three dog fur flows, in a fixed order.
std::vector<RGBA8Image> everyImage() {
    // The order matters because the repeatability test compares two such lists index by index.
    std::vector<RGBA8Image> images;
    const CatSharedImages batch = paint::shared();
    for (const auto& [name, image] : batch.images) images.push_back(image);
    for (const CatFurImages* fur : {&batch.body, &batch.face, &batch.nose}) {
        images.push_back(fur->normal);
        // Cat body and face have no roughness map and add one image each, while the nose adds two.
        if (fur->roughness) images.push_back(*fur->roughness);
    }
    // Dog fur has both maps for every flow, so these three add six images, and the roughness is
    // read without a check.
    for (const DogFurProfile* p : {&bodyFur, &faceFur, &legFur}) {
        const CatFurImages fur = paint::dogFur(*p);
        images.push_back(fur.normal);
        images.push_back(*fur.roughness);
    }
    return images;
}

TEST(CatTextureImages, WriteRoundsHalvesAwayFromZeroAndClamps) {
    // The float whose product with 255 is exactly `v`, so the halves are real halves.
    const auto exactly = [](float v) {
        // The division may land a float or so beside the wanted value; the two loops then step to
        // neighbouring floats until the product is exact.
        float c = v / 255.0f;
        while (c * 255.0f < v) c = std::nextafter(c, 1.0f);
        while (c * 255.0f > v) c = std::nextafter(c, 0.0f);
        return c;
    };
    // Confirms that such a float exists for the halves; otherwise the rounding cases below would
    // test a value merely near a half.
    ASSERT_EQ(exactly(2.5f) * 255.0f, 2.5f);
    ASSERT_EQ(exactly(0.5f) * 255.0f, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float component;
        int byte;
    };
    // Besides the halves, this covers values past both ends, the infinities, negative zero and
    // NaN, which has to come out as 0.
    const Case cases[] = {
        {0.0f, 0},          {1.0f, 255}, {1.7f, 255}, {inf, 255},         {-0.2f, 0},         {-inf, 0},
        {nan, 0},           {-0.0f, 0},  {0.5f, 128}, {exactly(0.5f), 1}, {exactly(2.5f), 3}, {exactly(254.5f), 255},
        {exactly(2.4f), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        // Two pixels filled with 9. The write goes to offset 4, the second pixel, so a changed
        // first pixel would show that the offset was ignored.
        std::uint8_t pixel[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        paint::write(vec3(c.component, 0.25f, c.component), pixel, 4);
        EXPECT_EQ(pixel[4], c.byte);
        EXPECT_EQ(pixel[5], 64); // 63.75
        EXPECT_EQ(pixel[6], c.byte);
        EXPECT_EQ(pixel[7], 255);
        EXPECT_EQ(pixel[0], 9); // nothing before the offset
    }
}

TEST(CatTextureImages, PigmentAndMixClampTheAmount) {
    // The highest byte is red: FF gives 1, 80 gives 128 / 255 and 00 gives 0.
    EXPECT_EQ(paint::pigment(0xFF8000), vec3(1.0f, 128.0f / 255.0f, 0.0f));
    const vec3 a(0.2f, 0.4f, 0.6f), b(1.0f, 0.0f, 0.5f);
    EXPECT_EQ(paint::mix(a, b, -3.0f), a);
    // A NaN amount counts as zero and returns the first colour, so it cannot spread into the
    // pixels.
    EXPECT_EQ(paint::mix(a, b, std::numeric_limits<float>::quiet_NaN()), a);
    EXPECT_EQ(paint::mix(a, b, 7.0f), b);
    // Halfway between 0.2 and 1.0 is 0.6, and between 0.4 and 0.0 it is 0.2.
    const vec3 half = paint::mix(a, b, 0.5f);
    EXPECT_FLOAT_EQ(half.x, 0.6f);
    EXPECT_FLOAT_EQ(half.y, 0.2f);
}

TEST(CatTextureImages, BitmapsThatCannotExistAreATextureCreationError) {
    // A side of 1 << 20 is positive but asks for 2^40 pixels of four bytes, 4 TiB, and a pixel
    // count that no longer fits a 32-bit int.
    for (const int side : {0, -4, 1 << 20}) {
        SCOPED_TRACE(side);
        try {
            (void)paint::bitmap(side);
            ADD_FAILURE() << "no error";
        } catch (const CatBuildError& error) {
            EXPECT_EQ(error.code(), CatBuildError::textureCreation);
        }
    }
}

TEST(CatTextureImages, ShadowFollowsItsGaussianWithABlackRim) {
    const RGBA8Image shadow = paint::shadow();
    ASSERT_EQ(shadow.width, 256);
    ASSERT_EQ(shadow.height, 256);
    EXPECT_TRUE(shadow.premultiplied);
    // The four middle pixels lie almost on the peak of 0.2, and 0.2 * 255 = 51. The corners lie
    // about 1.41 from the centre, past 0.98 where the fade reaches zero.
    for (const int x : {127, 128})
        for (const int y : {127, 128}) EXPECT_EQ(byte3(shadow, x, y), (std::vector<std::uint8_t>{51, 51, 51}));
    for (const int x : {0, 255})
        for (const int y : {0, 255}) EXPECT_EQ(byte3(shadow, x, y), (std::vector<std::uint8_t>{0, 0, 0}));
    // Steps of 5 and 3 sample the whole image without testing all 65536 pixels.
    for (int y = 0; y < 256; y += 5) {
        for (int x = 0; x < 256; x += 3) {
            // Pixel centres are mapped to -1..1, hence the added half: column 0 becomes 1 / 256 -
            // 1, about -0.996, and column 255 its mirror image.
            const double a = 2 * (y + 0.5) / 256 - 1, b = 2 * (x + 0.5) / 256 - 1, d2 = a * a + b * b;
            const double v = 0.2 * std::exp(-5 * d2) * (1 - smoothD(0.7, 0.98, std::sqrt(d2)));
            ASSERT_NEAR(shadow.pixel(x, y)[0], byteOf(v), 1) << x << "," << y;
            ASSERT_EQ(shadow.pixel(x, y)[3], 255);
        }
    }
}

TEST(CatTextureImages, PropNamesPickTheirFibresByPrefixOrWholeName) {
    const std::uint32_t colour = 0x9A8877;
    // A name with no fibre of its own gives the bare weave, which is the reference for every name
    // that must not match.
    const RGBA8Image plain = paint::prop("tape", colour);
    const RGBA8Image wool = paint::prop("wool", colour);
    const RGBA8Image cardboard = paint::prop("cardboard", colour);
    struct Case {
        std::string_view name;
        const RGBA8Image* sameAs;
    };
    // Wool and cardboard match as prefixes, so woolly counts as wool, while felt must be the whole
    // name, so felted is plain. Case matters, and wing has to stand at the start.
    const Case cases[] = {
        {"wool-highlight", &wool},
        {"woolly", &wool},
        {"felt", &wool},
        {"cardboard-inside", &cardboard},
        {"Wool", &plain},
        {"felted", &plain},
        {"ceramics", &plain},
        {"biscuits", &plain},
        {"", &plain},
        {"a-wing", &plain},
        {"tape", &plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(paint::prop(c.name, colour).pixels, c.sameAs->pixels);
    }
    // Each fibre changes the weave somewhere; no two alike.
    const std::vector<const RGBA8Image*> distinct = {&plain, &wool, &cardboard};
    const RGBA8Image ceramic = paint::prop("ceramic", colour), biscuit = paint::prop("biscuit", colour),
                     wing = paint::prop("wing-x", colour);
    const std::vector<const RGBA8Image*> all = {&plain, &wool, &cardboard, &ceramic, &biscuit, &wing};
    // Compares each of the 15 pairs once, so a fibre that painted nothing would show up as equal
    // to the plain weave.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i]->pixels, all[j]->pixels) << i << " " << j;
}

TEST(CatTextureImages, PlainPropIsTheWeaveAndCeramicCarriesItsBand) {
    const std::uint32_t colour = 0xD8BE91;
    const RGBA8Image tape = paint::prop("tape", colour);
    const RGBA8Image ceramic = paint::prop("ceramic", colour);
    const double base[3] = {0xD8 / 255.0, 0xBE / 255.0, 0x91 / 255.0};
    const double glaze[3] = {201 / 255.0, 211 / 255.0, 189 / 255.0};
    for (int i = 0; i < 256; i += 7) {
        for (int j = 0; j < 256; j += 5) {
            // Here the edges map to exactly 0 and 1, dividing by 255, unlike the shadow, which
            // uses pixel centres.
            const double u = j / 255.0, v = i / 255.0;
            const double weave = std::sin(263 * u + std::sin(67 * v)) * std::sin(23 * u + 311 * v);
            // The band lies around the middle height: full strength 0.8 within 0.1 of v = 0.5,
            // fading to nothing at 0.2. At v = 0.35 the distance is 0.15, the fade is half way and
            // the band 0.4.
            const double band = 0.8 * (1 - smoothD(0.1, 0.2, std::abs(v - 0.5)));
            for (int k = 0; k < 3; ++k) {
                const double c = base[k] * (1 + 0.025 * weave);
                ASSERT_NEAR(tape.pixel(j, i)[k], byteOf(c), 1) << j << "," << i;
                // The order counts: the weave shades the base colour first, the glaze is mixed
                // over that, and a fainter weave of 0.8 percent then shades the result.
                const double glazed = (c + (glaze[k] - c) * band) * (1 + 0.008 * weave);
                ASSERT_NEAR(ceramic.pixel(j, i)[k], byteOf(glazed), 1) << j << "," << i;
            }
        }
    }
}

// The butterfly's gold wing, where no vein, rim or spot covers it, is a bright and saturated gold:
// a gold of low saturation reads as dull ochre under the pet's warm lights.
TEST(CatTextureImages, TheWingGoldIsBrightAndSaturated) {
    const CatSharedImages batch = paint::shared();
    const RGBA8Image& wing = batch.images.at("prop-wing-gold");
    // The median pixel of the wing's middle (inside 0.7 of its radius), veins included.
    std::vector<std::array<double, 3>> middle;
    for (int i = 0; i < 256; i += 3) {
        for (int j = 0; j < 256; j += 3) {
            // The image wraps round a sphere, with columns as longitude and rows as latitude; x
            // and y are where a pixel lands when the sphere is seen flat. 0.49 is the square of
            // the radius 0.7.
            const double x = std::cos(2 * std::numbers::pi * j / 255.0) * std::sin(std::numbers::pi * i / 255.0);
            const double y = std::cos(std::numbers::pi * i / 255.0);
            if (x * x + y * y < 0.49)
                middle.push_back({1.0 * wing.pixel(j, i)[0], 1.0 * wing.pixel(j, i)[1], 1.0 * wing.pixel(j, i)[2]});
        }
    }
    ASSERT_GT(middle.size(), 100u);
    // Only the middle element has to be in its sorted place, so a full sort isn't needed. Pixels
    // are ordered by the sum of their channels, and a few dark veins cannot shift the median much.
    std::nth_element(middle.begin(), middle.begin() + middle.size() / 2, middle.end(),
                     [](const auto& m, const auto& n) { return m[0] + m[1] + m[2] < n[0] + n[1] + n[2]; });
    const auto [r, g, b] = middle[middle.size() / 2];
    const double value = std::max({r, g, b}) / 255.0,
                 saturation = (std::max({r, g, b}) - std::min({r, g, b})) / std::max({r, g, b});
    // This is the hue formula for a colour whose largest channel is red. For 240, 180, 40 it gives
    // 60 * 140 / 200 = 42 degrees, with saturation 200 / 240 = 0.83.
    const double hue = 60.0 * (g - b) / (r - std::min({r, g, b}));
    EXPECT_GT(value, 0.9) << r << " " << g << " " << b;
    EXPECT_GT(saturation, 0.7) << r << " " << g << " " << b;
    EXPECT_GT(hue, 35.0) << "a gold, not an orange";
    EXPECT_LT(hue, 52.0) << "a gold, not a lemon";
}

TEST(CatTextureImages, GrainsWrapAtTheSeamAndAverageZero) {
    const CatSharedImages batch = paint::shared();
    struct Case {
        const char* name;
        CatFurImages fur;
        int side;
        float colorStrength;
        bool roughness;
    };
    // The last column says whether a roughness map is expected: the two cat furs have none, the
    // nose and dog furs do.
    const Case cases[] = {
        {"body", batch.body, 256, 0.38f, false},
        {"face", batch.face, 256, 0.33f, false},
        {"nose", batch.nose, 128, 0.0f, true},
        {"dog body", paint::dogFur(bodyFur), 256, 0.3f, true},
        {"dog leg", paint::dogFur(legFur), 256, 0.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CatFurGrain& grain = c.fur.grain;
        ASSERT_EQ(grain.side, c.side);
        ASSERT_EQ(grain.values.size(), static_cast<std::size_t>(c.side * c.side));
        EXPECT_EQ(grain.colorStrength, c.colorStrength);
        EXPECT_EQ(c.fur.normal.width, c.side);
        EXPECT_EQ(c.fur.roughness.has_value(), c.roughness);
        double sum = 0, spread = 0;
        for (int row = 0; row < c.side; ++row) {
            const float* line = grain.values.data() + row * c.side;
            // The first and last columns are the same place on the model, so they must be equal
            // exactly, or a line would show where the texture meets itself.
            ASSERT_EQ(line[c.side - 1], line[0]) << "row " << row;
        }
        for (const float h : grain.values) {
            sum += h;
            spread = std::max(spread, static_cast<double>(std::abs(h)));
        }
        // A mean of zero means the grain adds no overall offset; the spread below makes sure that
        // this isn't merely an empty field.
        EXPECT_NEAR(sum / grain.values.size(), 0.0, 1e-3);
        EXPECT_GT(spread, 0.02); // strokes were painted
    }
}

// The normal bytes of a grain's pixel at strength s, faded by f, as the normal pass makes them.
std::vector<int> expectedNormal(const CatFurGrain& grain, double s, double f, int row, int column) {
    const int n = grain.side;
    const auto h = [&](int r, int c) { return static_cast<double>(grain.values[r * n + c]); };
    // The columns repeat with period n - 1, because the last one doubles the first. For n = 16,
    // columns 0 and 15 both get 14 on the left and 1 on the right.
    const int left = (column + n - 2) % (n - 1), right = (column + 1) % (n - 1);
    const double x = (h(row, left) - h(row, right)) * s * f;
    // Rows don't wrap: at the top and bottom the missing neighbour is replaced by the row itself,
    // which leaves a one-sided difference.
    const double y = (h(std::min(row + 1, n - 1), column) - h(std::max(row - 1, 0), column)) * s * f;
    const double length = std::sqrt(x * x + y * y + 1);
    // Moves each part of the unit normal from -1..1 to 0..1, so a flat spot reads 128, 128, 255.
    return {byteOf(x / length * 0.5 + 0.5), byteOf(y / length * 0.5 + 0.5), byteOf(1 / length * 0.5 + 0.5)};
}

// Counts the channels that are more than one byte step off, so rounding differences between float
// and double don't count but a wrong rule does.
int rowsOff(const CatFurImages& fur, double strength, bool fades, std::initializer_list<int> rows) {
    int off = 0;
    const int n = fur.grain.side;
    for (const int row : rows) {
        // Relief fades to nothing at the first and last row and is full once the sine passes 0.2.
        // With 256 rows, row 0 gives 0, row 1 about 0.06, and row 17 is the first at full
        // strength.
        const double f = fades ? std::min(5 * std::sin(std::numbers::pi * row / (n - 1)), 1.0) : 1.0;
        for (int column = 0; column < n; ++column) {
            const std::vector<int> want = expectedNormal(fur.grain, strength, f, row, column);
            const std::uint8_t* got = fur.normal.pixel(column, row);
            for (int k = 0; k < 3; ++k) off += std::abs(got[k] - want[k]) > 1;
        }
    }
    return off;
}

// Checks the rows near both poles, where the fade acts, and some further in, where both rules
// agree. The strengths are the relief each fur must have been painted with.
TEST(CatTextureImages, OnlyLengthwiseFurKeepsItsReliefAtThePoles) {
    const CatSharedImages batch = paint::shared();
    struct Case {
        const char* name;
        CatFurImages fur;
        double strength;
        bool fades;
    };
    const Case cases[] = {
        {"cat body", batch.body, 1.65, true},
        {"cat face", batch.face, 1.25, true},
        {"nose", batch.nose, 1.0, true},
        {"dog body", paint::dogFur(bodyFur), 1.4, true},
        {"dog face", paint::dogFur(faceFur), 1.4, true},
        {"dog leg", paint::dogFur(legFur), 1.4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int last = c.fur.grain.side - 1;
        EXPECT_EQ(rowsOff(c.fur, c.strength, c.fades, {0, 1, 2, 40, last / 2, last - 1, last}), 0);
        // Against the other rule, the pole rows are far off.
        EXPECT_GT(rowsOff(c.fur, c.strength, !c.fades, {0, last}), c.fur.grain.side / 4);
    }
}

// Each byte of the key multiplies the running value first and is XORed in afterwards; the expected
// values spell out that order.
TEST(CatTextureImages, DogFurSeedIsTheKeysHashWithZeroReplaced) {
    constexpr std::uint64_t prime = 0x100000001B3ULL;
    EXPECT_EQ(paint::furSeed(""), 853527u);
    EXPECT_EQ(paint::furSeed("a"), (853527ULL * prime) ^ 'a');
    EXPECT_EQ(paint::furSeed("ab"), (((853527ULL * prime) ^ 'a') * prime) ^ 'b');
    // Where char is signed this byte is negative, and widening it directly would set all the upper
    // bits too.
    EXPECT_EQ(paint::furSeed("\xE9"), (853527ULL * prime) ^ 0xE9u); // bytes are unsigned
    // A start that the multiplication takes to the key's byte hashes to 0.
    std::uint64_t inverse = prime;
    // Finds the number that multiplies with the prime to 1 modulo 2^64. An odd number is its own
    // inverse in the lowest three bits and each round doubles the correct bits, so five rounds
    // pass 64 and six are ample.
    for (int i = 0; i < 6; ++i) inverse *= 2 - prime * inverse;
    ASSERT_EQ(inverse * prime, 1u);
    // The start times the prime is exactly the byte of k, and the XOR with that byte gives 0,
    // which the fixed seed replaces.
    EXPECT_EQ(paint::detail::furSeed("k", 'k' * inverse), 0xBEEF1234u);
    EXPECT_EQ(paint::detail::furSeed("", 0), 0xBEEF1234u);
    EXPECT_EQ(paint::detail::furSeed("k", 853527), paint::furSeed("k"));

    // The key alone seeds the strokes: the same key paints the same fur, another key another.
    EXPECT_EQ(paint::dogFur(profile("silky-coat-body", DogFurProfile::Flow::body)).normal.pixels,
              paint::dogFur(bodyFur).normal.pixels);
    // The keys differ in their last letter only and everything else is equal, so the changed
    // strokes come from the seed.
    EXPECT_NE(paint::dogFur(profile("silky-coat-bodz", DogFurProfile::Flow::body)).normal.pixels,
              paint::dogFur(bodyFur).normal.pixels);
}

// A grey field with one bright column, next to the seam.
platform::paint::Painter stripedField(int side, int column) {
    // Gives dogSurface a height field with a single known edge, so the direction of the relief can
    // be told by hand.
    platform::paint::Painter field = paint::bitmap(side);
    field.fillBitmap(platform::Color(0.5f, 0.5f, 0.5f, 1.0f));
    std::uint8_t* pixels = field.pixels();
    // Four bytes per pixel, rows one after the other: row 2, column 14 of a 16 wide field starts
    // at (2 * 16 + 14) * 4 = 184.
    for (int row = 0; row < side; ++row) paint::write(vec3(1.0f), pixels, (row * side + column) * 4u);
    return field;
}

TEST(CatTextureImages, NormalsWrapAcrossTheSeam) {
    constexpr int side = 16;
    // Columns 0 and 15 are the same place; column 14 is their left neighbour and column 1 their
    // right one, so a bright column 14 tilts columns 0 and 15 towards +x and column 13 towards -x.
    const CatFurImages fur = paint::dogSurface(stripedField(side, side - 2), "striped", 1.0f, 0.6f, 0.2f, false);
    ASSERT_TRUE(fur.roughness);
    // All rows of the field are alike, so nothing tilts along y and each row must show the same
    // result.
    for (int row = 0; row < side; ++row) {
        SCOPED_TRACE(row);
        // A flat spot reads 128; the limits 170 and 86 lie 42 to either side, so the slope must be
        // clear and have the right sign.
        EXPECT_GT(fur.normal.pixel(0, row)[0], 170);
        EXPECT_EQ(byte3(fur.normal, side - 1, row), byte3(fur.normal, 0, row));
        EXPECT_LT(fur.normal.pixel(side - 3, row)[0], 86);
        // Both neighbours of these columns are grey, so there is no slope at all. A bright column
        // itself would be flat too, since only its neighbours are compared.
        for (const int x : {2, 7, 11}) EXPECT_EQ(byte3(fur.normal, x, row), (std::vector<std::uint8_t>{128, 128, 255}));
        // Bright is high, and high is smooth: the stripe's roughness is at its floor.
        EXPECT_EQ(fur.roughness->pixel(side - 2, row)[0], 107);
        EXPECT_EQ(fur.roughness->pixel(5, row)[0], 157);
    }
    EXPECT_EQ(fur.grain.colorStrength, 0.2f);

    // A bright column 1 is the right neighbour of column 0 (and of column 15).
    const CatFurImages right = paint::dogSurface(stripedField(side, 1), "striped", 1.0f, 0.6f, 0.2f, false);
    // With the height on the right, the slope turns round and both copies of the seam column lean
    // towards -x.
    EXPECT_LT(right.normal.pixel(0, 5)[0], 86);
    EXPECT_LT(right.normal.pixel(side - 1, 5)[0], 86);
}

TEST(CatTextureImages, SurfacesOfNoWidthOrNotSquareAreATextureCreationError) {
    // True only for a CatBuildError with the textureCreation code. Finishing normally gives false,
    // and an exception of another type escapes and fails the test.
    const auto refuses = [](const platform::paint::Painter& field) {
        try {
            (void)paint::dogSurface(field, "odd", 1.0f, 0.5f, 0.0f, true);
        } catch (const CatBuildError& error) {
            return error.code() == CatBuildError::textureCreation;
        }
        return false;
    };
    // With a single column the period n - 1 would be 0 and there would be no neighbour to wrap to;
    // 2 by 2 is the smallest field accepted.
    EXPECT_TRUE(refuses(platform::paint::Painter(1, 1)));
    EXPECT_TRUE(refuses(platform::paint::Painter(16, 8)));
    EXPECT_TRUE(refuses(platform::paint::Painter(8, 16)));
    EXPECT_FALSE(refuses(platform::paint::Painter(2, 2)));
}

// Wraps painters of different signatures behind one call that takes only a stop token, so the stop
// tests can treat them alike.
struct PainterCase {
    const char* name;
    std::function<void(std::stop_token)> paint;
};

// Built on first use and then shared. The striped field has 128 rows so that a stop asked for at
// row 100 can still be noticed before the pass ends.
const std::vector<PainterCase>& everyPainter() {
    static const std::vector<PainterCase> painters = {
        {"shadow", [](std::stop_token s) { (void)paint::shadow(s); }},
        {"prop", [](std::stop_token s) { (void)paint::prop("wing-gold", 0xEABB72, s); }},
        {"cat fur", [](std::stop_token s) { (void)paint::fur(false, s); }},
        {"dog fur", [](std::stop_token s) { (void)paint::dogFur(legFur, s); }},
        {"nose", [](std::stop_token s) { (void)paint::dogNose(s); }},
        {"surface", [](std::stop_token s) { (void)paint::dogSurface(stripedField(128, 3), "x", 1, 0.5f, 0, true, s); }},
        {"shared", [](std::stop_token s) { (void)paint::shared(s); }},
    };
    return painters;
}

TEST(CatTextureImages, AStopRequestedBeforehandEndsEveryPainterAtItsFirstRow) {
    std::stop_source source;
    source.request_stop();
    for (const PainterCase& painter : everyPainter()) {
        SCOPED_TRACE(painter.name);
        int rows = 0;
        // The observer refers to the local counter, so it is emptied before that goes out of
        // scope. EXPECT_THROW lets the test go on to that line even when nothing was thrown.
        paint::detail::observeTextureRows([&](int) { ++rows; });
        EXPECT_THROW(painter.paint(source.get_token()), platform::CancellationError);
        paint::detail::observeTextureRows({});
        EXPECT_EQ(rows, 0);
    }
}

TEST(CatTextureImages, AStopRequestedMidWayIsSeenWithinSixteenRows) {
    // Row 0 is the earliest stop a row can ask for, and the others fall in the middle of a
    // stretch, at its end and late in the image.
    for (const int stopRow : {0, 20, 47, 100}) {
        for (const PainterCase& painter : everyPainter()) {
            SCOPED_TRACE(std::string(painter.name) + " stopped after row " + std::to_string(stopRow));
            std::stop_source source;
            int passes = 0, lastRow = -1;
            paint::detail::observeTextureRows([&](int row) {
                // Each pass starts again at row 0, so counting those rows counts the passes begun.
                if (row == 0) ++passes;
                if (row == stopRow) source.request_stop();
                lastRow = row;
            });
            EXPECT_THROW(painter.paint(source.get_token()), platform::CancellationError);
            paint::detail::observeTextureRows({});
            EXPECT_EQ(passes, 1); // stopped in the first per-pixel pass (shared: before the next prop)
            // With a check every 16 rows at most 15 more rows are painted: a stop at row 20,
            // noticed before row 32, leaves 31 as the last row, below 36.
            EXPECT_LT(lastRow, stopRow + 16);
        }
    }
}

TEST(CatTextureImages, EveryPainterGivesTheSameBytesOnEveryRunAndThread) {
    const std::vector<RGBA8Image> first = everyImage();
    // Each thread fills a list of its own, and the lists are read only after both joins, so the
    // two runs share nothing but the painters and the constant profiles.
    std::vector<RGBA8Image> second, third;
    std::thread a([&] { second = everyImage(); });
    std::thread b([&] { third = everyImage(); });
    a.join();
    b.join();
    // Eleven named images (ten props and the shadow), four cat and nose maps, and six dog fur maps
    // make 21.
    ASSERT_EQ(first.size(), 11u + 4u + 6u);
    ASSERT_EQ(second.size(), first.size());
    ASSERT_EQ(third.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(first[i].isEmpty());
        EXPECT_TRUE(first[i].premultiplied);
        EXPECT_EQ(second[i].pixels, first[i].pixels);
        EXPECT_EQ(third[i].pixels, first[i].pixels);
    }
}

} // namespace

} // namespace tumbletoe
