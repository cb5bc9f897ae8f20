/*
 * Checks when and how the seasonal artwork is painted, through three layers that must agree. The
 * layout functions decide from plain numbers whether a theme paints and how many parts it has. The
 * static picture function turns a theme, size and scale into an image, or null where nothing is to
 * be painted. A view keeps that image as its layer's contents and, for Christmas, also hosts the
 * bulbs as a sublayer. Tests on a view drive it through configure and then read its layer, its
 * paint count or the composed pixels. Points run y up while image rows run top down, so the
 * helpers that look up pixels flip y.
 */
#include "app/seasonal/artwork/SeasonalDecorationView.h"
#include "app/seasonal/effects/SeasonalChristmasLights.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/layers/LayerCompositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tumbletoe {
namespace {

using platform::RGBA8Image;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Takes points, y up, and flips them to a row: in a picture 300 high, y = 215 reads row 300 - 1 -
// 215 = 84. There is no scale factor, so it only fits pictures painted at scale 1.
int alphaAt(const RGBA8Image& image, double x, double y) {
    return image.pixel(static_cast<int>(x), image.height - 1 - static_cast<int>(y))[3];
}

bool anyPainted(const RGBA8Image& image) {
    // Alpha is the fourth byte of each pixel, so the walk visits 3, 7, 11 and so on. An image
    // without pixels counts as unpainted.
    for (std::size_t index = 3; index < image.pixels.size(); index += 4)
        if (image.pixels[index] != 0) return true;
    return false;
}

struct SizeCase {
    SeasonalTheme theme;
    SeasonalSize size;
    bool paints;
};

// The cases sit on both sides of each limit. Christmas fails at 24 points wide and paints at 25;
// New Year fails at 120 high and paints at 121, although the passing case is narrower. NaN and
// either infinity must be refused as well.
TEST(SeasonalDecorationLayout, EachThemeNeedsItsMinimumSize) {
    const SizeCase cases[] = {
        {SeasonalTheme::off, {1920, 1080}, false},        {SeasonalTheme::christmas, {24, 500}, false},
        {SeasonalTheme::christmas, {25, 25}, true},       {SeasonalTheme::christmas, {60, 60}, true},
        {SeasonalTheme::easter, {60, 60}, false},         {SeasonalTheme::easter, {61, 61}, true},
        {SeasonalTheme::halloween, {80, 500}, false},     {SeasonalTheme::halloween, {100, 100}, true},
        {SeasonalTheme::newYear, {100, 100}, false},      {SeasonalTheme::newYear, {100, 120}, false},
        {SeasonalTheme::newYear, {81, 121}, true},        {SeasonalTheme::stPatricksDay, {81, 80}, false},
        {SeasonalTheme::stPatricksDay, {81, 81}, true},   {SeasonalTheme::thanksgiving, {81, 81}, true},
        {SeasonalTheme::thanksgiving, {nan, 500}, false}, {SeasonalTheme::christmas, {infinity, 500}, false},
        {SeasonalTheme::easter, {500, -infinity}, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.theme)) + " " + std::to_string(c.size.width) + " x " +
                     std::to_string(c.size.height));
        // The layout's answer and the painter's must match: a null picture exactly where paints is
        // false. A picture that exists must also have some visible pixel, so a blank image does
        // not pass.
        EXPECT_EQ(SeasonalDecorationLayout::paints(c.theme, c.size), c.paints);
        const auto picture = SeasonalDecorationView::picture(c.theme, c.size, 1);
        EXPECT_EQ(picture != nullptr, c.paints);
        if (picture) {
            EXPECT_TRUE(anyPainted(*picture));
        }
    }
}

