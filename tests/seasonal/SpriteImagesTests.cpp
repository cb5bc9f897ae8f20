/*
 * Checks the seasonal pictures at three levels: the text key that identifies a look, the cached
 * image handed out for it, and the painting routine beneath. Colours and variants may be any int,
 * and they wrap into a small range before they reach a key or a palette. Inputs that share a key
 * must therefore paint identical pixels, or the cache would return a picture that depends on who
 * asked first. The painting helpers draw straight onto a new painter, so pixel comparisons don't
 * merely compare a cached image with itself.
 */
#include "app/seasonal/artwork/SeasonalSpriteImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using Character = SeasonalSpriteImages::Character;
using platform::RGBA8Image;
using platform::paint::Painter;

// The hardest input for wrapping, since its negation doesn't fit in an int. With six colours its
// remainder is -2, and adding 6 gives entry 4; with four variants the remainder is already 0.
constexpr int intMin = std::numeric_limits<int>::min();

struct KeyCase {
    std::string key;
    std::string expected;
};

TEST(SeasonalSpriteKeys, NameEachLookOnce) {
    // Colours repeat every 6 and character variants every 4: colour 7 becomes 1 and -1 becomes 5,
    // while variant 4 becomes 0 and -1 becomes 3. Spark and bulb keys carry the whole colour as a
    // decimal number, so 0xFFE8AA ends in 16771242.
    const KeyCase cases[] = {
        // Christmas keys only by the star: every colour shares the plain flake.
        {SeasonalSpriteImages::particleKey(SeasonalTheme::christmas, 3, false), "particle-christmas-0-false"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::christmas, 5, false), "particle-christmas-0-false"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::christmas, 4, true), "particle-christmas-1-true"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::easter, 1, false), "particle-easter-1-false"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::easter, 7, false), "particle-easter-1-false"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::newYear, 2, true), "particle-new-year-2-true"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::stPatricksDay, 0, false), "particle-st-patricks-day-0-false"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::off, 6, false), "particle-off-0-false"},
        // Negative colours and variants wrap to a table entry.
        {SeasonalSpriteImages::particleKey(SeasonalTheme::thanksgiving, -1, false), "particle-thanksgiving-5-false"},
        {SeasonalSpriteImages::particleKey(SeasonalTheme::halloween, intMin, false), "particle-halloween-4-false"},
        {SeasonalSpriteImages::characterKey(Character::bat, 4), "character-bat-0"},
        {SeasonalSpriteImages::characterKey(Character::bat, -1), "character-bat-3"},
        {SeasonalSpriteImages::characterKey(Character::potOfGold, 2), "character-potOfGold-2"},
        {SeasonalSpriteImages::characterKey(Character::butterfly, intMin), "character-butterfly-0"},
        {SeasonalSpriteImages::sparkKey(0xFFE8AA), "spark-16771242"},
        {SeasonalSpriteImages::christmasBulbKey(0xFFC96A), "christmas-bulb-16763242"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.key, c.expected);
    }
}

