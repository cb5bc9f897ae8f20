// The accident pictures drawn by the painter: where they land in the flipped view, what is left
// untouched, which records are skipped, scaling about the anchor and the drawing order.
#include "app/stage/DogAccidentView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tumbletoe {
namespace {

using platform::paint::Painter;
using Kind = DogAccident::Kind;

constexpr int viewWidth = 200, viewHeight = 100;

DogAccident accident(Kind kind, double x, double y, double size = 1, std::string id = "A") {
    return {std::move(id), kind, "screen:0", x, y, size};
}

platform::RGBA8Image drawn(std::vector<DogAccident> accidents, double scale = 1) {
    DogAccidentView view;
    view.setAccidents(std::move(accidents));
    Painter painter(static_cast<int>(viewWidth * scale), static_cast<int>(viewHeight * scale));
    view.draw(painter, viewWidth, viewHeight, scale);
    return painter.image();
}

int alphaAt(const platform::RGBA8Image& image, int x, int y) { return image.pixel(x, y)[3]; }

// The smallest rectangle (x0, y0, x1, y1, memory rows from the top) holding every painted pixel.
struct Box {
    int x0 = std::numeric_limits<int>::max(), y0 = std::numeric_limits<int>::max(), x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};
Box paintedBox(const platform::RGBA8Image& image) {
    Box box;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (alphaAt(image, x, y) > 0) {
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
            }
    return box;
}

TEST(DogAccidentView, APuddleIsPaintedAroundItsAnchorAndNothingElsewhere) {
    // A puddle at 40 % across and 30 % down: its anchor is (80, 30) from the top left corner, and
    // the picture is moved by (-7, 3), so its middle is near (80, 33) and it spans about x 55...95.
    const auto image = drawn({accident(Kind::pee, 0.4, 0.3)});
    const std::uint8_t* centre = image.pixel(78, 33);
    EXPECT_GT(centre[3], 200);
    // The fill (0.78, 0.55, 0.17) at alpha 0.9, premultiplied: amber, not grey.
    EXPECT_NEAR(centre[0], 0.78 * 0.9 * 255, 6);
    EXPECT_NEAR(centre[1], 0.55 * 0.9 * 255, 6);
    EXPECT_NEAR(centre[2], 0.17 * 0.9 * 255, 6);

    const Box box = paintedBox(image);
    ASSERT_FALSE(box.empty());
    // Rows counted from the top: a picture drawn y up would land near row 70.
    EXPECT_GE(box.y0, 30 - 6);
    EXPECT_LE(box.y1, 30 + 12);
    EXPECT_GE(box.x0, 80 - 26);
    EXPECT_LE(box.x1, 80 + 16);
    // Everything painted lies inside the rectangle the view gives for the picture.
    const auto bounds = DogAccidentView::pictureBounds(accident(Kind::pee, 0.4, 0.3), viewWidth, viewHeight);
    ASSERT_TRUE(bounds);
    EXPECT_GE(box.x0, bounds->x);
    EXPECT_GE(box.y0, bounds->y);
    EXPECT_LT(box.x1, bounds->x + bounds->width);
    EXPECT_LT(box.y1, bounds->y + bounds->height);
}

TEST(DogAccidentView, TheCornersOfTheViewAnchorAtTheCornersOfTheBitmap) {
    // A dropping at (0, 0) hangs from the top left corner: its lumps reach from x 0 to 18 and down
    // to row 4 (the top lump lies above the view). A puddle at (1, 1) shows only its top left part
    // in the bottom right corner.
    const Box topLeft = paintedBox(drawn({accident(Kind::poop, 0, 0)}));
    ASSERT_FALSE(topLeft.empty());
    EXPECT_EQ(topLeft.x0, 0);
    EXPECT_EQ(topLeft.y0, 0);
    EXPECT_NEAR(topLeft.x1, 17, 1);
    EXPECT_NEAR(topLeft.y1, 3, 1);

    const Box bottomRight = paintedBox(drawn({accident(Kind::pee, 1, 1)}));
    ASSERT_FALSE(bottomRight.empty());
    EXPECT_EQ(bottomRight.x1, viewWidth - 1);
    EXPECT_EQ(bottomRight.y1, viewHeight - 1);
    // The puddle's rim: its upper edge begins about 5 points above its anchor, the part of it in
    // the view no further left than its leftmost point, 25 points left of the anchor.
    EXPECT_GE(bottomRight.x0, viewWidth - 25);
    EXPECT_LT(bottomRight.x0, viewWidth - 10);
    EXPECT_NEAR(bottomRight.y0, viewHeight - 3, 1);
}

TEST(DogAccidentView, RecordsThatCannotBePlacedAreSkippedAndTheOthersStillDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const DogAccident good = accident(Kind::poop, 0.5, 0.5);
    const auto alone = drawn({good});
    struct Case {
        const char* what;
        DogAccident bad;
    };
    const Case cases[] = {
        {"size 0", accident(Kind::pee, 0.2, 0.5, 0)},
        {"negative size", accident(Kind::pee, 0.2, 0.5, -1)},
        {"size NaN", accident(Kind::pee, 0.2, 0.5, nan)},
        {"infinite size", accident(Kind::poop, 0.2, 0.5, inf)},
        {"x NaN", accident(Kind::pee, nan, 0.5)},
        {"infinite y", accident(Kind::poop, 0.2, inf)},
        {"x minus infinity", accident(Kind::pee, -inf, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DogAccidentView::isDrawable(c.bad));
        EXPECT_FALSE(DogAccidentView::pictureBounds(c.bad, viewWidth, viewHeight));
        EXPECT_EQ(drawn({c.bad, good}).pixels, alone.pixels);
        EXPECT_EQ(drawn({good, c.bad}).pixels, alone.pixels);
    }
}

TEST(DogAccidentView, SizeScalesThePictureAboutItsAnchor) {
    // The anchor is (100, 50); every painted edge moves twice as far from it at size 2.
    for (const Kind kind : {Kind::pee, Kind::poop}) {
        SCOPED_TRACE(DogAccident::rawValue(kind));
        const Box one = paintedBox(drawn({accident(kind, 0.5, 0.5, 1)}));
        const Box two = paintedBox(drawn({accident(kind, 0.5, 0.5, 2)}));
        ASSERT_FALSE(one.empty());
        EXPECT_NEAR(two.x0 - 100, 2 * (one.x0 - 100), 2);
        EXPECT_NEAR(two.x1 + 1 - 100, 2 * (one.x1 + 1 - 100), 2);
        EXPECT_NEAR(two.y0 - 50, 2 * (one.y0 - 50), 2);
        EXPECT_NEAR(two.y1 + 1 - 50, 2 * (one.y1 + 1 - 50), 2);
    }
}

TEST(DogAccidentView, ADeviceScaleDrawsTheSamePictureAtMorePixels) {
    const Box one = paintedBox(drawn({accident(Kind::pee, 0.25, 0.6)}, 1));
    const Box two = paintedBox(drawn({accident(Kind::pee, 0.25, 0.6)}, 2));
    ASSERT_FALSE(one.empty());
    EXPECT_NEAR(two.x0, 2 * one.x0, 2);
    EXPECT_NEAR(two.y0, 2 * one.y0, 2);
    EXPECT_NEAR(two.x1 + 1, 2 * (one.x1 + 1), 2);
    EXPECT_NEAR(two.y1 + 1, 2 * (one.y1 + 1), 2);
}

TEST(DogAccidentView, ALaterAccidentIsDrawnOverAnEarlierOne) {
    // Where the dropping's opaque top lump (0.54, 0.37, 0.25) covers the translucent puddle, the
    // pixel is the lump's colour when the dropping comes second and a blend when it comes first.
    // The top lump's middle is 6 right of and 6.5 above the dropping's anchor (100, 50).
    const DogAccident puddle = accident(Kind::pee, 0.5 + 8.0 / viewWidth, 0.5 - 8.0 / viewHeight, 1, "P");
    const DogAccident dropping = accident(Kind::poop, 0.5, 0.5, 1, "D");
    const auto dropOnTop = drawn({puddle, dropping});
    const auto puddleOnTop = drawn({dropping, puddle});
    const std::uint8_t* over = dropOnTop.pixel(106, 43);
    EXPECT_EQ(over[3], 255);
    EXPECT_NEAR(over[0], 0.54 * 255, 2);
    EXPECT_NEAR(over[1], 0.37 * 255, 2);
    EXPECT_NEAR(over[2], 0.25 * 255, 2);
    const std::uint8_t* under = puddleOnTop.pixel(106, 43);
    EXPECT_GT(std::abs(under[0] - over[0]) + std::abs(under[2] - over[2]), 40);
}

TEST(DogAccidentView, AListCountsAsChangedWhenAnyFieldOfAnyRecordDiffers) {
    DogAccidentView view;
    const std::vector<DogAccident> list = {accident(Kind::pee, 0.1, 0.2, 1, "A"), accident(Kind::poop, 0.3, 0.4)};
    EXPECT_FALSE(view.setAccidents({}));
    EXPECT_TRUE(view.setAccidents(list));
    EXPECT_FALSE(view.setAccidents(list));
    auto changed = [&](auto edit) {
        auto other = list;
        edit(other[1]);
        view.setAccidents(list);
        return view.setAccidents(other);
    };
    EXPECT_TRUE(changed([](DogAccident& a) { a.id = "B"; }));
    EXPECT_TRUE(changed([](DogAccident& a) { a.kind = Kind::pee; }));
    EXPECT_TRUE(changed([](DogAccident& a) { a.displayID = "screen:1"; }));
    EXPECT_TRUE(changed([](DogAccident& a) { a.y = 0.41; }));
    EXPECT_TRUE(changed([](DogAccident& a) { a.size = 1.5; }));
    EXPECT_TRUE(view.setAccidents({list[0]}));
    EXPECT_EQ(view.accidents(), std::vector<DogAccident>{list[0]});
}

} // namespace
} // namespace tumbletoe
