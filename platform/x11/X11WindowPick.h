#pragma once
// The window pick of an X server: a display connection of its own grabs the pointer with a
// cross-hair cursor (and the keyboard, for Escape). A left click picks the client window under
// the pointer: the top-level window itself when it carries WM_STATE, else its first descendant
// that does (the window manager's frame holds the client), else the top-level window (no window
// manager sets WM_STATE). The pick ends when the clicked button is let go, so that the release
// does not reach the window below.
//
// Threads: one thread begins, takes and destroys it.

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/WindowPick.h"
#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

class TX11WindowPick : public TWindowPick {
 public:
  static std::unique_ptr<TX11WindowPick> Begin(std::string *error);
  ~TX11WindowPick() override;
  TX11WindowPick(const TX11WindowPick &) = delete;
  TX11WindowPick &operator=(const TX11WindowPick &) = delete;

  int EventDescriptor() const override;
  TPickState Take(TPickedWindow *picked) override;

 private:
  TX11WindowPick() = default;
  void Handle(const XEvent &event);
  void End(TPickState state);
  void Release();

  TDisplayPtr display_;
  Cursor cursor_ = 0;
  bool grabbed_ = false;
  unsigned pressedButton_ = 0;  // the button whose release ends the pick; 0 before a press
  Window pressedOn_ = 0;        // the top-level window under the left press
  TPickState state_ = TPickState::Waiting;
  TPickedWindow picked_;
};

// The client window of the top-level window topLevel (see the class); 0 when topLevel is gone.
Window ClientWindow(Display *display, Window topLevel);

// Whether window exists on the display $DISPLAY names (a connection of its own).
bool WindowExists(Window window);

}  // namespace lumo::platform::x11
