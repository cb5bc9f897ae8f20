#include "platform/core/Thread.h"
#include "platform/paint/Painter.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

using namespace platform;
using namespace platform::paint;

namespace {

using Bytes = std::array<int, 4>;

// The pixel whose lower left corner is (x, y) in drawing coordinates (y up).
Bytes pixel(const Painter& painter, int x, int y) {
    const std::uint8_t* p =
        painter.pixels() + (static_cast<std::size_t>(painter.height() - 1 - y) * painter.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<std::uint8_t> bytesOf(const Painter& painter) {
    return {painter.pixels(), painter.pixels() + painter.bytesPerRow() * painter.height()};
}

int alphaAt(const Painter& painter, int x, int y) { return pixel(painter, x, y)[3]; }

Path ellipse(Rect rect) {
    Path path;
    path.addEllipse(rect);
    return path;
}

} // namespace

TEST(Painter, StoresPremultipliedBytesInRgbaOrder) {
    Painter painter(4, 4);
    EXPECT_EQ(painter.bytesPerRow(), 16u);
    EXPECT_EQ(pixel(painter, 0, 0), (Bytes{0, 0, 0, 0}));
    painter.fillBitmap(Color(1.0f, 0.5f, 0.0f, 0.5f));
    EXPECT_EQ(pixel(painter, 3, 3), (Bytes{128, 64, 0, 128}));
    // Drawn over transparent black, the same colour lands as the same bytes.
    Painter drawn(4, 4);
    drawn.setFillColor(Color(1.0f, 0.5f, 0.0f, 0.5f));
    drawn.fillRect({0, 0, 4, 4});
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixel(drawn, 1, 1)[c], (Bytes{128, 64, 0, 128})[c], 1) << c;

    const RGBA8Image image = painter.image();
    EXPECT_TRUE(image.premultiplied);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.pixels, bytesOf(painter));
}

TEST(Painter, PaintedPicturesWrittenAsPngReadBackStraight) {
    // PNG files hold straight alpha: a half-transparent orange goes out as its own colour.
    Painter painter(2, 1);
    painter.fillBitmap(Color(1.0f, 0.6f, 0.0f, 0.5f));
    painter.pixels()[7] = 0; // the second pixel fully transparent
    test_support::TempFolder folder("paint-png");
    writePng(folder.path() / "painted.png", painter.image());
    const RGBA8Image read = readPng(folder.path() / "painted.png");
    EXPECT_FALSE(read.premultiplied);
    const std::vector<int> first(read.pixels.begin(), read.pixels.begin() + 4);
    EXPECT_EQ(first, (std::vector<int>{255, 153, 0, 128}));
    EXPECT_EQ(read.pixel(1, 0)[3], 0);
}

TEST(Painter, BottomOfTheDrawingIsTheLastMemoryRows) {
    Painter painter(8, 6);
    painter.setFillColor(Color(0, 0, 1));
    painter.fillRect({0, 0, 8, 2}); // the bottom two rows in drawing coordinates
    const std::uint8_t* bytes = painter.pixels();
    for (int row = 0; row < 6; ++row) {
        const std::uint8_t* p = bytes + row * painter.bytesPerRow() + 3 * 4;
        EXPECT_EQ(p[3], row >= 4 ? 255 : 0) << "memory row " << row;
        EXPECT_EQ(p[2], row >= 4 ? 255 : 0) << "memory row " << row;
    }
    // And the image hands the same rows on: row 0 at the top.
    const RGBA8Image image = painter.image();
    EXPECT_EQ(image.pixel(3, 5)[3], 255);
    EXPECT_EQ(image.pixel(3, 0)[3], 0);
}

TEST(Painter, RefusesBitmapsThatCannotExist) {
    for (auto [width, height] : std::vector<std::pair<int, int>>{{0, 8}, {8, 0}, {-1, 8}, {20000, 4}, {4, 16385}})
        EXPECT_THROW(Painter(width, height), PaintError) << width << " by " << height;
    EXPECT_NO_THROW(Painter(16384, 1));
}

