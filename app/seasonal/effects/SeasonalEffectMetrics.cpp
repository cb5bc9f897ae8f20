/*
 * Looks up a theme's particle settings in a fixed table and turns a view's area into a particle
 * count. A zero divisor marks a theme without particles, so particleCount returns 0 before it
 * would divide by it.
 */
#include "app/seasonal/effects/SeasonalEffectMetrics.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {

SeasonalEffectMetrics::ParticleStyle SeasonalEffectMetrics::particleStyle(SeasonalTheme theme) {
    switch (theme) {
    case SeasonalTheme::christmas: return {15000, 55, 210, 4.5, 26};
    case SeasonalTheme::easter: return {48000, 20, 54, 8, 13};
    case SeasonalTheme::halloween: return {65000, 22, 38, 5.5, -12};
    case SeasonalTheme::newYear: return {24000, 40, 110, 5.5, 20};
    case SeasonalTheme::stPatricksDay: return {65000, 16, 34, 10, 9};
    case SeasonalTheme::thanksgiving: return {55000, 18, 42, 10, 15};
    case SeasonalTheme::off: break;
    }
    return {};
}

int SeasonalEffectMetrics::particleCount(SeasonalTheme theme, SeasonalSize size) {
    const double width = size.width;
    const double height = size.height;
    const ParticleStyle style = particleStyle(theme);
    if (style.areaDivisor <= 0) return 0;
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) return 0;
    // The area is capped before the floor, so the count fits an int whatever the size.
    const double area = std::min(width * height, 2e8);
    // A 1440 by 900 view at Christmas gives 1296000 / 15000 = 86.4, so 86 flakes; a 300 by 200
    // view gives 4, which the clamp raises to 55.
    const int count = static_cast<int>(std::floor(area / style.areaDivisor));
    return std::clamp(count, style.minimumCount, style.maximumCount);
}

} // namespace tumbletoe
