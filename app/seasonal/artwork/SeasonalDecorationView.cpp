/*
 * Paints a still picture of seasonal decorations for a given size and keeps it as the contents of
 * a layer. A change of theme, size or scale leads to repaint, which asks picture for a bitmap;
 * picture sizes the bitmap, scales its painter to points and hands over to draw, which picks the
 * theme's painter. The theme painters scatter things by remainders of loop indices instead of
 * random numbers. They share the painter's state: a colour, width or cap set in one step carries
 * into the next unless a saved state encloses it, so the order of calls matters.
 */
#include "app/seasonal/artwork/SeasonalDecorationView.h"

#include "app/seasonal/artwork/SeasonalArtwork.h"
#include "app/seasonal/effects/SeasonalChristmasLights.h"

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

// floor(value) held to 0 ... cap; 0 when it is not a number.
int floorCount(double value, int cap) {
    // Both tests come before the cast because converting a NaN, or a value outside int's range, to
    // int is undefined. Infinity ends at the cap.
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= static_cast<double>(cap)) return cap;
    return static_cast<int>(std::floor(value));
}

// A side count of a picture guarded the same way; every loop over a painted size is bounded by it.
constexpr int countCap = 1 << 20;

// The remainder takes the sign of the value in C++, so a negative one is moved up by the count: -1
// of 4 gives -1, then 3. The count must be above zero.
std::size_t wrapped(int value, int count) {
    const int remainder = value % count;
    return static_cast<std::size_t>(remainder < 0 ? remainder + count : remainder);
}

using SavedState = platform::paint::SavedPainterState;

void fillEllipse(Painter& painter, Rect rect, Color color) {
    painter.setFillColor(color);
    painter.fillEllipse(rect);
}

// Takes the diameter, not the radius, unlike glow and seasonalStar.
void fillCircle(Painter& painter, Point centre, double diameter, Color color) {
    fillEllipse(painter, {centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter}, color);
}

// Leaves the line cap alone, so a stroke that follows has whichever cap was set last in the same
// saved state.
void setStroke(Painter& painter, Color color, double width) {
    painter.setStrokeColor(color);
    painter.setLineWidth(width);
}

void strokeLine(Painter& painter, Point from, Point to) {
    Path path;
    path.moveTo(from);
    path.lineTo(to);
    painter.stroke(path);
}

Path ellipsePath(Rect rect) {
    Path path;
    path.addEllipse(rect);
    return path;
}

Color rgb(std::uint32_t value, float alpha = 1.0f) { return Color::rgb(value, alpha); }

// The left pass (edge 0, inward +1) and the right pass (edge W, inward -1) of the side groups.
struct Side {
    // The x of the view's side the group is measured from.
    double edge;
    // The sign of the inward direction. It also mirrors tilts and sideways shifts when multiplied
    // into them.
    double d;
    // The pass number, added to colour and pattern indices so that the two sides do not begin with
    // the same one.
    int s;
    // The x that lies `offset` points in from the side: in a view 800 wide, at(35) is 35 on the
    // left and 765 on the right.
    double at(double offset) const { return edge + d * offset; }
};

// The left pass comes first, so in a view narrow enough for the groups to meet, the right one is
// painted over the left.
std::array<Side, 2> sides(double width) { return {{{0.0, 1.0, 0}, {width, -1.0, 1}}}; }

