#pragma once

#include "platform/layers/Layer.h"
#include "platform/scene/Image.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform::layers {

// A rectangle of an image's pixels: x from the left, y from the top row down.
struct ImageRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ImageRect&) const = default;
};

// What one composition did.
struct CompositionStats {
    bool full = false;                 // the whole image was drawn anew
    std::uint64_t repaintedPixels = 0; // pixels cleared and drawn again
    int regions = 0;                   // rectangles repainted
    int layersDrawn = 0;               // layer drawings, a layer counted once per region it was drawn in
};

// Draws a layer tree into a premultiplied RGBA8 image, row 0 at the top, its pixels in R, G, B, A
// order unless the compositor is told to give them in the native word order of Qt's and X11's
// 32-bit images (ChannelOrder::argb32), which a window can show as it is. The root layer sits in a space of points of the image's size over the device scale, origin at
// the lower left and y up; a point is deviceScale pixels wide.
//
// It keeps the image between compositions and repaints only the 16-pixel tiles that what changed
// can reach: a layer's former and present device extent (for a stroked shape, the tiles along its
// segments) when its own revision, its place on the screen, its effective opacity or its clip
// changed, or when it came or went. The tree's timelines are evaluated first (evaluateTimelines).
// The same tree gives the same bytes whatever was drawn before it: pictures that are scaled or
// turned are mapped once into rasters of their own and copied, and strokes are drawn by coverage
// of their own, neither depending on what else is repainted. QPainter draws the rest. Main thread,
// or one thread at a time.
class LayerCompositor {
public:
    explicit LayerCompositor(double deviceScale = 1);
    ~LayerCompositor();
    LayerCompositor(const LayerCompositor&) = delete;
    LayerCompositor& operator=(const LayerCompositor&) = delete;

    double deviceScale() const { return deviceScale_; }
    // A scale that is not finite and above 0 counts as 1. A change repaints everything.
    void setDeviceScale(double scale);
    ChannelOrder outputOrder() const { return outputOrder_; }
    // The channel order of the images composed from now on; a change repaints everything.
    void setOutputOrder(ChannelOrder order);

    // Composes the tree into an image of pixelWidth by pixelHeight (each at least 1 and at most
    // 16384, else the image is empty), which stays valid until the next composition or the
    // compositor's end. A new size, a new root or invalidate() draws everything.
    const RGBA8Image& compose(Layer& root, int pixelWidth, int pixelHeight);
    // The next composition draws everything.
    void invalidate();

    const RGBA8Image& image() const { return image_; }
    const CompositionStats& lastStats() const { return stats_; }
    // The rectangles of the image the last composition repainted, none touching another: the
    // whole image when it drew everything, none when nothing changed. What lies outside them is
    // as the composition before left it.
    std::span<const ImageRect> lastRepainted() const { return repainted_; }

private:
    struct State;
    double deviceScale_;
    ChannelOrder outputOrder_ = ChannelOrder::rgba;
    RGBA8Image image_;
    CompositionStats stats_;
    std::vector<ImageRect> repainted_;
    std::unique_ptr<State> state_;
};

// Composes a tree once into a new image, for tools and tests.
RGBA8Image composeOnce(Layer& root, int pixelWidth, int pixelHeight, double deviceScale = 1,
                       ChannelOrder order = ChannelOrder::rgba);

} // namespace platform::layers
