#include "platform/layers/LayerCompositor.h"

#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TimelineLayer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

// Each composition walks the tree into a flat list of drawings (a layer, its map to device pixels,
// its opacity, the clip its masking ancestors give it and the pixels it can reach) and compares it
// with the list of the previous composition, layer by layer. What differs marks the tiles of its
// former and present reach; the marked tiles, joined into rectangles, are cleared and drawn again
// from the whole list, each rectangle a clip. When most of the image is marked it is all drawn.

namespace platform::layers {

namespace {

constexpr int maximumSide = 16384;
constexpr int tileSide = 32;
// Above this share of marked tiles the whole image is drawn at once.
constexpr double fullShare = 0.6;

QTransform qTransform(const AffineTransform& t) { return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty); }

QPainterPath qPath(const paint::Path& path) {
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const paint::Path::Element& element : path.elements()) {
        const auto point = [&](int k) { return QPointF(element.points[k].x, element.points[k].y); };
        switch (element.kind) {
        case paint::Path::Element::Kind::move: result.moveTo(point(0)); break;
        case paint::Path::Element::Kind::line: result.lineTo(point(0)); break;
        case paint::Path::Element::Kind::quad: result.quadTo(point(0), point(1)); break;
        case paint::Path::Element::Kind::cubic: result.cubicTo(point(0), point(1), point(2)); break;
        case paint::Path::Element::Kind::close: result.closeSubpath(); break;
        }
    }
    return result;
}

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

QColor qColor(const Color& color, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(unit(color.red)), static_cast<float>(unit(color.green)),
                            static_cast<float>(unit(color.blue)), static_cast<float>(unit(color.alpha * alpha)));
}

