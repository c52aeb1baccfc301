#pragma once
// The headless Wayland session of the test environment (scripts/wayland-env), seen from a test.

#include <string>

namespace lumo::test {

// Points this process at the session under the standard names (WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
// DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, SWAYSOCK) and drops DISPLAY so that nothing falls
// back to X11. false and a message when the environment has no session.
bool EnterWaylandSession(std::string *error);

// Runs swaymsg with the given arguments against the session; true on success.
bool SwayMessage(const std::string &arguments);

}  // namespace lumo::test
