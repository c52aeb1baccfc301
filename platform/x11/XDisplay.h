#pragma once
// An Xlib display connection of our own, and a trap that turns X protocol errors on it into error
// codes instead of the default handler's process exit. A connection that breaks (the server is
// gone) does not exit the process either: it is marked lost and its calls fail from then on.
//
// Threads: a connection is used by one thread at a time; a trap belongs to the thread that made it.

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/FreeWith.h"

namespace lumo::platform::x11 {

// Closes a display opened by OpenDisplay.
void CloseDisplay(Display *display);
using TDisplayPtr = std::unique_ptr<Display, TFreeWith<CloseDisplay>>;

// Opens the display named by $DISPLAY; null when there is none. X errors on it that no trap
// catches are ignored.
TDisplayPtr OpenDisplay();

// Whether the connection of display broke (for a display opened by OpenDisplay). Xlib must not be
// called on a lost connection again: every user of one checks this before its calls.
bool ConnectionLost(Display *display);

// The display $DISPLAY names, for messages: display ":0".
std::string DisplayName();

// While alive, X errors of display raised on this thread are recorded, not fatal.
class TErrorTrap {
 public:
  explicit TErrorTrap(Display *display);
  ~TErrorTrap();
  TErrorTrap(const TErrorTrap &) = delete;
  TErrorTrap &operator=(const TErrorTrap &) = delete;

  // Waits until the server has handled every request so far; returns the first error code seen
  // since the trap was made (0 when none).
  int Sync();
  int ErrorCode() const { return errorCode_; }

 private:
  friend int HandleXError(Display *, XErrorEvent *);
  Display *display_;
  TErrorTrap *outer_;
  int errorCode_ = 0;
};

}  // namespace lumo::platform::x11
