/*
 * Draws shapes, gradients and images into a premultiplied RGBA bitmap, in drawing coordinates with
 * the origin at the bottom left and y up. Setters, transforms and clips change a State and touch
 * no pixels; a draw goes through Impl::begin(), which brings the QPainter in line with that State.
 * Gradients are first computed pixel by pixel from a StopTable into a layer, which is then drawn
 * the same way. Raw access through pixels() ends the QPainter, and the next draw begins it again.
 * save() and restore() stack whole States.
 */
#include "platform/paint/Painter.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

// QPainter on a QImage of Format_RGBA8888_Premultiplied, whose bytes are exactly the bitmap's
// layout. The graphics state is kept here rather than in the QPainter, so that the painter can be
// ended for raw access to the bytes and begun again with the same state.

namespace platform::paint {

namespace {

// The largest bitmap takes 16384 * 16384 * 4 bytes, 1 GiB, so its byte offsets still fit an int.
constexpr int maximumSide = 16384;

struct State {
    QTransform transform;            // drawing coordinates to drawing coordinates (y up), before the flip
    // A pixel must lie inside all of them. The list only grows until a restore() brings an earlier
    // one back, so two lists of equal length on one save() level are the same list.
    std::vector<QPainterPath> clips; // device coordinates, each with its fill rule
    Color fillColor = Color::black();
    Color strokeColor = Color::black();
    double lineWidth = 1.0;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10.0;
    BlendMode blendMode = BlendMode::normal;
    double alpha = 1.0;
    bool antialiasing = true;
    bool imageSmoothing = true;
};

// Infinities and NaN become 0, not the nearer end; std::clamp alone would let NaN through.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// Not premultiplied: Qt does that itself when it paints. Clamping comes first because fromRgbF
// refuses an alpha outside 0...1.
QColor qColor(const Color& color) {
    return QColor::fromRgbF(static_cast<float>(unit(color.red)), static_cast<float>(unit(color.green)),
                            static_cast<float>(unit(color.blue)), static_cast<float>(unit(color.alpha)));
}

QPointF qPoint(Point point) { return {point.x, point.y}; }

QPainterPath qPath(const Path& path, FillRule rule) {
    QPainterPath result;
    result.setFillRule(rule == FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    for (const Path::Element& element : path.elements()) {
        switch (element.kind) {
        case Path::Element::Kind::move: result.moveTo(qPoint(element.points[0])); break;
        case Path::Element::Kind::line: result.lineTo(qPoint(element.points[0])); break;
        // Control points come before the end point, the order in which Qt takes them.
        case Path::Element::Kind::quad: result.quadTo(qPoint(element.points[0]), qPoint(element.points[1])); break;
        case Path::Element::Kind::cubic:
            result.cubicTo(qPoint(element.points[0]), qPoint(element.points[1]), qPoint(element.points[2]));
            break;
        case Path::Element::Kind::close: result.closeSubpath(); break;
        }
    }
    return result;
}

// Clearing draws opaque sources with DestinationOut: Qt's own Clear takes no account of the
// painter's opacity.
QPainter::CompositionMode compositionMode(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::multiply: return QPainter::CompositionMode_Multiply;
    // DestinationOut keeps (1 - source alpha) of what is there, so at an opacity of 0.25 a fully
    // covered pixel keeps three quarters of its value.
    case BlendMode::clear: return QPainter::CompositionMode_DestinationOut;
    }
    // Reached only by a value outside the enumeration.
    return QPainter::CompositionMode_SourceOver;
}

// A colour's bytes, premultiplied and rounded.
void premultipliedBytes(double red, double green, double blue, double alpha, std::uint8_t out[4]) {
    // Each channel is multiplied by the same clamped alpha before rounding, so none can exceed the
    // alpha byte, as the premultiplied format requires. Red 1 at alpha 0.5 gives 127.5, rounded to
    // 128, and an alpha byte of 128.
    const double a = unit(alpha);
    out[0] = static_cast<std::uint8_t>(std::lround(unit(red) * a * 255.0));
    out[1] = static_cast<std::uint8_t>(std::lround(unit(green) * a * 255.0));
    out[2] = static_cast<std::uint8_t>(std::lround(unit(blue) * a * 255.0));
    out[3] = static_cast<std::uint8_t>(std::lround(a * 255.0));
}

// A gradient's colours along t from 0 to 1 in premultiplied bytes, at steps of 1/1024.
class StopTable {
public:
    static constexpr int steps = 1024;

