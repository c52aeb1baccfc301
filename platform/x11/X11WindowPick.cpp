/*
 * Lets the user click a window and finds the client window behind the click. Begin grabs the
 * pointer and tries for the keyboard; Take then feeds the queued events to Handle, and
 * EventDescriptor tells when more arrive. Handle remembers the first press and decides on its
 * release, and End stores the outcome and lifts the grabs.
 */
#include "platform/x11/X11WindowPick.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <deque>

#include "platform/x11/WindowGeometry.h"

namespace lumo::platform::x11 {

namespace {

constexpr unsigned kPickButton = Button1;
constexpr unsigned kCancelButton = Button3;

// Asks for zero bytes of the property: its type alone tells whether it exists, and None means it
// does not. Xlib may still allocate a buffer, hence the XFree.
bool HasWmState(Display *display, Window window, Atom wmState) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char *data = nullptr;
  const int status =
      XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

}  // namespace

Window ClientWindow(Display *display, Window topLevel) {
  // A window destroyed during the walk raises an error that the trap absorbs; it adds no children
  // and the walk goes on.
  TErrorTrap trap(display);
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  // Breadth first, so that the client nearest the frame wins over windows inside the client.
  std::deque<Window> pending{topLevel};
  // With children A and B in the frame, A holding C, the order is frame, A, B, C: if B and C both
  // carry WM_STATE, B is returned.
  while (!pending.empty()) {
    const Window window = pending.front();
    pending.pop_front();
    if (HasWmState(display, window, wmState)) return window;
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children != nullptr) {
      pending.insert(pending.end(), children, children + count);
      XFree(children);
    }
  }
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, topLevel, &attributes) ? topLevel : 0;
}

bool WindowExists(Window window) {
  TDisplayPtr display = OpenDisplay();
  if (!display || window == 0) return false;
  TErrorTrap trap(display.get());
  XWindowAttributes attributes;
  return XGetWindowAttributes(display.get(), window, &attributes) && trap.Sync() == 0;
}

std::unique_ptr<TX11WindowPick> TX11WindowPick::Begin(std::string *error) {
  TDisplayPtr display = OpenDisplay();
  if (!display) {
    *error = "cannot open " + DisplayName();
    return nullptr;
  }
  std::unique_ptr<TX11WindowPick> pick(new TX11WindowPick);
  pick->display_ = std::move(display);
  Display *d = pick->display_.get();
  const Window root = DefaultRootWindow(d);
  pick->cursor_ = XCreateFontCursor(d, XC_crosshair);
  // With owner_events False, events are reported relative to the root, so subwindow names the
  // root's child under the pointer whichever client owns it.
  const int status = XGrabPointer(d, root, False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeAsync,
                                  None, pick->cursor_, CurrentTime);
  if (status != GrabSuccess) {
    *error = "the pointer is held by another program";
    return nullptr;
  }
  pick->grabbed_ = true;
  // Without the keyboard Escape does not reach the pick; the right button still cancels.
  XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(d);
  return pick;
}

TX11WindowPick::~TX11WindowPick() {
  Release();
}

// May run twice, from End and from the destructor, so what is released is reset. Without the flush
// the ungrab requests could stay in Xlib's buffer, since Take makes no Xlib calls once the pick
// has ended.
void TX11WindowPick::Release() {
  Display *d = display_.get();
  if (ConnectionLost(d)) return;
  if (grabbed_) {
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    grabbed_ = false;
  }
  if (cursor_ != 0) {
    XFreeCursor(d, cursor_);
    cursor_ = 0;
  }
  XFlush(d);
}

int TX11WindowPick::EventDescriptor() const {
  return ConnectionNumber(display_.get());
}

TPickState TX11WindowPick::Take(TPickedWindow *picked) {
  Display *d = display_.get();
  while (state_ == TPickState::Waiting) {
    if (ConnectionLost(d)) {
      End(TPickState::Cancelled);
      break;
    }
    // XNextEvent blocks on an empty queue; this test keeps Take from waiting.
    if (XPending(d) == 0) break;
    XEvent event;
    XNextEvent(d, &event);
    Handle(event);
  }
  if (state_ == TPickState::Picked) *picked = picked_;
  return state_;
}

void TX11WindowPick::Handle(const XEvent &event) {
  Display *d = display_.get();
  switch (event.type) {
    case KeyPress:
      // Index 0 is the key without modifiers, so Shift+Escape cancels too.
      if (XLookupKeysym(const_cast<XKeyEvent *>(&event.xkey), 0) == XK_Escape) End(TPickState::Cancelled);
      break;
    case ButtonPress:
      // A second button pressed meanwhile is ignored, and so is its release.
      if (pressedButton_ != 0) break;
      if (event.xbutton.button == kPickButton || event.xbutton.button == kCancelButton) {
        pressedButton_ = event.xbutton.button;
        pressedOn_ = event.xbutton.subwindow;  // the root's child under the pointer, 0 on the desktop
      }
      break;
    // The press chose the window; where the pointer is at the release does not matter.
    case ButtonRelease: {
      if (pressedButton_ == 0 || event.xbutton.button != pressedButton_) break;
      if (pressedButton_ == kCancelButton || pressedOn_ == 0) {
        End(TPickState::Cancelled);
        break;
      }
      const Window client = ClientWindow(d, pressedOn_);
      int errorCode = 0;
      if (client == 0 || !WindowRect(d, client, &picked_.rect, &errorCode)) {
        End(TPickState::Cancelled);  // gone between the click and now
        break;
      }
      picked_.window = client;
      End(TPickState::Picked);
      break;
    }
    default: break;
  }
}

void TX11WindowPick::End(TPickState state) {
  state_ = state;
  Release();
}

}  // namespace lumo::platform::x11
