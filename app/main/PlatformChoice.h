#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tumbletoe {

// The Qt platform plugin the program asks for. Its windows are X11 windows (click-through shapes,
// stacking tiers, no focus): under a Wayland session they go through XWayland, since Qt would
// otherwise pick its Wayland plugin whenever WAYLAND_DISPLAY is set. A platform the user chose
// through QT_QPA_PLATFORM wins, and a Wayland session without an X display (no XWayland) is left
// to Qt: then nothing is asked for.
std::optional<std::string> qtPlatformToAskFor(const std::function<const char*(const char*)>& environment);

// Asks for that platform for the QApplication made next, without leaving the choice to the
// programs this one starts. Call before the QApplication is made; call the returned function once
// it is made.
std::function<void()> askForQtPlatform();

} // namespace tumbletoe
