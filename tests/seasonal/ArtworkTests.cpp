#include "app/seasonal/artwork/SeasonalArtwork.h"
#include "app/seasonal/artwork/SeasonalSpriteImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tumbletoe {
namespace {

using platform::Color;
using platform::RGBA8Image;
using platform::paint::Painter;
using platform::paint::Path;

// A picture of side by side points at `scale` pixels a point, as the sprites paint them.
RGBA8Image painted(int side, double scale, const std::function<void(Painter&)>& paint) {
    Painter painter(static_cast<int>(side * scale), static_cast<int>(side * scale));
    painter.scale(scale, scale);
    paint(painter);
    return painter.image();
}

// Alpha at a point of the picture given in its own y-up pixels.
int alphaAt(const RGBA8Image& image, int x, int y) { return image.pixel(x, image.height - 1 - y)[3]; }

bool transparent(const RGBA8Image& image) {
    for (std::size_t index = 3; index < image.pixels.size(); index += 4)
        if (image.pixels[index] != 0) return false;
    return true;
}

// The largest difference of any byte between two pictures of one size.
int largestDifference(const RGBA8Image& a, const RGBA8Image& b) {
    int largest = 0;
    for (std::size_t index = 0; index < a.pixels.size(); ++index)
        largest = std::max(largest, std::abs(int(a.pixels[index]) - int(b.pixels[index])));
    return largest;
}

TEST(SeasonalGradient, SpacesItsColoursEvenly) {
    EXPECT_FALSE(seasonalGradient({}));
    const auto one = seasonalGradient({Color::white()});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->stops.size(), 1u);
    const auto three = seasonalGradient({Color::white(), Color::black(), Color::rgb(0xFF0000)});
    ASSERT_TRUE(three);
    ASSERT_EQ(three->stops.size(), 3u);
    EXPECT_EQ(three->stops[0].location, 0.0);
    EXPECT_EQ(three->stops[1].location, 0.5);
    EXPECT_EQ(three->stops[2].location, 1.0);
    EXPECT_EQ(three->stops[1].color, Color::black());
}

TEST(SeasonalGradient, AFillStaysInsideItsOutlineAndBetweenItsEnds) {
    // A triangle over the lower left half, the gradient running over the middle third only.
    const RGBA8Image image = painted(90, 1, [](Painter& painter) {
        Path triangle;
        triangle.moveTo({0, 0});
        triangle.lineTo({90, 0});
        triangle.lineTo({0, 90});
        triangle.close();
        seasonalGradientFill(painter, triangle, {30, 0}, {60, 0}, {Color::rgb(0xFF0000), Color::rgb(0x0000FF)});
    });
    EXPECT_EQ(alphaAt(image, 40, 10), 255); // inside the outline and the span
    EXPECT_EQ(alphaAt(image, 40, 70), 0);   // outside the outline
    EXPECT_EQ(alphaAt(image, 10, 10), 0);   // before the start
    EXPECT_EQ(alphaAt(image, 70, 5), 0);    // after the end
    const std::uint8_t* start = image.pixel(31, 89 - 10);
    const std::uint8_t* end = image.pixel(58, 89 - 10);
    EXPECT_GT(start[0], start[2]);
    EXPECT_GT(end[2], end[0]);
}

struct BlendCase {
    Color color;
    double fraction;
    Color target;
    Color expected;
};

TEST(SeasonalBlend, MovesEachComponentTowardTheTarget) {
    const Color base(0.2f, 0.4f, 0.6f);
    const BlendCase cases[] = {
        {base, 0.5, Color::white(), Color(0.6f, 0.7f, 0.8f)},
        {base, 0.25, Color::black(), Color(0.15f, 0.3f, 0.45f)},
        {base, 0, Color::black(), base},
        {base, 1, Color::white(), Color::white()},
        {base, 2, Color::black(), Color::black()},
        {base, std::numeric_limits<double>::quiet_NaN(), Color::white(), base},
        {Color(1, 1, 1, 0), 0.5, Color::black(), Color(0.5f, 0.5f, 0.5f, 0.5f)},
    };
    for (const BlendCase& c : cases) {
        const Color blended = seasonalBlend(c.color, c.fraction, c.target);
        EXPECT_NEAR(blended.red, c.expected.red, 1e-6);
        EXPECT_NEAR(blended.green, c.expected.green, 1e-6);
        EXPECT_NEAR(blended.blue, c.expected.blue, 1e-6);
        EXPECT_NEAR(blended.alpha, c.expected.alpha, 1e-6);
    }
}

TEST(SeasonalStar, HasFourTipsAndNothingAtRadiusZero) {
    EXPECT_TRUE(transparent(painted(64, 1, [](Painter& p) { seasonalStar(p, {32, 32}, 0, Color::white()); })));
    const RGBA8Image star = painted(64, 1, [](Painter& p) { seasonalStar(p, {32, 32}, 30, Color::white()); });
    EXPECT_EQ(alphaAt(star, 32, 32), 255);
    for (const auto& [x, y] : {std::pair{54, 32}, std::pair{32, 54}, std::pair{9, 32}, std::pair{32, 9}})
        EXPECT_EQ(alphaAt(star, x, y), 255) << x << ", " << y;
    // Between the tips only the inner corners (0.28 of the radius) reach out.
    EXPECT_EQ(alphaAt(star, 32 + 12, 32 + 12), 0);
}

