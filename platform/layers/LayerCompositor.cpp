#include "platform/layers/LayerCompositor.h"

#include "platform/layers/ShapeLayer.h"
#include "platform/layers/StrokeRaster.h"
#include "platform/layers/TimelineLayer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// Each composition walks the tree into a flat list of drawings (a layer, its map to device pixels,
// its opacity, the clip its masking ancestors give it and the pixels it can reach) and compares it
// with the previous composition's, layer by layer. What differs marks the 16-pixel tiles of its
// former and present reach; the marked tiles, as one region, are cleared and every drawing that
// reaches them is drawn again through that region as the clip. When most tiles are marked the
// whole image is drawn.

namespace platform::layers {

namespace {

constexpr int maximumSide = 16384;
constexpr int tileSide = strokes::Allowed::tileSide;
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

// A rectangle whose edges lie on pixel edges, within what a QRect holds.
bool wholePixels(const Clip& clip) {
    if (!clip.any || !clip.isRect || !finiteRect(clip.rect)) return false;
    const QRectF& r = clip.rect;
    const double limit = 4.0 * maximumSide;
    for (const double edge : {r.left(), r.top(), r.right(), r.bottom()})
        if (edge != std::floor(edge) || std::abs(edge) > limit) return false;
    return true;
}

QRect pixelRect(const QRectF& rect) {
    return QRect(QPoint(static_cast<int>(rect.left()), static_cast<int>(rect.top())),
                 QPoint(static_cast<int>(rect.right()) - 1, static_cast<int>(rect.bottom()) - 1));
}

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

// A picture mapped to device pixels on its own: the contents of a layer under the linear part of
// its map and a fraction of a pixel of its offset, drawn once into an image of their own and then
// copied pixel for pixel. Copies come out the same whatever the clip (Qt steps through a mapped
// picture from where the clip lets a row begin, so drawing it straight into a repaint would not),
// and pictures that do not turn or change their size are drawn only once.
struct RasterKey {
    const RGBA8Image* image = nullptr;
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1;
    int fractionX = 0, fractionY = 0; // quarters of a pixel
    friend bool operator==(const RasterKey&, const RasterKey&) = default;
};

struct RasterKeyHash {
    std::size_t operator()(const RasterKey& key) const {
        // SplitMix64's finaliser over each part in turn.
        const auto mix = [](std::uint64_t x) {
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
            return x ^ (x >> 31);
        };
        std::uint64_t hash = mix(reinterpret_cast<std::uintptr_t>(key.image));
        for (const double value : {key.m11, key.m12, key.m21, key.m22}) {
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            hash = mix(hash ^ bits);
        }
        return static_cast<std::size_t>(mix(hash ^ static_cast<std::uint64_t>(key.fractionX * 64 + key.fractionY)));
    }
};

struct Raster {
    std::shared_ptr<const RGBA8Image> source; // held, so that its address names only it
    QImage image;
    QPoint origin;          // of the image, from the whole pixels of the picture's offset
    std::uint64_t used = 0; // composition
};

constexpr int fractionSteps = 4;
// Rasters unused for this many compositions go, and the oldest above the byte budget.
constexpr std::uint64_t rasterLifetime = 30;
constexpr std::size_t rasterBudget = 48u << 20;

struct Drawing {
    Layer* layer = nullptr;
    const ShapeLayer* shape = nullptr;
    QTransform device; // the layer's coordinates to device pixels
    double opacity = 1;
    Clip clip;
    QRect reach; // device pixels it can change; empty for none
    // The contents: none, straight copied at whole pixels (scale 1, no turn), or a raster.
    enum class Contents : std::uint8_t { none, straight, raster } contents = Contents::none;
    QPoint offset;                  // whole pixels of the picture's place
    const Raster* raster = nullptr; // for Contents::raster
    // A stroked shape outside masks: its flattened stroke and shadow, and the tiles they reach
    // (finer than its reach, which for a spray of short curves is mostly empty).
    bool tiled = false;
    QRect strokeClip; // a tiled drawing's clip in whole pixels; null for none
    std::vector<strokes::Segment> stroke, shadow;
    double halfWidth = 0, softness = 0;
    std::vector<std::uint32_t> tiles;
};

struct Record {
    std::uint64_t revision = 0;
    QTransform device;
    double opacity = 1;
    bool clipped = false;
    QRectF clipRect;
    QRect reach;
    bool tiled = false;
    std::vector<std::uint32_t> tiles; // for a tiled drawing, what it reached
    std::uint64_t composition = 0;    // last seen in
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

QImage sourceImage(const RGBA8Image& image) {
    const bool words = image.order == ChannelOrder::argb32;
    const QImage::Format format =
        image.premultiplied ? (words ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied)
                            : (words ? QImage::Format_ARGB32 : QImage::Format_RGBA8888);
    return QImage(image.pixels.data(), image.width, image.height, static_cast<qsizetype>(image.width) * 4, format);
}

QPen shapePen(const ShapeLayer& shape) {
    QPen pen;
    pen.setWidthF(shape.lineWidth());
    switch (shape.lineCap()) {
    case paint::LineCap::butt: pen.setCapStyle(Qt::FlatCap); break;
    case paint::LineCap::round: pen.setCapStyle(Qt::RoundCap); break;
    case paint::LineCap::square: pen.setCapStyle(Qt::SquareCap); break;
    }
    switch (shape.lineJoin()) {
    case paint::LineJoin::miter: pen.setJoinStyle(Qt::SvgMiterJoin); break;
    case paint::LineJoin::round: pen.setJoinStyle(Qt::RoundJoin); break;
    case paint::LineJoin::bevel: pen.setJoinStyle(Qt::BevelJoin); break;
    }
    pen.setMiterLimit(10);
    return pen;
}

void drawShape(QPainter& painter, const ShapeLayer& shape, const QTransform& device) {
    const bool stroked = shape.strokeColor() && shape.lineWidth() > 0;
    if (shape.path().isEmpty() || (!shape.fillColor() && !stroked)) return;
    const QPainterPath path = qPath(shape.path());
    QPen pen = shapePen(shape);
    if (shape.shadowOpacity() > 0 && shape.shadowColor().alpha > 0) {
        // Three passes of the shape in the shadow's colour, each wider by a third of the radius
        // on every side, so the shadow is densest along the shape and fades out over the radius.
        const Point offset = shape.shadowOffset();
        painter.setTransform(QTransform::fromTranslate(offset.x, offset.y) * device);
        const QColor shade = qColor(shape.shadowColor(), shape.shadowOpacity() * 0.4);
        const double radius = shape.shadowRadius();
        for (int pass = 3; pass >= 1; --pass) {
            const double spread = radius * pass / 3.0;
            QPen wide = pen;
            wide.setColor(shade);
            wide.setJoinStyle(Qt::RoundJoin);
            wide.setCapStyle(pen.capStyle() == Qt::FlatCap ? Qt::FlatCap : Qt::RoundCap);
            wide.setWidthF((stroked ? shape.lineWidth() : 0) + 2 * spread);
            if (shape.fillColor()) painter.fillPath(path, shade);
            if (stroked || spread > 0) painter.strokePath(path, wide);
        }
        painter.setTransform(device);
    }
    if (const std::optional<Color> fill = shape.fillColor()) painter.fillPath(path, qColor(*fill));
    if (stroked) {
        pen.setColor(qColor(*shape.strokeColor()));
        painter.strokePath(path, pen);
    }
}

// Native 0xAARRGGBB words to bytes R, G, B, A.
void toRgba(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        // Bytes B, G, R, A: red and blue change places.
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, from + i * 4, 4);
            word = (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
            std::memcpy(to + i * 4, &word, 4);
        }
    } else {
        convertPixels(from, ChannelOrder::argb32, to, ChannelOrder::rgba, count);
    }
}

// Runs the work on a thread of Qt's global pool and waits for it. Qt splits a fill of many spans
// across that pool unless it runs on one of the pool's threads; for a frame of many small drawings
// the hand-offs cost far more than they save (seven times the CPU on the seasonal frames).
void onOnePoolThread(const std::function<void()>& work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) return work();
    QSemaphore done;
    pool->start([&] {
        work();
        done.release();
    });
    done.acquire();
}

} // namespace

