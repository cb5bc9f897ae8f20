/*
 * Builds small layer trees, composes them and reads single pixels or whole byte arrays back.
 * Points have y up while image rows run from the top, so most probes go through pixelAt and
 * alphaAt, which turn the row over. Some tests call composeOnce and look at one picture; others
 * keep a LayerCompositor over several compose calls, change the tree in between and read lastStats
 * to see how much was drawn again. For those repaints the picture composeOnce gives for the same
 * tree is the reference, compared byte for byte.
 */
#include "platform/layers/LayerCompositor.h"
#include "platform/layers/ShapeLayer.h"
#include "tests/layers/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <numbers>
#include <vector>

using namespace platform;
using namespace platform::layers;
using namespace layers_test;

namespace {

// Channels run from 0 to 1 and are not multiplied by alpha here; picture does that when it writes
// bytes.
const Color red{1, 0, 0, 1};
const Color blue{0, 0, 1, 1};
const Color green{0, 1, 0, 1};

// A width by height picture of one colour a pixel, from a function of its column and row (row 0
// the top).
std::shared_ptr<const RGBA8Image> picture(int width, int height, const std::function<Color(int, int)>& colour) {
    auto image = std::make_shared<RGBA8Image>(width, height);
    image->premultiplied = true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Color c = colour(x, y);
            std::uint8_t* p = image->pixel(x, y);
            // White at alpha 0.4 gives 102 in each byte, since 1 * 0.4 * 255 = 102. Rounding keeps
            // a float product just short of a whole number from losing one.
            p[0] = static_cast<std::uint8_t>(std::lround(c.red * c.alpha * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(c.green * c.alpha * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(c.blue * c.alpha * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(c.alpha * 255));
        }
    return image;
}

// Channel 0 is red, 1 green and 2 blue. The chosen one needs at least 200, the other two at most
// 60 and alpha more than 200, so slight smoothing passes while a half covered pixel, at about 128,
// does not.
bool mostly(const Bytes& pixel, int channel) {
    for (int c = 0; c < 3; ++c)
        if (c == channel ? pixel[c] < 200 : pixel[c] > 60) return false;
    return pixel[3] > 200;
}

// Where two pictures of one size differ: the count of differing bytes, the largest difference and
// the first differing pixel; empty when they are equal.
std::string difference(const RGBA8Image& a, const RGBA8Image& b) {
    // The loop below indexes both arrays by the first one's length, so unequal sizes have to leave
    // here.
    if (a.width != b.width || a.height != b.height) return "different sizes";
    std::size_t count = 0, first = 0;
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = std::abs(a.pixels[i] - b.pixels[i]);
        if (d == 0) continue;
        // Four bytes make a pixel: byte 1283 belongs to pixel 320, which in a picture 320 wide is
        // column 0 of row 1.
        if (count++ == 0) first = i / 4;
        largest = std::max(largest, d);
    }
    if (count == 0) return {};
    return std::to_string(count) + " bytes differ, by up to " + std::to_string(largest) + ", first at column " +
           std::to_string(first % a.width) + " row " + std::to_string(first / a.width);
}

// Colour bytes count as well as alpha, so colour left behind in a transparent pixel is not blank.
bool blank(const RGBA8Image& image) {
    for (std::uint8_t byte : image.pixels)
        if (byte != 0) return false;
    return true;
}

} // namespace

TEST(LayerCompositor, AnchorTransformAndOpacityComposeParentToChild) {
    struct Case {
        const char* name;
        Point anchor;
        AffineTransform transform;
        Rect expected; // where the child lands, in the root's points
    };
    // The child spans x 10 to 20 and y 0 to 10 in the parent, whose position is (50, 30). The
    // quarter turn sends (x, y) to (-y, x), so the child spans x -10 to 0 and y 10 to 20 from
    // there and lands at (40, 40). With the anchor at the centre the parent's corner is at (50 -
    // 20, 30 - 10), which puts the child at (40, 20); mirroring turns its x of -10 to 0 from the
    // centre into 0 to 10, hence 50.
    const Case cases[] = {
        {"anchor at the corner", {0, 0}, {}, {60, 30, 10, 10}},
        {"turned about the corner", {0, 0}, AffineTransform::rotation(std::numbers::pi / 2), {40, 40, 10, 10}},
        {"anchor at the centre", {0.5, 0.5}, {}, {40, 20, 10, 10}},
        {"mirrored about the centre", {0.5, 0.5}, AffineTransform::mirror(), {50, 20, 10, 10}},
        {"stretched from the corner", {0, 0}, AffineTransform::scaling(2, 1), {70, 30, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = rootOf(100, 100);
        auto parent = std::make_shared<Layer>();
        parent->setBounds({0, 0, 40, 20});
        parent->setAnchorPoint(c.anchor);
        parent->setPosition({50, 30});
        parent->setTransform(c.transform);
        // The parent has no background, so its opacity can show only in the child: 0.5 * 0.5 * 255
        // = 63.75, hence 64 give or take 1 below.
        parent->setOpacity(0.5);
        auto child = std::make_shared<Layer>();
        child->setAnchorPoint({0, 0});
        child->setFrame({10, 0, 10, 10});
        child->setBackgroundColor(red);
        child->setOpacity(0.5);
        parent->addSublayer(child);
        root->addSublayer(parent);

        const RGBA8Image image = composeOnce(*root, 100, 100);
        // Probing the other cases' places too catches a transform that is ignored or applied about
        // the wrong point. This needs each case's centre to lie outside the other cases'
        // rectangles, which a new case has to keep.
        for (const Case& other : cases) {
            const Bytes centre = pixelAt(image, other.expected.x + other.expected.width / 2,
                                         other.expected.y + other.expected.height / 2);
            // Both loops bind references into the same array, so equal addresses mean the same
            // case; looping by value would never match.
            if (&other == &c) {
                // Half of a half: a quarter of opaque red.
                EXPECT_NEAR(centre[0], 64, 1);
                EXPECT_NEAR(centre[3], 64, 1);
            } else {
                EXPECT_EQ(centre[3], 0) << other.name;
            }
        }
    }
}

TEST(LayerCompositor, AHiddenLayerLeavesNoPixel) {
    auto root = rootOf(64, 64);
    auto hidden = filled({4, 4, 40, 40}, red);
    // The blue sublayer is not hidden itself, so a blank picture shows that the parent's flag
    // covers what is below it.
    hidden->addSublayer(filled({10, 10, 10, 10}, blue));
    hidden->setHidden(true);
    root->addSublayer(hidden);
    // One compositor serves all three calls, so the last has to clear pixels that the second one
    // drew.
    LayerCompositor compositor;
    EXPECT_TRUE(blank(compositor.compose(*root, 64, 64)));

    // Shown, then hidden again: what it drew goes.
    hidden->setHidden(false);
    EXPECT_FALSE(blank(compositor.compose(*root, 64, 64)));
    hidden->setHidden(true);
    EXPECT_TRUE(blank(compositor.compose(*root, 64, 64)));
}

TEST(LayerCompositor, MasksClipContentsAndSublayersToTheBounds) {
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned by 45 degrees" : "upright");
        auto root = rootOf(100, 100);
        auto mask = std::make_shared<Layer>();
        mask->setBounds({0, 0, 40, 40});
        mask->setPosition({50, 50});
        mask->setMasksToBounds(true);
        // Once turned, a point is inside where its horizontal and vertical distances from the
        // centre add up to less than the half diagonal, 28.3. (33, 33) gives 17 + 17 = 34 and is
        // out. The pixel at (50, 76) reaches at most 1 + 27 = 28 and is wholly in, which is why
        // exactly 255 can be asked for.
        if (turned) mask->setTransform(AffineTransform::rotation(std::numbers::pi / 4));
        // In the mask's coordinates the red square runs from -30 to 70 against bounds of 0 to 40,
        // so it overshoots by 30 on each side.
        mask->addSublayer(filled({-30, -30, 100, 100}, red));
        root->addSublayer(mask);
        const RGBA8Image image = composeOnce(*root, 100, 100);
        EXPECT_TRUE(mostly(pixelAt(image, 50, 50), 0));
        // These two points are 30 from the centre, past both the half side of 20 and the half
        // diagonal of 28.3, so they stay empty turned or not.
        EXPECT_EQ(alphaAt(image, 50, 80), 0);
        EXPECT_EQ(alphaAt(image, 20, 50), 0);
        // The square's corner: inside upright, outside once turned into a diamond.
        EXPECT_EQ(alphaAt(image, 33, 33), turned ? 0 : 255);
        // The diamond's tip, past the upright square.
        EXPECT_EQ(alphaAt(image, 50, 76), turned ? 255 : 0);
    }
}

TEST(LayerCompositor, MasksClipStrokesAndTheirShadowsToTheBounds) {
    // A shadowed cross through a mask reaching well past it: the upright mask lies on pixel edges
    // (its pixels from 30 to 70), the turned one does not.
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned by 45 degrees" : "upright");
        auto root = rootOf(100, 100);
        auto mask = std::make_shared<Layer>();
        mask->setBounds({0, 0, 40, 40});
        mask->setPosition({50, 50});
        mask->setMasksToBounds(true);
        if (turned) mask->setTransform(AffineTransform::rotation(std::numbers::pi / 4));
        auto cross = std::make_shared<ShapeLayer>();
        cross->setAnchorPoint({0, 0});
        cross->setFrame({0, 0, 40, 40});
        paint::Path path;
        // The half point puts the upright stroke on whole pixels: 30 + 20.5 = 50.5, and 1.5 to
        // either side covers 49 to 52. The ends lie 40 past the mask on each side.
        path.moveTo({-40, 20.5});
        path.lineTo({80, 20.5});
        path.moveTo({20.5, -40});
        path.lineTo({20.5, 80});
        cross->setPath(path);
        cross->setStrokeColor(red);
        cross->setLineWidth(3);
        cross->setShadowOpacity(1);
        cross->setShadowRadius(3);
        cross->setShadowOffset({0, 0});
        mask->addSublayer(cross);
        root->addSublayer(mask);
        const RGBA8Image image = composeOnce(*root, 100, 100);
        EXPECT_TRUE(mostly(pixelAt(image, 50.5, 50.5), 0));
        if (!turned) {
            // The last pixels within the mask are drawn, the first ones past it not.
            for (const auto& [inside, outside] :
                 {std::pair{Point{30.5, 50.5}, Point{29.5, 50.5}}, std::pair{Point{69.5, 50.5}, Point{70.5, 50.5}},
                  std::pair{Point{50.5, 30.5}, Point{50.5, 29.5}}, std::pair{Point{50.5, 69.5}, Point{50.5, 70.5}}}) {
                EXPECT_TRUE(mostly(pixelAt(image, inside.x, inside.y), 0)) << inside.x << ", " << inside.y;
                EXPECT_EQ(alphaAt(image, outside.x, outside.y), 0) << outside.x << ", " << outside.y;
            }
            // The shadow too stays within: beside the line inside, nothing beside it outside.
            EXPECT_GT(alphaAt(image, 35.5, 53.5), 0);
            // y 53.5 is 1.5 past the stroke's edge at 52, so only the shadow can colour either
            // probe. x 35.5 is inside the mask's edge at 30 and x 25.5 outside it.
            EXPECT_EQ(alphaAt(image, 25.5, 53.5), 0);
        } else {
            // Along the turned arms, past the diamond's sides (20 points from the centre).
            EXPECT_TRUE(mostly(pixelAt(image, 50.5 + 12, 50.5 + 12), 0));
            // 18.5 off the centre on both axes is 26.2 along the arm, past the side at 20; the
            // probe above, 12.5 off on both, is 17.7 along and still inside.
            EXPECT_EQ(alphaAt(image, 50.5 + 18, 50.5 + 18), 0);
            EXPECT_EQ(alphaAt(image, 50.5 - 18, 50.5 + 18), 0);
        }
    }
}

TEST(LayerCompositor, ContentsFitTheBoundsAspectAndUpright) {
    // Top row green; the bottom row red on the left and blue on the right.
    const auto image = picture(4, 2, [](int x, int y) { return y == 0 ? green : (x < 2 ? red : blue); });
    auto root = rootOf(40, 40);
    auto layer = std::make_shared<Layer>();
    layer->setAnchorPoint({0, 0});
    layer->setFrame({0, 0, 40, 40});
    layer->setContents(image);
    // At this scale the picture's own size would be 2 by 1 points. No gravity is set, and the
    // probes expect it fitted to the bounds instead: its 2 to 1 shape takes the full width of 40
    // and a height of 20, from y 10 to 30.
    layer->setContentsScale(2);
    root->addSublayer(layer);
    // Device scale 2: the picture takes 80 by 40 pixels in the middle rows.
    const RGBA8Image drawn = composeOnce(*root, 80, 80, 2);
    EXPECT_EQ(alphaAt(drawn, 20, 5, 2), 0);
    EXPECT_EQ(alphaAt(drawn, 20, 35, 2), 0);
    EXPECT_TRUE(mostly(pixelAt(drawn, 20, 27.5, 2), 1));
    // The picture's bottom row fills y 10 to 20 and its green top row y 20 to 30, so a picture
    // drawn upside down fails here and above.
    EXPECT_TRUE(mostly(pixelAt(drawn, 5, 12.5, 2), 0));
    EXPECT_TRUE(mostly(pixelAt(drawn, 35, 12.5, 2), 2));
}

TEST(LayerCompositor, CentredContentsTakeTheirSizeFromTheContentsScale) {
    const auto image = picture(20, 10, [](int, int) { return red; });
    struct Case {
        double scale;
        bool paintsAt12; // 8 points left of the centre
    };
    // At scale 1 the 20 by 10 picture covers x 10 to 30 and y 15 to 25, so x 12 is painted. At
    // scale 2 it is 10 by 5 points and starts at x 15, leaving x 12 empty. y 27 is above it both
    // times.
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.scale);
        auto root = rootOf(40, 40);
        auto layer = std::make_shared<Layer>();
        layer->setFrame({0, 0, 40, 40});
        layer->setContents(image);
        layer->setContentsGravity(ContentsGravity::center);
        layer->setContentsScale(c.scale);
        root->addSublayer(layer);
        const RGBA8Image drawn = composeOnce(*root, 40, 40);
        EXPECT_TRUE(mostly(pixelAt(drawn, 20, 20), 0));
        EXPECT_EQ(alphaAt(drawn, 12, 20) > 200, c.paintsAt12);
        EXPECT_EQ(alphaAt(drawn, 20, 27), 0);
    }
}