TEST(SeasonalHolidayArtwork, AShamrockOfSizeEightIsHalfOfSizeSixteen) {
    const RGBA8Image sixteen = painted(64, 1, [](Painter& p) {
        SeasonalHolidayArtwork::shamrock(p, {32, 32}, 16, 0x529F68);
    });
    const RGBA8Image eight = painted(32, 2, [](Painter& p) {
        SeasonalHolidayArtwork::shamrock(p, {16, 16}, 8, 0x529F68);
    });
    EXPECT_FALSE(transparent(sixteen));
    EXPECT_LE(largestDifference(sixteen, eight), 2);
}

TEST(SeasonalHolidayArtwork, PaintersUndoTheirTransformsAndClipsButLeaveTheirColoursAndCaps) {
    // After each painter the caller strokes a line and fills a square without setting a cap or a
    // fill colour: both land where the untouched frame puts them, unclipped, the line's ends in the
    // cap the painter set last and the square in the fill colour it set last (black for none).
    struct Case {
        const char* name;
        std::function<void(Painter&)> paint;
        bool roundCaps;
        std::uint32_t fill;
    };
    const Case cases[] = {
        {"shamrock",
         [](Painter& p) {
             SeasonalHolidayArtwork::shamrock(p, {40, 40}, 16, 0x529F68);
         },
         true, 0},
        {"autumn leaf",
         [](Painter& p) {
             SeasonalHolidayArtwork::autumnLeaf(p, {40, 40}, 24, 0xD7964D, 0.5);
         },
         true, 0},
        {"leprechaun", [](Painter& p) { SeasonalHolidayArtwork::leprechaun(p, 1); }, true, 0x377B50},
        {"turkey", [](Painter& p) { SeasonalHolidayArtwork::turkey(p, 2); }, true, 0xFFFFFF},
        {"pot of gold", [](Painter& p) { SeasonalHolidayArtwork::potOfGold(p); }, false, 0xFFE19A},
        {"star",
         [](Painter& p) {
             seasonalStar(p, {40, 40}, 10, Color::rgb(0x3366CC));
         },
         false, 0x3366CC},
    };
    for (const Case& c : cases) {
        const RGBA8Image image = painted(200, 1, [&](Painter& p) {
            c.paint(p);
            p.fillBitmap(Color::clear());
            p.setStrokeColor(Color::white());
            p.setLineWidth(4);
            Path line;
            line.moveTo({140, 180.5});
            line.lineTo({170, 180.5});
            p.stroke(line);
            p.fillRect({190, 0, 4, 4});
        });
        EXPECT_EQ(alphaAt(image, 155, 180), 255) << c.name;
        // 1.5 pixels past the line's end: inside a round cap of radius 2, outside a butt end.
        if (c.roundCaps)
            EXPECT_GT(alphaAt(image, 171, 180), 200) << c.name;
        else
            EXPECT_EQ(alphaAt(image, 171, 180), 0) << c.name;
        const std::uint8_t* square = image.pixel(192, 198);
        EXPECT_EQ(square[3], 255) << c.name;
        EXPECT_EQ((square[0] << 16) | (square[1] << 8) | square[2], static_cast<int>(c.fill)) << c.name;
    }
}

using Walker = void (*)(Painter&, int);

struct WalkingCase {
    const char* name;
    Walker paint;
};

class WalkingFrames : public testing::TestWithParam<WalkingCase> {};

TEST_P(WalkingFrames, RepeatEveryFourVariantsWhateverTheSign) {
    const auto frame = [&](int variant) {
        return painted(128, 1, [&](Painter& painter) { GetParam().paint(painter, variant); });
    };
    const RGBA8Image zero = frame(0);
    const RGBA8Image one = frame(1);
    const RGBA8Image three = frame(3);
    EXPECT_EQ(frame(2).pixels, zero.pixels);
    EXPECT_EQ(frame(5).pixels, one.pixels);
    EXPECT_EQ(frame(-1).pixels, three.pixels);
    EXPECT_EQ(frame(-6).pixels, frame(2).pixels);
    EXPECT_EQ(frame(std::numeric_limits<int>::min()).pixels, zero.pixels);
    EXPECT_NE(one.pixels, zero.pixels);
    EXPECT_NE(one.pixels, three.pixels);
}

INSTANTIATE_TEST_SUITE_P(Characters, WalkingFrames,
                         testing::Values(WalkingCase{"leprechaun", &SeasonalHolidayArtwork::leprechaun},
                                         WalkingCase{"turkey", &SeasonalHolidayArtwork::turkey}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeasonalHolidayArtwork, LegOffsetsFollowTheWalkingFrame) {
    const std::pair<int, double> cases[] = {{0, 0}, {1, 3}, {2, 0}, {3, -3}, {4, 0}, {-1, -3}, {-3, 3}, {7, -3}};
    for (const auto& [variant, offset] : cases)
        EXPECT_EQ(SeasonalHolidayArtwork::legOffset(variant), offset) << variant;
}

TEST(SeasonalHolidayArtwork, TheRainbowIsSixBandsOverItsCentre) {
    const RGBA8Image image = painted(128, 1, SeasonalHolidayArtwork::rainbow);
    // Bands every 6 points from radius 57 inwards (stroked at width 6), nothing inside radius 24.
    EXPECT_GT(alphaAt(image, 64, 24 + 57), 200);
    EXPECT_GT(alphaAt(image, 64, 24 + 27), 200);
    EXPECT_EQ(alphaAt(image, 64, 24 + 20), 0);
    EXPECT_EQ(alphaAt(image, 64, 24 + 62), 0);
    // The arcs are upper halves: nothing below their centre but the clouds.
    EXPECT_EQ(alphaAt(image, 64 + 45, 10), 0);
}

} // namespace
} // namespace tumbletoe
