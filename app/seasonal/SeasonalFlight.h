#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/SeasonalRandom.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tumbletoe {

// One crossing of Santa's sleigh over one display.
struct SeasonalFlight {
    std::uint64_t identifier = 0; // 1 for a scheduler's first flight, then counting up
    std::uint32_t displayID = 0;  // renumbered when the display is
    bool leftToRight = true;
    // Heights of the path's centre at the start and the end, as fractions of the view height.
    double startVerticalFraction = 0.5;
    double endVerticalFraction = 0.5;
    double duration = 1.0; // seconds
    double elapsed = 0.0;  // seconds flown

    double progress() const { return elapsed / duration; }

    // The sleigh view's rectangle in a view of `size` (y up) at the flight's progress: it enters
    // wholly beyond one side edge, leaves beyond the other, eases between its two heights and bobs.
    // The zero rectangle when the size is not finite and positive. The aspect ratio (width over
    // height of the sleigh) is held to 1 ... 20; one that is not finite counts as 5.
    SeasonalRect frame(SeasonalSize size, double aspectRatio) const;

    friend bool operator==(const SeasonalFlight&, const SeasonalFlight&) = default;
};

// When and where the next flight goes: a wait of 10 to 22 s before the first flight and after a
// flight's display vanishes, a pause of 85 to 170 s after each flight. Time passes only in advance().
struct SeasonalFlightScheduler {
    SeasonalRandom random;
    std::optional<SeasonalFlight> flight;
    double remaining = 0.0; // seconds to wait before the next flight
    std::uint64_t nextIdentifier = 0;

    explicit SeasonalFlightScheduler(std::uint64_t seed);

    // Drops the flight when its display is not among `displays`.
    void reconcile(const std::vector<std::uint32_t>& displays);
    // Drops a flight whose display vanished; then, while running over some display and for a
    // positive finite delta, counts down the wait (starting a flight on one of the distinct displays
    // when it runs out) or flies the flight, by at most maximumDelta.
    void advance(double delta, const std::vector<std::uint32_t>& displays, bool running, double maximumDelta);
    // No flight, and a new initial wait.
    void drop();

private:
    SeasonalFlight makeFlight(std::uint32_t displayID, double progress);
};

} // namespace tumbletoe
