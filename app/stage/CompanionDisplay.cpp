/*
 * Turns the system's screen descriptions into the displays a pet can stand on, picks those a
 * setting asks for, and converts desktop icon points to a display's own coordinates. connected()
 * gives each display its identity and keeps the list order, on which selected() relies when it
 * treats the first entry as the primary display. No state is kept between calls.
 */
#include "app/stage/CompanionDisplay.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tumbletoe {
namespace {

bool hasArea(const DisplayRect& rect) { return rect.width > 0 && rect.height > 0; }

} // namespace

std::vector<CompanionDisplay> CompanionDisplay::connected(const platform::DisplayList& displays) {
    return connected(displays.displays());
}

// Every screen is checked first, whatever list it came from: a frame that is not finite or has
// no area is no display, and an identifier that an earlier display already uses, or that is
// empty, is no identifier (the display then falls back to its number or index, which keeps the
// identities of one list apart).
std::vector<CompanionDisplay> CompanionDisplay::connected(const std::vector<platform::DisplayDescription>& screens) {
    std::vector<CompanionDisplay> result;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const platform::DisplayDescription screen = platform::checkedDisplay(screens[index]);
        // A skipped screen still uses up its index, so the fallback names below refer to places in
        // the system's list, not in the result.
        if (!hasArea(screen.frame) || !hasArea(screen.visibleFrame)) continue;
        CompanionDisplay display;
        // Compared with the identity of earlier results, so it also catches an identifier that
        // happens to equal a fallback name already given out.
        const bool identifierTaken = screen.persistentIdentifier &&
                                     std::any_of(result.begin(), result.end(), [&](const CompanionDisplay& earlier) {
                                         return earlier.identity == *screen.persistentIdentifier;
                                     });
        if (screen.number && screen.persistentIdentifier && !identifierTaken) {
            display.identity = *screen.persistentIdentifier;
            display.persistentIdentity = screen.persistentIdentifier;
            display.displayID = *screen.number;
        } else if (screen.number) {
            // Reached without a usable identifier. Two screens that both report "A", numbered 1
            // and 2, become "A" and "session:2"; the second keeps no persistent identity, so a
            // stored preference for "A" finds the first.
            display.identity = "session:" + std::to_string(*screen.number);
            display.displayID = *screen.number;
        } else if (screen.persistentIdentifier && !identifierTaken) {
            display.identity = *screen.persistentIdentifier;
            display.persistentIdentity = screen.persistentIdentifier;
            display.displayID = static_cast<std::uint32_t>(index);
        } else {
            display.identity = "screen:" + std::to_string(index);
            display.displayID = static_cast<std::uint32_t>(index);
        }
        display.name = screen.name;
        display.frame = screen.frame;
        display.visibleFrame = screen.visibleFrame;
        result.push_back(std::move(display));
    }
    return result;
}

// An empty result means there are no displays at all; otherwise at least one comes back, even when
// the preferred display is unplugged.
std::vector<CompanionDisplay> CompanionDisplay::selected(const std::vector<CompanionDisplay>& from,
                                                         const std::string& preference) {
    if (from.empty()) return {};
    if (preference == "all") return from;
    if (preference != "primary") {
        for (const CompanionDisplay& display : from) {
            // An empty optional never equals a string, so displays without a persistent identity
            // are passed over.
            if (display.persistentIdentity == preference) return {display};
        }
    }
    return {from.front()};
}

std::vector<glm::dvec2> CompanionDisplay::localIconPositions(const std::vector<glm::dvec2>& points,
                                                             const DisplayRect& primaryFrame) const {
    std::vector<glm::dvec2> result;
    for (const glm::dvec2& point : points) {
        const double x = point.x - visibleFrame.minX();
        // Converts between a y axis that grows up and one that grows down: the bracket is how far
        // the visible top lies below the primary display's top. With tops at 1080 and 1050 it is
        // 30, so an icon at y 100 lands at 70.
        const double y = point.y - (primaryFrame.maxY() - visibleFrame.maxY());
        if (x >= 0 && x < visibleFrame.width && y >= 0 && y < visibleFrame.height) result.emplace_back(x, y);
    }
    return result;
}

} // namespace tumbletoe