// A radial glow about the centre from the colour to transparent at the radius. The gradient paints
// nothing beyond its end circle, so it is computed only within the circle's square.
void glow(Painter& painter, Point centre, double radius, Color color) {
    SavedState clipped(painter);
    painter.clipToRect({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
    platform::paint::RadialGradient gradient;
    gradient.startCentre = gradient.endCentre = centre;
    gradient.startRadius = 0;
    gradient.endRadius = radius;
    // The outer stop keeps the colour's components and drops just the alpha, so the glow fades
    // without turning toward another colour.
    Color clear = color;
    clear.alpha = 0;
    gradient.stops = {{0, color}, {1, clear}};
    painter.drawGradient(gradient);
}

// A leaf of the borders: an ellipse with a midrib, about the current origin.
void borderLeaf(Painter& painter, double length, double thickness) {
    fillEllipse(painter, {-length / 2, -thickness / 2, length, thickness}, rgb(0x81AF80, 0.84f));
    // The midrib spans 0.7 of the length, -5.6 to 5.6 for a leaf 16 long, and so ends inside the
    // ellipse.
    setStroke(painter, rgb(0x4D805C, 0.55f), 0.65);
    strokeLine(painter, {-0.35 * length, 0}, {0.35 * length, 0});
}

// --- Christmas -------------------------------------------------------------------------------

// The cord's own colour is a dark pine green, which all but vanishes on a dark desktop: a pale rim
// beneath the cord and the hooks (a point wider on each side, a frosty white at half alpha)
// outlines them there, and over a light desktop shows as little as the white it lies on.
constexpr double cordWidth = 1.7;
constexpr double cordRim = 1.0;
const Color cordColor = Color::rgb(0x203C35, 0.86f);
const Color cordRimColor = Color::rgb(0xE6F0E8, 0.5f);

// Paints from back to front: the rims of the cords, the cords, the sockets and faint glass of the
// bulbs, then the corner hooks with their own rims.
void lights(Painter& painter, SeasonalSize size) {
    const double W = size.width;
    const double H = size.height;
    std::array<Path, 4> cords;
    for (int edge = 0; edge < 4; ++edge) {
        // Even edges are measured on the width and odd ones on the height, less 12 points at each
        // end, which the corner hooks fill. A width of 1024 gives a length of 1000 and 200
        // segments.
        const double length = (edge % 2 == 0 ? W : H) - 24.0;
        const int n = SeasonalDecorationLayout::cordSegments(length);
        // Running to n inclusive puts a point on both ends of the edge. The division is sound
        // because cordSegments returns at least 2.
        for (int i = 0; i <= n; ++i)
            cords[static_cast<std::size_t>(edge)].lineTo(
                SeasonalChristmasLights::location(edge, static_cast<double>(i) / n, size));
    }
    // Start, control and end of each corner's bend, clockwise from the upper right. The control
    // point is the corner itself, 9 points in from both sides, and the ends lie 3 points from it,
    // level with the ends of the cords.
    const std::array<std::array<Point, 3>, 4> corners{{
        {Point{W - 12, H - 9}, Point{W - 9, H - 9}, Point{W - 9, H - 12}},
        {Point{W - 9, 12}, Point{W - 9, 9}, Point{W - 12, 9}},
        {Point{12, 9}, Point{9, 9}, Point{9, 12}},
        {Point{9, H - 12}, Point{9, H - 9}, Point{12, H - 9}},
    }};
    std::array<Path, 4> hooks;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const auto& [from, control, to] = corners[k];
        hooks[k].moveTo(from);
        hooks[k].quadTo(control, to);
    }

    // The rim is 1.7 + 2 * 1.0 = 3.7 wide, so a point of it shows on each side of the cord. The
    // saved state keeps its pale colour and width from the cord stroked afterwards.
    const auto rims = [&](const std::array<Path, 4>& paths) {
        SavedState rim(painter);
        setStroke(painter, cordRimColor, cordWidth + 2 * cordRim);
        painter.setLineCap(LineCap::round);
        painter.setLineJoin(platform::paint::LineJoin::round);
        for (const Path& path : paths) painter.stroke(path);
    };
    // All four rims go down before the first cord; stroked in pairs, a later rim could cover the
    // end of a cord already painted.
    rims(cords);
    setStroke(painter, cordColor, cordWidth);
    for (const Path& cord : cords) painter.stroke(cord);

    // Each bulb gets its own saved state, so its shift, turn and scale do not add to those of the
    // next. The shapes are in bulb units: the socket, 5 wide, comes out 7.25 points wide. The
    // glass is faint because the lit bulbs belong to the light presentation in the layer.
    for (const SeasonalChristmasLights::Bulb& bulb : SeasonalChristmasLights::bulbs(size)) {
        SavedState frame(painter);
        painter.translate(bulb.point.x, bulb.point.y);
        painter.rotate(bulb.rotation);
        painter.scale(1.45, 1.45);
        painter.setFillColor(rgb(0x244B40));
        painter.fillRect({-2.5, -2, 5, 3.5});
        fillEllipse(painter, {-3.3, -10.5, 6.6, 9.5}, rgb(bulb.color, 0.28f));
    }

    // The hooks lie over the corner bulbs' sockets, and so do their rims.
    rims(hooks);
    // The cord's colour and width are still in force here: they were set outside the saved states
    // of the bulbs and of the rims, which have ended. Only the cap has to be set.
    painter.setLineCap(LineCap::round);
    for (const Path& hook : hooks) painter.stroke(hook);
}

// --- Easter ----------------------------------------------------------------------------------

constexpr std::array<std::uint32_t, 4> flowerColors{0xF3B7CD, 0xFFF0B4, 0xD0C1EE, 0xF9E6ED};
// The length is tied to the modulo 5 in eggColor, and that of the flower colours to the indices
// modulo 4 in spring; change them together.
constexpr std::array<std::uint32_t, 5> eggColors{0xE9A5C3, 0x9FD4BE, 0xB7A5DF, 0xF1D58C, 0xB1CFE5};

// Here z is the distance from the flower's centre to the centres of its petals, and the rest
// scales with it. The stem goes in first so the petals cover its top. It runs down to 3z below the
// centre but stops at the view's bottom: a centre at 9 with z 6.2 would end at -9.6 and is held at
// 0.
void flower(Painter& painter, Point p, std::uint32_t color, double z) {
    setStroke(painter, rgb(0x699E72, 0.85f), 1.2);
    Path stem;
    stem.moveTo({p.x, p.y - z});
    stem.quadTo({p.x - 3, p.y - 2 * z}, {p.x + 2, std::max(0.0, p.y - 3 * z)});
    painter.stroke(stem);
    {
        SavedState leaf(painter);
        painter.translate(p.x + 3, p.y - 1.7 * z);
        painter.rotate(0.45);
        borderLeaf(painter, 1.4 * z, 0.42 * z);
    }
    // Six petals 60 degrees apart have centres z from one another, so a diameter of 1.3z makes
    // neighbours overlap.
    for (int petal = 0; petal < 6; ++petal) {
        const double angle = petal * pi / 3.0;
        fillCircle(painter, {p.x + z * std::cos(angle), p.y + z * std::sin(angle)}, 1.3 * z, rgb(color));
    }
    // The radius of 0.38z slightly laps the petals' inner edges, which lie 0.35z from the centre.
    fillCircle(painter, p, 0.76 * z, rgb(0xE4B95F));
    fillEllipse(painter, {p.x - 0.22 * z, p.y, 0.3 * z, 0.3 * z}, rgb(0xFFF1AD));
}

// Draws about the current origin, 24 wide, from about -13.5 at the blunt end to 19 at the tip; the
// caller places, tilts and scales it.
void egg(Painter& painter, std::uint32_t color, int pattern) {
    Path outline;
    outline.moveTo({0, 19});
    outline.cubicTo({7, 19}, {12, 6}, {12, -3});
    outline.cubicTo({12, -17}, {-12, -17}, {-12, -3});
    outline.cubicTo({-12, 6}, {-7, 19}, {0, 19});
    outline.close();

    SavedState clipped(painter);
    const Color base = rgb(color);
    seasonalGradientFill(painter, outline, {-9, 15}, {14, -13},
                         {seasonalBlend(base, 0.42, Color::white()), base, seasonalBlend(base, 0.15, Color::black())});
    // The clip comes after the gradient and before the pattern: the bands run from -14 to 14,
    // wider than the egg's 12 on each side, and are cut at its outline.
    painter.clip(outline);

    // An odd pattern gives both levels of a band the same height, so the bands are straight at -5
    // and 7. An even one makes them zigzag, -5 to -2 and 7 to 10.
    const bool odd = pattern % 2 != 0;
    setStroke(painter, rgb(0xFFFFFF, 0.76f), 2.0);
    for (const auto& [level, turn] : {std::pair{-5.0, odd ? -5.0 : -2.0}, std::pair{7.0, odd ? 7.0 : 10.0}}) {
        Path band;
        int step = 0;
        for (double x = -14; x <= 14; x += 4, ++step) band.lineTo({x, step % 2 == 0 ? level : turn});
        painter.stroke(band);
    }
    for (const double x : {-8.2, -1.2, 5.8}) fillEllipse(painter, {x, 1, 2.4, 2.4}, rgb(0xFFFFFF, 0.82f));
    fillEllipse(painter, {-7, 6, 4, 8}, rgb(0xFFFFFF, 0.22f));
}

// Layers grass, border flowers, the corner groups of eggs, then the leaf garlands at the top. The
// round cap set first stays in force for the stems and midribs.
void spring(Painter& painter, SeasonalSize size) {
    const double W = size.width;
    const double H = size.height;

    painter.setLineCap(LineCap::round);
    setStroke(painter, rgb(0x6C9F70, 0.62f), 1.4);
    Path grass;
    // Each index draws two blades, one bending left and one right. The heights 7i modulo 19 plus 9
    // run 9, 16, 23, 11 and so on, between 9 and 27, which looks uneven yet repeats exactly on a
    // repaint.
    const int blades = SeasonalDecorationLayout::grassBlades(W);
    for (int i = 0; i < blades; ++i) {
        const double x = 10.0 * i;
        const double h = (7 * i) % 19 + 9;
        grass.moveTo({x, 0});
        grass.quadTo({x - 1, 0.65 * h}, {x - 5, h});
        grass.moveTo({x + 3, 0});
        grass.quadTo({x + 5, 0.5 * h}, {x + 10, 0.72 * h});
    }
    painter.stroke(grass);

    // Centres are 46 points apart at heights 13, 22, 16, 25, 19 and then again, with z going 4, 5,
    // 6. The last flower may lie partly or wholly past the right side.
    const int flowers = SeasonalDecorationLayout::borderFlowers(W);
    for (int j = 0; j < flowers; ++j)
        flower(painter, {18.0 + 46.0 * j, (9 * j) % 15 + 13.0}, flowerColors[j % 4], j % 3 + 4);

    const int eggs = SeasonalDecorationLayout::eggsPerSide(W);
    for (const Side& side : sides(W)) {
        for (int k = 0; k < eggs; ++k) {
            // Odd eggs stand higher and are smaller, which sets the group in two staggered rows.
            // At most five eggs reach 35 + 37 * 4 = 183 points in from the side.
            const bool odd = k % 2 == 1;
            const double x = side.at(35.0 + 37.0 * k);
            {
                SavedState frame(painter);
                painter.translate(x, odd ? 35 : 24);
                // Turns by -0.13, 0 and 0.13 radians in rotation. The turn is not multiplied by
                // the side's direction, so both groups tilt alike.
                painter.rotate((k % 3 - 1) * 0.13);
                const double scale = odd ? 1.18 : 1.37;
                painter.scale(scale, scale);
                egg(painter, SeasonalDecorationLayout::eggColor(k, side.s), k + side.s);
            }
            // Painted after the egg's frame has ended, so its place is in view points and not in
            // the egg's scaled units.
            flower(painter, {x + 14.0 * side.d, 9}, flowerColors[wrapped(k + side.s, 4)], 6.2);
        }
    }

    for (const Side& side : sides(W)) {
        // The garland hangs as a sine: it starts 13 below the top, is lowest, about 26 below, at k
        // = 3, and ends about 11 below, since 0.55 * 6 = 3.3 is just past pi.
        for (int k = 0; k <= 6; ++k) {
            const Point point{side.at(15.0 + 18.0 * k), H - 13.0 - 13.0 * std::sin(0.55 * k)};
            {
                SavedState leaf(painter);
                painter.translate(point.x, point.y);
                painter.rotate((k % 2 == 0 ? 0.35 : -0.55) * side.d);
                borderLeaf(painter, 16, 4.8);
            }
            // Flowers hang on the even leaves. For k = 0, 2, 4, 6 the index k & 2 gives 0, 2, 0,
            // 2, so two of the four colours alternate.
            if (k % 2 == 0) flower(painter, {point.x + 7.0 * side.d, point.y - 10}, flowerColors[k & 2], 4.8);
        }
    }
}

// --- Halloween -------------------------------------------------------------------------------

void web(Painter& painter, SeasonalSize size, bool right) {
    const double W = size.width;
    const double H = size.height;
    const Point origin = right ? Point{W - 7, H - 7} : Point{7, H - 7};
    const double d = right ? -1.0 : 1.0;
    // Polar coordinates about the web's corner: angle 0 runs inward along the top and a right
    // angle runs straight down. The sign d mirrors the web for the right side, so the code below
    // is written once.
    const auto at = [&](double radius, double angle) {
        return Point{origin.x + radius * std::cos(angle) * d, origin.y - radius * std::sin(angle)};
    };

    setStroke(painter, rgb(0xC4BED3, 0.43f), 0.8);
    Path threads;
    // Seven spokes 15 degrees apart, from along the top to straight down.
    for (int spoke = 0; spoke <= 6; ++spoke) {
        threads.moveTo(origin);
        threads.lineTo(at(87, spoke * pi / 12.0));
    }
    // The rings go from spoke to spoke, each piece with its control point halfway between them and
    // at 0.86 of the radius. This makes the thread sag toward the corner: the ring of 42 comes to
    // about 38.9 midway.
    for (const double r : {22.0, 42.0, 63.0, 84.0}) {
        threads.moveTo(at(r, 0));
        for (int j = 1; j <= 6; ++j) threads.quadTo(at(0.86 * r, j * pi / 12.0 - pi / 24.0), at(r, j * pi / 12.0));
    }
    // The spider's thread leaves the web between the spokes at 60 and 75 degrees and goes on to
    // 96, past the spokes' ends at 87, so the spider hangs clear of the web.
    const double hang = 63.0 * pi / 180.0;
    threads.moveTo(at(68, hang));
    threads.lineTo(at(96, hang));
    painter.stroke(threads);

    const Point spider = at(96, hang);
    const Color body = rgb(0x51465F);
    fillEllipse(painter, {spider.x - 3.5, spider.y - 4.5, 7, 9}, body);
    // Changes the colour alone; the legs keep the web's line width of 0.8.
    painter.setStrokeColor(body);
    Path legs;
    for (const double sigma : {-1.0, 1.0}) {
        for (const double v : {-2.0, 0.0, 2.0}) {
            legs.moveTo({spider.x + 2 * sigma, spider.y + v});
            legs.quadTo({spider.x + 6 * sigma, spider.y + 2.5 * v}, {spider.x + 8 * sigma, spider.y + 2 * v});
        }
    }
    painter.stroke(legs);
}

// The point is the centre of the pumpkin's body, and the scale applies to the glow and line widths
// too. The glow and stem go first so that the lobes cover what lies behind them.
void pumpkin(Painter& painter, Point at, double scale) {
    SavedState frame(painter);
    painter.translate(at.x, at.y);
    painter.scale(scale, scale);

    glow(painter, {0, 0}, 37, rgb(0xFFAC50, 0.19f));

    setStroke(painter, rgb(0x68734A), 4.0);
    painter.setLineCap(LineCap::round);
    Path stem;
    stem.moveTo({0, 15});
    stem.cubicTo({-2, 21}, {4, 20}, {5, 26});
    painter.stroke(stem);

    // The middle lobe is last, so it covers the inner parts of the two side lobes. Their centres
    // at -9 and 9 and the width of 26 make the body 44 units wide before scaling.
    for (const int k : {-1, 1, 0}) {
        const std::uint32_t lobe = k == 0 ? 0xF4AB52 : 0xD5843C;
        seasonalGradientFill(painter, ellipsePath({9.0 * k - 13, -17, 26, 34}), {-8, 16}, {9, -18},
                             {rgb(lobe), rgb(0xB95228)});
    }

    // Both eyes and the mouth are closed subpaths of one path, so a single fill and a single
    // stroke do for the whole face. The steps in the mouth's upper edge leave the teeth.
    Path face;
    face.moveTo({-8, 7});
    face.lineTo({-11.8, -0.5});
    face.lineTo({-4.2, -0.5});
    face.close();
    face.moveTo({8, 7});
    face.lineTo({4.2, -0.5});
    face.lineTo({11.8, -0.5});
    face.close();
    face.moveTo({-12, -5});
    for (const Point point : {Point{-5, -7}, Point{-5, -10}, Point{-1, -10}, Point{-1, -6}, Point{5, -6}, Point{5, -9},
                              Point{8, -9}, Point{8, -5}, Point{12, -4}})
        face.lineTo(point);
    face.cubicTo({8, -18}, {-10, -18}, {-12, -5});
    face.close();
    painter.setFillColor(rgb(0xFFE7A2));
    painter.fill(face);
    setStroke(painter, rgb(0x9D4B28), 0.7);
    painter.stroke(face);
}

void pumpkins(Painter& painter, SeasonalSize size) {
    const double W = size.width;
    const double H = size.height;
    web(painter, size, false);
    web(painter, size, true);

    const Point moon{W - 121, H - 85};
    glow(painter, moon, 68, rgb(0xDDD8ED, 0.17f));
    {
        // Makes a crescent: the clip holds the drawing to the moon's disc, the square fills it,
        // and a second disc shifted up and to the right is erased. Clear mode removes what is
        // already there, glow included, so without the clip the bite would reach into the glow
        // outside the moon. The white given to the erasing circle does not show.
        SavedState clipped(painter);
        painter.clip(ellipsePath({moon.x - 32, moon.y - 32, 64, 64}));
        painter.setFillColor(rgb(0xE4DFEC, 0.9f));
        painter.fillRect({moon.x - 33, moon.y - 33, 66, 66});
        painter.setBlendMode(platform::paint::BlendMode::clear);
        fillCircle(painter, {moon.x + 19, moon.y + 9}, 62, Color::white());
    }

    const std::array<std::pair<Point, double>, 7> stars{{{{-64, 47}, 3.5},
                                                         {{-35, 30}, 1.8},
                                                         {{-6, 13}, 1.8},
                                                         {{23, -4}, 3.5},
                                                         {{52, -21}, 1.8},
                                                         {{-37, -38}, 1.8},
                                                         {{-8, 34}, 3.5}}};
    // The stars must follow the erasing: the offsets (-6, 13) and (23, -4) lie inside the moon's
    // radius of 32, in the part that was cleared.
    for (const auto& [offset, radius] : stars)
        seasonalStar(painter, {moon.x + offset.x, moon.y + offset.y}, radius, rgb(0xD7CEE3, 0.65f));

    for (const Side& side : sides(W)) {
        pumpkin(painter, {side.at(45), 34}, 1.55);
        pumpkin(painter, {side.at(102), 24}, 1.02);
        const std::array<std::pair<Point, double>, 4> leaves{
            {{{33, 6}, 0.0}, {{60, 9}, 0.35}, {{87, 6}, 0.70}, {{114, 9}, 1.05}}};
        for (const auto& [place, turn] : leaves) {
            SavedState leaf(painter);
            painter.translate(side.at(place.x), place.y);
            // A leaf looks the same after half a turn, so changing the sign of its turn is enough
            // to mirror it on the right side.
            painter.rotate(turn * side.d);
            borderLeaf(painter, 22, 6.6);
        }
    }
}

// --- New Year --------------------------------------------------------------------------------

void balloon(Painter& painter, Point at, std::uint32_t color, double lean) {
    // The turn is about the balloon's centre and encloses the string, so the string leans along
    // with it.
    SavedState frame(painter);
    painter.translate(at.x, at.y);
    painter.rotate(lean);
    const Color base = rgb(color);

    setStroke(painter, rgb(color, 0.68f), 0.85);
    Path string;
    string.moveTo({0, -26});
    string.cubicTo({20, -63}, {-15, -84}, {1, -118});
    painter.stroke(string);

    seasonalGradientFill(painter, ellipsePath({-18, -25, 36, 50}), {-15, 20}, {19, -18},
                         {seasonalBlend(base, 0.5, Color::white()), base, seasonalBlend(base, 0.26, Color::black())});

    // The knot spans -23 to -30, covering the joint between the body's lowest point at -25 and the
    // string's start at -26. It is therefore painted after both.
    Path knot;
    knot.moveTo({0, -23});
    knot.lineTo({-3.4, -30});
    knot.lineTo({3.4, -30});
    knot.close();
    painter.setFillColor(base);
    painter.fill(knot);

    setStroke(painter, rgb(0xFFFFFF, 0.64f), 2.2);
    painter.setLineCap(LineCap::round);
    Path highlight;
    highlight.moveTo({-10, 2});
    highlight.cubicTo({-12, 10}, {-8, 16}, {-4, 17});
    painter.stroke(highlight);
}

void celebration(Painter& painter, SeasonalSize size) {
    const double W = size.width;
    const double H = size.height;
    constexpr std::array<std::uint32_t, 3> balloons{0xE5BE70, 0xDCE4ED, 0xCFA353};
    for (const Side& side : sides(W)) {
        // The centres hang 60, 91 and 69 points below the top, from 31i modulo 53 plus 60. The
        // outer two lean opposite ways and the middle one is upright; the right side starts one
        // colour further on.
        for (int i = 0; i <= 2; ++i)
            balloon(painter, {side.at(34.0 + 37.0 * i), H - ((31 * i) % 53 + 60)}, balloons[(side.s + i) % 3],
                    (i - 1) * side.d * 0.1);

        const std::array<std::pair<double, std::uint32_t>, 3> streamers{
            {{15, 0xE5C27A}, {58, 0xD9E3EB}, {101, 0xE5C27A}}};
        for (const auto& [offset, color] : streamers) {
            const double x0 = side.at(offset);
            setStroke(painter, rgb(color, 0.78f), 2.0);
            Path streamer;
            streamer.moveTo({x0, H - 7});
            // Four S-shaped pieces, each starting where the last one ended. The first drops from 7
            // to 25 below the top and the others 25 each, so a streamer ends 100 below it, inside
            // the height of over 120 that paints asks for.
            for (int k = 0; k <= 3; ++k)
                streamer.cubicTo({x0 + 16 * side.d, H - 5 - 25.0 * k}, {x0 - 16 * side.d, H - 20 - 25.0 * k},
                                 {x0, H - 25 - 25.0 * k});
            painter.stroke(streamer);
        }

        // Indices 0 to 5 hang from the top and 6 to 9 stand near the bottom. For i = 7 the
        // distance in is 19 + 161 modulo 139 = 41 and the height 14 + 77 modulo 35 = 21.
        for (int i = 0; i <= 9; ++i) {
            const double x = side.at(19 + (23 * i) % 139);
            const double y = i <= 5 ? H - (20 + (29 * i) % 145) : 14 + (11 * i) % 35;
            seasonalStar(painter, {x, y}, i % 3 == 0 ? 5.3 : 2.6, rgb(i % 2 == 1 ? 0xE3EAF2 : 0xF2D491, 0.88f));
        }
    }
}

// --- St Patrick's Day ------------------------------------------------------------------------

void shamrocks(Painter& painter, SeasonalSize size) {
    const double W = size.width;
    const double H = size.height;
    setStroke(painter, rgb(0x4B8D5A, 0.7f), 1.1);
    Path vine;
    vine.moveTo({0, 10});
    // The vine takes whole steps of 18 and may stop short of the right side: a width of 800 gives
    // 44 segments, ending at 792. Its height waves between 6 and 14.
    const int segments = SeasonalDecorationLayout::vineSegments(W);
    for (int i = 1; i <= segments; ++i) vine.lineTo({18.0 * i, 10 + 4 * std::sin(0.55 * i)});
    painter.stroke(vine);

    for (const Side& side : sides(W)) {
        // Heights 15, 22, 29 and sizes 7, 9, 11 repeat along the bottom row, with a star 14 above
        // each shamrock and 12 further in. The first four columns also get one at the top, 8
        // points lower at each step inward.
        for (int j = 0; j <= 5; ++j) {
            const double x = side.at(24.0 + 30.0 * j);
            SeasonalHolidayArtwork::shamrock(painter, {x, (j % 3) * 7.0 + 15}, (j % 3) * 2.0 + 7,
                                             j % 2 == 1 ? 0x79AD68 : 0x529F68);
            if (j <= 3) SeasonalHolidayArtwork::shamrock(painter, {x, H - (15 + 8.0 * j)}, 7, 0x659D64);
            seasonalStar(painter, {x + 12 * side.d, (j % 3) * 7.0 + 29}, 2.7, rgb(0xE1C37C, 0.82f));
        }
    }
}

// --- Thanksgiving ----------------------------------------------------------------------------

void harvest(Painter& painter, SeasonalSize size) {
    const double W = size.width;
    const double H = size.height;
    constexpr std::array<std::uint32_t, 4> leaves{0xD79D56, 0xBC7653, 0xC9AA6B, 0xA77B48};
    for (const Side& side : sides(W)) {
        // The bottom leaves turn steadily from -0.96 to 0.96 radians, the same way on both sides,
        // while those of the top row turn by the side's direction. Adding the pass number shifts
        // the colours between the sides.
        for (int i = 0; i <= 6; ++i) {
            const double x = side.at(23.0 + 27.0 * i);
            SeasonalHolidayArtwork::autumnLeaf(painter, {x, 12.0 + 8 * (i % 3)}, (i % 3) * 2.0 + 11,
                                               leaves[(side.s + i) % 4], (i - 3) * 0.32);
            if (i <= 4)
                SeasonalHolidayArtwork::autumnLeaf(painter, {x, H - (18 + 8.0 * i)}, 10, leaves[(side.s + i + 1) % 4],
                                                   -0.6 * side.d);
        }
        // Four stalks, painted over the leaves, start 37, 44, 51 and 58 points in from the side
        // and are 7 points taller each time. The top moves 5m sideways, so the first leans
        // outward, the second is upright and the other two lean inward; five grains follow each
        // one.
        for (int m = -1; m <= 2; ++m) {
            const double l = 14.0 + 7 * (m + 1);
            const double b = 45.0 + 4 * (m + 1);
            const double x = side.at(23 + l);
            setStroke(painter, rgb(0xC5A164, 0.84f), 1.2);
            strokeLine(painter, {x, 4}, {x + 5 * m * side.d, l + 34});
            for (int j = 0; j <= 4; ++j)
                fillEllipse(painter, {x + 4 * m * side.d - 2, b - 20 + 5.0 * j, 4, 8}, rgb(0xD9B878));
        }
    }
}

bool finiteSize(SeasonalSize size) { return std::isfinite(size.width) && std::isfinite(size.height); }

} // namespace