struct LayerCompositor::State {
    std::uint64_t root = 0;
    bool full = true;
    std::uint64_t composition = 0;
    std::uint64_t nextClipKey = 1;
    // Drawn in Qt's native premultiplied format, which it blends fastest: the output image itself
    // when it is in that order, else a buffer of its own whose repainted rectangles are converted
    // into the output after each composition.
    QImage target;
    std::uint8_t* pixels = nullptr; // target's
    std::vector<Drawing> drawings;
    std::unordered_map<std::uint64_t, Record> records;
    std::unordered_map<RasterKey, Raster, RasterKeyHash> rasters;
    std::size_t rasterBytes = 0;
    static constexpr int scratchSide = 256;
    QImage scratch;
    std::optional<QPainter> scratchPainter; // on scratch, during a composition's walk
    strokes::Canvas canvas;
    std::vector<std::uint8_t> tiles;
    int columns = 0;
    int rows = 0;

    void collect(Layer& layer, const QTransform& parent, double opacity, const Clip& clip);
    void planContents(Drawing& drawing, const QRectF& place);
    void mark(const QRect& rect);
    void markTiles(const std::vector<std::uint32_t>& list);
    void planStroke(Drawing& drawing);
    void draw(QPainter& painter, const QRegion& region, CompositionStats& stats);
    void strokeShape(QPainter& painter, const Drawing& drawing, const strokes::Allowed& allowed);
    void trimRasters();
};

