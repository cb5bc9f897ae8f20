#pragma once

#include "platform/paint/Painter.h"
#include "platform/scene/Color.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tumbletoe {

// The shared painters of the seasonal decorations. Each draws into the painter it is given, in
// points with y upwards (scale the painter first for a bitmap of more pixels than points). The
// transforms and clips a painter makes are undone before it returns, while the fill and stroke
// colours, line width and line cap it sets stay set: what the caller strokes next without setting
// its own takes them.

// The colour moved `fraction` (0 ... 1) of the way toward `target` on each component, alpha
// included; a fraction that is not finite leaves the colour as it is.
platform::Color seasonalBlend(platform::Color color, double fraction, platform::Color target);

// Colours evenly spaced from the start of a gradient to its end; none for an empty list (a painter
// then skips that fill and goes on with the rest of its picture).
struct SeasonalGradient {
    std::vector<platform::paint::GradientStop> stops;
};
std::optional<SeasonalGradient> seasonalGradient(const std::vector<platform::Color>& colors);

// The gradient fill of an outline: clipped to the outline (non-zero), a linear gradient from start to
// end through the colours, not extended past either end.
void seasonalGradientFill(platform::paint::Painter& painter, const platform::paint::Path& outline,
                          platform::paint::Point start, platform::paint::Point end,
                          const std::vector<platform::Color>& colors);

// A four-pointed star: tips at the radius on the axes, inner corners at 0.28 of it between them.
void seasonalStar(platform::paint::Painter& painter, platform::paint::Point center, double radius,
                  platform::Color color);

// The holiday pictures. Colours given as 0xRRGGBB are opaque. The walking characters, the rainbow
// and the pot of gold draw into a 128 by 128 canvas with its origin at the lower left; the shamrock
// and the leaf draw about the given centre.
namespace SeasonalHolidayArtwork {

inline constexpr double canvasSide = 128.0;

// The walking picture a variant shows: variant modulo 4, never negative (variant -1 is frame 3).
int walkingFrame(int variant);
// How far the walking picture of a variant lifts its right leg (the left one goes the other way):
// 0, 3, 0, -3 for frames 0 to 3.
double legOffset(int variant);

// A shamrock of three heart-shaped leaves on a stem; size 16 draws its outline at its own scale.
void shamrock(platform::paint::Painter& painter, platform::paint::Point at, double size, std::uint32_t color);
// A maple-like leaf turned by `angle` (radians, counterclockwise); size 24 is the outline's own scale.
void autumnLeaf(platform::paint::Painter& painter, platform::paint::Point at, double size, std::uint32_t color,
                double angle);
// A leprechaun facing the viewer, in walking frame walkingFrame(variant).
void leprechaun(platform::paint::Painter& painter, int variant);
// A turkey seen from the side, head to the right, in walking frame walkingFrame(variant).
void turkey(platform::paint::Painter& painter, int variant);
// Six arcs over two clouds.
void rainbow(platform::paint::Painter& painter);
// A black pot heaped with coins, two sparkles above it.
void potOfGold(platform::paint::Painter& painter);

} // namespace SeasonalHolidayArtwork

} // namespace tumbletoe
