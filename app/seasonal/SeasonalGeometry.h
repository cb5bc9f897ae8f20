#pragma once

#include "platform/paint/Painter.h"

namespace tumbletoe {

// Seasonal geometry is in points with the origin at the lower left and y upwards, as the painter
// draws it; points and rectangles are the painter's own.
using SeasonalPoint = platform::paint::Point;
using SeasonalRect = platform::paint::Rect;

struct SeasonalSize {
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const SeasonalSize&, const SeasonalSize&) = default;
};

} // namespace tumbletoe
