/*
 * Computes a firework from the seed, slot, time and view size alone, so the same arguments give
 * the same show. make() checks its input, finds the 24 s cycle and draws the show's values from a
 * generator seeded for that cycle; climbPosition and sparkPosition turn those values into points.
 * The draws must keep their order, or existing seeds give different shows.
 */
#include "app/seasonal/effects/SeasonalFireworks.h"

#include "app/seasonal/SeasonalRandom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbletoe {

std::optional<SeasonalFireworkFrame> SeasonalFireworkFrame::make(std::uint64_t seed, int slot, double time,
                                                                 SeasonalSize size) {
    const double width = size.width;
    const double height = size.height;
    if (slot != 0 && slot != 1) return std::nullopt;
    if (!std::isfinite(width) || !std::isfinite(height) || !(width >= 120) || !(height >= 120)) return std::nullopt;
    if (!std::isfinite(time) || !(time >= 0) || !(time < 1e10)) return std::nullopt;

    // Slot 1 runs 12 s, half a cycle, ahead of slot 0.
    const double t = time + 12.0 * slot;
    // t is below 10^10 + 12, so the cycle fits a 64-bit integer.
    const double cycleFloor = std::floor(t / 24);
    const auto cycle = static_cast<std::uint64_t>(cycleFloor);
    const double a0 = std::fmod(t, 24.0);

    SeasonalRandom random(seed + 83021u * static_cast<std::uint64_t>(slot) + cycle * 0x9E3779B97F4A7C15ull);
    // With a draw of 0.5 the rocket leaves 1.5 s into the cycle, so a0 = 4 gives age 2.5, already
    // past the climb.
    const double age = a0 - (0.6 + 1.8 * random.next());
    if (!(age >= 0 && age < SeasonalEffectMetrics::showDuration)) return std::nullopt;

    SeasonalFireworkFrame frame;
    frame.age = age;
    const double a = std::min(0.2 * std::min(width, height), 210.0);
    frame.radius = a;
    const double u2 = random.next();
    const double u3 = random.next();
    // The margins leave room for a ring of radius a plus 12 points: at 1000 by 800, a is 160 and x
    // runs from 172 to 828.
    frame.center.x = (12 + a) + u2 * ((width - a - 12) - (12 + a));
    const double y0 = std::max(25 + a, 0.53 * height);
    frame.center.y = y0 + u3 * ((height - a - 12) - y0);
    const double u4 = random.next();
    frame.launch.x = std::min(std::max(frame.center.x + (0.2 * u4 - 0.1) * width, 20.0), width - 20);
    frame.launch.y = -12;
    frame.paletteIndex =
        static_cast<int>(random.index(static_cast<std::int64_t>(SeasonalEffectMetrics::fireworkPalettes.size())));
    frame.rotation = 2 * std::numbers::pi * random.next();
    frame.phase = 2 * std::numbers::pi * random.next();
    return frame;
}

SeasonalPoint SeasonalFireworkFrame::climbPosition(double atAge) const {
    const double p = std::min(atAge / SeasonalEffectMetrics::climbDuration, 1.0);
    if (!(p >= 0)) return launch;
    const double k = 1 - std::pow(1 - p, 1.45);
    return {launch.x + (center.x - launch.x) * k, launch.y + (center.y - launch.y) * k};
}

SeasonalPoint SeasonalFireworkFrame::sparkPosition(int index, double earlierBy) const {
    // Held at 0 before the burst, and below for a moment earlier than it, so such sparks sit at
    // the centre.
    double b = std::max(age - SeasonalEffectMetrics::climbDuration, 0.0);
    if (earlierBy >= 0) b = std::max(b - earlierBy, 0.0);
    const double i = index;
    const double theta =
        2 * std::numbers::pi * i / SeasonalEffectMetrics::sparkCount + rotation + 0.035 * std::sin(3.1 * i + phase);
    const double ring = index % 3 == 0 ? 0.43 : 0.84;
    // With the wobble the outer ring spreads to 0.68 to 1 times the radius and the inner to 0.27
    // to 0.59, fast at first: 79 percent of the way after 1 s.
    const double distance = (0.16 * std::sin(2.7 * i + phase) + ring) * radius * (1 - std::exp(-1.55 * b));
    return {center.x + std::cos(theta) * distance, center.y + std::sin(theta) * distance - 19 * b * b};
}

} // namespace tumbletoe