TEST(Painter, RawBytesWrittenBetweenCallsAreSeenAndTheStateSurvives) {
    Painter painter(16, 16);
    painter.translate(8, 0);
    painter.clipToRect({0, 0, 8, 16}); // the right half of the bitmap
    painter.setFillColor(Color(1, 1, 1));
    painter.setBlendMode(BlendMode::multiply);
    painter.fillRect({-8, 0, 16, 16}); // multiplies transparent black: nothing shows yet

    // A per-pixel painter writes opaque red over the whole bitmap.
    std::uint8_t* bytes = painter.pixels();
    for (int i = 0; i < 16 * 16; ++i) {
        const std::uint8_t red[4] = {255, 0, 0, 255};
        std::memcpy(bytes + i * 4, red, 4);
    }
    // Drawing goes on with the same transform, clip and blend mode, over what was written.
    painter.setFillColor(Color(0.5f, 1.0f, 1.0f));
    painter.fillRect({-8, 0, 16, 16});
    EXPECT_EQ(pixel(painter, 3, 5), (Bytes{255, 0, 0, 255}));  // outside the clip: as written
    EXPECT_EQ(pixel(painter, 12, 5), (Bytes{128, 0, 0, 255})); // inside: red times (0.5, 1, 1)
}

TEST(Painter, MultiplyAndClearGiveTheExpectedBytes) {
    struct Case {
        const char* name;
        BlendMode mode;
        Color source;
        double alpha;
        Bytes expected;
    };
    // Under each: opaque (0.8, 0.4, 1.0), bytes 204, 102, 255.
    const Case cases[] = {
        {"multiply opaque", BlendMode::multiply, Color(0.5f, 1.0f, 0.0f), 1.0, {102, 102, 0, 255}},
        // Half-transparent white multiplies by one: nothing changes.
        {"multiply by translucent white", BlendMode::multiply, Color(1, 1, 1, 0.5f), 1.0, {204, 102, 255, 255}},
        // S*D + S*(1 - Da) + D*(1 - Sa) with black at half alpha: half the colour below.
        {"multiply by translucent black", BlendMode::multiply, Color(0, 0, 0, 0.5f), 1.0, {102, 51, 128, 255}},
        {"clear", BlendMode::clear, Color(1, 0, 0), 1.0, {0, 0, 0, 0}},
        // The colour does not matter to Clear, but the alpha does.
        {"clear at half alpha", BlendMode::clear, Color(0, 1, 0, 0.2f), 0.5, {102, 51, 128, 128}},
        {"normal", BlendMode::normal, Color(0, 0, 1, 0.5f), 1.0, {102, 51, 255, 255}},
    };
    for (const Case& c : cases) {
        Painter painter(8, 8);
        painter.fillBitmap(Color(0.8f, 0.4f, 1.0f));
        painter.setBlendMode(c.mode);
        painter.setAlpha(c.alpha);
        painter.setFillColor(c.source);
        painter.fillRect({0, 0, 4, 8});
        const Bytes inside = pixel(painter, 1, 4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(inside[k], c.expected[k], 1) << c.name << ", component " << k;
        EXPECT_EQ(pixel(painter, 6, 4), (Bytes{204, 102, 255, 255})) << c.name << ": beside the shape";
    }
}

TEST(Painter, ClearingWithAGradientTakesAwayOnlyItsSpan) {
    Painter painter(16, 16);
    painter.fillBitmap(Color(1, 1, 1));
    painter.setBlendMode(BlendMode::clear);
    painter.drawGradient(LinearGradient{{4, 0}, {8, 0}, {{0, Color(1, 0, 0)}, {1, Color(1, 0, 0)}}});
    EXPECT_EQ(alphaAt(painter, 2, 8), 255);
    EXPECT_EQ(alphaAt(painter, 6, 8), 0);
    EXPECT_EQ(alphaAt(painter, 12, 8), 255);
}

TEST(Painter, ClippedGradientStaysInsideItsOutline) {
    Painter painter(64, 64);
    painter.clip(ellipse({8, 16, 48, 32}));
    // Extended both ways, so only the clip bounds it.
    LinearGradient gradient{{0, 0}, {64, 64}, {{0, Color(1, 0, 0)}, {1, Color(0, 0, 1)}}, true, true};
    painter.drawGradient(gradient);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{32, 32}, {12, 32}, {51, 32}, {32, 20}, {32, 43}})
        EXPECT_EQ(alphaAt(painter, x, y), 255) << x << ", " << y;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{4, 32}, {60, 32}, {32, 10}, {32, 52}, {10, 18}, {53, 45}})
        EXPECT_EQ(alphaAt(painter, x, y), 0) << x << ", " << y;
    // Red towards the start, blue towards the end.
    EXPECT_GT(pixel(painter, 14, 28)[0], pixel(painter, 50, 36)[0]);
    EXPECT_LT(pixel(painter, 14, 28)[2], pixel(painter, 50, 36)[2]);
}