TEST(LayerCompositor, ShapesAreStrokedWithTheirCapsOverASoftShadow) {
    auto root = rootOf(100, 100);
    auto shape = std::make_shared<ShapeLayer>();
    shape->setAnchorPoint({0, 0});
    shape->setFrame({0, 0, 100, 100});
    paint::Path line;
    line.moveTo({20, 60});
    line.lineTo({80, 60});
    shape->setPath(line);
    shape->setStrokeColor(red);
    shape->setLineWidth(4);
    root->addSublayer(shape);

    const RGBA8Image butt = composeOnce(*root, 100, 100);
    EXPECT_TRUE(mostly(pixelAt(butt, 50, 60), 0));
    // The stroke is 4 wide and covers y 58 to 62, so 63 is just past it. x 18.5 lies before the
    // line's start at 20 and stays empty as long as no cap reaches out.
    EXPECT_EQ(alphaAt(butt, 50, 63), 0);
    EXPECT_EQ(alphaAt(butt, 18.5, 60), 0);
    EXPECT_EQ(alphaAt(butt, 50, 50), 0);

    // A round cap adds half the width, 2 points, past each end and so reaches x 18, which the
    // repeated probe at 18.5 looks for.
    shape->setLineCap(paint::LineCap::round);
    shape->setShadowColor(blue);
    shape->setShadowOpacity(1);
    shape->setShadowRadius(4);
    // Negative y is down: the shadow is centred on y 50, clear of the stroke's lower edge at 58.
    shape->setShadowOffset({0, -10});
    const RGBA8Image shadowed = composeOnce(*root, 100, 100);
    EXPECT_TRUE(mostly(pixelAt(shadowed, 18.5, 60), 0));
    // Below the line, the shadow: blue, densest along the line's shadow and fading out.
    const Bytes under = pixelAt(shadowed, 50, 50);
    EXPECT_GT(under[2], 100);
    // The shadow colour is pure blue, so any red here would come from the stroke's own colour.
    EXPECT_EQ(under[0], 0);
    EXPECT_GT(under[3], alphaAt(shadowed, 50, 55.5));
    EXPECT_GT(alphaAt(shadowed, 50, 55.5), 0);
    EXPECT_EQ(alphaAt(shadowed, 50, 40), 0);
    // The extent covers what the shadow paints.
    const Rect extent = shape->shapeExtent();
    // The shadow's line ends at 58 - 10 = 48 and the radius of 4 spreads it to 44, so an extent
    // starting higher would leave out part of the blur.
    EXPECT_LE(extent.y, 44);
}