void LayerCompositor::State::planContents(Drawing& drawing, const QRectF& place) {
    const std::shared_ptr<const RGBA8Image>& image = drawing.layer->contents();
    // Image rows from the top down the rectangle, whose top is its larger y.
    const QTransform placement(place.width() / image->width, 0, 0, -place.height() / image->height, place.x(),
                               place.y() + place.height());
    const QTransform toDevice = placement * drawing.device;
    const double dx = toDevice.dx(), dy = toDevice.dy();
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > 4.0 * maximumSide ||
        std::abs(dy) > 4.0 * maximumSide)
        return;
    if (toDevice.m11() == 1 && toDevice.m22() == 1 && toDevice.m12() == 0 && toDevice.m21() == 0 &&
        dx == std::floor(dx) && dy == std::floor(dy)) {
        drawing.contents = Drawing::Contents::straight;
        drawing.offset = QPoint(static_cast<int>(dx), static_cast<int>(dy));
        return;
    }
    const double wholeX = std::floor(dx), wholeY = std::floor(dy);
    RasterKey key{image.get(),
                  toDevice.m11(),
                  toDevice.m12(),
                  toDevice.m21(),
                  toDevice.m22(),
                  static_cast<int>(std::floor((dx - wholeX) * fractionSteps)),
                  static_cast<int>(std::floor((dy - wholeY) * fractionSteps))};
    auto [found, made] = rasters.try_emplace(key);
    Raster& raster = found->second;
    if (made) {
        const QTransform local(key.m11, key.m12, key.m21, key.m22, static_cast<double>(key.fractionX) / fractionSteps,
                               static_cast<double>(key.fractionY) / fractionSteps);
        const QRect bounds = deviceReach(local, QRectF(0, 0, image->width, image->height));
        raster.source = image;
        if (!bounds.isEmpty() && bounds.width() <= maximumSide && bounds.height() <= maximumSide) {
            raster.origin = bounds.topLeft();
            // Small rasters are drawn in one scratch image and copied out, so that the painter
            // and its engine are made once a composition rather than once a raster.
            const bool small = bounds.width() <= scratchSide && bounds.height() <= scratchSide;
            QImage own;
            std::optional<QPainter> painting;
            if (small) {
                if (scratch.isNull()) scratch = QImage(scratchSide, scratchSide, QImage::Format_ARGB32_Premultiplied);
                if (!scratchPainter) {
                    scratchPainter.emplace(&scratch);
                    scratchPainter->setRenderHint(QPainter::Antialiasing, true);
                    scratchPainter->setRenderHint(QPainter::SmoothPixmapTransform, true);
                }
                scratchPainter->setTransform(QTransform());
                scratchPainter->setCompositionMode(QPainter::CompositionMode_Source);
                scratchPainter->fillRect(QRect(QPoint(0, 0), bounds.size()), Qt::transparent);
                scratchPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
            } else {
                own = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
                own.fill(Qt::transparent);
                painting.emplace(&own);
                painting->setRenderHint(QPainter::Antialiasing, true);
                painting->setRenderHint(QPainter::SmoothPixmapTransform, true);
            }
            QPainter& painter = small ? *scratchPainter : *painting;
            painter.setTransform(local * QTransform::fromTranslate(-bounds.left(), -bounds.top()));
            const QImage source = sourceImage(*image);
            if (axisAligned(local) && key.m11 > 0 && key.m22 > 0) {
                painter.drawImage(QPointF(0, 0), source);
            } else {
                // A turned picture fills its outline, with the picture as the brush.
                QPainterPath outline;
                outline.moveTo(0, 0);
                outline.lineTo(image->width, 0);
                outline.lineTo(image->width, image->height);
                outline.lineTo(0, image->height);
                outline.closeSubpath();
                painter.fillPath(outline, QBrush(source));
            }
            if (small) {
                raster.image = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
                for (int y = 0; y < bounds.height(); ++y)
                    std::memcpy(raster.image.scanLine(y), scratch.constScanLine(y),
                                static_cast<std::size_t>(bounds.width()) * 4);
            } else {
                painting.reset();
                raster.image = std::move(own);
            }
            rasterBytes += static_cast<std::size_t>(raster.image.sizeInBytes());
        }
    }
    raster.used = composition;
    if (raster.image.isNull()) return;
    drawing.contents = Drawing::Contents::raster;
    drawing.raster = &raster;
    drawing.offset = QPoint(static_cast<int>(wholeX), static_cast<int>(wholeY)) + raster.origin;
}

