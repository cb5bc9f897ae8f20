/*
 * Schedules sleigh flights and works out where the sleigh is drawn. The scheduler holds either a
 * flight or a running wait: advance() first drops a flight whose display has gone, then counts the
 * wait down until makeFlight() is called, or adds time to the flight, whose frame() turns elapsed
 * over duration into a rectangle. Waits, durations and paths come from one seeded generator, so
 * the order of its draws is part of the result.
 */
#include "app/seasonal/SeasonalFlight.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbletoe {

namespace {

double initialWait(SeasonalRandom& random) { return 10.0 + 12.0 * random.next(); }
double pauseBetweenFlights(SeasonalRandom& random) { return 85.0 + 85.0 * random.next(); }

bool contains(const std::vector<std::uint32_t>& displays, std::uint32_t display) {
    return std::find(displays.begin(), displays.end(), display) != displays.end();
}

} // namespace

SeasonalRect SeasonalFlight::frame(SeasonalSize size, double aspectRatio) const {
    const double W = size.width;
    const double H = size.height;
    if (!std::isfinite(W) || !std::isfinite(H) || !(W > 0.0) || !(H > 0.0)) return {};
    const double aspect = std::isfinite(aspectRatio) ? std::clamp(aspectRatio, 1.0, 20.0) : 5.0;
    // The smallest bound wins: a 1000 by 800 view with aspect 5 offers 1120, 1100 and 680, so w is
    // 680, h 136 and the margin 40.8.
    const double w = std::min({H * aspect * 0.28, 1100.0, 0.68 * W});
    const double h = w / aspect;
    const double margin = std::max(0.06 * w, 12.0);
    const double p = progress();

    const double clamped = std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
    const double fraction = leftToRight ? clamped : 1.0 - clamped;
    // Runs from -380.8 to 1380.8 in that example, so the sleigh starts and ends a full margin
    // outside the view.
    const double centreX = -(w / 2.0 + margin) + (W + w + 2.0 * margin) * fraction;

    double ease = 0.0;
    if (p >= 1.0)
        ease = 1.0;
    else if (p >= 0.0)
        ease = 3.0 * p * p - 2.0 * p * p * p;
    const double bob = p >= 0.0 ? std::min(0.012 * H, 8.0) * std::sin(2.0 * std::numbers::pi * std::min(p, 1.0)) : 0.0;
    double centreY = (startVerticalFraction + (endVerticalFraction - startVerticalFraction) * ease) * H + bob;
    // The cap at H / 2 keeps lo from exceeding H - lo, which std::clamp requires, when the view is
    // too short for the sleigh and its gaps.
    const double lo = std::min(12.0 + h / 2.0, H / 2.0);
    centreY = std::isnan(centreY) ? lo : std::clamp(centreY, lo, H - lo);
    return {centreX - w / 2.0, centreY - h / 2.0, w, h};
}

SeasonalFlightScheduler::SeasonalFlightScheduler(std::uint64_t seed) : random(seed) { remaining = initialWait(random); }

void SeasonalFlightScheduler::drop() {
    flight.reset();
    remaining = initialWait(random);
}

void SeasonalFlightScheduler::reconcile(const std::vector<std::uint32_t>& displays) {
    if (flight && !contains(displays, flight->displayID)) drop();
}

void SeasonalFlightScheduler::advance(double delta, const std::vector<std::uint32_t>& displays, bool running,
                                      double maximumDelta) {
    reconcile(displays);
    if (!running || displays.empty() || !std::isfinite(delta) || !(delta > 0.0)) return;
    const double step = std::min(delta, maximumDelta);
    if (!flight) {
        remaining -= step;
        if (remaining <= 0.0) {
            // Sorted and without repeats, so neither the order of the list nor a display listed
            // twice influences the pick.
            std::vector<std::uint32_t> distinct = displays;
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            const auto pick = random.index(static_cast<std::int64_t>(distinct.size()));
            flight = makeFlight(distinct[static_cast<std::size_t>(pick)], 0.0);
        }
        return;
    }
    flight->elapsed += step;
    if (flight->progress() >= 1.0) {
        flight.reset();
        remaining = pauseBetweenFlights(random);
    }
}

SeasonalFlight SeasonalFlightScheduler::makeFlight(std::uint32_t displayID, double progress) {
    SeasonalFlight made;
    made.identifier = ++nextIdentifier;
    made.displayID = displayID;
    // Adding, removing or reordering these draws changes the later flights of a given seed.
    made.duration = 22.0 + 9.0 * random.next();
    made.leftToRight = random.next() >= 0.5;
    made.startVerticalFraction = 0.35 + 0.47 * random.next();
    made.endVerticalFraction = 0.35 + 0.47 * random.next();
    made.elapsed = (std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0)) * made.duration;
    return made;
}

} // namespace tumbletoe
