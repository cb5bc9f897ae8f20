/*
 * Pure arithmetic that turns the desktop's levels, a screen's description and its frames into
 * window levels, a display number and a usable frame, and matches display numbers across a change
 * of displays. The functions keep no state, so each result follows from the arguments alone.
 */
#include "app/seasonal/coordinator/SeasonalLayout.h"

#include <algorithm>
#include <cmath>

namespace tumbletoe {

SeasonalSurfaceLevels SeasonalSurfaceLevels::forPlacement(SeasonalPlacement placement,
                                                          const SeasonalWindowLevels& levels) {
    const std::int64_t d = levels.desktop;
    const std::int64_t i = levels.desktopIcon;
    const std::int64_t k = levels.dock;
    const auto desktopRule = [&]() -> SeasonalSurfaceLevels {
        // The foreground must stay below ordinary windows (0), the icons and the dock. A desktop
        // at -100 with icons at -80 and the dock at 20 gives -99 and -97; icons at -98 leave no
        // room, so both windows take -100.
        if (d < -3 && d + 3 < i && d + 3 < k) return {d + 1, d + 3, onEveryWorkspace};
        return {d, d, onEveryWorkspace};
    };
    switch (placement) {
    case SeasonalPlacement::desktop: return desktopRule();
    case SeasonalPlacement::aboveIcons:
        if (i < -3 && i + 3 < k) return {i + 1, i + 3, onEveryWorkspace};
        return desktopRule();
    case SeasonalPlacement::aboveWindows: {
        // A dock at 20 gives m = 4 and levels 2 and 4; a dock at 3 gives 1 and 2. Either way the
        // foreground stays below the dock.
        const std::int64_t m = std::min<std::int64_t>(k, 4);
        return {m - 2, k < 5 ? m - 1 : m, besideFullScreen};
    }
    }
    return desktopRule();
}

namespace SeasonalLayout {

std::uint32_t displayID(const platform::DisplayDescription& screen, std::size_t index) {
    if (screen.number) return *screen.number;
    if (screen.name.empty()) return static_cast<std::uint32_t>(index);
    // FNV-1a over the name.
    std::uint32_t hash = 2166136261u;
    // Without the cast, bytes above 127 would be sign-extended where char is signed and change the
    // hash.
    for (const char c : screen.name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

platform::DisplayRect usableFrame(const platform::DisplayRect& frame, const platform::DisplayRect& visibleFrame,
                                  double safeTop) {
    if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
        !std::isfinite(frame.height) || !(frame.width > 0) || !(frame.height > 0))
        return {};
    const double visibleTop = visibleFrame.maxY();
    const double menu = std::isfinite(visibleTop) ? std::max(0.0, frame.maxY() - visibleTop) : 0.0;
    const double safe = std::isfinite(safeTop) && safeTop >= 0 ? safeTop : 0.0;
    // With the frame's top at 1080, the visible top at 1055 and an inset of 38, the strip is 38,
    // and a height of 1080 becomes 1042.
    const double top = std::min(std::max(menu, safe), frame.height);
    return {frame.x, frame.y, frame.width, std::max(frame.height - top, 0.0)};
}

std::map<std::uint32_t, std::uint32_t> renumberedDisplays(const std::map<std::uint32_t, std::string>& previous,
                                                          const std::map<std::uint32_t, std::string>& current) {
    std::map<std::uint32_t, std::uint32_t> moves;
    for (const auto& [old, uuid] : previous) {
        if (current.count(old) || uuid.empty()) continue;
        int matches = 0;
        std::uint32_t found = 0;
        for (const auto& [id, text] : current)
            if (text == uuid) {
                ++matches;
                found = id;
            }
        if (matches != 1 || previous.count(found)) continue;
        // Previous {1: A} and current {7: A} give 1 -> 7. With previous {1: A, 2: A} neither
        // moves, as nothing tells which of them became 7.
        const bool shared =
            std::any_of(previous.begin(), previous.end(), [&, old = old, uuid = uuid](const auto& entry) {
                return entry.first != old && entry.second == uuid;
            });
        if (!shared) moves[old] = found;
    }
    return moves;
}

} // namespace SeasonalLayout
} // namespace tumbletoe
