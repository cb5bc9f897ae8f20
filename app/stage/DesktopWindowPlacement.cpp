#include "app/stage/DesktopWindowPlacement.h"

#include <algorithm>

namespace tumbletoe {
namespace {

// Just above the desktop picture when there is room below the icons and the dock, else on it.
std::int64_t desktopRule(const DesktopWindowLevels& levels) {
    const std::int64_t d = levels.desktop;
    if (d < -3 && d + 3 < levels.desktopIcon && d + 3 < levels.dock) return d + 2;
    return d;
}

} // namespace

DesktopWindowPlacement DesktopWindowPlacement::forPlacement(std::string_view placement,
                                                            const DesktopWindowLevels& levels) {
    if (placement == "desktop") return {desktopRule(levels), onEveryWorkspace};
    if (placement == "above-windows") return {std::min<std::int64_t>(levels.dock, 4) - 1, besideFullScreen};
    const std::int64_t i = levels.desktopIcon;
    if (i < -3 && i + 3 < levels.dock) return {i + 2, onEveryWorkspace};
    return {desktopRule(levels), onEveryWorkspace};
}

} // namespace tumbletoe