void LayerCompositor::State::trimRasters() {
    for (auto it = rasters.begin(); it != rasters.end();) {
        if (composition - it->second.used > rasterLifetime) {
            rasterBytes -= static_cast<std::size_t>(it->second.image.sizeInBytes());
            it = rasters.erase(it);
        } else {
            ++it;
        }
    }
    if (rasterBytes <= rasterBudget) return;
    std::vector<std::pair<std::uint64_t, RasterKey>> ages;
    for (const auto& [key, raster] : rasters)
        if (raster.used != composition) ages.emplace_back(raster.used, key);
    std::sort(ages.begin(), ages.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [used, key] : ages) {
        if (rasterBytes <= rasterBudget) break;
        const auto it = rasters.find(key);
        rasterBytes -= static_cast<std::size_t>(it->second.image.sizeInBytes());
        rasters.erase(it);
    }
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
        const std::optional<QRectF> contents = contentsRect(layer);
        if (contents) extent = extent.united(*contents);
        if (drawing.shape) {
            const Rect shape = drawing.shape->shapeExtent();
            if (shape.width > 0 && shape.height > 0) extent = extent.united(qRect(shape));
        }
        QRect reach = deviceReach(device, extent);
        if (inner.any) reach = reach.intersected(deviceReach(QTransform(), inner.boundingRect()));
        drawing.reach = reach.intersected(target.rect());
        if (contents && !drawing.reach.isEmpty()) planContents(drawing, *contents);
        // The stroke canvas clips to whole pixels, as an axis-aligned mask on pixel edges does
        // (the particle view's, the size of its window); other masks leave strokes to Qt.
        if (drawing.shape && !drawing.reach.isEmpty() && (!inner.any || wholePixels(inner))) planStroke(drawing);
    }
    drawings.push_back(std::move(drawing));
    const Drawing& kept = drawings.back();

    Record& record = records[layer.identifier()];
    const bool clipped = kept.clip.any;
    const QRectF clipRect = clipped ? kept.clip.boundingRect() : QRectF();
    const bool fresh = record.composition == 0;
    if (fresh || record.revision != layer.revision() || record.device != device || record.opacity != own ||
        record.clipped != clipped || record.clipRect != clipRect) {
        if (!fresh) {
            if (record.tiled)
                markTiles(record.tiles);
            else
                mark(record.reach);
        }
        if (kept.tiled)
            markTiles(kept.tiles);
        else
            mark(kept.reach);
        record.tiled = kept.tiled;
        record.tiles = kept.tiles;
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
                    static_cast<std::size_t>(c1 - c0) + 1);
}