    explicit StopTable(std::vector<GradientStop> stops) : stops_(std::move(stops)) {
        // Stable, so that stops at the same location keep the caller's order, which makes a hard
        // edge: with red at 0.5 followed by blue at 0.5, the entry for 0.5 is red and the next one
        // starts from blue.
        std::stable_sort(stops_.begin(), stops_.end(),
                         [](const GradientStop& a, const GradientStop& b) { return a.location < b.location; });
        if (stops_.empty()) return;
        // One entry more than there are steps, because both t = 0 and t = 1 have their own.
        table_.resize((steps + 1) * 4);
        for (int i = 0; i <= steps; ++i) colorAt(static_cast<double>(i) / steps, table_.data() + i * 4);
    }
    bool isEmpty() const { return stops_.empty(); }

    // t beyond 0...1 takes the colour at its end.
    const std::uint8_t* lookUp(double t) const {
        // Adding a half before the cut to int picks the nearest entry: 0.3 gives 307.7, entry 307,
        // and 1 gives 1024.5, the last entry. The table must not be empty, so callers check
        // isEmpty() first.
        const double index = std::clamp(t, 0.0, 1.0) * steps + 0.5;
        return table_.data() + static_cast<int>(index) * 4;
    }

private:
    void colorAt(double t, std::uint8_t out[4]) const {
        if (t <= stops_.front().location) return bytes(stops_.front().color, out);
        if (t >= stops_.back().location) return bytes(stops_.back().color, out);
        // Finds the first stop at or after t. The loop needs no bound, since t is already known to
        // lie before the last stop.
        std::size_t i = 1;
        while (stops_[i].location < t) ++i;
        const GradientStop& a = stops_[i - 1];
        const GradientStop& b = stops_[i];
        const double span = b.location - a.location;
        const double f = span > 0.0 ? (t - a.location) / span : 1.0;
        const auto mix = [f](double x, double y) { return x + (y - x) * f; };
        // Colours are mixed unpremultiplied and multiplied by the mixed alpha afterwards. Halfway
        // from opaque red to fully transparent blue is (0.5, 0, 0.5, 0.5), stored as 64, 0, 64,
        // 128.
        premultipliedBytes(mix(a.color.red, b.color.red), mix(a.color.green, b.color.green),
                           mix(a.color.blue, b.color.blue), mix(a.color.alpha, b.color.alpha), out);
    }

    static void bytes(const Color& c, std::uint8_t out[4]) { premultipliedBytes(c.red, c.green, c.blue, c.alpha, out); }
    std::vector<GradientStop> stops_;
    std::vector<std::uint8_t> table_;
};

} // namespace

struct Painter::Impl {
    // Declared before the painter and so destroyed after it, as a QPainter must not outlive its
    // image. Impl lives on the heap, so moving a Painter leaves this address, which an open
    // QPainter holds, unchanged.
    QImage image;
    QPainter painter;
    bool active = false;
    // Must be set to false whenever state.clips changes, or begin() goes on drawing with the old
    // clip.
    bool clipApplied = false; // the QPainter's clip is the state's
    State state;
    std::vector<State> saved;

    // Drawing coordinates to the image's (origin at the top left, y down).
    QTransform device() const { return state.transform * QTransform(1, 0, 0, -1, 0, image.height()); }

    void end() {
        if (active) painter.end();
        active = false;
    }

