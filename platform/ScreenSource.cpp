/*
 * Forwards to the X11 source, converting the plain window number to an X Window handle.
 */
#include "platform/ScreenSource.h"

#include "platform/x11/X11ScreenSource.h"

namespace lumo::platform {

std::unique_ptr<TScreenSource> OpenScreenSource(uint64_t window, bool client, TSourceOpenError *error) {
  return x11::TX11ScreenSource::Open(static_cast<Window>(window), client, error);
}

}  // namespace lumo::platform