// The sides in pixels are twice the sizes in points: 64 for particles and sparks, 48 for bulbs and
// 128 for characters.
TEST(SeasonalSpriteImages, AreCachedPremultipliedAtTwoPixelsAPoint) {
    const struct {
        SeasonalImage image;
        int side;
    } cases[] = {
        {SeasonalSpriteImages::particle(SeasonalTheme::easter, 2, false), 128},
        {SeasonalSpriteImages::spark(0xFFE8AA), 128},
        {SeasonalSpriteImages::christmasBulb(0xF36B78), 96},
        {SeasonalSpriteImages::character(Character::ghost, 0), 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
        // Stops the test here on an empty image, because the next lines dereference it.
        ASSERT_TRUE(c.image);
        EXPECT_EQ(c.image->width, c.side);
        EXPECT_EQ(c.image->height, c.side);
        EXPECT_TRUE(c.image->premultiplied);
    }
    // Taken after the four pictures exist and compared only with itself later, since other tests
    // in the same process may have filled the cache too.
    const std::size_t count = SeasonalSpriteImages::cachedCount();
    // Colour 8 wraps to 2 and ghost variant 4 to 0, so both requests must find the images made
    // above and leave the count alone.
    EXPECT_EQ(SeasonalSpriteImages::particle(SeasonalTheme::easter, 8, false), cases[0].image);
    EXPECT_EQ(SeasonalSpriteImages::character(Character::ghost, 4), cases[3].image);
    EXPECT_EQ(SeasonalSpriteImages::cachedCount(), count);
}

// Calls the painting routine directly instead of particle(), so a raw colour reaches the palette
// lookup without passing through a key first.
RGBA8Image paintedParticle(SeasonalTheme theme, int color, bool star) {
    Painter painter(64, 64);
    SeasonalSpriteImages::paintParticle(painter, theme, color, star);
    return painter.image();
}

RGBA8Image paintedCharacter(Character character, int variant) {
    Painter painter(128, 128);
    SeasonalSpriteImages::paintCharacter(painter, character, variant);
    return painter.image();
}

// Wrapping in the key alone isn't enough: the painter receives the raw number as well and must
// choose the same entry, -1 matching 5 and the smallest int matching 4.
TEST(SeasonalSpriteImages, ANegativeColourPaintsATableEntry) {
    for (const auto theme : {SeasonalTheme::easter, SeasonalTheme::thanksgiving, SeasonalTheme::newYear,
                             SeasonalTheme::halloween, SeasonalTheme::stPatricksDay}) {
        EXPECT_EQ(paintedParticle(theme, -1, false).pixels, paintedParticle(theme, 5, false).pixels) << rawValue(theme);
        EXPECT_EQ(paintedParticle(theme, intMin, false).pixels, paintedParticle(theme, 4, false).pixels)
            << rawValue(theme);
    }
    // Variants wrap by 4 here, so -3 lands on 1.
    EXPECT_EQ(paintedCharacter(Character::butterfly, -3).pixels, paintedCharacter(Character::butterfly, 1).pixels);
    EXPECT_EQ(paintedCharacter(Character::bat, -1).pixels, paintedCharacter(Character::bat, 3).pixels);
}

TEST(SeasonalSpriteImages, ColoursAndVariantsThatShareAKeyShareAPicture) {
    EXPECT_EQ(paintedParticle(SeasonalTheme::christmas, 3, false).pixels,
              paintedParticle(SeasonalTheme::christmas, 5, false).pixels);
    EXPECT_NE(paintedParticle(SeasonalTheme::christmas, 3, false).pixels,
              paintedParticle(SeasonalTheme::christmas, 3, true).pixels);
    EXPECT_EQ(paintedParticle(SeasonalTheme::easter, 1, false).pixels,
              paintedParticle(SeasonalTheme::easter, 7, false).pixels);
    EXPECT_NE(paintedParticle(SeasonalTheme::easter, 1, false).pixels,
              paintedParticle(SeasonalTheme::easter, 2, false).pixels);
    // The bat's colour follows the variant's parity.
    EXPECT_EQ(paintedCharacter(Character::bat, 4).pixels, paintedCharacter(Character::bat, 0).pixels);
    // Variants 1 and 3 look alike although the key keeps all four apart; sharing a picture doesn't
    // imply sharing a key.
    EXPECT_EQ(paintedCharacter(Character::bat, 3).pixels, paintedCharacter(Character::bat, 1).pixels);
    EXPECT_NE(paintedCharacter(Character::bat, 1).pixels, paintedCharacter(Character::bat, 0).pixels);
    EXPECT_EQ(paintedCharacter(Character::bat, 2).pixels, paintedCharacter(Character::bat, 0).pixels);
    EXPECT_NE(paintedCharacter(Character::butterfly, 1).pixels, paintedCharacter(Character::butterfly, 0).pixels);
}

TEST(SeasonalSpriteImages, AMirroredWingEqualsItsTwinFlipped) {
    // The butterfly is its right wing and the same wing mirrored about x = 64, about a symmetric
    // body: its picture is its own mirror image.
    const SeasonalImage butterfly = SeasonalSpriteImages::character(Character::butterfly, 2);
    ASSERT_TRUE(butterfly);
    const RGBA8Image& image = *butterfly;
    int largest = 0;
    int painted = 0;
    for (int y = 0; y < image.height; ++y) {
        // Walks only the left half and pairs column x with width - 1 - x, so in a 256-pixel
        // picture column 0 meets 255 and 127 meets 128.
        for (int x = 0; x < image.width / 2; ++x) {
            const std::uint8_t* left = image.pixel(x, y);
            const std::uint8_t* right = image.pixel(image.width - 1 - x, y);
            for (int channel = 0; channel < 4; ++channel)
                largest = std::max(largest, std::abs(int(left[channel]) - int(right[channel])));
            // Counts left-half pixels that aren't fully transparent. Without this, a blank picture
            // would pass as perfectly symmetric.
            painted += left[3] > 0;
        }
    }
    EXPECT_GT(painted, 4000);
    // Up to 3 levels of difference in a channel are tolerated, so the halves need not match byte
    // for byte.
    EXPECT_LE(largest, 3);
}

TEST(SeasonalSpriteImages, TheBulbHangsBelowItsSocket) {
    const SeasonalImage bulb = SeasonalSpriteImages::christmasBulb(0x73D6C4);
    ASSERT_TRUE(bulb);
    // The socket sits at (24, 28) of the 48-point picture; the glass (1.45 times 9.5 points) hangs
    // below it, and the glow about the glass reaches 1.45 * (13 - 6) points above the socket.
    const auto alphaAt = [&](double x, double y) {
        // Points count upwards from the bottom while rows count down from the top, hence the flip;
        // doubling converts points to pixels. For y = 39 the row is 95 - 78 = 17.
        return bulb->pixel(static_cast<int>(x * 2), bulb->height - 1 - static_cast<int>(y * 2))[3];
    };
    // The first point, 8.7 below the socket, lies inside the opaque glass. The second is 11 above
    // it, just past the glow's reach of 10.15, and the third is 20 to the left; both must be fully
    // transparent.
    EXPECT_EQ(alphaAt(24, 28 - 1.45 * 6), 255);
    EXPECT_EQ(alphaAt(24, 28 + 11), 0);
    EXPECT_EQ(alphaAt(4, 28), 0);
}

// Each character is painted twice on separate painters, so anything left over from an earlier
// drawing or varying between calls would show up as differing bytes.
TEST(SeasonalSpriteImages, PaintTheSameBytesEveryTime) {
    for (const auto character : {Character::bunny, Character::butterfly, Character::bat, Character::ghost,
                                 Character::leprechaun, Character::turkey, Character::rainbow, Character::potOfGold}) {
        const RGBA8Image first = paintedCharacter(character, 1);
        EXPECT_EQ(paintedCharacter(character, 1).pixels, first.pixels) << SeasonalSpriteImages::name(character);
        bool anything = false;
        // Starts at byte 3 and steps by 4 to read alpha alone, stopping at the first nonzero one.
        // Two empty pictures would also be equal, so something must have been painted.
        for (std::size_t index = 3; index < first.pixels.size() && !anything; index += 4)
            anything = first.pixels[index];
        EXPECT_TRUE(anything) << SeasonalSpriteImages::name(character);
    }
}

} // namespace
} // namespace tumbletoe
