#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/effects/SeasonalEffectMetrics.h"

#include <cstdint>
#include <optional>

namespace tumbletoe {

// The New Year fireworks: two slots each send up a rocket every 24 seconds, which climbs for
// 1.45 s and bursts into a ring of 72 sparks with fading trails (the tables are in
// SeasonalEffectMetrics). A show is a pure function of the display's seed, the slot and the scene
// time, so it needs no stored state.
//
// One firework at one moment, in points with the origin at the view's lower left.
struct SeasonalFireworkFrame {

    SeasonalPoint center; // where the rocket bursts
    SeasonalPoint launch; // where it leaves; y is -12, just below the view
    double radius = 0;
    double age = 0; // seconds since the rocket left, 0 <= age < 5.25
    int paletteIndex = 0;
    double rotation = 0; // turn of the spark ring
    double phase = 0;    // phase of the ring's wobble

    friend bool operator==(const SeasonalFireworkFrame&, const SeasonalFireworkFrame&) = default;

    // None between shows, for a slot other than 0 and 1, for a side that is not a finite number of
    // at least 120 points, and for a time that is not finite, negative or from 10^10 s on.
    static std::optional<SeasonalFireworkFrame> make(std::uint64_t seed, int slot, double time, SeasonalSize size);

    bool isBurst() const { return age >= SeasonalEffectMetrics::climbDuration; }
    // Where the rocket is at the given age: from the launch point it slows as it nears the centre,
    // which it reaches at 1.45 s; the launch point before age 0.
    SeasonalPoint climbPosition(double atAge) const;
    // Where spark i (0...71) is now, or earlierBy seconds ago (a negative value counts as now).
    SeasonalPoint sparkPosition(int index, double earlierBy = 0) const;
};

} // namespace tumbletoe