TEST(SeasonalDecorationLayout, CountsFollowTheWidthWithinTheirCaps) {
    // The counts are worked out while the table is built. The cord's 379 is 1896 / 5 = 379.2 cut
    // down, and the vine's 10 and 300 are 180 / 18 and 5400 / 18. Lengths that are tiny or NaN
    // fall to each count's lower bound, which is 2 for the cord and the eggs but 0 for the vine.
    const struct {
        const char* name;
        int count;
        int expected;
    } cases[] = {
        {"cord of a 25-point window", SeasonalDecorationLayout::cordSegments(25 - 24), 2},
        {"cord of a 1920-point edge", SeasonalDecorationLayout::cordSegments(1920 - 24), 379},
        {"cord of no length", SeasonalDecorationLayout::cordSegments(nan), 2},
        {"grass at 0", SeasonalDecorationLayout::grassBlades(0), 1},
        {"grass at 95", SeasonalDecorationLayout::grassBlades(95), 10},
        {"flowers at 2000", SeasonalDecorationLayout::borderFlowers(2000), 44},
        {"flowers at 45", SeasonalDecorationLayout::borderFlowers(45), 1},
        {"eggs at 2000", SeasonalDecorationLayout::eggsPerSide(2000), 5},
        {"eggs at 840", SeasonalDecorationLayout::eggsPerSide(840), 3},
        {"eggs at 400", SeasonalDecorationLayout::eggsPerSide(400), 2},
        {"eggs at no width", SeasonalDecorationLayout::eggsPerSide(nan), 2},
        {"eggs at 10^300", SeasonalDecorationLayout::eggsPerSide(1e300), 5},
        {"vine at 180", SeasonalDecorationLayout::vineSegments(180), 10},
        {"vine at 5400", SeasonalDecorationLayout::vineSegments(5400), 300},
        {"vine at 10^7", SeasonalDecorationLayout::vineSegments(1e7), 300},
        {"vine at infinity", SeasonalDecorationLayout::vineSegments(infinity), 300},
        {"vine at no width", SeasonalDecorationLayout::vineSegments(nan), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.count, c.expected) << c.name;
    // Huge lengths count a bounded number rather than overflowing.
    const int huge = SeasonalDecorationLayout::cordSegments(1e300);
    // Converting 1e300 or infinity straight to int is undefined in C++, so the bound has to apply
    // before the conversion. Only a range is asked for here, up to 1,048,576.
    EXPECT_GE(huge, 2);
    EXPECT_LE(huge, 1 << 20);
    EXPECT_LE(SeasonalDecorationLayout::grassBlades(infinity), (1 << 20));
}

TEST(SeasonalDecorationLayout, EggColoursWrapRoundTheirTable) {
    // The expected colours fit a table of five entries picked by index plus side: 4 + 0 and 3 + 1
    // share an entry, and 4 + 1 = 5 comes back to entry 0. A negative index counts from the end,
    // so -1 is entry 4.
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(0, 0), 0xE9A5C3u);
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(4, 0), 0xB1CFE5u);
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(3, 1), 0xB1CFE5u);
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(4, 1), 0xE9A5C3u); // the right side's fifth egg
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(-1, 0), 0xB1CFE5u);
    // -2147483648 leaves -3 when divided by 5, which wraps to entry 2.
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(std::numeric_limits<int>::min(), 0), 0xB7A5DFu);
    // The sum 2147483647 + 1 does not fit an int, so it must not be formed as one. The true sum
    // leaves 3, hence entry 3.
    EXPECT_EQ(SeasonalDecorationLayout::eggColor(std::numeric_limits<int>::max(), 1), 0xF1D58Cu);
}

class DecorationView : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no time carries over from one to the next.
    // As a member, the clock also outlives the views declared in the test bodies, which are built
    // on it.
    platform::ManualClock clock;
};

