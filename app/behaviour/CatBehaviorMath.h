#pragma once

// Small arithmetic the behaviour's sources share. Only those sources include this.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include <glm/vec2.hpp>

namespace tumbletoe {

namespace cat_behavior_math {

inline constexpr double pi = std::numbers::pi;

// f limited to 0...1.
inline double clamp01(double f) { return std::min(std::max(f, 0.0), 1.0); }
// The smooth step f x f x (3 - 2f).
inline double smooth(double f) { return f * f * (3 - 2 * f); }
// The smooth step of the share of `span` that has passed since 0.
inline double easeIn(double elapsed, double span) { return smooth(clamp01(elapsed / span)); }
// The angle brought into (-pi, pi].
inline double wrap(double angle) { return std::atan2(std::sin(angle), std::cos(angle)); }
// Limits to lo...hi; when bounds derived from a tiny stage cross, hi wins.
inline double bounded(double value, double lo, double hi) { return std::min(std::max(value, lo), hi); }
// The distance from `from` to `to`.
inline double distance(glm::dvec2 from, glm::dvec2 to) { return std::hypot(to.x - from.x, to.y - from.y); }

// A whole number from a double that may be huge or not finite.
inline std::int64_t guardedInteger(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(bounded(value, -limit, limit));
}

// The index `draw` x count picks from a list of `count` entries, at most the last one.
inline std::size_t pickIndex(double draw, std::size_t count) {
    const auto index = static_cast<std::size_t>(guardedInteger(std::floor(draw * static_cast<double>(count))));
    return std::min(index, count - 1);
}

} // namespace cat_behavior_math

} // namespace tumbletoe
