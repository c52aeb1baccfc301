/*
 * Shows a plain coloured rectangle over its own X connection and checks whether a viewable
 * top-level window has an exact place and size. If the display can't be opened, the destructor
 * does nothing. Destroy may be called early, as zeroing window_ turns the destructor's call into a
 * no-op.
 */
#include "PlainXWindow.h"

#include <X11/Xlib.h>

namespace lumo::test {

TPlainXWindow::TPlainXWindow(int x, int y, int width, int height, uint32_t rgb) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return;
  XSetWindowAttributes attributes{};
  // Keeps a window manager from moving or framing the window.
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;  // the test display is 24-bit true colour
  window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display_, window_);
  // Waits until the server has handled the buffered requests, so the window is mapped on return.
  XSync(display_, False);
}

TPlainXWindow::~TPlainXWindow() {
  if (display_ == nullptr) return;
  Destroy();
  XCloseDisplay(display_);
}

void TPlainXWindow::Destroy() {
  if (window_ == 0) return;
  XDestroyWindow(display_, window_);
  XSync(display_, False);
  window_ = 0;
}

bool TPlainXWindow::SomeWindowStandsAt(int x, int y, int width, int height) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, children[i], &a)) continue;
    found = a.map_state == IsViewable && a.x == x && a.y == y && a.width == width && a.height == height;
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace lumo::test