TEST(LayerCompositor, TheSameTreeGivesTheSameBytes) {
    // Each call makes new layers, so equal bytes cannot come from shared objects. The shift moves
    // the squares and the curve's control point; the half point used at the end proves that the
    // comparison can tell two trees apart.
    const auto build = [](double shift) {
        auto root = rootOf(120, 80);
        for (int i = 0; i < 12; ++i) {
            auto layer =
                filled({5.0 + 9 * i + shift, 7.0 + 5 * (i % 4), 8, 8}, Color(0.2f * (i % 5), 0.5f, 0.9f, 0.7f));
            layer->setTransform(AffineTransform::rotation(0.3 * i));
            root->addSublayer(layer);
        }
        auto shape = std::make_shared<ShapeLayer>();
        paint::Path curve;
        curve.moveTo({10, 60});
        curve.quadTo({60, 90 + shift}, {110, 60});
        shape->setPath(curve);
        shape->setStrokeColor(Color(1, 0.9f, 0.6f, 1));
        shape->setLineWidth(1.65);
        shape->setLineCap(paint::LineCap::round);
        shape->setShadowOpacity(0.6);
        shape->setShadowRadius(2);
        shape->setShadowOffset({0, 0});
        root->addSublayer(shape);
        return root;
    };
    const RGBA8Image first = composeOnce(*build(0), 120, 80);
    EXPECT_EQ(composeOnce(*build(0), 120, 80).pixels, first.pixels);
    EXPECT_NE(composeOnce(*build(0.5), 120, 80).pixels, first.pixels);
}