    // The QPainter, begun and set to the state, ready to draw with the state's transform.
    QPainter& begin() {
        if (!active) {
            painter.begin(&image);
            active = true;
            // A newly begun QPainter has no clip, whatever was applied before end().
            clipApplied = false;
        }
        if (!clipApplied) {
            // setClipPath reads its path through the current transform, and the clips are already
            // in device coordinates, so the transform must be the identity here. The drawing
            // transform set further down does not move the clip.
            painter.setTransform(QTransform());
            if (state.clips.empty()) {
                painter.setClipping(false);
            } else {
                bool first = true;
                for (const QPainterPath& clip : state.clips) {
                    // Intersecting one path at a time lets each keep its own fill rule. The first
                    // replaces whatever clip the QPainter had.
                    painter.setClipPath(clip, first ? Qt::ReplaceClip : Qt::IntersectClip);
                    first = false;
                }
            }
            clipApplied = true;
        }
        painter.setRenderHint(QPainter::Antialiasing, state.antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, state.imageSmoothing);
        painter.setCompositionMode(compositionMode(state.blendMode));
        painter.setOpacity(state.alpha);
        // Set on every call, because gradients and images leave a transform of their own behind.
        painter.setTransform(device());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::NoBrush);
        return painter;
    }

    bool clearing() const { return state.blendMode == BlendMode::clear; }
    // The colour a shape is drawn in: any opaque one when clearing.
    QColor shapeColor(const Color& color) const { return clearing() ? QColor(Qt::black) : qColor(color); }

    QPen pen() const {
        // A width of 0, which negative widths also become, is Qt's cosmetic pen: a line one pixel
        // wide at any scale, not an invisible one.
        QPen result(QBrush(shapeColor(state.strokeColor)), std::max(0.0, state.lineWidth));
        switch (state.lineCap) {
        case LineCap::butt: result.setCapStyle(Qt::FlatCap); break;
        case LineCap::round: result.setCapStyle(Qt::RoundCap); break;
        case LineCap::square: result.setCapStyle(Qt::SquareCap); break;
        }
        switch (state.lineJoin) {
        case LineJoin::miter: result.setJoinStyle(Qt::SvgMiterJoin); break;
        case LineJoin::round: result.setJoinStyle(Qt::RoundJoin); break;
        case LineJoin::bevel: result.setJoinStyle(Qt::BevelJoin); break;
        }
        // The ratio of the miter's length to the line width, as Qt's SVG miter join takes it.
        result.setMiterLimit(std::max(0.0, state.miterLimit));
        return result;
    }

    // The part of the image that the clip can reach, in image pixels.
    QRect clipBounds() const {
        QRectF bounds(0, 0, image.width(), image.height());
        for (const QPainterPath& clip : state.clips) bounds = bounds.intersected(clip.boundingRect());
        if (bounds.isEmpty()) return {};
        // Rounded outwards to whole pixels, so a span from 1.2 to 3.5 covers pixels 1 to 3. This
        // may take in more than the clip's shape; the QPainter's own clip trims the rest when the
        // layer is drawn.
        return bounds.toAlignedRect().intersected(image.rect());
    }

