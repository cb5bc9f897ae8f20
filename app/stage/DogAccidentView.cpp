/*
 * Draws puddles and droppings as small vector pictures and works out the rectangle each one
 * covers. Drawing and bounds share one placement: the anchor is a fraction of the view's size, and
 * the picture around it grows with the accident's size. The two extents at the top are kept by
 * hand and must follow the shapes and the shifts in drawAccident(). The list itself is replaced
 * whole, and the owner learns whether that made a difference.
 */
#include "app/stage/DogAccidentView.h"

#include <cmath>

namespace tumbletoe {

namespace {

using platform::Color;
using platform::paint::Painter;
using platform::paint::Path;
using platform::paint::Point;
using platform::paint::Rect;

// What each picture paints, in picture units around the accident's anchor (its own translation
// included), with room for the stroke and the edge's antialiasing.
constexpr Rect puddleExtent{-26, -5, 42, 16};   // the path's hull: x -25...15, y -4...10
// The shift by 6, -1 from drawAccident() is already included: the shadow's left edge goes from -12
// to -6, and the top lump's upper edge from -10 to -11. One unit of room is then added on each
// side.
constexpr Rect droppingExtent{-7, -12, 26, 17}; // the ellipses: x -6...18, y -11...4

} // namespace

bool DogAccidentView::setAccidents(std::vector<DogAccident> accidents) {
    // Compared before the move, which replaces the old list.
    const bool changed = accidents != accidents_;
    accidents_ = std::move(accidents);
    return changed;
}

bool DogAccidentView::isDrawable(const DogAccident& accident) {
    return std::isfinite(accident.x) && std::isfinite(accident.y) && std::isfinite(accident.size) && accident.size > 0;
}

// A puddle of size 2 at x 0.5, y 1 in a view of 1000 by 800 has its anchor at 500, 800, so its
// bounds start at 448, 790 and measure 84 by 32.
std::optional<Rect> DogAccidentView::pictureBounds(const DogAccident& accident, double width, double height) {
    if (!isDrawable(accident)) return std::nullopt;
    const Rect& extent = accident.kind == DogAccident::Kind::poop ? droppingExtent : puddleExtent;
    const double anchorX = width * accident.x, anchorY = height * accident.y;
    const Rect bounds{anchorX + extent.x * accident.size, anchorY + extent.y * accident.size,
                      extent.width * accident.size, extent.height * accident.size};
    // Finite inputs can still overflow when multiplied, for instance with a huge size, so the
    // result is checked as well.
    if (!std::isfinite(bounds.x) || !std::isfinite(bounds.y) || !std::isfinite(bounds.width) ||
        !std::isfinite(bounds.height))
        return std::nullopt;
    return bounds;
}

void DogAccidentView::draw(Painter& painter, double width, double height, double scale) const {
    painter.fillBitmap(Color::clear());
    painter.save();
    painter.setAntialiasing(true);
    // The bitmap counts y up from its bottom edge; the view counts y down from its top.
    painter.translate(0, painter.height());
    // The order matters: the origin moves to the top edge in bitmap units first, and then y is
    // turned over and points become pixels. At scale 2 in a bitmap 1200 high, view y 0 lands on
    // 1200 and y 600 on 0.
    painter.scale(scale, -scale);
    for (const DogAccident& accident : accidents_) drawAccident(painter, accident, width, height);
    painter.restore();
}

void DogAccidentView::drawAccident(Painter& painter, const DogAccident& accident, double width, double height) {
    if (!isDrawable(accident)) return;
    painter.save();
    // The anchor is set in view points before scaling; the shifts below come after it and count in
    // picture units, so at size 2 the dropping's 6 moves it 12 points.
    painter.translate(width * accident.x, height * accident.y);
    painter.scale(accident.size, accident.size);
    if (accident.kind == DogAccident::Kind::poop) {
        painter.translate(6, -1);
        drawDropping(painter);
    } else {
        painter.translate(-7, 3);
        drawPuddle(painter);
    }
    painter.restore();
}

void DogAccidentView::drawPuddle(Painter& painter) {
    Path path;
    path.moveTo({-17, 1});
    path.cubicTo({-18, -3}, {-10, -4}, {-5, -5});
    path.cubicTo({2, -7}, {6, -2}, {14, -2});
    path.cubicTo({22, -1}, {17, 4}, {10, 4});
    path.cubicTo({1, 7}, {-13, 6}, {-17, 1});
    path.close();
    painter.setFillColor(Color(0.78f, 0.55f, 0.17f, 0.9f));
    painter.setStrokeColor(Color(0.59f, 0.40f, 0.16f, 0.8f));
    painter.setLineWidth(0.65);
    // Filled first, so the inner half of the outline stays visible over the fill.
    painter.fill(path);
    painter.stroke(path);

    painter.setFillColor(Color(1.0f, 0.88f, 0.55f, 0.8f));
    painter.fillEllipse(Rect{-9, -2.8, 7, 1.3});
    painter.fillEllipse(Rect{8, 0.3, 4, 1});
}

void DogAccidentView::drawDropping(Painter& painter) {
    struct Lump {
        Color color;
        Rect rect;
    };
    // Painted in this order, so the shadow lies beneath the lumps and the highlight on top.
    static const Lump lumps[] = {
        {Color(0, 0, 0, 0.18f), {-12, 0, 24, 5}},                   // shadow
        {Color(0.40f, 0.25f, 0.17f), {-12, -6, 15, 10}},            // left lump
        {Color(0.48f, 0.32f, 0.22f), {0, -5, 12, 8}},               // right lump
        {Color(0.54f, 0.37f, 0.25f), {-6, -10, 12, 9}},             // top lump
        {Color(0.72f, 0.52f, 0.35f, 0.6f), {-3.5, -8.5, 4.2, 1.4}}, // highlight
    };
    for (const Lump& lump : lumps) {
        painter.setFillColor(lump.color);
        painter.fillEllipse(lump.rect);
    }
}

} // namespace tumbletoe
