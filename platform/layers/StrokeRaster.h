#pragma once

#include "platform/layers/Layer.h"
#include "platform/paint/Painter.h"
#include "platform/scene/Image.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The compositor's own drawing of stroked paths and their soft shadows, straight into premultiplied
// RGBA8 pixels. Each pixel's coverage is a function of the path alone (the nearest of the flattened
// segments), so a repaint of any part of the image gives the bytes a full drawing gives, and only
// the segments near the repainted part are looked at.
namespace platform::layers::strokes {

// One straight piece of a flattened path, in device pixels (x right, y down). A flat end is a butt
// cap; the others are round (so joins are round too).
struct Segment {
    double ax, ay, bx, by;
    bool flatStart = false, flatEnd = false;
};

// The path under the map, flattened to within a fifth of a pixel. Square caps lengthen the open
// ends by halfWidth and make them flat.
void flatten(const paint::Path& path, const AffineTransform& toDevice, paint::LineCap cap, double halfWidth,
             std::vector<Segment>& out);

// The premultiplied colour a stroke lays down at full coverage, in 0 ... 255.
struct Ink {
    double red = 0, green = 0, blue = 0, alpha = 0;
};

// Which pixels may change: tiles of 16 pixels a side from the image's corner, one byte each
// (non-zero: may change), rows of columns bytes, or every tile when tiles is null; and of those
// only the ones within the clip, the pixels x from clipLeft to clipRight and y from clipTop to
// clipBottom (each end excluded).
struct Allowed {
    static constexpr int tileSide = 16;
    const std::uint8_t* tiles = nullptr;
    int columns = 0;
    int clipLeft = std::numeric_limits<int>::min(), clipTop = std::numeric_limits<int>::min();
    int clipRight = std::numeric_limits<int>::max(), clipBottom = std::numeric_limits<int>::max();
};

// A soft shadow along the same centre line: coverage s^2 (3 - 2s) for
// s = (halfWidth + softness - d) / (2 softness), d the distance to the centre line, so it is half at
// the stroke's edge and gone softness beyond it.
struct Shadow {
    double softness = 1;
    Ink ink;
};

// Draws the segments of one path over the pixels (width by height, 4 * width bytes a row, in the
// channel order) with source over: the shadow, if any, then the stroke (none when its ink has no
// alpha), whose coverage is 1 within halfWidth of the centre line and falls to 0 over the next
// pixel. Overlapping segments of one path count once (the largest coverage).
class Canvas {
public:
    void draw(std::uint8_t* pixels, int width, int height, ChannelOrder order, const Allowed& allowed,
              const std::vector<Segment>& segments, double halfWidth, Ink stroke, std::optional<Shadow> shadow);

private:
    std::vector<int> slots_;              // a block's cells in cells_, or -1
    std::vector<std::uint8_t> cells_;     // two coverages a pixel for every touched block
    std::vector<std::uint16_t> rowMasks_; // a bit for every covered pixel of a touched block's rows
    std::vector<std::uint8_t> usable_;    // blocks that may change
};

} // namespace platform::layers::strokes
