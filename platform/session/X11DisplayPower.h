#pragma once

#include <optional>

// Xlib's own name for its display.
typedef struct _XDisplay Display; // NOLINT(bugprone-reserved-identifier)

namespace platform {

// The X server's display power state (the DPMS extension), kept apart from Qt's headers because
// Xlib's macros clash with them.

// Whether the server can report the displays' power state.
bool hasDisplayPowerState(Display* display);
// True when the displays are powered down (standby, suspend or off while power saving is on);
// none when the server did not answer.
std::optional<bool> displaysPoweredDown(Display* display);

} // namespace platform
