/*
 * Forwards picking a window, and checking that a picked one still exists, to the X11
 * implementation.
 */
#include "platform/WindowPick.h"

#include "platform/x11/X11WindowPick.h"

namespace lumo::platform {

std::unique_ptr<TWindowPick> BeginWindowPick(std::string *error) {
  return x11::TX11WindowPick::Begin(error);
}

bool PickedWindowExists(uint64_t window) {
  return x11::WindowExists(static_cast<Window>(window));
}

}  // namespace lumo::platform