bool SeasonalDecorationLayout::paints(SeasonalTheme theme, SeasonalSize size) {
    // The comparisons below would let an infinite side through, so it is turned away here.
    if (!finiteSize(size)) return false;
    const double W = size.width;
    const double H = size.height;
    switch (theme) {
    case SeasonalTheme::off: return false;
    case SeasonalTheme::christmas: return W > 24 && H > 24;
    case SeasonalTheme::easter: return W > 60 && H > 60;
    case SeasonalTheme::halloween: return W > 80 && H > 80;
    case SeasonalTheme::newYear: return W > 80 && H > 120;
    case SeasonalTheme::stPatricksDay:
    case SeasonalTheme::thanksgiving: return W > 80 && H > 80;
    }
    // Reached when the theme holds a value outside the enumerators, which then paints nothing.
    return false;
}

int SeasonalDecorationLayout::cordSegments(double edgeLength) {
    // The lower bound also covers a length that is not a number, which counts 0 before it. Callers
    // divide by the result.
    return std::max(2, floorCount(edgeLength / 5.0, countCap));
}

int SeasonalDecorationLayout::grassBlades(double width) {
    if (std::isnan(width) || width < 0) return 1;
    // The extra one is the blade at x = 0, so a width of 100 gives 11. Taking the one off the cap
    // first keeps the sum within it.
    return floorCount(width / 10.0, countCap - 1) + 1;
}