namespace {

AffineTransform affine(const QTransform& t) { return {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}; }

bool strokedShape(const ShapeLayer& shape) { return shape.strokeColor() && shape.lineWidth() > 0; }
bool shadowedShape(const ShapeLayer& shape) { return shape.shadowOpacity() > 0 && shape.shadowColor().alpha > 0; }

} // namespace

void LayerCompositor::State::planStroke(Drawing& drawing) {
    const ShapeLayer& shape = *drawing.shape;
    if (shape.fillColor() || !strokedShape(shape) || shape.path().isEmpty()) return;
    const double scale = std::sqrt(std::abs(drawing.device.determinant()));
    drawing.halfWidth = shape.lineWidth() / 2 * scale;
    if (!std::isfinite(drawing.halfWidth)) return;
    strokes::flatten(shape.path(), affine(drawing.device), shape.lineCap(), drawing.halfWidth, drawing.stroke);
    if (shadowedShape(shape)) {
        const Point offset = shape.shadowOffset();
        drawing.softness = std::max(shape.shadowRadius() * scale, 0.5);
        if (offset.x != 0 || offset.y != 0)
            strokes::flatten(shape.path(), affine(QTransform::fromTranslate(offset.x, offset.y) * drawing.device),
                             shape.lineCap(), drawing.halfWidth, drawing.shadow);
        else
            drawing.shadow = drawing.stroke;
    }
    drawing.tiled = true;
    QRect image = target.rect();
    if (drawing.clip.any) {
        drawing.strokeClip = pixelRect(drawing.clip.rect);
        image = image.intersected(drawing.strokeClip);
    }
    const auto add = [&](const std::vector<strokes::Segment>& list, double reach) {
        for (const strokes::Segment& segment : list) {
            const QRect box = QRect(QPoint(static_cast<int>(std::floor(std::min(segment.ax, segment.bx) - reach)),
                                           static_cast<int>(std::floor(std::min(segment.ay, segment.by) - reach))),
                                    QPoint(static_cast<int>(std::ceil(std::max(segment.ax, segment.bx) + reach)),
                                           static_cast<int>(std::ceil(std::max(segment.ay, segment.by) + reach))))
                                  .intersected(image);
            if (box.isEmpty()) continue;
            for (int r = box.top() / tileSide; r <= box.bottom() / tileSide; ++r)
                for (int c = box.left() / tileSide; c <= box.right() / tileSide; ++c)
                    drawing.tiles.push_back(static_cast<std::uint32_t>(r * columns + c));
        }
    };
    add(drawing.stroke, drawing.halfWidth + 1.5);
    add(drawing.shadow, drawing.halfWidth + drawing.softness + 1);
    std::sort(drawing.tiles.begin(), drawing.tiles.end());
    drawing.tiles.erase(std::unique(drawing.tiles.begin(), drawing.tiles.end()), drawing.tiles.end());
}

void LayerCompositor::State::markTiles(const std::vector<std::uint32_t>& list) {
    if (full) return;
    for (const std::uint32_t tile : list)
        if (tile < tiles.size()) tiles[tile] = 1;
}