TEST(Painter, GradientsPaintNothingPastTheirEndsUnlessExtended) {
    const Color red(1, 0, 0), blue(0, 0, 1);
    struct Case {
        bool before, after;
        int alphaBefore, alphaAfter;
    };
    for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, 255, 0}, Case{false, true, 0, 255}}) {
        Painter painter(32, 8);
        painter.drawGradient(LinearGradient{{8, 4}, {24, 4}, {{0, red}, {1, blue}}, c.before, c.after});
        EXPECT_EQ(alphaAt(painter, 4, 4), c.alphaBefore);
        EXPECT_EQ(alphaAt(painter, 28, 4), c.alphaAfter);
        EXPECT_EQ(alphaAt(painter, 16, 4), 255);
        if (c.before) {
            EXPECT_EQ(pixel(painter, 2, 4), (Bytes{255, 0, 0, 255}));
        }
        if (c.after) {
            EXPECT_EQ(pixel(painter, 30, 4), (Bytes{0, 0, 255, 255}));
        }
    }
}

TEST(Painter, GradientStopsInterpolateTheirStraightColours) {
    // Sorted on the way in; red at a quarter, then to transparent blue at three quarters.
    Painter painter(100, 4);
    painter.drawGradient(LinearGradient{{0, 0}, {100, 0}, {{0.75, Color(0, 0, 1, 0)}, {0.25, Color(1, 0, 0)}}});
    EXPECT_EQ(pixel(painter, 10, 2), (Bytes{255, 0, 0, 255})); // before the first stop: its colour
    EXPECT_EQ(pixel(painter, 90, 2), (Bytes{0, 0, 0, 0}));     // after the last: its colour
    // Half way between the stops: half red, half blue, half alpha; premultiplied.
    const Bytes middle = pixel(painter, 49, 2);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(middle[k], (Bytes{64, 0, 64, 128})[k], 3) << k;
}

TEST(Painter, RadialGradientWithAStartRadiusLeavesItsCentreUnpainted) {
    Painter painter(64, 64);
    RadialGradient gradient{{32, 32}, 8, {32, 32}, 24, {{0, Color(1, 1, 0)}, {1, Color(0, 1, 0)}}};
    painter.drawGradient(gradient);
    EXPECT_EQ(alphaAt(painter, 32, 32), 0); // inside the start circle
    EXPECT_EQ(alphaAt(painter, 35, 34), 0);
    EXPECT_EQ(alphaAt(painter, 32 + 15, 32), 255); // between the circles
    EXPECT_EQ(alphaAt(painter, 32, 32 - 12), 255);
    EXPECT_EQ(alphaAt(painter, 32 + 28, 32), 0); // outside the end circle
    EXPECT_EQ(alphaAt(painter, 4, 4), 0);
    // Yellow at the start circle, green at the end.
    EXPECT_GT(pixel(painter, 32 + 9, 32)[0], 200);
    EXPECT_LT(pixel(painter, 32 + 23, 32)[0], 30);

    // Extended before its start, the centre takes the first colour.
    gradient.extendBeforeStart = true;
    Painter extended(64, 64);
    extended.drawGradient(gradient);
    EXPECT_EQ(pixel(extended, 32, 32), (Bytes{255, 255, 0, 255}));
    EXPECT_EQ(alphaAt(extended, 32 + 28, 32), 0);
}

