/*
 * Lists the active monitors with their names and root window rectangles. The RandR version is
 * checked before monitors are requested, and a failure on the way gives an empty list rather than
 * an error code.
 */
#include "platform/x11/Monitors.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "platform/FreeWith.h"
#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

namespace {

// Monitors arrived with RandR 1.5.
constexpr int kMonitorsMajor = 1;
constexpr int kMonitorsMinor = 5;

bool HasMonitors(Display *display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return false;
  if (!XRRQueryVersion(display, &major, &minor)) return false;
  // 1.5 and 2.0 pass, 1.4 does not; minor counts only when major is equal.
  return major > kMonitorsMajor || (major == kMonitorsMajor && minor >= kMonitorsMinor);
}

}  // namespace

std::vector<TMonitor> ListMonitors(Display *display) {
  std::vector<TMonitor> result;
  if (display == nullptr || ConnectionLost(display) || !HasMonitors(display)) return result;
  TErrorTrap trap(display);
  int count = 0;
  std::unique_ptr<XRRMonitorInfo, TFreeWith<XRRFreeMonitors>> monitors(
      XRRGetMonitors(display, DefaultRootWindow(display), True, &count));
  if (!monitors || trap.Sync() != 0) return result;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo &info = monitors.get()[i];
    // A monitor whose name is None or cannot be fetched is still listed, with an empty name.
    std::unique_ptr<char, TFreeWith<XFree>> name(info.name != None ? XGetAtomName(display, info.name) : nullptr);
    result.push_back({name ? std::string(name.get()) : std::string(), {info.x, info.y, info.width, info.height}});
  }
  return result;
}

std::vector<TMonitor> ListMonitors() {
  TDisplayPtr display = OpenDisplay();
  // A null display is passed on as it is, since the other overload returns an empty list for it.
  return ListMonitors(display.get());
}

}  // namespace lumo::platform::x11
