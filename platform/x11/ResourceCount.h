#pragma once
// Counts of the X resources a connection holds (XRes), standing in for GDI and USER object counts.
//
// Threads: the caller's display connection, on the caller's thread.

#include <X11/Xlib.h>

namespace lumo::platform::x11 {

// Windows held (*windows) and all other resources (*others); both 0 when XRes is missing.
void CountResources(Display *display, int *others, int *windows);

}  // namespace lumo::platform::x11
