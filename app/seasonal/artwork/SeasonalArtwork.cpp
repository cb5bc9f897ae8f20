/*
 * Paints the holiday pictures from fixed vector shapes, back to front, so the order of the calls
 * decides what covers what. The shamrock and the leaf are moved and scaled to the caller's point
 * and size, while the other figures use fixed coordinates in whatever space the painter currently
 * has. Gradient shapes go through seasonalGradientFill(), which clips to the outline and removes
 * the clip again. Line colour, width and cap are left on the painter on purpose, so each figure
 * sets the ones it depends on before stroking.
 */
#include "app/seasonal/artwork/SeasonalArtwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tumbletoe {

using platform::Color;
using platform::paint::LineCap;
using platform::paint::Painter;
using platform::paint::Path;
using platform::paint::Point;
using platform::paint::Rect;

namespace {

constexpr double pi = std::numbers::pi;

using SavedState = platform::paint::SavedPainterState;

// A frame for a painter's transforms: leaving it undoes them (and any clip made within), but the
// stroke colour, line width and line cap set through it stay set on the painter afterwards, as
// every painter here leaves the line settings it used. A frame within another hands what was set
// through it on to the outer one.
class TransformFrame {
public:
    explicit TransformFrame(Painter& painter, TransformFrame* outer = nullptr) : painter_(painter), outer_(outer) {
        painter_.save();
    }
    // Restoring comes first, since it would otherwise wipe out the line settings put back after
    // it. They are also copied to the outer frame, whose own restore would lose them again. After
    // shamrock() the painter therefore has the last leaf's colour and width 0.7, but the round cap
    // set through the outer frame.
    ~TransformFrame() {
        painter_.restore();
        if (strokeColor_) painter_.setStrokeColor(*strokeColor_);
        if (lineWidth_) painter_.setLineWidth(*lineWidth_);
        if (lineCap_) painter_.setLineCap(*lineCap_);
        if (!outer_) return;
        if (strokeColor_) outer_->strokeColor_ = strokeColor_;
        if (lineWidth_) outer_->lineWidth_ = lineWidth_;
        if (lineCap_) outer_->lineCap_ = lineCap_;
    }
    TransformFrame(const TransformFrame&) = delete;
    TransformFrame& operator=(const TransformFrame&) = delete;

    // Line settings made inside a frame have to go through it: one made directly on the painter is
    // not recorded and ends with the frame.
    void setStroke(std::uint32_t color, double width, float alpha = 1.0f) {
        strokeColor_ = Color::rgb(color, alpha);
        lineWidth_ = width;
        painter_.setStrokeColor(*strokeColor_);
        painter_.setLineWidth(width);
    }
    void setLineCap(LineCap cap) {
        lineCap_ = cap;
        painter_.setLineCap(cap);
    }

private:
    Painter& painter_;
    // Must outlive this frame, as the destructor writes to it; declaring the inner frame in a
    // nested scope ensures that.
    TransformFrame* outer_;
    std::optional<Color> strokeColor_;
    std::optional<double> lineWidth_;
    std::optional<LineCap> lineCap_;
};

void ellipse(Painter& painter, Rect rect, std::uint32_t color, float alpha = 1.0f) {
    painter.setFillColor(Color::rgb(color, alpha));
    painter.fillEllipse(rect);
}

void rectangle(Painter& painter, Rect rect, std::uint32_t color, float alpha = 1.0f) {
    painter.setFillColor(Color::rgb(color, alpha));
    painter.fillRect(rect);
}

void strokeLine(Painter& painter, Point from, Point to) {
    Path path;
    path.moveTo(from);
    path.lineTo(to);
    painter.stroke(path);
}

void strokeQuad(Painter& painter, Point from, Point control, Point to) {
    Path path;
    path.moveTo(from);
    path.quadTo(control, to);
    painter.stroke(path);
}

void setStroke(Painter& painter, std::uint32_t color, double width, float alpha = 1.0f) {
    painter.setStrokeColor(Color::rgb(color, alpha));
    painter.setLineWidth(width);
}

std::vector<Color> colors(std::initializer_list<std::uint32_t> values) {
    std::vector<Color> result;
    for (const std::uint32_t value : values) result.push_back(Color::rgb(value));
    return result;
}

void gradientFill(Painter& painter, const Path& outline, Point start, Point end,
                  std::initializer_list<std::uint32_t> values) {
    seasonalGradientFill(painter, outline, start, end, colors(values));
}

Path ellipsePath(Rect rect) {
    Path path;
    path.addEllipse(rect);
    return path;
}

} // namespace