TEST_F(DecorationView, RepaintsOnlyWhenTheThemeOrTheSizeChanges) {
    SeasonalDecorationView view(1, clock);
    EXPECT_EQ(view.theme(), SeasonalTheme::off);
    EXPECT_EQ(view.configuredSize(), SeasonalSize{});
    // The request equals the view's initial state, off with an empty size, so configure reports no
    // change and paints nothing.
    EXPECT_FALSE(view.configure(SeasonalTheme::off, {}, 1));
    EXPECT_EQ(view.paintCount(), 0u);

    EXPECT_TRUE(view.configure(SeasonalTheme::easter, {400, 300}, 1));
    EXPECT_EQ(view.paintCount(), 1u);
    const auto picture = view.layer()->contents();
    ASSERT_TRUE(picture);
    EXPECT_EQ(view.layer()->bounds(), (platform::paint::Rect{0, 0, 400, 300}));

    // A different seed alone is no reason to repaint: the result is false, the count stays and the
    // layer keeps the picture it had.
    EXPECT_FALSE(view.configure(SeasonalTheme::easter, {400, 300}, 99));
    EXPECT_EQ(view.paintCount(), 1u);
    EXPECT_EQ(view.layer()->contents(), picture);

    // nextafter gives the smallest double above 300. Sizes are therefore compared exactly, and a
    // tolerance in that comparison would break this step.
    EXPECT_TRUE(view.configure(SeasonalTheme::easter, {400, std::nextafter(300.0, 301.0)}, 1));
    EXPECT_EQ(view.paintCount(), 2u);
    EXPECT_TRUE(view.configure(SeasonalTheme::halloween, {400, std::nextafter(300.0, 301.0)}, 1));
    EXPECT_EQ(view.paintCount(), 3u);
    // Turning the theme off counts as a change and returns true, yet it leaves the layer without
    // contents.
    EXPECT_TRUE(view.configure(SeasonalTheme::off, {400, 300}, 1));
    EXPECT_FALSE(view.layer()->contents());
}

TEST_F(DecorationView, PaintsAtItsContentsScale) {
    SeasonalDecorationView view(2, clock);
    view.configure(SeasonalTheme::thanksgiving, {300, 200}, 1);
    ASSERT_TRUE(view.layer()->contents());
    EXPECT_EQ(view.layer()->contents()->width, 600);
    EXPECT_EQ(view.layer()->contents()->height, 400);
    EXPECT_EQ(view.layer()->contentsScale(), 2);
    // Setting the scale already in use must not paint again. NaN does repaint and acts as scale 1:
    // the 300-point width gives 300 pixels instead of 600.
    view.setContentsScale(2);
    EXPECT_EQ(view.paintCount(), 1u);
    view.setContentsScale(nan);
    EXPECT_EQ(view.paintCount(), 2u);
    EXPECT_EQ(view.layer()->contents()->width, 300);
}

TEST_F(DecorationView, ASizeBeyondThePaintersReachPaintsNothing) {
    SeasonalDecorationView view(1, clock);
    // The two finite sizes exceed the 61, 81 and 100 points at which these themes are known to
    // paint, so it is an upper limit that refuses them.
    for (const SeasonalSize size :
         {SeasonalSize{1e9, 1e9}, SeasonalSize{20000, 500}, SeasonalSize{infinity, 500}, SeasonalSize{nan, nan}}) {
        for (const auto theme : {SeasonalTheme::easter, SeasonalTheme::stPatricksDay, SeasonalTheme::halloween}) {
            view.configure(theme, size, 1);
            EXPECT_FALSE(view.layer()->contents()) << size.width;
        }
    }
    // The other side of that limit: 8000 x 200 points at scale 2 is 16000 x 400 pixels and must
    // still be painted.
    EXPECT_TRUE(SeasonalDecorationView::picture(SeasonalTheme::stPatricksDay, {8000, 200}, 2));
}

