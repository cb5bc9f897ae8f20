#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include <array>
#include <cstdint>
#include <vector>

namespace tumbletoe {

// The string of bulbs hung around the edge of a display at Christmas, and each bulb's twinkle as a
// function of time. Pure functions of the view size, the display's seed and the time; points have
// their origin at the lower left, y up.
struct SeasonalChristmasLights {
    static constexpr std::array<std::uint32_t, 6> palette{0xFFC96A, 0xF36B78, 0x73D6C4, 0x95BCFF, 0xFFDFA0, 0xD5A4EB};

    struct Bulb {
        int identifier = 0;
        SeasonalPoint point;
        double rotation = 0; // radians; the glass points into the screen on every edge
        std::uint32_t color = 0;
        friend bool operator==(const Bulb&, const Bulb&) = default;
    };

    // Edges: 0 top (left to right), 1 right (top to bottom), 2 bottom (right to left), 3 left
    // (bottom to top). The cord hangs 9 points in from the edge, hooked at evenly spaced points and
    // sagging up to 8 points further in between them.
    static int sags(double edgeLength);
    static SeasonalPoint location(int edge, double fraction, SeasonalSize size);

    // n + 1 bulbs an edge (n from the edge's length, 2 to 128), identifiers 1000 * edge + j; none
    // unless both sides are finite and above 24 points.
    static std::vector<Bulb> bulbs(SeasonalSize size);

    // The twinkle: 0.8 for a negative or non-finite time; otherwise dark, a smooth rise, lit, a
    // smooth fall over a period of 3.5 to 5.5 s that depends on the identifier, shifted by a phase
    // from the identifier and the seed.
    static double period(int identifier);
    static double phase(int identifier, std::uint64_t seed);
    static float opacity(int identifier, std::uint64_t seed, double time);
};

} // namespace tumbletoe