// A busy picture of 320 by 200 points: a backdrop, a masked group, sprites in and out of it,
// trails with shadows near and far, a masked shape and stroke, and a picture on whole points.
struct BusyScene {
    static constexpr int width = 320, height = 200;
    std::shared_ptr<Layer> root, group, stamp;
    // The fields share ownership with the tree, so a layer that a step takes out lives on:
    // sprites[6] is removed and put back later.
    std::vector<std::shared_ptr<Layer>> sprites;
    std::shared_ptr<ShapeLayer> trail, dropped, leaf, vine;

    BusyScene() {
        root = rootOf(width, height);
        auto backdrop = std::make_shared<Layer>();
        backdrop->setAnchorPoint({0, 0});
        backdrop->setFrame({0, 0, width, height});
        // Stretched from 64 by 40 to 320 by 200, each source pixel becomes 5 by 5. At alpha 0.8
        // the backdrop does not cover what lies under it, so drawing a region again without
        // clearing it first would change the bytes.
        backdrop->setContents(picture(64, 40, [](int x, int y) { return Color(x / 64.0f, y / 40.0f, 0.5f, 0.8f); }));
        backdrop->setContentsGravity(ContentsGravity::resize);
        root->addSublayer(backdrop);

        group = std::make_shared<Layer>();
        // The group's position, its centre, is thus (160, 100), and the later move to (170, 110)
        // shifts it and its sublayers by 10 points each way.
        group->setFrame({100, 50, 120, 100});
        group->setMasksToBounds(true);
        root->addSublayer(group);
        const auto sprite = picture(8, 8, [](int x, int y) { return Color(1, 1, 1, (x + y) % 3 ? 1.0f : 0.4f); });
        for (int i = 0; i < 20; ++i) {
            auto layer = std::make_shared<Layer>();
            layer->setBounds({0, 0, 11, 11});
            // Two rows of ten, 14 apart. Odd sprites read these coordinates in the group, which is
            // 120 wide, so 9 and 19 at x 138 fall past its mask while the other odd ones are
            // inside.
            layer->setPosition({12.0 + 14 * (i % 10), 20.0 + 60 * (i / 10)});
            layer->setContents(sprite);
            layer->setContentsScale(2);
            layer->setTransform(AffineTransform::rotation(0.2 * i));
            (i % 2 ? group : root)->addSublayer(layer);
            // Even indices start in the root and odd ones in the group; the steps pick sprites by
            // that numbering.
            sprites.push_back(layer);
        }
        trail = std::make_shared<ShapeLayer>();
        paint::Path path;
        path.moveTo({30, 150});
        path.quadTo({80, 190}, {140, 160});
        trail->setPath(path);
        trail->setStrokeColor(Color(1, 0.8f, 0.5f, 1));
        trail->setLineWidth(1.65);
        trail->setLineCap(paint::LineCap::round);
        trail->setShadowOpacity(0.6);
        trail->setShadowRadius(2);
        trail->setShadowOffset({0, 0});
        root->addSublayer(trail);
        // A trail whose shadow falls well below it.
        dropped = std::make_shared<ShapeLayer>();
        paint::Path low;
        low.moveTo({170, 190});
        low.cubicTo({200, 160}, {240, 195}, {300, 170});
        dropped->setPath(low);
        dropped->setStrokeColor(Color(0.9f, 0.9f, 1, 1));
        dropped->setLineWidth(2.5);
        dropped->setShadowColor(Color(0.2f, 0.1f, 0.5f, 1));
        dropped->setShadowOpacity(0.8);
        dropped->setShadowRadius(3);
        // Dropping the shadow by 30 with a radius of only 3 parts it from the stroke, so a change
        // to this layer has to reach an area well away from its line.
        dropped->setShadowOffset({6, -30});
        root->addSublayer(dropped);
        // A shape in the mask, filled and with its shadow offset, and a picture at its own size on
        // whole points.
        leaf = std::make_shared<ShapeLayer>();
        leaf->setFrame({10, 10, 60, 40});
        paint::Path outline;
        outline.addEllipse({0, 0, 50, 30});
        leaf->setPath(outline);
        leaf->setFillColor(Color(0.3f, 0.8f, 0.4f, 0.7f));
        leaf->setStrokeColor(Color(0.1f, 0.3f, 0.1f, 1));
        leaf->setLineWidth(2);
        leaf->setShadowOpacity(0.5);
        leaf->setShadowOffset({3, -4});
        group->addSublayer(leaf);
        // A stroke in the mask, reaching past its edge, its shadow dropped below it.
        vine = std::make_shared<ShapeLayer>();
        paint::Path vinePath;
        // The path runs from -20 to 140 against a group 120 wide, so the mask cuts it at both
        // sides.
        vinePath.moveTo({-20, 70});
        vinePath.cubicTo({30, 110}, {80, 40}, {140, 80});
        vine->setPath(vinePath);
        vine->setStrokeColor(Color(0.8f, 0.4f, 0.9f, 1));
        vine->setLineWidth(2);
        vine->setLineCap(paint::LineCap::round);
        vine->setShadowOpacity(0.7);
        vine->setShadowRadius(2.5);
        vine->setShadowOffset({2, -5});
        group->addSublayer(vine);
        stamp = std::make_shared<Layer>();
        stamp->setAnchorPoint({0, 0});
        stamp->setFrame({250, 20, 16, 16});
        stamp->setContents(picture(16, 16, [](int x, int y) { return Color(x / 16.0f, 0.2f, y / 16.0f, 0.9f); }));
        root->addSublayer(stamp);
    }
};

