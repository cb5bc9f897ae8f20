#pragma once

#include <cstdint>
#include <string_view>

namespace tumbletoe {

// The three window levels the placements are worked out from: the desktop picture's, the desktop
// icons' and the dock's. Integers in the desktop's own order: a window of a higher level lies over
// one of a lower level, and 0 is the level of ordinary windows.
struct DesktopWindowLevels {
    std::int64_t desktop = 0;
    std::int64_t desktopIcon = 0;
    std::int64_t dock = 0;

    // The levels the stage is laid out on (the desktop's lowest levels, the dock at 20): they put
    // the pet just above the desktop picture, just above the icons, or at the floating-window level
    // above ordinary windows.
    static constexpr DesktopWindowLevels standard() { return {-2147483627, -2147483607, 20}; }
};

// Where a stage window sits: its level and its workspace behaviour bits.
struct DesktopWindowPlacement {
    // On every workspace (1), stationary (16), out of window cycling (64).
    static constexpr std::uint64_t onEveryWorkspace = 81;
    // The same, and beside full-screen windows too (256).
    static constexpr std::uint64_t besideFullScreen = 337;

    std::int64_t level = 0;
    std::uint64_t collectionBehavior = onEveryWorkspace;

    bool operator==(const DesktopWindowPlacement&) const = default;

    // "desktop", "above-icons" or "above-windows"; any other text places as "above-icons".
    static DesktopWindowPlacement forPlacement(std::string_view placement,
                                               const DesktopWindowLevels& levels = DesktopWindowLevels::standard());
};

} // namespace tumbletoe
