#pragma once
// The monitors the X server reports through RandR: each active monitor's name and its rectangle on
// the root window (one Xvfb screen can be split into several with `xrandr --setmonitor`).
//
// Threads: the caller's display connection, on the caller's thread.

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/ScreenSource.h"

namespace lumo::platform::x11 {

struct TMonitor {
  std::string name;
  platform::TRect rect;
};

// The active monitors in the server's order; empty when the server lacks RandR 1.5 or the
// connection is lost.
std::vector<TMonitor> ListMonitors(Display *display);

// The same on a connection of its own to $DISPLAY; empty when there is no display.
std::vector<TMonitor> ListMonitors();

}  // namespace lumo::platform::x11