Color seasonalBlend(Color color, double fraction, Color target) {
    if (!std::isfinite(fraction)) return color;
    const float k = static_cast<float>(std::clamp(fraction, 0.0, 1.0));
    const auto mix = [k](float from, float to) { return from + (to - from) * k; };
    return Color(mix(color.red, target.red), mix(color.green, target.green), mix(color.blue, target.blue),
                 mix(color.alpha, target.alpha));
}

std::optional<SeasonalGradient> seasonalGradient(const std::vector<Color>& colors) {
    if (colors.empty()) return std::nullopt;
    SeasonalGradient gradient;
    const std::size_t last = colors.size() - 1;
    for (std::size_t index = 0; index < colors.size(); ++index) {
        // Spreads the stops evenly: three colours land at 0, 0.5 and 1. A single colour gets
        // location 0, which avoids dividing zero by zero.
        const double location = last == 0 ? 0.0 : static_cast<double>(index) / static_cast<double>(last);
        gradient.stops.push_back({location, colors[index]});
    }
    return gradient;
}

void seasonalGradientFill(Painter& painter, const Path& outline, Point start, Point end,
                          const std::vector<Color>& colors) {
    const auto gradient = seasonalGradient(colors);
    if (!gradient) return;
    // Keeps the clip local to this fill; without it, later drawing would be confined to this
    // outline.
    SavedState saved(painter);
    painter.clip(outline, platform::paint::FillRule::nonZero);
    platform::paint::LinearGradient linear;
    linear.start = start;
    linear.end = end;
    linear.stops = gradient->stops;
    painter.drawGradient(linear);
}

