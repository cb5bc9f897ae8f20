#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include <cstdint>
#include <vector>

namespace tumbletoe {

// One falling (or rising) sprite of a theme, or the values that place a flying creature: six
// seeded draws.
struct SeasonalParticle {
    double x = 0;      // [0, 1): horizontal home as a fraction of the width
    double y = 0;      // [0, 1): vertical start as a fraction of the height plus 20
    double speed = 0;  // [0.65, 1.35)
    double radius = 0; // [0.8, 2.6): size factor
    double phase = 0;  // [0, 2 pi): phase of every oscillation
    int color = 0;     // 0...5: colour choice within the theme

    friend bool operator==(const SeasonalParticle&, const SeasonalParticle&) = default;

    // min(count, 260) particles from one SeasonalRandom of the seed, six draws each; none for a
    // count of 0 or less.
    static std::vector<SeasonalParticle> make(std::uint64_t seed, int count);
};

// How particles move: they fall at fallSpeed * speed points a second (a negative speed rises),
// sway by 14 sin(0.32 m + phase) + 9 sin(0.11 m + phase) about their home and wrap round from one
// edge to the other 10 points beyond it. The Christmas snow falls and sways the same way on its
// timeline's clock, but only its fall wraps: a flake near a side edge sways past it and back.
struct SeasonalParticleMotion {

    // The motion time the formulas use: the given one when finite and not negative, else 0 (a
    // frozen start).
    static double usableTime(double motionTime);
    // (0, 0) for a size that is not finite and above 0.
    static SeasonalPoint position(const SeasonalParticle& particle, double fallSpeed, SeasonalSize size,
                                  double motionTime);
    // A snowflake at its timeline's time: (W x + sway, the wrapped fall); (0, 0) for a size that
    // is not finite and above 0.
    static SeasonalPoint snowPosition(const SeasonalParticle& particle, double fallSpeed, SeasonalSize size,
                                      double time);
};

} // namespace tumbletoe
