/*
 * Turns decoded artwork into Qt images and icons; an empty picture gives a null image, and an
 * empty single picture a null icon.
 */
#include "app/ui/AppearanceArtworkImages.h"

#include <QPixmap>

namespace tumbletoe {

QImage artworkImage(const platform::RGBA8Image& image) {
    if (image.isEmpty()) return {};
    const platform::RGBA8Image ordered = platform::withOrder(image, platform::ChannelOrder::rgba);
    // QImage only borrows this buffer, which dies with the local ordered, so copy() must take the
    // pixels before the return.
    return QImage(ordered.pixels.data(), ordered.width, ordered.height, ordered.width * 4,
                  ordered.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888)
        .copy();
}

QIcon artworkIcon(const AppearanceArtwork& artwork) {
    QIcon icon;
    const QImage single = artworkImage(artwork.image);
    if (single.isNull()) return icon;
    icon.addPixmap(QPixmap::fromImage(single));
    if (artwork.doubleDensity) {
        QImage sharper = artworkImage(*artwork.doubleDensity);
        if (!sharper.isNull()) {
            // Shown at the single file's size.
            sharper = sharper.scaled(single.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // A 32-pixel single picture gives a 64-pixel one here, which at ratio 2 is again 32
            // points wide.
            sharper.setDevicePixelRatio(2);
            icon.addPixmap(QPixmap::fromImage(sharper));
        }
    }
    return icon;
}

} // namespace tumbletoe