    // Paints, pixel by pixel, a layer of the gradient over the clip's reach and draws it through the
    // state; paintedT gives t for a point in drawing coordinates, or false where nothing is painted.
    template <typename PaintedT> void drawGradientLayer(const StopTable& stops, PaintedT paintedT) {
        if (stops.isEmpty()) return;
        bool invertible = false;
        // Every pixel is mapped back to a drawing point, so a transform that flattens the plane,
        // such as a scale by 0, paints nothing.
        const QTransform inverse = device().inverted(&invertible);
        if (!invertible) return;
        const QRect bounds = clipBounds();
        if (bounds.isEmpty()) return;
        QImage layer(bounds.size(), QImage::Format_RGBA8888_Premultiplied);
        if (layer.isNull()) return;
        layer.fill(Qt::transparent);
        const bool clear = clearing();
        // Pixel centres mapped back into drawing coordinates, a step of (m11, m12) a column.
        for (int y = 0; y < bounds.height(); ++y) {
            std::uint8_t* row = layer.scanLine(y);
            // In an untransformed bitmap 100 high, the top left pixel's centre (0.5, 0.5) maps
            // back to (0.5, 99.5). The fixed step along the row is right only for affine
            // transforms, which are all that translate, rotate and scale can build.
            const QPointF first = inverse.map(QPointF(bounds.x() + 0.5, bounds.y() + y + 0.5));
            for (int x = 0; x < bounds.width(); ++x) {
                const Point p{first.x() + x * inverse.m11(), first.y() + x * inverse.m12()};
                double t = 0.0;
                // Skipped pixels stay transparent and leave the bitmap as it was, in clear mode
                // too.
                if (!paintedT(p, t)) continue;
                std::uint8_t* out = row + x * 4;
                if (clear)
                    std::memset(out, 255, 4);
                else
                    std::memcpy(out, stops.lookUp(t), 4);
            }
        }
        QPainter& p = begin();
        // The layer is already in image pixels, one to one, so the drawing transform must not
        // apply again and smoothing has nothing to do. Clip, opacity and blend mode still come
        // from begin().
        p.setTransform(QTransform());
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(bounds.topLeft(), layer);
    }
};

Painter::Painter(int width, int height) : impl_(std::make_unique<Impl>()) {
    if (width <= 0 || height <= 0 || width > maximumSide || height > maximumSide)
        throw PaintError("A bitmap of " + std::to_string(width) + " by " + std::to_string(height) +
                         " pixels cannot be made.");
    impl_->image = QImage(width, height, QImage::Format_RGBA8888_Premultiplied);
    // fillBitmap() and image() treat the bitmap as one run of width * height * 4 bytes, so rows
    // must have no padding between them.
    if (impl_->image.isNull() || impl_->image.bytesPerLine() != static_cast<qsizetype>(width) * 4)
        throw PaintError("There is no memory for a bitmap of " + std::to_string(width) + " by " +
                         std::to_string(height) + " pixels.");
    // A new QImage holds undefined bytes until it is filled.
    impl_->image.fill(Qt::transparent);
}

Painter::~Painter() {
    // A Painter that was moved from has no Impl. It may only be destroyed or assigned to, as the
    // other methods use impl_ unchecked.
    if (impl_) impl_->end();
}

Painter::Painter(Painter&&) noexcept = default;
Painter& Painter::operator=(Painter&&) noexcept = default;

int Painter::width() const { return impl_->image.width(); }
int Painter::height() const { return impl_->image.height(); }

void Painter::save() { impl_->saved.push_back(impl_->state); }

void Painter::restore() {
    // A restore() without a matching save() changes nothing.
    if (impl_->saved.empty()) return;
    // Comparing lengths is enough, since clips are only ever added after a save(). An unchanged
    // clip spares begin() from applying it again.
    const bool clipChanged = impl_->saved.back().clips.size() != impl_->state.clips.size();
    impl_->state = std::move(impl_->saved.back());
    impl_->saved.pop_back();
    if (clipChanged) impl_->clipApplied = false;
}

void Painter::translate(double dx, double dy) {
    // Qt applies the left factor first, so the newest change acts on points before the older ones.
    // After translate(10, 0) and scale(2, 2), the point (1, 1) becomes (2, 2) and then (12, 2).
    impl_->state.transform = QTransform::fromTranslate(dx, dy) * impl_->state.transform;
}

void Painter::rotate(double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    // Positive angles turn counterclockwise, y being up: a quarter turn takes (1, 0) to (0, 1).
    impl_->state.transform = QTransform(c, s, -s, c, 0, 0) * impl_->state.transform;
}

void Painter::scale(double sx, double sy) {
    impl_->state.transform = QTransform::fromScale(sx, sy) * impl_->state.transform;
}