// The compositor draws again only what changes reach; whatever it kept, each picture must equal
// the one drawn afresh from the same tree.
TEST(LayerCompositor, RepaintingWhatChangedGivesTheBytesOfAFreshComposition) {
    BusyScene scene;
    constexpr int width = BusyScene::width, height = BusyScene::height;
    auto& root = scene.root;
    auto& group = scene.group;
    auto& stamp = scene.stamp;
    auto& sprites = scene.sprites;
    auto& trail = scene.trail;
    auto& dropped = scene.dropped;
    auto& leaf = scene.leaf;
    auto& vine = scene.vine;
    // This compositor lasts through the whole test. The first composition fills it, and each step
    // then starts from what it kept.
    LayerCompositor compositor;
    compositor.compose(*root, width, height);
    EXPECT_TRUE(compositor.lastStats().full);
    compositor.compose(*root, width, height);
    EXPECT_EQ(compositor.lastStats().repaintedPixels, 0u);

    // The steps run in order and each leaves its change in the tree, so they cannot be shuffled
    // freely: sprites[6] has to go before it comes back, and the vine fades where its move left
    // it.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a sprite moves",
         [&] {
             sprites[0]->setPosition({40, 100});
         }},
        {"a sprite fades", [&] { sprites[2]->setOpacity(0.3); }},
        {"the group moves its masked sprites",
         [&] {
             group->setPosition({170, 110});
         }},
        {"the group fades", [&] { group->setOpacity(0.5); }},
        {"a sprite hides", [&] { sprites[4]->setHidden(true); }},
        {"a sprite goes", [&] { sprites[6]->removeFromSuperlayer(); }},
        {"a sprite comes back behind the trail", [&] { root->insertSublayer(sprites[6], *trail); }},
        {"a sprite is raised to the front", [&] { root->addSublayer(sprites[8]); }},
        {"a sprite changes its picture",
         [&] { sprites[10]->setContents(picture(4, 4, [](int, int) { return red; })); }},
        {"a sprite passes over the trail",
         [&] {
             sprites[0]->setPosition({80, 168});
         }},
        {"the trail bends",
         [&] {
             paint::Path bent;
             bent.moveTo({30, 150});
             bent.quadTo({90, 120}, {160, 140});
             trail->setPath(bent);
         }},
        {"the trail moves and its shadow with it",
         [&] {
             trail->setPosition({200, 80});
         }},
        {"a sprite leaves the picture",
         [&] {
             // Here the 11 point sprite is wholly off the picture, so only its old place is left
             // to repaint.
             sprites[12]->setPosition({-50, -50});
         }},
        {"the dropped shadow's trail moves",
         [&] {
             dropped->setPosition({150, 90});
         }},
        {"the masked shape moves within its mask",
         [&] {
             leaf->setPosition({60, 40});
         }},
        {"the masked stroke moves across its mask's edge",
         [&] {
             vine->setPosition({-15, 12});
         }},
        {"the masked stroke fades", [&] { vine->setOpacity(0.6); }},
        {"the picture moves by whole points",
         [&] {
             stamp->setPosition({262, 44});
         }},
        {"several at once",
         [&] {
             // x runs from 20 to 140 and y from 82 to 106. The odd sprites read that in the group
             // and the even ones in the root, so one step changes both, and sprite 19 at x 140
             // stays past the mask.
             for (int i = 13; i < 20; ++i) sprites[i]->setPosition({20.0 * i - 240, 30.0 + 4 * i});
         }},
    };
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change();
        const RGBA8Image& kept = compositor.compose(*root, width, height);
        // A full redraw would match the reference without testing anything, so each step must take
        // the partial path and still paint something.
        EXPECT_FALSE(compositor.lastStats().full);
        EXPECT_GT(compositor.lastStats().repaintedPixels, 0u);
        // An empty string means equal; otherwise the failure message says how many bytes are off
        // and where the first one is.
        EXPECT_EQ(difference(kept, composeOnce(*root, width, height)), "");
    }
}

