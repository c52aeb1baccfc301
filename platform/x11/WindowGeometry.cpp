/*
 * Finds the window to record and its place on the screen by asking the server, turning a window
 * that has vanished into an error code.
 */
#include "platform/x11/WindowGeometry.h"

#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

Window SourceWindow(Display *display, Window window, bool client, int *errorCode) {
  const Window root = DefaultRootWindow(display);
  if (window == 0) return root;
  TErrorTrap trap(display);
  XWindowAttributes attributes;
  // BadWindow fills in when the call failed without the trap recording a code.
  if (!XGetWindowAttributes(display, window, &attributes) || trap.Sync() != 0) {
    *errorCode = trap.ErrorCode() != 0 ? trap.ErrorCode() : BadWindow;
    return 0;
  }
  if (client) return window;
  Window current = window;
  for (;;) {
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, current, &rootReturn, &parent, &children, &count)) {
      *errorCode = trap.Sync() != 0 ? trap.ErrorCode() : BadWindow;
      return 0;
    }
    if (children != nullptr) XFree(children);
    // With root > frame > client, the climb from client stops at frame, whose parent is the root.
    if (parent == rootReturn || parent == 0) return current;
    current = parent;
  }
}

bool WindowRect(Display *display, Window window, TRect *rect, int *errorCode) {
  TErrorTrap trap(display);
  XWindowAttributes attributes;
  Window child = 0;
  int x = 0, y = 0;
  // The position in attributes is relative to the parent, so the window's own origin (0, 0) is
  // translated to root coordinates instead.
  const bool ok = XGetWindowAttributes(display, window, &attributes) &&
                  XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
  if (!ok || trap.Sync() != 0) {
    *errorCode = trap.ErrorCode() != 0 ? trap.ErrorCode() : BadWindow;
    return false;
  }
  *rect = {x, y, attributes.width, attributes.height};
  return true;
}

}  // namespace lumo::platform::x11
