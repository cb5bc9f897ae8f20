#pragma once

#include <QWindow>

namespace platform::glwindow {

// Out of the taskbar and the pager, on every workspace: written to the native window before it is
// mapped, as the window manager reads them then (call it again before each show, since a window
// manager may clear them when the window is hidden). The states already there are kept; Qt merges
// its own into them when it maps the window. Does nothing off X11.
void keepOffTaskbarsOnAllWorkspaces(WId window);

} // namespace platform::glwindow