// The relative luminance of an sRGB colour (0 ... 255 a channel).
double luminance(double red, double green, double blue) {
    // Undoes the sRGB transfer curve, which is a straight line near black and a power above it.
    // White gives 1 and black 0, since the three weights add up to 1.
    const auto linear = [](double value) {
        const double c = value / 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// The strongest contrast (the ratio of relative luminances plus 0.05) with the backdrop that the
// picture shows over it within a square of points about a point (points y up).
double strongestContrast(const RGBA8Image& picture, double scale, double height, platform::paint::Point at,
                         double reach, std::uint32_t backdrop) {
    // The backdrop is packed as 0xRRGGBB: 0x101A2E splits into 16, 26 and 46.
    const double br = (backdrop >> 16) & 0xFF, bg = (backdrop >> 8) & 0xFF, bb = backdrop & 0xFF;
    const double behind = luminance(br, bg, bb);
    // A ratio of 1 means no contrast, which is also what a fully transparent pixel yields, as it
    // shows the backdrop itself.
    double strongest = 1;
    // With height 400, scale 1, y = 9 and reach 0.9, the rows run from 390.1 to 391.9, cut to 390
    // and 391. The loops do not clip to the picture, so the whole square must lie inside it.
    for (int y = static_cast<int>((height - at.y - reach) * scale);
         y <= static_cast<int>((height - at.y + reach) * scale); ++y)
        for (int x = static_cast<int>((at.x - reach) * scale); x <= static_cast<int>((at.x + reach) * scale); ++x) {
            const std::uint8_t* p = picture.pixel(x, y);
            const double a = p[3] / 255.0;
            // Premultiplied channels already carry their alpha, so they are added as they are;
            // straight ones are multiplied here. A straight 200 at half alpha and a premultiplied
            // 100 both add 100.
            const double k = picture.premultiplied ? 1 : a;
            const double shown = luminance(p[0] * k + (1 - a) * br, p[1] * k + (1 - a) * bg, p[2] * k + (1 - a) * bb);
            // Dividing the lighter by the darker keeps the ratio at 1 or above whichever side the
            // picture falls on, and the 0.05 keeps a black backdrop from dividing by zero.
            strongest = std::max(strongest, (std::max(shown, behind) + 0.05) / (std::min(shown, behind) + 0.05));
        }
    return strongest;
}

TEST_F(DecorationView, TheChristmasCordAndItsHooksStandOutOnDarkAndLightDesktops) {
    // A 640 x 400 view: bulbs every 616 / 18 points along the top, 376 / 11 along the sides; the
    // cord is looked at midway between two bulbs, a hook on the outer side of its curve (the lower
    // left one, from (12, 9) to (9, 12) about (9, 9)), clear of the corner bulbs' glass. The
    // contrast asked for is that of a graphic's parts that must be seen, 3 to 1.
    const SeasonalSize size{640, 400};
    struct Place {
        const char* name;
        platform::paint::Point at;
        double reach;
    };
    // Bulbs are about 34 points apart on both edges (616 / 18 and 376 / 11), so a midway point is
    // some 17 points from the nearest one and a reach of 5 sees cord, not bulb.
    const Place places[] = {
        {"top cord", SeasonalChristmasLights::location(0, 4.5 / 18, size), 5},
        {"left cord", SeasonalChristmasLights::location(3, 5.5 / 11, size), 5},
        {"lower left hook", {9, 9}, 0.9},
    };
    // Three dark backdrops and one near white: a cord of a single tone could pass the dark ones
    // and vanish on the light one. Each place needs one pixel that reaches 3 to 1, not all of
    // them.
    for (const std::uint32_t backdrop : {0x101A2Eu, 0x000000u, 0x3B3F45u, 0xF4F4F4u})
        for (const double scale : {1.0, 2.0}) {
            const auto picture = SeasonalDecorationView::picture(SeasonalTheme::christmas, size, scale);
            ASSERT_TRUE(picture);
            for (const Place& place : places)
                EXPECT_GE(strongestContrast(*picture, scale, size.height, place.at, place.reach, backdrop), 3.0)
                    << place.name << " over " << std::hex << backdrop << " at scale " << scale;
        }
}

TEST_F(DecorationView, TheCrescentsBiteIsTransparent) {
    const SeasonalSize size{400, 300};
    const auto picture = SeasonalDecorationView::picture(SeasonalTheme::halloween, size, 1);
    ASSERT_TRUE(picture);
    // For this size the moon's centre is (279, 215), and the offsets below are from there. The
    // bite is centred 19 right and 9 up of it.
    const double cx = size.width - 121;
    const double cy = size.height - 85;
    // Alpha must be exactly 0: the bite is a hole through which the desktop shows, so neither a
    // sky-coloured disc nor leftover glow would do.
    EXPECT_EQ(alphaAt(*picture, cx + 19, cy + 9), 0);   // the bite's centre
    EXPECT_EQ(alphaAt(*picture, cx + 8, cy + 22), 0);   // inside the bite, inside the moon's disc
    EXPECT_GT(alphaAt(*picture, cx - 20, cy), 200);     // the crescent
    EXPECT_GT(alphaAt(*picture, cx - 5, cy - 25), 200); // its lower horn
    // This point is about 49 points from the moon's centre, outside the disc, where only the faint
    // glow is expected.
    const int glow = alphaAt(*picture, cx - 45, cy - 20);
    EXPECT_GT(glow, 0); // the glow around the moon
    EXPECT_LT(glow, 40);
}

TEST_F(DecorationView, ChristmasHostsTheBulbsAndDropsThemWithTheTheme) {
    SeasonalDecorationView view(1, clock);
    // One point too narrow for Christmas, so the layer stays empty; at 25 x 25 the picture and the
    // bulbs both appear.
    view.configure(SeasonalTheme::christmas, {24, 300}, 1);
    EXPECT_FALSE(view.layer()->contents());
    view.configure(SeasonalTheme::christmas, {25, 25}, 1);
    ASSERT_TRUE(view.lightPresentation());
    EXPECT_EQ(view.lightPresentation()->lights().size(), 12u);
    EXPECT_TRUE(view.layer()->contents());
    ASSERT_EQ(view.layer()->sublayers().size(), 1u);
    EXPECT_EQ(view.layer()->sublayers()[0], view.lightPresentation()->timeline().layer());

    // Another theme must take away the presentation and its sublayer. The return to Christmas then
    // builds a new set for the new size, and a single sublayer shows that none was left behind.
    view.configure(SeasonalTheme::newYear, {1920, 1080}, 1);
    EXPECT_FALSE(view.lightPresentation());
    EXPECT_TRUE(view.layer()->sublayers().empty());

    view.configure(SeasonalTheme::christmas, {1920, 1080}, 1);
    ASSERT_TRUE(view.lightPresentation());
    EXPECT_EQ(view.lightPresentation()->lights().size(), 182u);
    EXPECT_EQ(view.layer()->sublayers().size(), 1u);
}

// Flattens the layer with its sublayers, so the bulbs are included, which the layer's contents
// alone would miss. The image takes its size from the bounds, one pixel a point, so the view must
// be configured first.
RGBA8Image composed(SeasonalDecorationView& view) {
    const auto& bounds = view.layer()->bounds();
    return platform::layers::composeOnce(*view.layer(), static_cast<int>(bounds.width),
                                         static_cast<int>(bounds.height));
}

TEST_F(DecorationView, EqualThemeSizeAndSeedComposeTheSameBytes) {
    const SeasonalSize size{1920, 1080};
    SeasonalDecorationView first(1, clock);
    SeasonalDecorationView second(1, clock);
    SeasonalDecorationView reseeded(1, clock);
    first.configure(SeasonalTheme::christmas, size, 5);
    // This view passes through Halloween first, so equal bytes below also prove that an earlier
    // theme leaves no trace.
    second.configure(SeasonalTheme::halloween, size, 5);
    second.configure(SeasonalTheme::christmas, size, 5);
    reseeded.configure(SeasonalTheme::christmas, size, 6);

    const RGBA8Image image = composed(first);
    EXPECT_TRUE(anyPainted(image));
    EXPECT_EQ(composed(second).pixels, image.pixels);
    EXPECT_NE(composed(reseeded).pixels, image.pixels); // the bulbs twinkle out of step

    clock.advance(10);
    EXPECT_EQ(composed(first).pixels, image.pixels); // the timeline is paused until the owner runs it

    // For the other themes the seed must make no difference: seeds 5 and 6 compose the same bytes.
    // Both views have just shown Christmas, so leftover bulbs would make them differ.
    for (const auto theme : {SeasonalTheme::easter, SeasonalTheme::halloween, SeasonalTheme::newYear,
                             SeasonalTheme::stPatricksDay, SeasonalTheme::thanksgiving}) {
        first.configure(theme, size, 5);
        reseeded.configure(theme, size, 6);
        EXPECT_EQ(composed(first).pixels, composed(reseeded).pixels) << rawValue(theme);
    }
}

} // namespace
} // namespace tumbletoe