TEST(LayerCompositor, AMovedSpriteRepaintsOnlyAroundItsTwoPlaces) {
    constexpr int width = 640, height = 400;
    auto root = rootOf(width, height);
    root->setBackgroundColor(Color(0.1f, 0.1f, 0.2f, 1));
    std::vector<std::shared_ptr<Layer>> dots;
    for (int i = 0; i < 50; ++i) {
        dots.push_back(filled({12.0 * i, 5.0 * i, 6, 6}, Color(1, 1, 1, 0.5f)));
        root->addSublayer(dots.back());
    }
    LayerCompositor compositor;
    compositor.compose(*root, width, height);
    // The same value again is no change.
    dots[3]->setPosition(dots[3]->position());
    compositor.compose(*root, width, height);
    EXPECT_EQ(compositor.lastStats().repaintedPixels, 0u);

    // A 6 point dot can straddle at most two tile columns and two tile rows, hence four tiles a
    // place. Both places come to 8 * 1024 = 8192 of the picture's 256000 pixels.
    dots[3]->setPosition({300, 300});
    compositor.compose(*root, width, height);
    // At most four tiles of 32 by 32 at each place.
    EXPECT_LE(compositor.lastStats().repaintedPixels, 8u * 32 * 32);
    EXPECT_GT(compositor.lastStats().repaintedPixels, 0u);
}

