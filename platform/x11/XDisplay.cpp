#include "platform/x11/XDisplay.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace lumo::platform::x11 {

namespace {

thread_local TErrorTrap *tCurrentTrap = nullptr;

struct TOurDisplay {
  Display *display;
  bool lost;
};

std::mutex ourDisplaysLock;
std::vector<TOurDisplay> ourDisplays;  // guarded by ourDisplaysLock
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
std::once_flag handlersInstalled;

// Marks display lost; false when it is not one of ours.
bool MarkLost(Display *display) {
  std::lock_guard guard(ourDisplaysLock);
  for (TOurDisplay &ours : ourDisplays) {
    if (ours.display == display) {
      ours.lost = true;
      return true;
    }
  }
  return false;
}

bool IsOurDisplay(Display *display) {
  std::lock_guard guard(ourDisplaysLock);
  return std::any_of(ourDisplays.begin(), ourDisplays.end(),
                     [display](const TOurDisplay &ours) { return ours.display == display; });
}

// Called by Xlib when a connection breaks. For our connections it only marks them lost: the users
// of the connection learn it from their failing calls.
int HandleIoError(Display *display) {
  if (MarkLost(display)) return 0;
  return previousIoHandler != nullptr ? previousIoHandler(display) : 0;
}

// Called by Xlib after the I/O error handler, in place of its exit(); returning hands control
// back to the failing call.
void KeepRunning(Display *display, void *) {
  MarkLost(display);
}

}  // namespace

int HandleXError(Display *display, XErrorEvent *event) {
  for (TErrorTrap *trap = tCurrentTrap; trap != nullptr; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->errorCode_ == 0) trap->errorCode_ = event->error_code;
      return 0;
    }
  }
  if (IsOurDisplay(display)) return 0;
  return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

void CloseDisplay(Display *display) {
  // A lost connection stays locked by the thread that saw it break, and closing it would wait for
  // that lock: its little memory and its socket are left to the end of the process.
  if (!ConnectionLost(display)) XCloseDisplay(display);
  std::lock_guard guard(ourDisplaysLock);
  std::erase_if(ourDisplays, [display](const TOurDisplay &ours) { return ours.display == display; });
}

TDisplayPtr OpenDisplay() {
  std::call_once(handlersInstalled, [] {
    previousHandler = XSetErrorHandler(HandleXError);
    previousIoHandler = XSetIOErrorHandler(HandleIoError);
  });
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  XSetIOErrorExitHandler(display, KeepRunning, nullptr);
  std::lock_guard guard(ourDisplaysLock);
  ourDisplays.push_back({display, false});
  return TDisplayPtr(display);
}

bool ConnectionLost(Display *display) {
  std::lock_guard guard(ourDisplaysLock);
  return std::any_of(ourDisplays.begin(), ourDisplays.end(),
                     [display](const TOurDisplay &ours) { return ours.display == display && ours.lost; });
}

std::string DisplayName() {
  return std::string("display \"") + XDisplayName(nullptr) + "\"";
}

TErrorTrap::TErrorTrap(Display *display) : display_(display), outer_(tCurrentTrap) {
  tCurrentTrap = this;
}

TErrorTrap::~TErrorTrap() {
  tCurrentTrap = outer_;
}

int TErrorTrap::Sync() {
  if (!ConnectionLost(display_)) XSync(display_, False);
  return errorCode_;
}

}  // namespace lumo::platform::x11
