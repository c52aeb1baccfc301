#pragma once
// Where a window stands on the screen. "Client" is the window itself; otherwise the window's
// top-level frame, its ancestor just below the root (the window manager's decoration, if any).
//
// Threads: the caller's display connection, on the caller's thread.

#include <X11/Xlib.h>

#include "platform/ScreenSource.h"

namespace lumo::platform::x11 {

using platform::TRect;

// The window that stands for window (the root for 0): itself for client, else its frame. 0 and an
// X error code in *errorCode when it does not exist.
Window SourceWindow(Display *display, Window window, bool client, int *errorCode);

// The rectangle of window in root coordinates; false and an X error code when it cannot be had.
bool WindowRect(Display *display, Window window, TRect *rect, int *errorCode);

}  // namespace lumo::platform::x11