void Painter::clip(const Path& path, FillRule rule) {
    // Mapped with the transform of this moment, so later transforms do not move the clip.
    QPainterPath devicePath = impl_->device().map(qPath(path, rule));
    devicePath.setFillRule(rule == FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill);
    impl_->state.clips.push_back(std::move(devicePath));
    impl_->clipApplied = false;
}

void Painter::clipToRect(Rect rect) {
    Path path;
    path.addRect(rect);
    clip(path);
}

void Painter::setFillColor(Color color) { impl_->state.fillColor = color; }
void Painter::setStrokeColor(Color color) { impl_->state.strokeColor = color; }
void Painter::setLineWidth(double width) { impl_->state.lineWidth = std::isfinite(width) ? width : 0.0; }
void Painter::setLineCap(LineCap cap) { impl_->state.lineCap = cap; }
void Painter::setLineJoin(LineJoin join) { impl_->state.lineJoin = join; }
void Painter::setMiterLimit(double limit) { impl_->state.miterLimit = limit; }
void Painter::setBlendMode(BlendMode mode) { impl_->state.blendMode = mode; }
// Multiplies with the alpha of the colour or image drawn; it does not replace it.
void Painter::setAlpha(double alpha) { impl_->state.alpha = unit(alpha); }
void Painter::setAntialiasing(bool on) { impl_->state.antialiasing = on; }
void Painter::setImageSmoothing(bool on) { impl_->state.imageSmoothing = on; }

void Painter::fill(const Path& path, FillRule rule) {
    if (path.isEmpty()) return;
    QPainter& p = impl_->begin();
    p.fillPath(qPath(path, rule), QBrush(impl_->shapeColor(impl_->state.fillColor)));
}

void Painter::stroke(const Path& path) {
    if (path.isEmpty()) return;
    QPainter& p = impl_->begin();
    p.strokePath(qPath(path, FillRule::nonZero), impl_->pen());
}

void Painter::fillRect(Rect rect) {
    Path path;
    path.addRect(rect);
    fill(path);
}

void Painter::fillEllipse(Rect rect) {
    Path path;
    path.addEllipse(rect);
    fill(path);
}

void Painter::drawGradient(const LinearGradient& gradient) {
    const double dx = gradient.end.x - gradient.start.x, dy = gradient.end.y - gradient.start.y;
    const double length2 = dx * dx + dy * dy;
    // The negated test also catches NaN. A gradient without length has no direction and paints
    // nothing, extended or not.
    if (!(length2 > 0.0) || !std::isfinite(length2)) return;
    impl_->drawGradientLayer(StopTable(gradient.stops), [&](Point p, double& t) {
        // Projects the point on the axis from start to end. From (0, 0) to (10, 0), the point (5,
        // 3) gives 50 / 100 = 0.5.
        t = ((p.x - gradient.start.x) * dx + (p.y - gradient.start.y) * dy) / length2;
        if (t < 0.0) return gradient.extendBeforeStart;
        if (t > 1.0) return gradient.extendAfterEnd;
        return true;
    });
}