TEST(Painter, TwoCircleGradientSweepsBetweenOffsetCircles) {
    // From a point to a circle beside it: a cone that paints nothing behind the point.
    Painter painter(64, 64);
    painter.drawGradient(RadialGradient{{8, 32}, 0, {40, 32}, 16, {{0, Color(1, 1, 1)}, {1, Color(1, 1, 1)}}});
    EXPECT_EQ(alphaAt(painter, 40, 32), 255);
    EXPECT_EQ(alphaAt(painter, 20, 32), 255);
    EXPECT_EQ(alphaAt(painter, 4, 32), 0);  // behind the start point
    EXPECT_EQ(alphaAt(painter, 20, 44), 0); // outside the cone
    EXPECT_EQ(alphaAt(painter, 60, 32), 0); // past the end circle
}

TEST(Painter, MirroredShapeEqualsItsTwinFlipped) {
    // An asymmetric figure: a curved blade, a stroked hook and a gradient-filled square.
    const auto figure = [](Painter& painter) {
        Path blade;
        blade.moveTo({6, 6});
        blade.cubicTo({20, 40}, {40, 10}, {52, 50});
        blade.quadTo({30, 30}, {6, 6});
        painter.setFillColor(Color(0.9f, 0.3f, 0.1f, 0.8f));
        painter.fill(blade);
        Path hook;
        hook.addArc({40, 20}, 9, 0.3, 2.6, ArcDirection::counterclockwise);
        painter.setStrokeColor(Color(0.1f, 0.2f, 0.9f));
        painter.setLineWidth(3);
        painter.setLineCap(LineCap::round);
        painter.stroke(hook);
        painter.clipToRect({8, 40, 14, 14});
        painter.drawGradient(LinearGradient{{8, 40}, {22, 54}, {{0, Color(0, 1, 0)}, {1, Color(1, 0, 1)}}});
    };
    Painter plain(64, 64), mirrored(64, 64);
    figure(plain);
    mirrored.translate(64, 0);
    mirrored.scale(-1, 1);
    figure(mirrored);

    int covered = 0, largest = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Bytes a = pixel(plain, x, y), b = pixel(mirrored, 63 - x, y);
            covered += a[3] > 0;
            for (int k = 0; k < 4; ++k) largest = std::max(largest, std::abs(a[k] - b[k]));
        }
    EXPECT_GT(covered, 500);
    // Edge pixels may differ by the rasteriser's rounding, never by a shape.
    EXPECT_LE(largest, 2);
}