int SeasonalDecorationLayout::borderFlowers(double width) {
    if (std::isnan(width) || width < 0) return 1;
    return floorCount(width / 46.0, countCap - 1) + 1;
}

int SeasonalDecorationLayout::eggsPerSide(double width) {
    // Stays at 2 below a width of 840, where the third egg comes in, and reaches 5 at 1400.
    return std::min(5, std::max(2, floorCount(width / 280.0, countCap)));
}

std::uint32_t SeasonalDecorationLayout::eggColor(int egg, int side) {
    // The sum is taken in a wider type so that it cannot overflow an int. A negative remainder is
    // moved up by 5, so egg -1 on side 0 takes the last colour.
    const long long index = (static_cast<long long>(egg) + side) % 5;
    return eggColors[static_cast<std::size_t>(index < 0 ? index + 5 : index)];
}

int SeasonalDecorationLayout::vineSegments(double width) { return floorCount(width / 18.0, 300); }

// The clock is kept by reference and must outlive the view. Nothing is painted here, so the layer
// stays without contents until configure or setContentsScale brings about a repaint.
SeasonalDecorationView::SeasonalDecorationView(double contentsScale, const platform::Clock& clock)
    : clock_(clock), layer_(std::make_shared<platform::layers::Layer>()),
      contentsScale_(std::isfinite(contentsScale) && contentsScale > 0 ? contentsScale : 1.0) {
    layer_->setBackgroundColor(Color::clear());
    // The bitmap's sides are rounded up to whole pixels, so it may be slightly larger than the
    // layer; resizing fits it to the frame exactly.
    layer_->setContentsGravity(platform::layers::ContentsGravity::resize);
    layer_->setContentsScale(contentsScale_);
}

