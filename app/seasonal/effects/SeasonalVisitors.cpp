/*
 * Computes poses for the seasonal characters from closed formulas of time, with no stored state,
 * so the same arguments give the same pose and time may jump. The visitor and the bunny share one
 * scheme: time is split into a cycle number, which with the seed picks the direction, and a time
 * within the cycle, which less a seeded delay gives the place along the path. The flying creatures
 * have no cycle; they drift or sway continuously from the home and phase of their particle.
 */
#include "app/seasonal/effects/SeasonalVisitors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbletoe {

namespace {

// Times from 10^10 s on (and any that are not finite or are negative) take no cycle: their floors
// would no longer be exact, and the walks would jump about.
bool usableTime(double time) { return std::isfinite(time) && time >= 0 && time < 1e10; }

bool usableSize(SeasonalSize size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

double fraction(double value) { return value - std::floor(value); }

} // namespace

// A leprechaun starts at most 12 s into a cycle and walks 22 s, ending by 34 of 80 s; a turkey
// ends by 39 of 95 s. Longer walks or shorter periods must keep that margin, or a walk is cut off
// at the cycle's end.
SeasonalVisitorFrame::Constants SeasonalVisitorFrame::constants(Kind kind) {
    switch (kind) {
    case Kind::leprechaun: return {80, 22, 7.2, 6, 76, 130};
    case Kind::turkey: break;
    }
    return {95, 27, 5.8, 5, 90, 154};
}

std::optional<SeasonalVisitorFrame> SeasonalVisitorFrame::make(Kind kind, std::uint64_t seed, SeasonalSize size,
                                                               double time) {
    const double width = size.width;
    const double height = size.height;
    if (!std::isfinite(width) || !std::isfinite(height) || !(width >= 160) || !(height >= 180)) return std::nullopt;
    if (!usableTime(time)) return std::nullopt;
    const Constants k = constants(kind);

    const double cycleFloor = std::floor(time / k.period);
    const auto cycle = static_cast<std::uint64_t>(cycleFloor);
    // Seconds since this walk began. With seed 9 a leprechaun starts 8 s into its cycle; at time
    // 99 the cycle is 1, u is 19 - 8 = 11 and progress is 0.5.
    const double u = std::fmod(time, k.period) - static_cast<double>(seed % 7) - 6;
    if (!(u >= 0 && u <= k.duration)) return std::nullopt;

    SeasonalVisitorFrame frame;
    frame.leftToRight = (seed + cycle) % 2 == 0;
    frame.progress = u / k.duration;
    const double across = frame.leftToRight ? frame.progress : 1 - frame.progress;

    const double a = k.stepRate * u;
    const double c = std::sin(a);
    // The path runs from 110 points outside one edge to 110 outside the other, more than half of
    // either layer's side, so the figure appears and vanishes out of sight.
    frame.pose.position = {(width + 220) * across - 110, std::min(std::abs(c) * 3.2 + k.baseHeight, height - 85)};
    frame.pose.rotation = 0.025 * std::sin(a / 2);
    frame.pose.scaleX = frame.leftToRight ? 1 : -1;
    frame.pose.scaleY = 1 + 0.012 * c;
    frame.pose.opacity = 1;
    frame.walkingFrame = static_cast<int>(std::floor(k.framesPerSecond * u)) % 4;

    // Ramps over the first and last 2.5 s of the walk, then smooths the ramp: at u = 1.25, w is
    // 0.5 and the opacity 0.5.
    const double w = std::clamp(std::min((k.duration - u) / 2.5, u / 2.5), 0.0, 1.0);
    frame.decorationOpacity = static_cast<float>(w * w * (3 - 2 * w));
    return frame;
}

SeasonalActorPose SeasonalAmbientMotion::creature(Kind kind, const SeasonalParticle& p, SeasonalSize size,
                                                  double time) {
    const double width = size.width;
    const double height = size.height;
    if (!usableSize(size) || !usableTime(time)) return SeasonalActorPose::offStage();
    const double w = time;
    SeasonalActorPose pose;
    switch (kind) {
    case Kind::butterfly:
        pose.position = {(0.12 + 0.76 * p.x) * width + std::min(0.05 * width, 34.0) * std::sin(0.28 * w + p.phase),
                         (0.12 + 0.3 * p.y) * height + std::min(0.05 * height, 20.0) * std::sin(0.51 * w + p.phase)};
        pose.rotation = 0.16 * std::sin(0.4 * w + p.phase);
        // Flaps by narrowing the width between 0.3 and 1, so the picture never collapses to
        // nothing.
        pose.scaleX = std::abs(std::sin(5.6 * w + p.phase)) * 0.7 + 0.3;
        pose.opacity = 0.9f;
        break;
    case Kind::bat:
        // The fraction wraps the flight from 50 points beyond the right edge to 50 beyond the
        // left.
        pose.position = {fraction(p.x + p.speed * 0.011 * w) * (width + 100) - 50,
                         (0.53 + 0.32 * p.y) * height + 17 * std::sin(0.65 * w + p.phase)};
        pose.rotation = 0.13 * std::sin(0.3 * w + p.phase);
        pose.scaleY = std::abs(std::sin(4.3 * w + p.phase)) * 0.5 + 0.5;
        pose.opacity = 0.82f;
        break;
    case Kind::ghost:
        pose.position = {fraction(p.x + p.speed * 0.004 * w) * (width + 150) - 75,
                         (0.38 + 0.42 * p.y) * height + 23 * std::sin(0.43 * w + p.phase)};
        pose.rotation = 0.11 * std::sin(0.32 * w + p.phase);
        pose.scaleY = 1 + 0.035 * std::sin(0.6 * w + p.phase);
        pose.opacity = 0.61f;
        break;
    }
    return pose;
}

SeasonalActorPose SeasonalAmbientMotion::bunny(std::uint64_t seed, SeasonalSize size, double time) {
    const double width = size.width;
    const double height = size.height;
    if (!usableSize(size) || !usableTime(time)) return SeasonalActorPose::offStage();
    const double cycleFloor = std::floor(time / 43);
    const auto cycle = static_cast<std::uint64_t>(cycleFloor);
    const double l = std::fmod(time, 43.0) - static_cast<double>(seed % 5) - 2;
    if (!(l >= 0 && l <= 13)) return SeasonalActorPose::offStage();

    const bool rightToLeft = (seed + cycle) % 2 == 1;
    const double across = rightToLeft ? 1 - l / 13 : l / 13;
    // Keeping only the positive half of the sine gives 0.43 s in the air, then 0.43 s on the
    // ground, where the body is squashed to 0.965 of its height.
    double hop = std::sin(2 * std::numbers::pi * l / 0.86);
    if (hop < 0) hop = 0;

    SeasonalActorPose pose;
    pose.position = {(width + 130) * across - 65, 34 + std::min(0.06 * height, 24.0) * hop};
    pose.rotation = rightToLeft ? 0.11 * hop : -0.11 * hop;
    pose.scaleX = rightToLeft ? -1 : 1;
    pose.scaleY = 1 - 0.035 * (1 - hop);
    pose.opacity = 1;
    return pose;
}

} // namespace tumbletoe