TEST(LayerCompositor, ANewSizeOrScaleDrawsEverything) {
    auto root = rootOf(50, 50);
    root->addSublayer(filled({0, 0, 10, 10}, red));
    LayerCompositor compositor;
    compositor.compose(*root, 50, 50);
    // The tree is untouched here, so the full redraw comes from the size alone.
    compositor.compose(*root, 60, 50);
    EXPECT_TRUE(compositor.lastStats().full);
    EXPECT_EQ(compositor.image().width, 60);
    compositor.setDeviceScale(2);
    const RGBA8Image& doubled = compositor.compose(*root, 100, 100);
    EXPECT_TRUE(compositor.lastStats().full);
    // The lower left square of 10 points: the last 20 rows, the first 20 columns.
    EXPECT_EQ(doubled.pixel(19, 99)[3], 255);
    // The square ends at 10 * 2 = 20 pixels: columns 0 to 19 and, counted from the top, rows 80 to
    // 99. (19, 80) is its far corner; column 20 and row 79 are the first ones outside.
    EXPECT_EQ(doubled.pixel(19, 80)[3], 255);
    EXPECT_EQ(doubled.pixel(20, 99)[3], 0);
    EXPECT_EQ(doubled.pixel(19, 79)[3], 0);
    EXPECT_TRUE(compositor.compose(*root, 0, 10).isEmpty());
}