TEST(Painter, SaveAndRestoreBringBackTheState) {
    Painter painter(32, 32);
    painter.setFillColor(Color(1, 0, 0));
    painter.save();
    painter.translate(16, 0);
    painter.clipToRect({0, 0, 4, 4});
    painter.setFillColor(Color(0, 1, 0));
    painter.setAlpha(0.5);
    painter.setBlendMode(BlendMode::clear);
    painter.restore();
    painter.restore(); // one too many: nothing happens
    painter.fillRect({0, 0, 8, 8});
    EXPECT_EQ(pixel(painter, 2, 2), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(pixel(painter, 6, 6), (Bytes{255, 0, 0, 255})); // the clip is gone
    EXPECT_EQ(pixel(painter, 18, 2), (Bytes{0, 0, 0, 0}));    // and the translation
}

TEST(Painter, ClipsIntersect) {
    Painter painter(32, 32);
    painter.clipToRect({0, 0, 20, 32});
    painter.clipToRect({10, 0, 22, 32});
    painter.setFillColor(Color(1, 1, 1));
    painter.fillRect({0, 0, 32, 32});
    EXPECT_EQ(alphaAt(painter, 5, 16), 0);
    EXPECT_EQ(alphaAt(painter, 15, 16), 255);
    EXPECT_EQ(alphaAt(painter, 25, 16), 0);
}

TEST(Painter, TransformsComposeLastStepFirst) {
    // Rotating a quarter turn after moving right: the square lands above the origin's move.
    Painter painter(32, 32);
    painter.translate(16, 16);
    painter.rotate(std::numbers::pi / 2);
    painter.setFillColor(Color(1, 1, 1));
    painter.fillRect({8, -2, 4, 4});          // right of the centre before the turn
    EXPECT_EQ(alphaAt(painter, 16, 26), 255); // above the centre after it (counterclockwise)
    EXPECT_EQ(alphaAt(painter, 26, 16), 0);
    EXPECT_EQ(alphaAt(painter, 16, 6), 0);
}

TEST(Painter, StrokesHonourWidthAndCaps) {
    struct Case {
        LineCap cap;
        int alphaPastTheEnd;
    };
    for (const Case& c : {Case{LineCap::butt, 0}, Case{LineCap::round, 255}, Case{LineCap::square, 255}}) {
        Painter painter(40, 20);
        Path line;
        line.moveTo({10, 10});
        line.lineTo({30, 10});
        painter.setLineWidth(8);
        painter.setLineCap(c.cap);
        painter.stroke(line);
        EXPECT_EQ(alphaAt(painter, 20, 12), 255);
        EXPECT_EQ(alphaAt(painter, 20, 16), 0); // beyond half the width
        EXPECT_EQ(alphaAt(painter, 7, 10), c.alphaPastTheEnd) << static_cast<int>(c.cap);
        EXPECT_EQ(alphaAt(painter, 31, 10), c.alphaPastTheEnd) << static_cast<int>(c.cap);
    }
}

TEST(Painter, MiterJoinsGiveWayToBevelsPastTheLimit) {
    // A V whose arms meet at 30 degrees: its miter is 1 / sin(15 degrees) = 3.86 line widths long,
    // reaching 7.7 units above the apex at width 4.
    struct Case {
        LineJoin join;
        double limit;
        int alphaAboveTheApex;
    };
    const Case cases[] = {{LineJoin::miter, 10, 255},
                          {LineJoin::miter, 4.2, 255},
                          {LineJoin::miter, 3.5, 0},
                          {LineJoin::bevel, 10, 0},
                          {LineJoin::round, 10, 0}};
    for (const Case& c : cases) {
        Painter painter(40, 48);
        Path v;
        const double spread = 20 * std::tan(std::numbers::pi / 12);
        v.moveTo({20 - spread, 10});
        v.lineTo({20, 30});
        v.lineTo({20 + spread, 10});
        painter.setLineWidth(4);
        painter.setLineJoin(c.join);
        painter.setMiterLimit(c.limit);
        painter.stroke(v);
        EXPECT_EQ(alphaAt(painter, 19, 33), c.alphaAboveTheApex) << static_cast<int>(c.join) << " at " << c.limit;
        EXPECT_EQ(alphaAt(painter, 19, 29), 255);
    }
}

TEST(Painter, FillRulesDecideOverlaps) {
    Path rings;
    rings.addEllipse({4, 4, 40, 40});
    rings.addEllipse({14, 14, 20, 20}); // same direction: inside both
    Painter nonZero(48, 48), evenOdd(48, 48);
    nonZero.fill(rings);
    evenOdd.fill(rings, FillRule::evenOdd);
    EXPECT_EQ(alphaAt(nonZero, 24, 24), 255);
    EXPECT_EQ(alphaAt(evenOdd, 24, 24), 0);
    EXPECT_EQ(alphaAt(evenOdd, 8, 24), 255);
}

TEST(Painter, AntialiasingCanBeSwitchedOff) {
    // The number of partly covered pixels of a disc, filled or clipped out of a square.
    const auto edgePixels = [](bool antialiased, bool clipped) {
        Painter painter(32, 32);
        painter.setAntialiasing(antialiased);
        if (clipped) {
            painter.clip(ellipse({3.3, 3.3, 25.1, 25.1}));
            painter.fillRect({0, 0, 32, 32});
        } else {
            painter.fill(ellipse({3.3, 3.3, 25.1, 25.1}));
        }
        int partial = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) partial += alphaAt(painter, x, y) != 0 && alphaAt(painter, x, y) != 255;
        return partial;
    };
    for (bool clipped : {false, true}) {
        EXPECT_GT(edgePixels(true, clipped), 20) << clipped;
        EXPECT_EQ(edgePixels(false, clipped), 0) << clipped;
    }
}

