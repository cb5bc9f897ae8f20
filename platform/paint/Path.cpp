/*
 * Builds the element list of a path and tracks the point where drawing continues. The line and
 * curve methods first make sure a subpath is open, so a non-empty list begins with a move and each
 * line or curve has a point to start from. Closing keeps the subpath's start as the current point,
 * and the move for what follows is added only when a line or curve comes. Rectangles, ellipses,
 * arcs and appended paths go through these same calls, so they leave that state consistent.
 */
#include "platform/paint/Painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::paint {

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
// The control distance, as a fraction of the radius, of a cubic curve that follows a quarter circle.
constexpr double quarterKappa = 0.5522847498307936;

} // namespace

// Before a line or curve: a subpath to add it to, started at the point when there is no current
// point, or at the current point when the last subpath was closed.
void Path::ensureStart(Point point) {
    if (!hasCurrent_)
        moveTo(point);
    else if (needsMove_)
        moveTo(current_);
}

void Path::moveTo(Point point) {
    Element element;
    element.kind = Element::Kind::move;
    element.points[0] = point;
    elements_.push_back(element);
    // The start is remembered because close() returns to it.
    current_ = subpathStart_ = point;
    hasCurrent_ = true;
    needsMove_ = false;
}

void Path::lineTo(Point point) {
    // A first line has nothing to start from, so only the move is stored and no line element.
    if (!hasCurrent_) {
        moveTo(point);
        return;
    }
    ensureStart(point);
    Element element;
    element.kind = Element::Kind::line;
    element.points[0] = point;
    elements_.push_back(element);
    current_ = point;
}

void Path::quadTo(Point control, Point end) {
    // With no current point the curve starts at its own control point.
    ensureStart(control);
    Element element;
    element.kind = Element::Kind::quad;
    element.points[0] = control;
    element.points[1] = end;
    elements_.push_back(element);
    current_ = end;
}

void Path::cubicTo(Point control1, Point control2, Point end) {
    ensureStart(control1);
    Element element;
    element.kind = Element::Kind::cubic;
    element.points[0] = control1;
    element.points[1] = control2;
    element.points[2] = end;
    elements_.push_back(element);
    current_ = end;
}

void Path::close() {
    // Closing an empty path, or closing twice in a row, adds nothing.
    if (!hasCurrent_ || needsMove_) return;
    Element element;
    element.kind = Element::Kind::close;
    // The close element carries the point it returns to, so a reader of the elements need not look
    // back for the move.
    element.points[0] = subpathStart_;
    elements_.push_back(element);
    // What follows a close starts at the subpath's start, as a new subpath.
    current_ = subpathStart_;
    needsMove_ = true;
}

// Runs counterclockwise when width and height are both positive. If just one is negative the turn
// is reversed, which matters to a nonZero fill where shapes overlap.
void Path::addRect(Rect rect) {
    moveTo({rect.x, rect.y});
    lineTo({rect.x + rect.width, rect.y});
    lineTo({rect.x + rect.width, rect.y + rect.height});
    lineTo({rect.x, rect.y + rect.height});
    close();
}

void Path::addRoundedRect(Rect rect, double radiusX, double radiusY) {
    // Each radius is limited on its own: for a 100 by 40 rectangle, radii of 30 and 30 become 30
    // and 20, and the left and right sides shrink to lines of no length.
    const double rx = std::clamp(radiusX, 0.0, std::abs(rect.width) / 2.0);
    const double ry = std::clamp(radiusY, 0.0, std::abs(rect.height) / 2.0);
    if (rx <= 0.0 || ry <= 0.0) {
        addRect(rect);
        return;
    }
    // A negative width or height is turned round here, so that the radii below are always measured
    // inwards from the true edges.
    const double left = std::min(rect.x, rect.x + rect.width), right = std::max(rect.x, rect.x + rect.width);
    const double bottom = std::min(rect.y, rect.y + rect.height), top = std::max(rect.y, rect.y + rect.height);
    const double kx = rx * quarterKappa, ky = ry * quarterKappa;
    moveTo({left + rx, bottom});
    lineTo({right - rx, bottom});
    cubicTo({right - rx + kx, bottom}, {right, bottom + ry - ky}, {right, bottom + ry});
    lineTo({right, top - ry});
    cubicTo({right, top - ry + ky}, {right - rx + kx, top}, {right - rx, top});
    lineTo({left + rx, top});
    cubicTo({left + rx - kx, top}, {left, top - ry + ky}, {left, top - ry});
    lineTo({left, bottom + ry});
    cubicTo({left, bottom + ry - ky}, {left + rx - kx, bottom}, {left + rx, bottom});
    close();
}