QRectF qRect(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

bool finiteRect(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

bool axisAligned(const QTransform& t) { return t.m12() == 0 && t.m21() == 0 && t.type() <= QTransform::TxScale; }

// Where the contents go in the layer's coordinates.
std::optional<QRectF> contentsRect(const Layer& layer) {
    const auto& image = layer.contents();
    if (!image || image->isEmpty()) return std::nullopt;
    if (image->pixels.size() != static_cast<std::size_t>(image->width) * image->height * 4) return std::nullopt;
    const Rect& b = layer.bounds();
    const double iw = image->width, ih = image->height;
    switch (layer.contentsGravity()) {
    case ContentsGravity::resize: return QRectF(b.x, b.y, b.width, b.height);
    case ContentsGravity::resizeAspect: {
        if (!(b.width > 0) || !(b.height > 0)) return std::nullopt;
        const double fit = std::min(b.width / iw, b.height / ih);
        const double w = iw * fit, h = ih * fit;
        return QRectF(b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h);
    }
    case ContentsGravity::center: {
        const double w = iw / layer.contentsScale(), h = ih / layer.contentsScale();
        return QRectF(b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h);
    }
    }
    return std::nullopt;
}

// The clip that masking ancestors (and a layer's own mask) give, in device pixels: none, a
// rectangle, or a path where a turn makes the bounds a polygon.
struct Clip {
    bool any = false;
    bool isRect = true;
    QRectF rect;
    QPainterPath path;     // when not a rectangle
    std::uint64_t key = 0; // equal clips of one composition share a key; 0 for none

    QRectF boundingRect() const { return isRect ? rect : path.boundingRect(); }
};

Clip intersect(const Clip& outer, const QTransform& device, const QRectF& bounds, std::uint64_t key) {
    Clip result;
    result.any = true;
    result.key = key;
    if (axisAligned(device)) {
        const QRectF mapped = device.mapRect(bounds);
        if (!outer.any) {
            result.rect = mapped;
        } else if (outer.isRect) {
            result.rect = outer.rect.intersected(mapped);
        } else {
            result.isRect = false;
            QPainterPath own;
            own.addRect(mapped);
            result.path = outer.path.intersected(own);
        }
        return result;
    }
    QPainterPath own;
    own.addRect(bounds);
    own = device.map(own);
    result.isRect = false;
    if (!outer.any) {
        result.path = own;
    } else if (outer.isRect) {
        QPainterPath rect;
        rect.addRect(outer.rect);
        result.path = rect.intersected(own);
    } else {
        result.path = outer.path.intersected(own);
    }
    return result;
}

struct Drawing {
    Layer* layer = nullptr;
    const ShapeLayer* shape = nullptr;
    QTransform device; // the layer's coordinates to device pixels
    double opacity = 1;
    Clip clip;
    QRect reach; // device pixels it can change; empty for none
    // Drawn only whole: a turned picture's pixels depend on where its clip starts, as Qt steps
    // through the picture from there, so a repaint must not cut through it.
    bool whole = false;
};

struct Record {
    std::uint64_t revision = 0;
    QTransform device;
    double opacity = 1;
    bool clipped = false;
    QRectF clipRect;
    QRect reach;
    std::uint64_t composition = 0; // last seen in
};

QRect deviceReach(const QTransform& device, const QRectF& rect) {
    if (!finiteRect(rect) || rect.isEmpty()) return {};
    const QRectF mapped = device.mapRect(rect);
    if (!finiteRect(mapped)) return {};
    // A pixel more on every side for the antialiased edges, within what a QRect holds.
    const double limit = 4.0 * maximumSide;
    const double x0 = std::clamp(std::floor(mapped.left()) - 1, -limit, limit);
    const double y0 = std::clamp(std::floor(mapped.top()) - 1, -limit, limit);
    const double x1 = std::clamp(std::ceil(mapped.right()) + 1, -limit, limit);
    const double y1 = std::clamp(std::ceil(mapped.bottom()) + 1, -limit, limit);
    return QRect(QPoint(static_cast<int>(x0), static_cast<int>(y0)),
                 QPoint(static_cast<int>(x1) - 1, static_cast<int>(y1) - 1));
}

} // namespace

struct LayerCompositor::State {
    std::uint64_t root = 0;
    bool full = true;
    std::uint64_t composition = 0;
    std::uint64_t nextClipKey = 1;
    QImage target;
    std::vector<Drawing> drawings;
    std::unordered_map<std::uint64_t, Record> records;
    std::vector<std::uint8_t> tiles;
    int columns = 0;
    int rows = 0;

    void collect(Layer& layer, const QTransform& parent, double opacity, const Clip& clip);
    void mark(const QRect& rect);
    void draw(QPainter& painter, const QRect& region, CompositionStats& stats);
    QRect widened(QRect region) const;
};

// The region grown until no drawing that must be drawn whole crosses its edge.
QRect LayerCompositor::State::widened(QRect region) const {
    for (bool grown = true; grown;) {
        grown = false;
        for (const Drawing& drawing : drawings) {
            if (!drawing.whole || drawing.reach.isEmpty() || !drawing.reach.intersects(region)) continue;
            if (region.contains(drawing.reach)) continue;
            region = region.united(drawing.reach);
            grown = true;
        }
    }
    return region;
}

void LayerCompositor::State::collect(Layer& layer, const QTransform& parent, double opacity, const Clip& clip) {
    if (layer.isHidden()) return;
    const QTransform device = qTransform(layer.toSuperlayer()) * parent;
    const double own = opacity * layer.opacity();
    Clip inner = clip;
    if (layer.masksToBounds()) inner = intersect(clip, device, qRect(layer.bounds()), nextClipKey++);

    Drawing drawing;
    drawing.layer = &layer;
    drawing.shape = dynamic_cast<const ShapeLayer*>(&layer);
    drawing.device = device;
    drawing.opacity = own;
    drawing.clip = inner;
    if (own > 0 && device.isInvertible()) {
        QRectF extent;
        if (layer.backgroundColor().alpha > 0) extent = qRect(layer.bounds());
        if (const std::optional<QRectF> contents = contentsRect(layer)) extent = extent.united(*contents);
        if (drawing.shape) {
            const Rect shape = drawing.shape->shapeExtent();
            if (shape.width > 0 && shape.height > 0) extent = extent.united(qRect(shape));
        }
        QRect reach = deviceReach(device, extent);
        if (inner.any) reach = reach.intersected(deviceReach(QTransform(), inner.boundingRect()));
        drawing.reach = reach.intersected(target.rect());
        if (const std::optional<QRectF> contents = contentsRect(layer)) {
            const QTransform placement(contents->width() / layer.contents()->width, 0, 0,
                                       -contents->height() / layer.contents()->height, contents->x(),
                                       contents->y() + contents->height());
            drawing.whole = !axisAligned(placement * device);
        }
    }
    drawings.push_back(std::move(drawing));
    const Drawing& kept = drawings.back();

    Record& record = records[layer.identifier()];
    const bool clipped = kept.clip.any;
    const QRectF clipRect = clipped ? kept.clip.boundingRect() : QRectF();
    const bool fresh = record.composition == 0;
    if (fresh || record.revision != layer.revision() || record.device != device || record.opacity != own ||
        record.clipped != clipped || record.clipRect != clipRect) {
        if (!fresh) mark(record.reach);
        mark(kept.reach);
        record.revision = layer.revision();
        record.device = device;
        record.opacity = own;
        record.clipped = clipped;
        record.clipRect = clipRect;
        record.reach = kept.reach;
    }
    record.composition = composition;

    for (const std::shared_ptr<Layer>& sublayer : layer.sublayers()) collect(*sublayer, device, own, inner);
}

void LayerCompositor::State::mark(const QRect& rect) {
    if (full || rect.isEmpty()) return;
    const QRect inside = rect.intersected(target.rect());
    if (inside.isEmpty()) return;
    const int c0 = inside.left() / tileSide, c1 = inside.right() / tileSide;
    const int r0 = inside.top() / tileSide, r1 = inside.bottom() / tileSide;
    for (int r = r0; r <= r1; ++r)
        std::memset(tiles.data() + static_cast<std::size_t>(r) * columns + c0, 1,
                    static_cast<std::size_t>(c1 - c0 + 1));
}

void LayerCompositor::State::draw(QPainter& painter, const QRect& region, CompositionStats& stats) {
    painter.setClipping(false);
    painter.setTransform(QTransform());
    painter.setOpacity(1);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(region, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setClipRect(region);
    std::uint64_t currentClip = 0;
    ++stats.regions;
    stats.repaintedPixels += static_cast<std::uint64_t>(region.width()) * region.height();

    for (const Drawing& drawing : drawings) {
        if (drawing.reach.isEmpty() || !drawing.reach.intersects(region)) continue;
        ++stats.layersDrawn;
        if (drawing.clip.key != currentClip) {
            painter.setTransform(QTransform());
            painter.setClipRect(region);
            if (drawing.clip.any) {
                if (drawing.clip.isRect) {
                    QPainterPath rect;
                    rect.addRect(drawing.clip.rect);
                    painter.setClipPath(rect, Qt::IntersectClip);
                } else {
                    painter.setClipPath(drawing.clip.path, Qt::IntersectClip);
                }
            }
            currentClip = drawing.clip.key;
        }
        const Layer& layer = *drawing.layer;
        painter.setTransform(drawing.device);
        painter.setOpacity(drawing.opacity);
        painter.setPen(Qt::NoPen);
        if (layer.backgroundColor().alpha > 0) painter.fillRect(qRect(layer.bounds()), qColor(layer.backgroundColor()));
        if (const std::optional<QRectF> place = contentsRect(layer)) {
            const RGBA8Image& image = *layer.contents();
            const bool words = image.order == ChannelOrder::argb32;
            const QImage::Format format =
                image.premultiplied
                    ? (words ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied)
                    : (words ? QImage::Format_ARGB32 : QImage::Format_RGBA8888);
            const QImage source(image.pixels.data(), image.width, image.height, static_cast<qsizetype>(image.width) * 4,
                                format);
            // Image rows from the top down the rectangle, whose top is its larger y.
            const QTransform placement(place->width() / image.width, 0, 0, -place->height() / image.height, place->x(),
                                       place->y() + place->height());
            const QTransform toDevice = placement * drawing.device;
            if (axisAligned(toDevice)) {
                painter.setTransform(toDevice);
                painter.drawImage(QPointF(0, 0), source);
            } else {
                // Turned pictures fill their outline with the picture as the brush: drawn that way
                // the edges come out the same whatever the clip.
                QPainterPath outline;
                outline.moveTo(0, 0);
                outline.lineTo(image.width, 0);
                outline.lineTo(image.width, image.height);
                outline.lineTo(0, image.height);
                outline.closeSubpath();
                painter.setTransform(toDevice);
                painter.fillPath(outline, QBrush(source));
            }
            painter.setTransform(drawing.device);
        }
        if (const ShapeLayer* shape = drawing.shape) {
            const bool stroked = shape->strokeColor() && shape->lineWidth() > 0;
            if (shape->path().isEmpty() || (!shape->fillColor() && !stroked)) continue;
            const QPainterPath path = qPath(shape->path());
            QPen pen;
            pen.setWidthF(shape->lineWidth());
            switch (shape->lineCap()) {
            case paint::LineCap::butt: pen.setCapStyle(Qt::FlatCap); break;
            case paint::LineCap::round: pen.setCapStyle(Qt::RoundCap); break;
            case paint::LineCap::square: pen.setCapStyle(Qt::SquareCap); break;
            }
            switch (shape->lineJoin()) {
            case paint::LineJoin::miter: pen.setJoinStyle(Qt::SvgMiterJoin); break;
            case paint::LineJoin::round: pen.setJoinStyle(Qt::RoundJoin); break;
            case paint::LineJoin::bevel: pen.setJoinStyle(Qt::BevelJoin); break;
            }
            pen.setMiterLimit(10);
            if (shape->shadowOpacity() > 0 && shape->shadowColor().alpha > 0) {
                // Three passes of the shape in the shadow's colour, each wider by a third of the
                // radius on every side, so the shadow is densest along the shape and fades out
                // over the radius.
                const Point offset = shape->shadowOffset();
                painter.setTransform(QTransform::fromTranslate(offset.x, offset.y) * drawing.device);
                const QColor shade = qColor(shape->shadowColor(), shape->shadowOpacity() * 0.4);
                const double radius = shape->shadowRadius();
                for (int pass = 3; pass >= 1; --pass) {
                    const double spread = radius * pass / 3.0;
                    QPen wide = pen;
                    wide.setColor(shade);
                    wide.setJoinStyle(Qt::RoundJoin);
                    wide.setCapStyle(pen.capStyle() == Qt::FlatCap ? Qt::FlatCap : Qt::RoundCap);
                    wide.setWidthF((stroked ? shape->lineWidth() : 0) + 2 * spread);
                    if (shape->fillColor()) painter.fillPath(path, shade);
                    if (stroked || spread > 0) painter.strokePath(path, wide);
                }
                painter.setTransform(drawing.device);
            }
            if (const std::optional<Color> fill = shape->fillColor()) painter.fillPath(path, qColor(*fill));
            if (stroked) {
                pen.setColor(qColor(*shape->strokeColor()));
                painter.strokePath(path, pen);
            }
        }
    }
}

LayerCompositor::LayerCompositor(double deviceScale) : deviceScale_(1), state_(std::make_unique<State>()) {
    setDeviceScale(deviceScale);
}

LayerCompositor::~LayerCompositor() = default;

void LayerCompositor::setDeviceScale(double scale) {
    const double value = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (value == deviceScale_) return;
    deviceScale_ = value;
    state_->full = true;
}

void LayerCompositor::invalidate() { state_->full = true; }

const RGBA8Image& LayerCompositor::compose(Layer& root, int pixelWidth, int pixelHeight) {
    State& s = *state_;
    stats_ = {};
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > maximumSide || pixelHeight > maximumSide) {
        image_ = RGBA8Image();
        s.target = QImage();
        s.records.clear();
        s.full = true;
        return image_;
    }
    if (image_.width != pixelWidth || image_.height != pixelHeight || s.target.isNull()) {
        image_ = RGBA8Image(pixelWidth, pixelHeight);
        image_.premultiplied = true;
        s.target = QImage(image_.pixels.data(), pixelWidth, pixelHeight, static_cast<qsizetype>(pixelWidth) * 4,
                          QImage::Format_RGBA8888_Premultiplied);
        s.full = true;
    }
    if (s.root != root.identifier()) {
        s.root = root.identifier();
        s.full = true;
    }
    if (s.full) s.records.clear();

    evaluateTimelines(root);

    ++s.composition;
    s.columns = (pixelWidth + tileSide - 1) / tileSide;
    s.rows = (pixelHeight + tileSide - 1) / tileSide;
    s.tiles.assign(static_cast<std::size_t>(s.columns) * s.rows, 0);
    s.drawings.clear();
    s.nextClipKey = 1;
    // Points, y up, to pixels from the top.
    const QTransform device(deviceScale_, 0, 0, -deviceScale_, 0, pixelHeight);
    s.collect(root, device, 1, Clip{});
    // Layers that went away leave their former reach to repaint.
    for (auto it = s.records.begin(); it != s.records.end();) {
        if (it->second.composition != s.composition) {
            s.mark(it->second.reach);
            it = s.records.erase(it);
        } else {
            ++it;
        }
    }

    QPainter painter(&s.target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    std::size_t marked = 0;
    for (std::uint8_t tile : s.tiles) marked += tile;
    if (s.full || static_cast<double>(marked) > fullShare * static_cast<double>(s.tiles.size())) {
        stats_.full = true;
        s.draw(painter, s.target.rect(), stats_);
    } else if (marked > 0) {
        // Runs of marked tiles along each row, joined with the same run of the rows below.
        std::vector<QRect> open;
        std::vector<QRect> next;
        const auto flush = [&](std::vector<QRect>& list) {
            for (const QRect& rect : list) s.draw(painter, s.widened(rect.intersected(s.target.rect())), stats_);
            list.clear();
        };
        for (int r = 0; r < s.rows; ++r) {
            next.clear();
            const std::uint8_t* row = s.tiles.data() + static_cast<std::size_t>(r) * s.columns;
            for (int c = 0; c < s.columns;) {
                if (!row[c]) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < s.columns && row[end]) ++end;
                const QRect run(c * tileSide, r * tileSide, (end - c) * tileSide, tileSide);
                const auto same = std::find_if(open.begin(), open.end(), [&](const QRect& rect) {
                    return rect.left() == run.left() && rect.right() == run.right();
                });
                if (same != open.end()) {
                    next.push_back(same->adjusted(0, 0, 0, tileSide));
                    open.erase(same);
                } else {
                    next.push_back(run);
                }
                c = end;
            }
            flush(open);
            std::swap(open, next);
        }
        flush(open);
    }
    painter.end();
    s.full = false;
    return image_;
}

RGBA8Image composeOnce(Layer& root, int pixelWidth, int pixelHeight, double deviceScale) {
    LayerCompositor compositor(deviceScale);
    return compositor.compose(root, pixelWidth, pixelHeight);
}

} // namespace platform::layers