// A shape outside any mask: its fill (and the fill's shadow) by the painter, its stroke and the
// stroke's shadow by the stroke canvas.
void LayerCompositor::State::strokeShape(QPainter& painter, const Drawing& drawing, const strokes::Allowed& allowed) {
    const ShapeLayer& shape = *drawing.shape;
    const QTransform& device = drawing.device;
    const bool stroked = strokedShape(shape);
    if (shape.path().isEmpty() || (!shape.fillColor() && !stroked)) return;
    const bool shadowed = shadowedShape(shape);
    const double opacity = drawing.opacity;
    const auto ink = [opacity](const Color& color, double alpha) {
        const double a = unit(color.alpha) * unit(alpha) * opacity * 255;
        return strokes::Ink{unit(color.red) * a, unit(color.green) * a, unit(color.blue) * a, a};
    };
    if (!drawing.tiled) {
        // Filled: the painter draws it all.
        drawShape(painter, shape, device);
        return;
    }
    const std::optional<strokes::Shadow> shade =
        shadowed ? std::optional(strokes::Shadow{drawing.softness, ink(shape.shadowColor(), shape.shadowOpacity())})
                 : std::nullopt;
    strokes::Allowed within = allowed;
    if (!drawing.strokeClip.isNull()) {
        within.clipLeft = drawing.strokeClip.left();
        within.clipTop = drawing.strokeClip.top();
        within.clipRight = drawing.strokeClip.right() + 1;
        within.clipBottom = drawing.strokeClip.bottom() + 1;
    }
    const Point offset = shape.shadowOffset();
    if (shade && (offset.x != 0 || offset.y != 0)) {
        canvas.draw(pixels, target.width(), target.height(), ChannelOrder::argb32, within, drawing.shadow,
                    drawing.halfWidth, strokes::Ink{}, shade);
        canvas.draw(pixels, target.width(), target.height(), ChannelOrder::argb32, within, drawing.stroke,
                    drawing.halfWidth, ink(*shape.strokeColor(), 1), std::nullopt);
    } else {
        // Along the same line: one pass for both.
        canvas.draw(pixels, target.width(), target.height(), ChannelOrder::argb32, within, drawing.stroke,
                    drawing.halfWidth, ink(*shape.strokeColor(), 1), shade);
    }
}

