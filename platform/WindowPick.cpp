#include "platform/WindowPick.h"

#include "platform/x11/X11WindowPick.h"

namespace lumo::platform {

std::unique_ptr<TWindowPick> BeginWindowPick(std::string *error) {
  return x11::TX11WindowPick::Begin(error);
}

}  // namespace lumo::platform