SeasonalDecorationView::~SeasonalDecorationView() = default;

bool SeasonalDecorationView::configure(SeasonalTheme theme, SeasonalSize size, std::uint64_t seed) {
    // The seed is not part of the test: with the same theme and size a new seed is dropped, and
    // seed() goes on giving the old one.
    if (theme == theme_ && size == size_) return false;
    theme_ = theme;
    size_ = size;
    seed_ = seed;

    const Rect frame = layer_->frame();
    // The layer gets 0 for a side that is not finite or not positive, while size_ keeps the value
    // as given for later comparison.
    const auto side = [](double value) { return std::isfinite(value) && value > 0 ? value : 0.0; };
    layer_->setFrame({frame.x, frame.y, side(size.width), side(size.height)});

    // The old bulbs are destroyed before new ones are built on the same layer; assigning alone
    // would have both exist for a moment.
    lights_.reset();
    if (theme == SeasonalTheme::christmas)
        lights_ = std::make_unique<SeasonalLightPresentation>(size, seed, *layer_, clock_);
    repaint();
    return true;
}

void SeasonalDecorationView::setContentsScale(double scale) {
    const double usable = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // Compared after the guard, so passing a NaN when the scale is already 1 does not repaint. The
    // bulbs are not rebuilt by a change of scale.
    if (usable == contentsScale_) return;
    contentsScale_ = usable;
    layer_->setContentsScale(usable);
    repaint();
}