void LayerCompositor::State::draw(QPainter& painter, const QRegion& region, CompositionStats& stats) {
    // Cleared to transparent by hand: no painter is needed for it.
    for (const QRect& rect : region) {
        ++stats.regions;
        stats.repaintedPixels += static_cast<std::uint64_t>(rect.width()) * rect.height();
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memset(pixels + (static_cast<std::size_t>(y) * target.width() + rect.left()) * 4, 0,
                        static_cast<std::size_t>(rect.width()) * 4);
    }
    const bool whole = region.rectCount() == 1 && region.boundingRect() == target.rect();
    strokes::Allowed allowed;
    if (!whole) {
        allowed.tiles = tiles.data();
        allowed.columns = columns;
    }
    if (whole)
        painter.setClipping(false);
    else
        painter.setClipRegion(region);
    std::uint64_t currentClip = 0;

    for (const Drawing& drawing : drawings) {
        if (drawing.reach.isEmpty() || (!whole && !region.intersects(drawing.reach))) continue;
        ++stats.layersDrawn;
        if (drawing.clip.key != currentClip) {
            painter.setTransform(QTransform());
            if (whole)
                painter.setClipping(false);
            else
                painter.setClipRegion(region);
            if (drawing.clip.any) {
                QPainterPath path = drawing.clip.path;
                if (drawing.clip.isRect) {
                    path = QPainterPath();
                    path.addRect(drawing.clip.rect);
                }
                painter.setClipPath(path, whole ? Qt::ReplaceClip : Qt::IntersectClip);
            }
            currentClip = drawing.clip.key;
        }
        const Layer& layer = *drawing.layer;
        painter.setOpacity(drawing.opacity);
        if (layer.backgroundColor().alpha > 0) {
            painter.setTransform(drawing.device);
            painter.fillRect(qRect(layer.bounds()), qColor(layer.backgroundColor()));
        }
        if (drawing.contents != Drawing::Contents::none) {
            painter.setTransform(QTransform());
            if (drawing.contents == Drawing::Contents::straight)
                painter.drawImage(drawing.offset, sourceImage(*layer.contents()));
            else
                painter.drawImage(drawing.offset, drawing.raster->image);
        }
        if (drawing.shape) {
            painter.setTransform(drawing.device);
            if (drawing.clip.any && !drawing.tiled)
                drawShape(painter, *drawing.shape, drawing.device);
            else
                strokeShape(painter, drawing, allowed);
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

void LayerCompositor::setOutputOrder(ChannelOrder order) {
    if (order == outputOrder_) return;
    outputOrder_ = order;
    state_->full = true;
}

const RGBA8Image& LayerCompositor::compose(Layer& root, int pixelWidth, int pixelHeight) {
    State& s = *state_;
    stats_ = {};
    repainted_.clear();
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > maximumSide || pixelHeight > maximumSide) {
        image_ = RGBA8Image();
        s.target = QImage();
        s.records.clear();
        s.full = true;
        return image_;
    }
    if (image_.width != pixelWidth || image_.height != pixelHeight || image_.order != outputOrder_ ||
        s.target.isNull()) {
        image_ = RGBA8Image(pixelWidth, pixelHeight);
        image_.premultiplied = true;
        image_.order = outputOrder_;
        // In the native order the image is the target itself; otherwise the target is a buffer
        // of its own whose repainted rectangles are converted.
        if (outputOrder_ == ChannelOrder::argb32)
            s.target = QImage(image_.pixels.data(), pixelWidth, pixelHeight, static_cast<qsizetype>(pixelWidth) * 4,
                              QImage::Format_ARGB32_Premultiplied);
        else
            s.target = QImage(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
        if (s.target.isNull() || s.target.bytesPerLine() != static_cast<qsizetype>(pixelWidth) * 4) {
            image_ = RGBA8Image();
            s.target = QImage();
            return image_;
        }
        s.pixels = outputOrder_ == ChannelOrder::argb32 ? image_.pixels.data() : s.target.bits();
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
    s.scratchPainter.reset();
    // Layers that went away leave their former reach to repaint.
    for (auto it = s.records.begin(); it != s.records.end();) {
        if (it->second.composition != s.composition) {
            s.mark(it->second.reach);
            it = s.records.erase(it);
        } else {
            ++it;
        }
    }

    std::size_t marked = 0;
    for (std::uint8_t tile : s.tiles) marked += tile;
    QRegion region;
    if (s.full || static_cast<double>(marked) > fullShare * static_cast<double>(s.tiles.size())) {
        stats_.full = true;
        region = QRegion(s.target.rect());
    } else if (marked > 0) {
        // Runs of marked tiles along each row: bands of one height, sorted, none touching.
        std::vector<QRect> runs;
        for (int r = 0; r < s.rows; ++r) {
            const std::uint8_t* row = s.tiles.data() + static_cast<std::size_t>(r) * s.columns;
            for (int c = 0; c < s.columns;) {
                if (!row[c]) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end < s.columns && row[end]) ++end;
                runs.push_back(
                    QRect(c * tileSide, r * tileSide, (end - c) * tileSide, tileSide).intersected(s.target.rect()));
                c = end;
            }
        }
        region.setRects(runs.data(), static_cast<int>(runs.size()));
    }
    for (const QRect& rect : region) repainted_.push_back({rect.x(), rect.y(), rect.width(), rect.height()});
    if (!region.isEmpty()) {
        onOnePoolThread([&] {
            QPainter painter(&s.target);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            s.draw(painter, region, stats_);
        });
        if (outputOrder_ == ChannelOrder::rgba)
            for (const QRect& rect : region)
                for (int y = rect.top(); y <= rect.bottom(); ++y)
                    toRgba(s.pixels + (static_cast<std::size_t>(y) * pixelWidth + rect.left()) * 4,
                           image_.pixel(rect.left(), y), static_cast<std::size_t>(rect.width()));
    }
    s.full = false;
    if (s.composition % 8 == 0) s.trimRasters();
    return image_;
}

RGBA8Image composeOnce(Layer& root, int pixelWidth, int pixelHeight, double deviceScale, ChannelOrder order) {
    LayerCompositor compositor(deviceScale);
    compositor.setOutputOrder(order);
    return compositor.compose(root, pixelWidth, pixelHeight);
}

} // namespace platform::layers