// Alternates long and short corners every 45 degrees, which makes four points along the axes. With
// radius 6 the inner corners lie 1.68 from the centre.
void seasonalStar(Painter& painter, Point center, double radius, Color color) {
    Path path;
    for (int corner = 0; corner < 8; ++corner) {
        const double angle = corner * pi / 4.0;
        const double distance = corner % 2 == 0 ? radius : 0.28 * radius;
        const Point point{center.x + std::cos(angle) * distance, center.y + std::sin(angle) * distance};
        if (corner == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.close();
    painter.setFillColor(color);
    painter.fill(path, platform::paint::FillRule::nonZero);
}

namespace SeasonalHolidayArtwork {

// The remainder of a negative number is zero or negative in C++, so -1 gives -1 and is lifted to
// frame 3; 5 gives frame 1.
int walkingFrame(int variant) {
    const int frame = variant % 4;
    return frame < 0 ? frame + 4 : frame;
}

// Frames 0 and 2 are the neutral stance, and 1 and 3 are opposite strides, so counting the variant
// upwards gives a walk that repeats after four steps.
double legOffset(int variant) {
    static constexpr std::array<double, 4> offsets{0.0, 3.0, 0.0, -3.0};
    return offsets[static_cast<std::size_t>(walkingFrame(variant))];
}

void shamrock(Painter& painter, Point at, double size, std::uint32_t color) {
    TransformFrame frame(painter);
    painter.translate(at.x, at.y);
    // The shapes below are laid out for size 16, so size 32 doubles them. Their origin is where
    // the leaves meet the stem.
    painter.scale(size / 16.0, size / 16.0);

    frame.setStroke(0x2F7950, 2.0);
    frame.setLineCap(LineCap::round);
    strokeQuad(painter, {0, 0}, {-1, -10}, {7, -16});

    // One leaf outline is drawn three times, 120 degrees apart. The inner frame undoes each
    // rotation, so the turns do not add up, and passes its line settings to the outer frame.
    for (const double turn : {0.0, 2.0 * pi / 3.0, -2.0 * pi / 3.0}) {
        TransformFrame leafFrame(painter, &frame);
        painter.rotate(turn);
        Path leaf;
        leaf.moveTo({0, -1});
        leaf.cubicTo({-18, 6}, {-13, 24}, {-3, 16});
        leaf.cubicTo({11, 27}, {20, 5}, {0, -1});
        leaf.close();
        gradientFill(painter, leaf, {-5, 16}, {0, 0}, {0x9DD88A, color, 0x287747});
        leafFrame.setStroke(0xE0EFBB, 0.7, 0.45f);
        strokeLine(painter, {0, 1}, {1, 12});
    }
}

void autumnLeaf(Painter& painter, Point at, double size, std::uint32_t color, double angle) {
    TransformFrame frame(painter);
    // Moving the origin first makes the leaf turn and scale about the given point rather than
    // about the painter's origin.
    painter.translate(at.x, at.y);
    painter.rotate(angle);
    // Size 24 draws the coordinates as written. That is not the height of the leaf: its outline
    // then runs from -20 to 29, 49 units.
    painter.scale(size / 24.0, size / 24.0);

    Path outline;
    outline.moveTo({0, -20});
    outline.cubicTo({-20, -12}, {-18, -2}, {-19, 6});
    for (const Point point : {Point{-11, 4}, Point{-15, 19}, Point{-5, 14}, Point{0, 29}, Point{7, 15}, Point{18, 19},
                              Point{13, 5}, Point{22, 7}})
        outline.lineTo(point);
    outline.cubicTo({19, -7}, {9, -17}, {0, -20});
    outline.close();
    gradientFill(painter, outline, {-14, 24}, {12, -16}, {0xF5CB83, color, 0x9F573C});

    frame.setStroke(0x895637, 1.0, 0.72f);
    frame.setLineCap(LineCap::round);
    // The five lines are collected in one path, so the translucent colour is laid down by a single
    // stroke. The middle line starts at -28, eight units below the outline, and that part forms
    // the stalk.
    Path veins;
    const std::array<std::pair<Point, Point>, 5> lines{
        {{{0, -28}, {0, 22}}, {{0, -11}, {-13, 0}}, {{0, 0}, {-13, 11}}, {{0, -11}, {13, 0}}, {{0, 0}, {13, 11}}}};
    for (const auto& [from, to] : lines) {
        veins.moveTo(from);
        veins.lineTo(to);
    }
    painter.stroke(veins);
}

// The walk offset moves opposite sides in opposite directions. For variant 1 it is 3: the left
// leg, shoe and hand drop by 3 while the right ones rise by 3.
void leprechaun(Painter& painter, int variant) {
    const double o = legOffset(variant);
    struct Leg {
        double side;
        double x;
    };
    const std::array<Leg, 2> legs{{{-1.0, 53.0}, {1.0, 75.0}}};

    // Legs, shoes and shoe buckles are painted in separate passes that share one offset, so the
    // parts of a foot stay together. The shoe covers the lowest 5 units of its leg, and the coat
    // painted later hides the top.
    for (const Leg& leg : legs) rectangle(painter, {leg.x - 5, 18 + leg.side * o, 10, 28}, 0x3B6750);
    for (const Leg& leg : legs) {
        Path shoe;
        shoe.addRoundedRect({leg.x - 6, 13 + leg.side * o, 20, 10}, 4, 4);
        gradientFill(painter, shoe, {leg.x, 24}, {leg.x, 12}, {0x60513E, 0x302F29});
    }
    for (const Leg& leg : legs) rectangle(painter, {leg.x + 2, 17 + leg.side * o, 4, 3}, 0xDBB766);

    Path coat;
    coat.moveTo({48, 71});
    coat.cubicTo({42, 60}, {43, 45}, {36, 33});
    coat.quadTo({47, 26}, {63, 35});
    coat.quadTo({79, 28}, {88, 33});
    coat.cubicTo({85, 50}, {85, 65}, {80, 71});
    coat.close();
    gradientFill(painter, coat, {43, 72}, {88, 29}, {0x82BB78, 0x3E8A5C, 0x286444});

    setStroke(painter, 0x2C6847, 11.0);
    painter.setLineCap(LineCap::round);
    // The sleeves end at the same offset as the hands painted next, so a change to one must be
    // made to the other or the hands come loose.
    strokeLine(painter, {45, 66}, {34, 47 - o});
    strokeLine(painter, {83, 66}, {94, 47 + o});
    ellipse(painter, {28, 40 - o, 11, 12}, 0xECC6A0);
    ellipse(painter, {90, 40 + o, 11, 12}, 0xECC6A0);

    rectangle(painter, {58, 45, 13, 23}, 0xE3D7B6);
    rectangle(painter, {43, 42, 41, 6}, 0x554838);
    setStroke(painter, 0xEDD384, 2.0);
    Path beltBuckle;
    beltBuckle.addRect({60, 40, 10, 9});
    painter.stroke(beltBuckle);
    ellipse(painter, {63, 52, 2.6, 2.6}, 0xC8A45C);
    ellipse(painter, {63, 59, 2.6, 2.6}, 0xC8A45C);

    // The ears come before the head, which covers their inner parts and leaves 5 units showing on
    // the left and 4 on the right.
    ellipse(painter, {43, 76, 12, 14}, 0xE7BA93);
    ellipse(painter, {78, 76, 12, 14}, 0xE7BA93);
    gradientFill(painter, ellipsePath({48, 68, 38, 34}), {51, 99}, {83, 69}, {0xF5D9B6, 0xE9BE97});

    Path beard;
    beard.moveTo({49, 81});
    beard.cubicTo({38, 68}, {51, 56}, {64, 55});
    beard.cubicTo({82, 54}, {95, 73}, {85, 81});
    // This closing curve sags to about y 76.5 in the middle, so the beard's upper edge passes just
    // under the nose, which starts at 77.
    beard.quadTo({66, 72}, {49, 81});
    beard.close();
    gradientFill(painter, beard, {48, 83}, {81, 56}, {0xD59A54, 0xB86C39, 0x8E4B30});

    ellipse(painter, {65, 77, 13, 10}, 0xE8B18A);
    ellipse(painter, {58, 85, 3.2, 4.2}, 0x3D433B);
    ellipse(painter, {78, 85, 3.2, 4.2}, 0x3D433B);
    ellipse(painter, {58.8, 87.1, 1, 1.2}, 0xFFFFFF);
    ellipse(painter, {78.8, 87.1, 1, 1.2}, 0xFFFFFF);

    setStroke(painter, 0xF1BE72, 0.9, 0.65f);
    // Five strands 6 units apart, each bowed to the left by a control point 4 units before its
    // start.
    for (const double a : {51.0, 57.0, 63.0, 69.0, 75.0}) strokeQuad(painter, {a, 74}, {a - 4, 68}, {a + 2, 62});

    Path hat;
    hat.moveTo({48, 96});
    hat.lineTo({52, 122});
    hat.quadTo({68, 126}, {82, 121});
    hat.lineTo({87, 96});
    hat.close();
    gradientFill(painter, hat, {50, 122}, {85, 96}, {0x73AC64, 0x2D7650});
    rectangle(painter, {49, 98, 37, 7}, 0x4C4538);
    setStroke(painter, 0xEBCB74, 2.0);
    Path hatBuckle;
    hatBuckle.addRect({68, 97, 10, 9});
    painter.stroke(hatBuckle);
    // The brim is painted last so that it hides the straight lower edge of the crown at 96 and the
    // bottom of the band.
    ellipse(painter, {38, 92, 57, 8}, 0x377B50);
}

void turkey(Painter& painter, int variant) {
    const double o = legOffset(variant);

    // Nine tail feathers fan out around (57, 40), from -0.68 to 0.68 radians or about 39 degrees
    // to each side. Each starts from an unrotated frame, and the body painted afterwards covers
    // the point where they meet.
    for (int k = -4; k <= 4; ++k) {
        TransformFrame feather(painter);
        painter.translate(57, 40);
        painter.rotate(0.17 * k);
        gradientFill(painter, ellipsePath({-10, 0, 20, 77}), {-8, 12}, {6, 76}, {0xA96139, 0x75462F, 0xC39453});
        feather.setStroke(0xE4BF7A, 5.0);
        Path band;
        // The upper half of a circle, peaking at y 70, which puts the pale band near the tip of a
        // feather 77 units long.
        band.addArc({0, 62}, 8, 0, pi, platform::paint::ArcDirection::counterclockwise);
        painter.stroke(band);
        feather.setStroke(0x513A2A, 1.3, 0.8f);
        strokeLine(painter, {0, 0}, {0, 66});
    }

    setStroke(painter, 0xB37C46, 4.0);
    painter.setLineCap(LineCap::round);
    for (const Point hip : {Point{53, 31}, Point{73, 31}}) {
        // The shift moves a foot sideways and up by the same amount, with opposite signs for the
        // two legs. For variant 1 the feet stand at (50, 9) and (76, 15). The hips stay fixed
        // under the body.
        const double shift = hip.x < 60 ? -o : o;
        const Point foot{hip.x + shift, 12 + shift};
        strokeLine(painter, hip, foot);
        strokeLine(painter, foot, {foot.x + 10, foot.y - 2});
        strokeLine(painter, foot, {foot.x - 4, foot.y - 4});
    }

    gradientFill(painter, ellipsePath({38, 23, 56, 56}), {43, 73}, {89, 27}, {0xA6784A, 0x71503A, 0x4D3B2E});
    gradientFill(painter, ellipsePath({41, 34, 37, 35}), {42, 64}, {76, 35}, {0xC29B67, 0x805D3E});
    setStroke(painter, 0xDFC193, 1.0, 0.68f);
    // Each row holds the start height at x 47, the end x at height 38 and the control height at x
    // 62. Stepping these by 4, 3 and 3 gives nested feather lines on the wing.
    const std::array<std::array<double, 3>, 5> feathers{
        {{44, 61, 53}, {48, 64, 56}, {52, 67, 59}, {56, 70, 62}, {60, 73, 65}}};
    for (const auto& [a, b, c] : feathers) strokeQuad(painter, {47, a}, {62, c}, {b, 38});

    Path neck;
    neck.moveTo({77, 58});
    neck.cubicTo({93, 66}, {80, 81}, {85, 93});
    neck.quadTo({103, 106}, {101, 84});
    neck.cubicTo({96, 74}, {101, 64}, {89, 57});
    neck.close();
    gradientFill(painter, neck, {84, 95}, {97, 59}, {0xA1C2C4, 0x749AA5, 0x5F7A87});

    ellipse(painter, {81, 84, 23, 22}, 0xA1C1C5);
    Path beak;
    beak.moveTo({101, 95});
    beak.lineTo({116, 88});
    beak.lineTo({101, 87});
    beak.close();
    painter.setFillColor(Color::rgb(0xD7AC60));
    painter.fill(beak);
    // Spans 70 to 94 while the head begins at 84, so it hangs 14 units below the head, in front of
    // the neck.
    ellipse(painter, {96, 70, 8, 24}, 0xBC6254);
    ellipse(painter, {95, 99, 12, 6}, 0xC97460);
    ellipse(painter, {95, 94, 4.2, 4.8}, 0x303C3C);
    ellipse(painter, {96, 96.5, 1.5, 1.5}, 0xFFFFFF);
}

void rainbow(Painter& painter) {
    // Set explicitly because other figures leave a round cap behind, which would push the ends of
    // the bands below their flat base at y 24.
    painter.setLineCap(LineCap::butt);
    painter.setLineWidth(6.0);
    // The radii step by 6, the same as the line width, so the bands touch without overlapping: 57
    // covers 54 to 60 and 51 covers 48 to 54. Change both together, or gaps or doubled translucent
    // seams appear.
    const std::array<std::pair<double, std::uint32_t>, 6> arcs{
        {{57, 0xE98D89}, {51, 0xF0B77C}, {45, 0xF1D887}, {39, 0x91C69B}, {33, 0x87B9D7}, {27, 0xB2A1CE}}};
    for (const auto& [radius, color] : arcs) {
        painter.setStrokeColor(Color::rgb(color, 0.88f));
        Path arc;
        arc.addArc({64, 24}, radius, 0, pi, platform::paint::ArcDirection::counterclockwise);
        painter.stroke(arc);
    }
    // Two groups of three puffs, painted after the arcs so that they cover the feet of the outer
    // bands.
    for (const Rect cloud : {Rect{-1, 17, 14, 10.5}, Rect{3, 17, 20, 15}, Rect{14, 17, 14, 10.5},
                             Rect{99, 17, 14, 10.5}, Rect{103, 17, 20, 15}, Rect{114, 17, 14, 10.5}})
        ellipse(painter, cloud, 0xF6F5E9, 0.88f);
}

void potOfGold(Painter& painter) {
    Path pot;
    pot.moveTo({31, 66});
    pot.cubicTo({19, 54}, {23, 27}, {43, 21});
    pot.cubicTo({94, 3}, {114, 45}, {96, 65});
    pot.close();
    gradientFill(painter, pot, {36, 65}, {95, 20}, {0x596A5C, 0x293A32, 0x15281F});

    setStroke(painter, 0x778078, 5.0);
    painter.stroke(ellipsePath({25, 57, 77, 17}));

    for (int k = 0; k <= 16; ++k) {
        // Remainders scatter the 17 coins without a random generator, so the pile looks the same
        // on each drawing. Coin 0 is at (24, 59) and coin 4 at (36, 67), because 76 % 64 is 12 and
        // 52 % 22 is 8.
        const double x = 24 + (19 * k) % 64;
        const double y = 59 + (13 * k) % 22;
        ellipse(painter, {x, y, 14, 7}, 0xD49D3D);
        // The lighter face sits 3 units higher than the dark oval, which leaves a dark lower edge
        // that gives the coin thickness.
        ellipse(painter, {x + 1, y + 3, 12, 5}, 0xF2CE6F);
        setStroke(painter, 0xFFF1B5, 0.7);
        painter.stroke(ellipsePath({x + 3, y + 4, 8, 3}));
    }

    seasonalStar(painter, {46, 88}, 6, Color::rgb(0xFFF1BC));
    seasonalStar(painter, {93, 81}, 3.5, Color::rgb(0xFFE19A));
}

} // namespace SeasonalHolidayArtwork

} // namespace tumbletoe
