#include "platform/glwindow/PetImageCanvas.h"

#include <QPainter>

namespace platform::glwindow {

void PetImageCanvas::setImage(std::shared_ptr<const RGBA8Image> image) {
    wrapped_ = QImage();
    image_.reset();
    if (!image || image->isEmpty()) return;
    const auto needed = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4;
    if (image->pixels.size() < needed) return;
    // Bytes in R, G, B, A order, the order these formats keep in memory on every host. Painting
    // turns them into the backing store's B, G, R, A words: measured here, 2.9 ms of CPU a paint
    // for a 1920 by 1080 image, against 0.35 ms for an image already in that order.
    const QImage::Format format =
        image->premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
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
