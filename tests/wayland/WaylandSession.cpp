#include "WaylandSession.h"

#include <cstdlib>

namespace lumo::test {

namespace {

const char *Variable(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool EnterWaylandSession(std::string *error) {
  const char *display = Variable("LUMO_WAYLAND_DISPLAY");
  const char *runtime = Variable("LUMO_WAYLAND_RUNTIME_DIR");
  const char *bus = Variable("LUMO_WAYLAND_BUS");
  const char *sway = Variable("LUMO_WAYLAND_SWAYSOCK");
  if (display == nullptr || runtime == nullptr || bus == nullptr || sway == nullptr) {
    *error = "no Wayland session: run the tests under scripts/test-env (LUMO_WAYLAND_* are not set)";
    return false;
  }
  setenv("WAYLAND_DISPLAY", display, 1);
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);
  setenv("SWAYSOCK", sway, 1);
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  unsetenv("DISPLAY");
  return true;
}

bool SwayMessage(const std::string &arguments) {
  const std::string command = "swaymsg " + arguments + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace lumo::test
