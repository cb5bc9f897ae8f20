#include "app/desktop/DogAccidentLayers.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace tumbletoe::desktop {

namespace {

// A layer is placed at whole points; at a fractional ratio (1.25, 1.5) most points fall between
// device pixels, where the picture would be resampled half a pixel off. The nearest point at or
// before `point` that is a whole device pixel, when one is a few points away.
double onDevicePixel(double point, double ratio) {
    for (int back = 0; back < 8 && point - back >= 0; ++back) {
        const double pixel = (point - back) * ratio;
        if (std::abs(pixel - std::round(pixel)) < 1e-6) return point - back;
    }
    return point;
}

} // namespace

std::vector<platform::glwindow::PetLayer> dogAccidentLayers(const DogAccidentView& view, QSize logicalSize,
                                                            qreal ratio) {
    std::vector<platform::glwindow::PetLayer> layers;
    if (logicalSize.isEmpty() || !(ratio > 0) || !std::isfinite(ratio)) return layers;
    const double width = logicalSize.width(), height = logicalSize.height();
    for (const DogAccident& accident : view.accidents()) {
        const auto bounds = DogAccidentView::pictureBounds(accident, width, height);
        if (!bounds) continue;
        // The picture's rectangle in whole points (a layer is placed at a point), cut to the view.
        const double left = onDevicePixel(std::max(0.0, std::floor(bounds->x)), ratio);
        const double top = onDevicePixel(std::max(0.0, std::floor(bounds->y)), ratio);
        const double right = std::min(width, std::ceil(bounds->x + bounds->width));
        const double bottom = std::min(height, std::ceil(bounds->y + bounds->height));
        if (!(right > left) || !(bottom > top)) continue;
        const int w = static_cast<int>(std::ceil((right - left) * ratio));
        const int h = static_cast<int>(std::ceil((bottom - top) * ratio));

        platform::paint::Painter painter(w, h);
        // The view's points, y down, with this image's top left corner at (left, top).
        painter.translate(0, h);
        painter.scale(ratio, -ratio);
        painter.translate(-left, -top);
        DogAccidentView::drawAccident(painter, accident, width, height);

        const QImage bytes(painter.pixels(), w, h, static_cast<qsizetype>(painter.bytesPerRow()),
                           QImage::Format_RGBA8888_Premultiplied);
        QImage image = bytes.convertToFormat(QImage::Format_ARGB32_Premultiplied); // a copy, in the store's format
        image.setDevicePixelRatio(ratio);
        layers.push_back({std::move(image), QPoint(static_cast<int>(left), static_cast<int>(top)),
                          platform::glwindow::PetLayer::Place::BelowPet});
    }
    return layers;
}

} // namespace tumbletoe::desktop
