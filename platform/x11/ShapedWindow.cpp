#include "platform/x11/ShapedWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace lumo::platform::x11 {

namespace {

// The position of a colour channel's lowest bit and its width in a TrueColor pixel mask.
unsigned long Scale(uint32_t value8, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long maximum = mask >> shift;
  return ((static_cast<unsigned long>(value8) * maximum + 127) / 255) << shift;
}

}  // namespace

std::unique_ptr<TShapedWindow> TShapedWindow::Create(int x, int y, int width, int height, int ring, uint32_t colour) {
  TDisplayPtr display = OpenDisplay();
  if (!display) return nullptr;
  std::unique_ptr<TShapedWindow> result(new TShapedWindow);
  result->display_ = std::move(display);
  Display *d = result->display_.get();
  TErrorTrap trap(d);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = result->Pixel(colour);
  result->window_ =
      XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  result->x_ = x;
  result->y_ = y;
  const unsigned short outerW = static_cast<unsigned short>(width);
  const unsigned short band = static_cast<unsigned short>(ring);
  const unsigned short innerH = static_cast<unsigned short>(height > 2 * ring ? height - 2 * ring : 0);
  XRectangle pieces[4] = {
      {0, 0, outerW, band},                                                        // top
      {0, static_cast<short>(height - ring), outerW, band},                        // bottom
      {0, static_cast<short>(ring), band, innerH},                                 // left
      {static_cast<short>(width - ring), static_cast<short>(ring), band, innerH},  // right
  };
  XShapeCombineRectangles(d, result->window_, ShapeBounding, 0, 0, pieces, 4, ShapeSet, Unsorted);
  XShapeCombineRectangles(d, result->window_, ShapeInput, 0, 0, pieces, 4, ShapeSet, Unsorted);
  // No task bar entry, for window managers that look at override-redirect windows at all.
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
  XChangeProperty(d, result->window_, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&utility), 1);
  XMapRaised(d, result->window_);
  if (trap.Sync() != 0) return nullptr;
  return result;
}

TShapedWindow::~TShapedWindow() {
  if (window_ != 0 && !Lost()) {
    TErrorTrap trap(display_.get());
    XDestroyWindow(display_.get(), window_);
    trap.Sync();
  }
}

bool TShapedWindow::Lost() const {
  return ConnectionLost(display_.get());
}

unsigned long TShapedWindow::Pixel(uint32_t colour) const {
  Display *d = display_.get();
  const Visual *visual = DefaultVisual(d, DefaultScreen(d));
  return Scale((colour >> 16) & 0xff, visual->red_mask) | Scale((colour >> 8) & 0xff, visual->green_mask) |
         Scale(colour & 0xff, visual->blue_mask);
}

void TShapedWindow::MoveTo(int x, int y) {
  if (Lost()) return;
  TErrorTrap trap(display_.get());
  XMoveWindow(display_.get(), window_, x, y);
  XRaiseWindow(display_.get(), window_);
  trap.Sync();
  x_ = x;
  y_ = y;
}

void TShapedWindow::Raise() {
  if (Lost()) return;
  TErrorTrap trap(display_.get());
  XRaiseWindow(display_.get(), window_);
  trap.Sync();
}

void TShapedWindow::SetColour(uint32_t colour) {
  if (Lost()) return;
  TErrorTrap trap(display_.get());
  XSetWindowBackground(display_.get(), window_, Pixel(colour));
  XClearWindow(display_.get(), window_);
  trap.Sync();
}

}  // namespace lumo::platform::x11
