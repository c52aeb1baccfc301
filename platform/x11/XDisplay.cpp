#include "platform/x11/XDisplay.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace lumo::platform::x11 {

namespace {

thread_local TErrorTrap *tCurrentTrap = nullptr;

std::mutex ourDisplaysLock;
std::vector<Display *> ourDisplays;  // guarded by ourDisplaysLock
XErrorHandler previousHandler = nullptr;
std::once_flag handlerInstalled;

bool IsOurDisplay(Display *display) {
  std::lock_guard guard(ourDisplaysLock);
  return std::find(ourDisplays.begin(), ourDisplays.end(), display) != ourDisplays.end();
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

void TDisplayCloser::operator()(Display *display) const {
  {
    std::lock_guard guard(ourDisplaysLock);
    ourDisplays.erase(std::remove(ourDisplays.begin(), ourDisplays.end(), display), ourDisplays.end());
  }
  XCloseDisplay(display);
}

TDisplayPtr OpenDisplay() {
  std::call_once(handlerInstalled, [] { previousHandler = XSetErrorHandler(HandleXError); });
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  std::lock_guard guard(ourDisplaysLock);
  ourDisplays.push_back(display);
  return TDisplayPtr(display);
}

TErrorTrap::TErrorTrap(Display *display) : display_(display), outer_(tCurrentTrap) {
  tCurrentTrap = this;
}

TErrorTrap::~TErrorTrap() {
  tCurrentTrap = outer_;
}

int TErrorTrap::Sync() {
  XSync(display_, False);
  return errorCode_;
}

}  // namespace lumo::platform::x11