TEST(LayerCompositor, TheNativeWordOrderHoldsTheSamePixels) {
    auto root = rootOf(160, 96);
    auto dot = filled({5, 5, 20, 12}, Color(0.9f, 0.4f, 0.1f, 0.8f));
    dot->setTransform(AffineTransform::rotation(0.4));
    root->addSublayer(dot);
    root->addSublayer(filled({30, 20, 16, 16}, Color(0.1f, 0.3f, 1, 0.6f)));
    LayerCompositor native;
    // Chosen before the first composition, so this compositor works in that order throughout,
    // while the reference is converted afterwards by withOrder.
    native.setOutputOrder(ChannelOrder::argb32);
    EXPECT_EQ(native.compose(*root, 160, 96).order, ChannelOrder::argb32);
    EXPECT_EQ(native.image().pixels, withOrder(composeOnce(*root, 160, 96), ChannelOrder::argb32).pixels);
    // Repainted in that order too.
    dot->setPosition({40, 12});
    EXPECT_EQ(native.compose(*root, 160, 96).pixels,
              withOrder(composeOnce(*root, 160, 96), ChannelOrder::argb32).pixels);
    // Part of the second picture was kept, so the match above also covers words left from the
    // first composition.
    EXPECT_FALSE(native.lastStats().full);
}
