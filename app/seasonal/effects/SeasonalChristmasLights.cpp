/*
 * Places bulbs along the four edges of a rectangle on a sagging line and works out how bright each
 * is at a given time. bulbs() walks the edges and gets each point from location(), while opacity()
 * derives a bulb's cycle from its identifier through period() and phase(). Nothing is stored, so
 * equal arguments give equal results.
 */
#include "app/seasonal/effects/SeasonalChristmasLights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbletoe {

namespace {

// Even edges follow the width, odd ones the height, less 12 points at each end: a width of 800
// leaves 776.
double edgeLength(int edge, double width, double height) { return (edge % 2 == 0 ? width : height) - 24; }

} // namespace

int SeasonalChristmasLights::sags(double edgeLength) {
    // A length that is not a number, or negative, gives a single sag; the floor is taken of a value
    // already capped, so a huge length cannot overflow it.
    if (!(edgeLength >= 0)) return 1;
    // A length of 776 gives 4 sags (776 / 175 is about 4.43).
    return std::max(1, static_cast<int>(std::floor(std::min(edgeLength / 175, 10000.0))));
}

SeasonalPoint SeasonalChristmasLights::location(int edge, double fraction, SeasonalSize size) {
    const double width = size.width;
    const double height = size.height;
    const double length = edgeLength(edge, width, height);
    const int k = sags(length);
    // Each sag is half a sine wave, 0 at its ends and 8 points inward at its middle.
    const double m = std::abs(std::sin(fraction * k * std::numbers::pi)) * 8;
    const double a = std::max(length, 0.0) * fraction + 12;
    switch (edge) {
    case 0: return {a, height - 9 - m};
    case 1: return {width - 9 - m, height - a};
    case 2: return {width - a, 9 + m};
    default: return {9 + m, a};
    }
}

std::vector<SeasonalChristmasLights::Bulb> SeasonalChristmasLights::bulbs(SeasonalSize size) {
    const double width = size.width;
    const double height = size.height;
    std::vector<Bulb> result;
    if (!std::isfinite(width) || !std::isfinite(height) || !(width > 24) || !(height > 24)) return result;
    for (int edge = 0; edge < 4; ++edge) {
        const double length = edgeLength(edge, width, height);
        // This counts gaps, so an edge gets n + 1 bulbs: a length of 776 gives 23 gaps and 24
        // bulbs. The cap of 128 also keeps j below 1000, so identifiers of different edges cannot
        // collide.
        const int n = std::max(2, static_cast<int>(std::floor(std::min(length / 33, 128.0))));
        for (int j = 0; j <= n; ++j) {
            Bulb bulb;
            bulb.identifier = 1000 * edge + j;
            bulb.point = location(edge, static_cast<double>(j) / n, size);
            bulb.rotation = -edge * std::numbers::pi / 2;
            bulb.color = palette[static_cast<std::size_t>((2 * edge + j) % 6)];
            result.push_back(bulb);
        }
    }
    return result;
}

double SeasonalChristmasLights::period(int identifier) {
    const std::int64_t i = std::max(identifier, 0);
    // Ranges from 3.5 to 5.54; identifier 1 gives 7 * 0.17 + 3.5 = 4.69.
    return static_cast<double>((7 * i) % 13) * 0.17 + 3.5;
}

double SeasonalChristmasLights::phase(int identifier, std::uint64_t seed) {
    const std::uint64_t i = static_cast<std::uint64_t>(std::max(identifier, 0));
    // A fraction of a cycle, from 0 to below 1. Both terms are reduced before they are added, so a
    // huge seed cannot overflow the sum.
    return static_cast<double>(((i % 1009) * 137 + seed % 997) % 1009) / 1009;
}

float SeasonalChristmasLights::opacity(int identifier, std::uint64_t seed, double time) {
    if (!std::isfinite(time) || time < 0) return 0.8f;
    const double value = time / period(identifier) + phase(identifier, seed);
    // The position within the cycle: dark up to 0.13, rising until 0.31, full until 0.8, then
    // fading to dark by the end, so the wrap to the next cycle shows no jump.
    const double x = value - std::floor(value);
    double c;
    if (x < 0.13)
        c = 0;
    else if (x < 0.31)
        c = (x - 0.13) / 0.18;
    else if (x < 0.8)
        c = 1;
    else
        c = (1 - x) / 0.2;
    // Smooths the ramps so that they start and end gently: x = 0.85 gives c = 0.75 and an opacity
    // of about 0.84.
    return static_cast<float>(c * c * (3 - 2 * c));
}

} // namespace tumbletoe