void Path::addEllipse(Rect rect) {
    const double cx = rect.x + rect.width / 2.0, cy = rect.y + rect.height / 2.0;
    const double rx = rect.width / 2.0, ry = rect.height / 2.0;
    const double kx = rx * quarterKappa, ky = ry * quarterKappa;
    moveTo({cx + rx, cy});
    // Four quarter curves, by way of the top, the left and the bottom; each control point lies on
    // the tangent at its end of the curve, so the joins are smooth.
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

void Path::addArc(Point centre, double radius, double startAngle, double endAngle, ArcDirection direction) {
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !std::isfinite(radius)) return;
    // A negative radius would otherwise put the start on the opposite side of the centre.
    radius = std::abs(radius);
    // The signed sweep: positive counterclockwise.
    double sweep = endAngle - startAngle;
    if (direction == ArcDirection::counterclockwise) {
        if (sweep >= twoPi)
            sweep = twoPi;
        else {
            // fmod keeps the sign of the sweep, so a negative remainder needs one more turn: from
            // 0 to -pi/2 the sweep is -pi/2 and becomes 3 pi/2.
            sweep = std::fmod(sweep, twoPi);
            if (sweep < 0.0) sweep += twoPi;
        }
    } else {
        if (sweep <= -twoPi)
            sweep = -twoPi;
        else {
            // The mirror image of the case above: from 0 to pi/2 clockwise becomes -3 pi/2.
            sweep = std::fmod(sweep, twoPi);
            if (sweep > 0.0) sweep -= twoPi;
        }
    }
    const auto at = [&](double angle) {
        return Point{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
    };
    const Point start = at(startAngle);
    if (hasCurrent_)
        lineTo(start);
    else
        moveTo(start);
    // Cubic pieces of at most a quarter turn each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2.0) - 1e-9)));
    // A sweep of 3 pi/2 gives three pieces of pi/2. The small amount taken off before rounding up
    // keeps a rounding error from adding a piece, and the minimum of one keeps a zero sweep from
    // dividing by zero.
    const double step = sweep / pieces;
    // The control distance for a piece of this angle, about 0.5523 times the radius for a quarter
    // turn. It is negative for a clockwise step, which points the controls the other way along the
    // tangents.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0) * radius;
    double angle = startAngle;
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        // The start of a piece is computed from the very angle that ended the piece before, so the
        // pieces meet exactly.
        const Point a = at(angle), b = at(next);
        cubicTo({a.x - k * std::sin(angle), a.y + k * std::cos(angle)},
                {b.x + k * std::sin(next), b.y - k * std::cos(next)}, b);
        angle = next;
    }
}

void Path::clear() {
    elements_.clear();
    current_ = subpathStart_ = {};
    hasCurrent_ = false;
    needsMove_ = false;
}

void Path::addPath(const Path& other) {
    // Replayed through the drawing methods instead of copied, so that the current point, subpath
    // start and closed state follow along.
    for (const Element& element : other.elements_) {
        switch (element.kind) {
        case Element::Kind::move: moveTo(element.points[0]); break;
        case Element::Kind::line: lineTo(element.points[0]); break;
        case Element::Kind::quad: quadTo(element.points[0], element.points[1]); break;
        case Element::Kind::cubic: cubicTo(element.points[0], element.points[1], element.points[2]); break;
        case Element::Kind::close: close(); break;
        }
    }
}

} // namespace platform::paint
