#include "platform/glwindow/PetImageCanvas.h"

#include <QPainter>

namespace platform::glwindow {

void PetImageCanvas::setImage(std::shared_ptr<const RGBA8Image> image) {
    wrapped_ = QImage();
    image_.reset();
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

void PetImageCanvas::paint(QPainter& painter, QSize logicalSize, qreal ratio, Background background) const {
    painter.save();
    if (background == Background::Clear) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), logicalSize), Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const auto drawLayers = [&](PetLayer::Place place) {
        for (const PetLayer& layer : layers_)
            if (layer.place == place && !layer.image.isNull()) painter.drawImage(layer.position, layer.image);
    };
    drawLayers(PetLayer::Place::BelowPet);
    if (!wrapped_.isNull()) {
        const qreal scale = ratio > 0 ? ratio : 1.0;
        const QSizeF size(wrapped_.width() / scale, wrapped_.height() / scale);
        const QRectF target(QPointF(0, logicalSize.height() - size.height()), size);
        painter.drawImage(target, wrapped_, QRectF(wrapped_.rect()));
    }
    drawLayers(PetLayer::Place::AbovePet);
    painter.restore();
}

} // namespace platform::glwindow