TEST(Painter, ImagesDrawUprightScaledAndAsTheirAlphaSays) {
    // Two by two: red and green on the top row, blue and half-transparent white below.
    RGBA8Image straight(2, 2);
    const std::uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    std::memcpy(straight.pixels.data(), pixels, 16);
    RGBA8Image premultiplied = straight;
    premultiplied.premultiplied = true;
    for (int c = 0; c < 3; ++c) premultiplied.pixels[12 + c] = 128;
    // The same pictures in ARGB32 words, as the render thread's come.
    const RGBA8Image straightWords = withOrder(straight, ChannelOrder::argb32);
    const RGBA8Image premultipliedWords = withOrder(premultiplied, ChannelOrder::argb32);

    const RGBA8Image* const images[] = {&straight, &premultiplied, &straightWords, &premultipliedWords};
    for (const RGBA8Image* image : images) {
        SCOPED_TRACE(testing::Message() << "premultiplied " << image->premultiplied << ", words "
                                        << (image->order == ChannelOrder::argb32));
        Painter painter(20, 20);
        painter.setImageSmoothing(false);
        painter.drawImage(*image, {0, 0, 20, 20});
        EXPECT_EQ(pixel(painter, 5, 15), (Bytes{255, 0, 0, 255}));
        EXPECT_EQ(pixel(painter, 15, 15), (Bytes{0, 255, 0, 255}));
        EXPECT_EQ(pixel(painter, 5, 5), (Bytes{0, 0, 255, 255}));
        const Bytes white = pixel(painter, 15, 5);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(white[k], 128, 1);
    }
    // Mirrored, the columns swap.
    Painter mirrored(20, 20);
    mirrored.setImageSmoothing(false);
    mirrored.translate(20, 0);
    mirrored.scale(-1, 1);
    mirrored.drawImage(straight, {0, 0, 20, 20});
    EXPECT_EQ(pixel(mirrored, 15, 15), (Bytes{255, 0, 0, 255}));

    RGBA8Image broken(2, 2);
    broken.pixels.resize(3);
    Painter painter(4, 4);
    EXPECT_THROW(painter.drawImage(broken, {0, 0, 4, 4}), PaintError);
    EXPECT_NO_THROW(painter.drawImage(RGBA8Image(), {0, 0, 4, 4}));
}

namespace {

// Every kind of call once: the bytes of a scene that two threads paint at the same time.
std::vector<std::uint8_t> scene() {
    Painter painter(128, 128);
    painter.fillBitmap(Color(0.5f, 0.5f, 0.5f));
    painter.setLineCap(LineCap::round);
    for (int i = 0; i < 200; ++i) {
        Path stroke;
        const double x = (i * 37) % 128, y = (i * 53) % 128;
        stroke.moveTo({x, y});
        stroke.quadTo({x + 3.3, y + 5.1}, {x + 7.7, y + 2.9});
        painter.setStrokeColor(Color(0.3f + 0.002f * i, 0.3f, 0.3f, 0.6f));
        painter.setLineWidth(0.5 + 0.01 * i);
        painter.stroke(stroke);
    }
    painter.save();
    painter.translate(64, 64);
    painter.rotate(0.4);
    painter.clip(ellipse({-40, -30, 80, 60}));
    painter.drawGradient(
        RadialGradient{{0, 0}, 4, {10, 5}, 40, {{0, Color(1, 0.8f, 0.2f, 0.7f)}, {1, Color(0.2f, 0.4f, 1)}}});
    painter.restore();
    painter.setBlendMode(BlendMode::multiply);
    painter.drawGradient(LinearGradient{{0, 0}, {128, 128}, {{0, Color(1, 1, 1)}, {1, Color(0.3f, 0.6f, 0.9f)}}});
    painter.setBlendMode(BlendMode::clear);
    painter.fillEllipse({100, 100, 20, 20});
    return bytesOf(painter);
}

} // namespace

TEST(Painter, ThreadsPaintingTheSameCallsGetTheSameBytes) {
    const std::vector<std::uint8_t> here = scene();
    std::vector<std::uint8_t> results[4];
    std::vector<std::thread> threads;
    for (auto& result : results) threads.push_back(startThread([&result] { result = scene(); }));
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_TRUE(result == here);
}
