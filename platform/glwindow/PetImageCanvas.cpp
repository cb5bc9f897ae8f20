#include "platform/glwindow/PetImageCanvas.h"

#include <QPainter>

namespace platform::glwindow {

namespace {

// Where an image of imageSize device pixels lies in a view, its bottom left corner offset from the
// view's, in logical pixels.
QRectF placed(QSize imageSize, QPoint offset, QSize logicalSize, qreal ratio) {
    const qreal scale = ratio > 0 ? ratio : 1.0;
    const QSizeF size(imageSize.width() / scale, imageSize.height() / scale);
    return {QPointF(offset.x() / scale, logicalSize.height() - offset.y() / scale - size.height()), size};
}

} // namespace

void PetImageCanvas::setImage(std::shared_ptr<const RGBA8Image> image, QPoint offset) {
    wrapped_ = QImage();
    image_.reset();
    offset_ = offset;
    if (!image || image->isEmpty()) return;
    const auto needed = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4;
    if (image->pixels.size() < needed) return;
    // The render thread's pictures come as ARGB32 words, the backing store's own format, and are
    // drawn as they are. Bytes in R, G, B, A order (the RGBA8888 formats on every host) are
    // converted on each paint: measured here (bench gl_PetImagePaint), 6.0 ms of the process's CPU
    // to paint a 1920 by 1080 image of bytes, 1.3 ms for one of words.
    const bool words = image->order == ChannelOrder::argb32;
    const QImage::Format format =
        image->premultiplied ? (words ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGBA8888_Premultiplied)
                             : (words ? QImage::Format_ARGB32 : QImage::Format_RGBA8888);
    wrapped_ =
        QImage(image->pixels.data(), image->width, image->height, static_cast<qsizetype>(image->width) * 4, format);
    image_ = std::move(image);
}

QRect PetImageCanvas::imageArea(QSize logicalSize, qreal ratio) const {
    if (wrapped_.isNull()) return {};
    return placed(wrapped_.size(), offset_, logicalSize, ratio).toAlignedRect();
}

QRegion PetImageCanvas::layerArea() const {
    QRegion area;
    for (const PetLayer& layer : layers_)
        if (!layer.image.isNull())
            area += QRectF(QPointF(layer.position), layer.image.deviceIndependentSize()).toAlignedRect();
    return area;
}

void PetImageCanvas::paint(QPainter& painter, QSize logicalSize, qreal ratio, Background background,
                           const QRegion& area) const {
    const QRect view(QPoint(0, 0), logicalSize);
    // Painted one rectangle of the area at a time, each its own clip. An area of many pieces (a
    // seasonal window's repainted tiles) as one clip makes the painter blend along runs of clipped
    // spans, and Qt hands every long batch of spans out to its thread pool and waits for it: a
    // round of thread hand-offs costing far more than the few pixels they blend. A rectangle clip
    // blends each picture as one block.
    const auto paintWithin = [&](const QRect& clip) {
        painter.save();
        painter.setClipRect(clip, Qt::IntersectClip);
        if (background == Background::Clear) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(clip, Qt::transparent);
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const auto drawLayers = [&](PetLayer::Place place) {
            for (const PetLayer& layer : layers_)
                if (layer.place == place && !layer.image.isNull()) painter.drawImage(layer.position, layer.image);
        };
        drawLayers(PetLayer::Place::BelowPet);
        if (!wrapped_.isNull())
            painter.drawImage(placed(wrapped_.size(), offset_, logicalSize, ratio), wrapped_, QRectF(wrapped_.rect()));
        drawLayers(PetLayer::Place::AbovePet);
        painter.restore();
    };
    if (area.isEmpty()) {
        paintWithin(view);
        return;
    }
    for (const QRect& rect : area.intersected(view)) paintWithin(rect);
}

} // namespace platform::glwindow
