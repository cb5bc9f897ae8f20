/*
 * Holds what a shape is painted with (path, fill, stroke and shadow) and works out how far that
 * paint can reach. Each setter first brings unusable numbers into range, then compares with the
 * stored value, and calls changed() only when the two differ, so setting the same value again
 * costs no repaint. shapeExtent() keeps no cache: it derives the rectangle from the current fields
 * on each call, in the coordinates of the path.
 */
#include "platform/layers/ShapeLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::layers {

namespace {

// Infinity gives 0 just as NaN does, not 1: only finite values are clamped.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }
double nonNegative(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

bool samePath(const paint::Path& a, const paint::Path& b) {
    const auto& x = a.elements();
    const auto& y = b.elements();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].kind != y[i].kind) return false;
        // All three points are compared whatever the kind, so a difference in a point the kind
        // does not use also counts as a new path.
        for (int k = 0; k < 3; ++k)
            if (x[i].points[k] != y[i].points[k]) return false;
    }
    return true;
}

} // namespace

void ShapeLayer::setPath(const paint::Path& path) {
    if (samePath(path, path_)) return;
    path_ = path; // the vector's copy assignment reuses the storage it has
    changed();
}

void ShapeLayer::setPath(paint::Path&& path) {
    // An equal path returns before the move, so the caller's path is then left as it was.
    if (samePath(path, path_)) return;
    path_ = std::move(path);
    changed();
}

void ShapeLayer::setFillColor(std::optional<Color> color) {
    if (color == fillColor_) return;
    fillColor_ = color;
    changed();
}

void ShapeLayer::setStrokeColor(std::optional<Color> color) {
    if (color == strokeColor_) return;
    strokeColor_ = color;
    changed();
}

void ShapeLayer::setLineWidth(double width) {
    // Cleaned before the comparison, so -3 or NaN on a width already 0 changes nothing.
    const double value = nonNegative(width);
    if (value == lineWidth_) return;
    lineWidth_ = value;
    changed();
}

void ShapeLayer::setLineCap(paint::LineCap cap) {
    if (cap == lineCap_) return;
    lineCap_ = cap;
    changed();
}

void ShapeLayer::setLineJoin(paint::LineJoin join) {
    if (join == lineJoin_) return;
    lineJoin_ = join;
    changed();
}

void ShapeLayer::setShadowColor(Color color) {
    if (color == shadowColor_) return;
    shadowColor_ = color;
    changed();
}

void ShapeLayer::setShadowOpacity(double opacity) {
    const double value = unit(opacity);
    if (value == shadowOpacity_) return;
    shadowOpacity_ = value;
    changed();
}

void ShapeLayer::setShadowRadius(double radius) {
    const double value = nonNegative(radius);
    if (value == shadowRadius_) return;
    shadowRadius_ = value;
    changed();
}

void ShapeLayer::setShadowOffset(Point offset) {
    // One bad coordinate resets both.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) offset = {};
    if (offset == shadowOffset_) return;
    shadowOffset_ = offset;
    changed();
}

Rect ShapeLayer::shapeExtent() const {
    const bool stroked = strokeColor_ && lineWidth_ > 0;
    // With neither fill nor stroke the shadow adds no extent either.
    if (path_.isEmpty() || (!fillColor_ && !stroked)) return {};
    double left = std::numeric_limits<double>::infinity(), bottom = left;
    double right = -left, top = -left;
    for (const paint::Path::Element& element : path_.elements()) {
        const int count = element.kind == paint::Path::Element::Kind::close   ? 0
                          : element.kind == paint::Path::Element::Kind::quad  ? 2
                          : element.kind == paint::Path::Element::Kind::cubic ? 3
                                                                              : 1;
        // Control points count like end points: a Bézier curve stays within their hull, so the box
        // may be too large but never cuts the curve.
        for (int k = 0; k < count; ++k) {
            left = std::min(left, element.points[k].x);
            right = std::max(right, element.points[k].x);
            bottom = std::min(bottom, element.points[k].y);
            top = std::max(top, element.points[k].y);
        }
    }
    // Still infinite when no element gave a usable point. Equal bounds pass, so a flat line keeps
    // its extent.
    if (!(left <= right) || !(bottom <= top)) return {};
    // Half the width, times the longest a miter or a square cap reaches past it.
    double reach = 0;
    if (stroked) {
        // With a width of 4, miter joins reach 20 on every side, round ones with square caps about
        // 2.83.
        const double joins = lineJoin_ == paint::LineJoin::miter ? 10.0 : 1.0;
        const double caps = lineCap_ == paint::LineCap::square ? std::sqrt(2.0) : 1.0;
        reach = lineWidth_ / 2 * std::max(joins, caps);
    }
    Rect shape{left - reach, bottom - reach, right - left + 2 * reach, top - bottom + 2 * reach};
    if (shadowOpacity_ > 0) {
        // A radius of 4 gives 7. With an offset of -3 in y, a shape from 0 to 10 has its shadow
        // from -10 to 14.
        const double blur = shadowRadius_ * 1.5 + 1; // three standard deviations and a pixel
        const Rect shadow{shape.x + shadowOffset_.x - blur, shape.y + shadowOffset_.y - blur, shape.width + 2 * blur,
                          shape.height + 2 * blur};
        const double x0 = std::min(shape.x, shadow.x), y0 = std::min(shape.y, shadow.y);
        const double x1 = std::max(shape.x + shape.width, shadow.x + shadow.width);
        const double y1 = std::max(shape.y + shape.height, shadow.y + shadow.height);
        shape = {x0, y0, x1 - x0, y1 - y0};
    }
    return shape;
}

} // namespace platform::layers
