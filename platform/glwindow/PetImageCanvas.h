#pragma once

#include "platform/scene/Image.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <memory>
#include <vector>

class QPainter;

namespace platform::glwindow {

// A 2D picture composed with the pet: an accident overlay, seasonal art. Its position is the top
// left corner of the image in the view's logical pixels (y down, as Qt counts); the image's own
// device pixel ratio gives its size there.
struct PetLayer {
    enum class Place { BelowPet, AbovePet };
    QImage image;
    QPoint position;
    Place place = Place::AbovePet;
};

// What a pet view shows and how it is painted, shared by the pet window and the pet widget: the
// latest image the renderer handed over and the 2D layers around it.
//
// The pet image is in device pixels and is drawn at one image pixel per device pixel, its bottom
// left corner at its offset from the view's bottom left corner (device pixels, x to the right, y
// up): the stage counts from there, y up, so while a resize waits for an image of the new size the
// pet keeps standing on the same floor. A renderer that draws only the part of its picture the pet
// covers hands over that part with its place in the picture as the offset. Uncovered pixels stay
// transparent. Layers marked BelowPet are drawn under the pet image, the others over it,
// each group in list order.
//
// The image is kept, not copied: it must not be written to once handed over (the renderer hands
// over a new one per frame). Not thread-safe: the main thread owns it.
class PetImageCanvas {
public:
    // Replaces the pet image; null or empty shows none. An image whose pixel buffer is shorter than
    // its size says is refused the same way. An image in ChannelOrder::argb32 (as the render thread
    // hands them over) is painted without converting its pixels.
    void setImage(std::shared_ptr<const RGBA8Image> image, QPoint offset = {});
    const std::shared_ptr<const RGBA8Image>& image() const { return image_; }
    QPoint offset() const { return offset_; }
    // The view's logical pixels the image covers (whole pixels, rounded out); empty without one.
    QRect imageArea(QSize logicalSize, qreal ratio) const;
    // The view's logical pixels the layers cover.
    QRegion layerArea() const;

    void setLayers(std::vector<PetLayer> layers) { layers_ = std::move(layers); }
    const std::vector<PetLayer>& layers() const { return layers_; }

    enum class Background {
        // The painter's device is the view's own surface: everything is first set to transparent.
        Clear,
        // The view sits on something else's surface (a widget in a window): draw over it.
        Keep,
    };
    // Paints a view of the given logical size whose device pixel ratio is ratio; only within area
    // when one is given (what lies outside it is left alone).
    void paint(QPainter& painter, QSize logicalSize, qreal ratio, Background background,
               const QRegion& area = QRegion()) const;

private:
    std::shared_ptr<const RGBA8Image> image_;
    QPoint offset_;
    QImage wrapped_; // image_'s pixels, not copied
    std::vector<PetLayer> layers_;
};

} // namespace platform::glwindow
