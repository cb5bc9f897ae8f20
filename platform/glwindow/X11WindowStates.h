#pragma once

#include <QWindow>

#include <initializer_list>

namespace platform::glwindow {

// Out of the taskbar and the pager, on every workspace: written to the native window before it is
// mapped, as the window manager reads them then (call it again before each show, since a window
// manager may clear them when the window is hidden). The states already there are kept; Qt merges
// its own into them when it maps the window. Does nothing off X11.
void keepOffTaskbarsOnAllWorkspaces(WId window);

// Adds the named _NET_WM_STATE states to a window that is not mapped yet, keeping those already
// there. Does nothing off X11.
void addStatesBeforeMap(WId window, std::initializer_list<const char*> names);

} // namespace platform::glwindow
