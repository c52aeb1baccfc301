#pragma once
// The pointer image from XFixes.
//
// Threads: the caller's display connection, on the caller's thread.

#include <X11/Xlib.h>

#include "platform/ScreenSource.h"

namespace lumo::platform::x11 {

// Fills *cursor when the server shows a pointer image; *errorCode is an X error code on failure
// (BadRequest when XFixes is missing).
TCursorResult GetCursorImage(Display *display, TCursorImage *cursor, int *errorCode);

}  // namespace lumo::platform::x11