void Painter::drawGradient(const RadialGradient& gradient) {
    // The circles c(t) = c0 + t (c1 - c0) of radius r(t) = r0 + t (r1 - r0), r(t) >= 0: a point takes
    // the largest t whose circle passes through it.
    const double r0 = gradient.startRadius, dr = gradient.endRadius - gradient.startRadius;
    const double cdx = gradient.endCentre.x - gradient.startCentre.x;
    const double cdy = gradient.endCentre.y - gradient.startCentre.y;
    // With p measured from c0, |p - t (c1 - c0)| = r(t) squares to a t² - 2 b t + c = 0, whose a
    // is the same for every pixel.
    const double a = cdx * cdx + cdy * cdy - dr * dr;
    const auto usable = [&](double t) {
        // Squaring also admits circles of negative radius, which are turned away here.
        if (!std::isfinite(t) || r0 + t * dr < 0.0) return false;
        if (t < 0.0) return gradient.extendBeforeStart;
        if (t > 1.0) return gradient.extendAfterEnd;
        return true;
    };
    impl_->drawGradientLayer(StopTable(gradient.stops), [&](Point p, double& t) {
        const double px = p.x - gradient.startCentre.x, py = p.y - gradient.startCentre.y;
        const double b = px * cdx + py * cdy + r0 * dr;
        const double c = px * px + py * py - r0 * r0;
        // The quadratic term vanishes when the centres lie as far apart as the radii differ,
        // leaving 2 b t = c. Two identical circles end here as well, with b = 0, and paint
        // nothing.
        if (std::abs(a) < 1e-12) {
            if (b == 0.0) return false;
            t = c / (2.0 * b);
            return usable(t);
        }
        const double discriminant = b * b - a * c;
        if (discriminant < 0.0) return false;
        const double root = std::sqrt(discriminant);
        // When a is negative, dividing swaps the order of the roots, hence max and min. For
        // concentric circles of radius 0 and 10 and a point 5 away, a = -100, b = 0 and c = 25
        // give 0.5 and -0.5; the second has radius -5.
        const double high = std::max((b + root) / a, (b - root) / a);
        const double low = std::min((b + root) / a, (b - root) / a);
        if (usable(high)) {
            t = high;
            return true;
        }
        // The smaller root still counts when the larger lies on a side that is not extended.
        if (usable(low)) {
            t = low;
            return true;
        }
        return false;
    });
}

void Painter::drawImage(const RGBA8Image& image, Rect rect) {
    if (image.isEmpty()) return;
    // The QImage below reads the caller's buffer in place, without a copy, so its size must be
    // exact or Qt would read past the end.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        throw PaintError("An image whose pixels do not match its size cannot be drawn.");
    // Bytes R, G, B, A, or native 0xAARRGGBB words, which Qt's ARGB32 formats hold.
    const bool words = image.order == ChannelOrder::argb32;
    const QImage::Format format =
        image.premultiplied ? (words ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied)
                            : (words ? QImage::Format_ARGB32 : QImage::Format_RGBA8888);
    const QImage source(image.pixels.data(), image.width, image.height, static_cast<qsizetype>(image.width) * 4,
                        format);
    // Clearing with an image clears its rectangle.
    if (impl_->clearing()) return fillRect(rect);
    QPainter& p = impl_->begin();
    // Image pixels (row 0 at the top) into the rectangle of drawing coordinates.
    const QTransform placement(rect.width / image.width, 0, 0, -rect.height / image.height, rect.x,
                               rect.y + rect.height);
    // Row 0 goes to the rectangle's top edge, y + height, and the last row ends at y. This flip
    // and the one in device() cancel out, so the image stands upright.
    p.setTransform(placement * impl_->device());
    p.drawImage(QPointF(0, 0), source);
}

void Painter::fillBitmap(Color color) {
    std::uint8_t bytes[4];
    premultipliedBytes(color.red, color.green, color.blue, color.alpha, bytes);
    // Written straight to the bytes, so clip, alpha, blend mode and transform play no part, and
    // the old contents are replaced, not blended.
    std::uint8_t* out = pixels();
    const std::size_t count = static_cast<std::size_t>(width()) * height();
    for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i * 4, bytes, 4);
}

std::uint8_t* Painter::pixels() {
    // Ended first so that no QPainter is open on the image while the caller reads or writes the
    // bytes. The State stays, and the next draw begins again with it.
    impl_->end();
    return impl_->image.bits();
}

const std::uint8_t* Painter::pixels() const {
    impl_->end();
    return impl_->image.constBits();
}

RGBA8Image Painter::image() const {
    // The bytes are copied, so later drawing does not change the result.
    const std::uint8_t* bytes = pixels();
    RGBA8Image result(width(), height());
    std::memcpy(result.pixels.data(), bytes, result.pixels.size());
    result.premultiplied = true;
    return result;
}

} // namespace platform::paint
