/*
 * Puts a ring-shaped window on the screen and tells when its surroundings change. Create opens the
 * connection, cuts the window and makes the eventfd; later calls that talk to the server first
 * check that the connection still stands. Xlib queues requests and their errors arrive later, so a
 * TErrorTrap surrounds them and Sync collects the result. Watch selects the events, WaitForChanges
 * sleeps on both the connection and the eventfd and then drains the queue, and OnTop reads the
 * resulting stacking order.
 */
#include "platform/x11/ShapedWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace lumo::platform::x11 {

namespace {

// The position of a colour channel's lowest bit and its width in a TrueColor pixel mask.
unsigned long Scale(uint32_t value8, unsigned long mask) {
  // An empty mask has no set bit, so the search below would never end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long maximum = mask >> shift;
  // Adding 127 rounds to the nearest step. For value 128 and mask 0xf800, shift is 11 and maximum
  // 31: (128 * 31 + 127) / 255 = 16, placed as 0x8000.
  return ((static_cast<unsigned long>(value8) * maximum + 127) / 255) << shift;
}

}  // namespace

std::unique_ptr<TShapedWindow> TShapedWindow::Create(int x, int y, int width, int height, int ring, uint32_t colour) {
  TDisplayPtr display = OpenDisplay();
  if (!display) return nullptr;
  std::unique_ptr<TShapedWindow> result(new TShapedWindow);
  result->display_ = std::move(display);
  Display *d = result->display_.get();
  // Declared after result, so on an early return the trap is gone before the destructor of result
  // sets its own.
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
  // The side pieces fill only the gap between top and bottom: height 100 with ring 3 gives 94 rows
  // from y = 3. Without the test, a height below 2 * ring would turn negative and wrap to a huge
  // unsigned value.
  const unsigned short innerH = static_cast<unsigned short>(height > 2 * ring ? height - 2 * ring : 0);
  XRectangle pieces[4] = {
      {0, 0, outerW, band},                                                        // top
      {0, static_cast<short>(height - ring), outerW, band},                        // bottom
      {0, static_cast<short>(ring), band, innerH},                                 // left
      {static_cast<short>(width - ring), static_cast<short>(ring), band, innerH},  // right
  };
  // The bounding shape limits what is drawn and the input shape what takes the pointer; both get
  // the same four pieces so that they agree.
  XShapeCombineRectangles(d, result->window_, ShapeBounding, 0, 0, pieces, 4, ShapeSet, Unsorted);
  XShapeCombineRectangles(d, result->window_, ShapeInput, 0, 0, pieces, 4, ShapeSet, Unsorted);
  // No task bar entry, for window managers that look at override-redirect windows at all.
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
  // Xlib takes format 32 data as an array of longs, which is the size of an Atom, so its address
  // can be passed directly.
  XChangeProperty(d, result->window_, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&utility), 1);
  XMapRaised(d, result->window_);
  // The requests above return before the server has handled them; only this round trip shows
  // whether one was refused.
  if (trap.Sync() != 0) return nullptr;
  // Non-blocking, because WaitForChanges reads it even when no wake has come.
  result->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (result->wakeFd_ < 0) return nullptr;
  return result;
}

// Also runs for a half-built object that Create gives up, hence the tests of both handles. The
// window is destroyed here, while display_ is still open; the member closes after this body.
TShapedWindow::~TShapedWindow() {
  if (wakeFd_ >= 0) close(wakeFd_);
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
  // The position asked for, not one read back from the server.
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
  // A new background does not repaint what is already on the screen; clearing does.
  XClearWindow(display_.get(), window_);
  trap.Sync();
}

void TShapedWindow::Watch(Window watched) {
  if (Lost()) return;
  Display *d = display_.get();
  TErrorTrap trap(d);
  // Restacking and mapping of the top-level windows reach the root's substructure.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Climbs from watched to just below the root, since moving a frame moves the client inside it
  // without changing the client's own position in its parent. The chain is the one that stands at
  // this call.
  for (Window current = watched; current != 0 && current != DefaultRootWindow(d);) {
    XSelectInput(d, current, StructureNotifyMask);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    // A window can vanish during the climb; the ancestors selected so far stay selected.
    if (!XQueryTree(d, current, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    current = parent;
  }
  trap.Sync();
}

bool TShapedWindow::WaitForChanges(std::chrono::steady_clock::time_point deadline) {
  if (Lost()) {
    // Nothing more comes from a lost connection: only the wake or the deadline end the wait.
    pollfd wake = {wakeFd_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    poll(&wake, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    uint64_t count = 0;
    (void)!read(wakeFd_, &count, sizeof count);
    return false;
  }
  Display *d = display_.get();
  // Events may already sit in Xlib's queue, where poll cannot see them, so sleeping is right only
  // when the queue is empty.
  if (XPending(d) == 0) {
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Rounded up, so that the wait never ends just before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past gives 0, a mere look; a negative timeout would make poll wait
    // without end. With 2.3 ms left the wait is 3 ms.
    poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    // Reading sets the eventfd counter back to zero, so several Wake calls before this point end
    // just one wait.
    uint64_t count = 0;
    (void)!read(wakeFd_, &count, sizeof count);
  }
  bool changed = false;
  TErrorTrap trap(d);
  // Tested on each turn, because reading from the connection can itself reveal that it broke.
  while (!Lost() && XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // This window is a child of the root too, so its own moves are reported here and count as
    // changes.
    switch (event.type) {
      case ConfigureNotify:
      case MapNotify:
      case ReparentNotify:
      case CirculateNotify: changed = true; break;
      default: break;
    }
  }
  return changed;
}

void TShapedWindow::Wake() {
  // The counter keeps the wake until it is read, so a Wake that comes just before the poll is not
  // missed.
  const uint64_t one = 1;
  (void)!write(wakeFd_, &one, sizeof one);
}

bool TShapedWindow::OnTop() {
  // When the stacking order cannot be read, here or after a failed query, the answer is true, as
  // if nothing covered the window.
  if (Lost()) return true;
  Display *d = display_.get();
  TErrorTrap trap(d);
  Window root = 0, parent = 0;
  Window *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return true;
  // Children come bottom to top.
  const bool top = count > 0 && children[count - 1] == window_;
  if (children != nullptr) XFree(children);
  return top;
}

}  // namespace lumo::platform::x11