// A null picture goes to the layer as well, in place of the old one, and counts as a painting.
void SeasonalDecorationView::repaint() {
    layer_->setContents(picture(theme_, size_, contentsScale_));
    ++paintCount_;
}

std::shared_ptr<const platform::RGBA8Image> SeasonalDecorationView::picture(SeasonalTheme theme, SeasonalSize size,
                                                                            double scale) {
    // From here on both sides are finite and above zero, which the divisions by width and height
    // below rely on.
    if (!SeasonalDecorationLayout::paints(theme, size) || !std::isfinite(scale) || !(scale > 0)) return nullptr;
    const double pixelWidth = std::ceil(size.width * scale);
    const double pixelHeight = std::ceil(size.height * scale);
    const double limit = SeasonalDecorationLayout::maximumPixels;
    // Checked as doubles before the casts to int, since a large size times a large scale can
    // exceed int or become infinite.
    if (!(pixelWidth <= limit) || !(pixelHeight <= limit)) return nullptr;
    // A failure to paint or to get memory ends as no picture, not as an exception out of
    // configure. By then configure has stored the theme and size, so repeating the same call does
    // not try again.
    try {
        Painter painter(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
        // Scales by the rounded pixel count over the size and not by `scale` itself. A width of
        // 100.5 at scale 1 gives 101 pixels and a factor of about 1.005, so the drawing reaches
        // the last column and row.
        painter.scale(pixelWidth / size.width, pixelHeight / size.height);
        draw(painter, theme, size);
        return std::make_shared<const platform::RGBA8Image>(painter.image());
    } catch (const platform::paint::PaintError&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void SeasonalDecorationView::draw(Painter& painter, SeasonalTheme theme, SeasonalSize size) {
    // Tested again because draw can be called without picture, and the theme painters do not check
    // the size themselves.
    if (!SeasonalDecorationLayout::paints(theme, size)) return;
    // Encloses the whole theme, since its painters leave colours, widths and caps set; the
    // caller's painter gets its own state back.
    SavedState saved(painter);
    painter.setAntialiasing(true);
    switch (theme) {
    case SeasonalTheme::off: break;
    case SeasonalTheme::christmas: lights(painter, size); break;
    case SeasonalTheme::easter: spring(painter, size); break;
    case SeasonalTheme::halloween: pumpkins(painter, size); break;
    case SeasonalTheme::newYear: celebration(painter, size); break;
    case SeasonalTheme::stPatricksDay: shamrocks(painter, size); break;
    case SeasonalTheme::thanksgiving: harvest(painter, size); break;
    }
}

} // namespace tumbletoe
