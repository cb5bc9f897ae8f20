#pragma once

#include "platform/core/DisplayList.h"

#include "app/seasonal/SeasonalSettings.h"

#include <cstdint>
#include <map>
#include <string>

namespace tumbletoe {

// The levels the decoration windows are worked out from: the desktop picture's, the desktop icons'
// and the dock's, in the desktop's integer order (a higher level lies over a lower one, 0 is the
// level of ordinary windows). The pet's windows are placed from the same three.
struct SeasonalWindowLevels {
    std::int64_t desktop = 0;
    std::int64_t desktopIcon = 0;
    std::int64_t dock = 0;

    // The pet windows' levels (DesktopWindowLevels::standard()).
    static constexpr SeasonalWindowLevels standard() { return {-2147483627, -2147483607, 20}; }
    friend bool operator==(const SeasonalWindowLevels&, const SeasonalWindowLevels&) = default;
};

// The two windows' levels for one placement, and their workspace behaviour.
struct SeasonalSurfaceLevels {
    // On every workspace (1), stationary (16), out of window cycling (64).
    static constexpr std::uint64_t onEveryWorkspace = 81;
    // The same, and beside full-screen windows too (256).
    static constexpr std::uint64_t besideFullScreen = 337;

    std::int64_t background = 0;
    std::int64_t foreground = 0;
    std::uint64_t collectionBehavior = onEveryWorkspace;

    // Two levels apart where the desktop's levels leave room, so that the pet's window (one level
    // above the background) lies between the two.
    static SeasonalSurfaceLevels forPlacement(SeasonalPlacement placement, const SeasonalWindowLevels& levels);
    friend bool operator==(const SeasonalSurfaceLevels&, const SeasonalSurfaceLevels&) = default;
};

namespace SeasonalLayout {

// The display's number: the system's when it gives one; otherwise (X11 gives none) one made from
// the screen's name (its output or monitor, which stays the same while the screen is connected and
// whatever other screens come and go); and without a name, its index in the list.
std::uint32_t displayID(const platform::DisplayDescription& screen, std::size_t index);

// The display's frame without the strip at its top that a panel or the screen's own inset takes:
// the zero rectangle for a frame that is not finite or not of positive size; the strip is the
// larger of what the visible frame leaves at the top and the inset, at most the frame's height.
// Panels at the sides and the bottom stay.
platform::DisplayRect usableFrame(const platform::DisplayRect& frame, const platform::DisplayRect& visibleFrame,
                                  double safeTop);

// Old display ID -> new ID for displays that came back under another number with the same
// persistent identity: only when the old number is gone, the identity is not empty, exactly one
// current display has it, the new number was not in use before, and no other previous display had
// the same identity.
std::map<std::uint32_t, std::uint32_t> renumberedDisplays(const std::map<std::uint32_t, std::string>& previous,
                                                          const std::map<std::uint32_t, std::string>& current);

} // namespace SeasonalLayout

} // namespace tumbletoe
