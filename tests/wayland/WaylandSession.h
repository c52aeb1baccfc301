#pragma once
// The headless Wayland session of the test environment (scripts/wayland-env), seen from a test.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumo::test {

// Points this process at the session under the standard names (WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
// DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, SWAYSOCK) and drops DISPLAY so that nothing falls
// back to X11. false and a message when the environment has no session.
bool EnterWaylandSession(std::string *error);

// lumo-test-painter showing the known picture of TestPicture.h, moving or still; killed when
// this goes.
class TPainter {
 public:
  explicit TPainter(bool move);
  ~TPainter();
  TPainter(const TPainter &) = delete;
  TPainter &operator=(const TPainter &) = delete;
  // Waits at most timeoutMs for the painter to say that its picture is shown.
  bool WaitReady(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

}  // namespace lumo::test
