/*
 * Moves a test process into the headless session by rewriting its environment, and runs the
 * painter as a child whose standard output comes back through a pipe. EnterWaylandSession has to
 * run before a TPainter is made, since the child inherits the environment at the fork. WaitReady
 * then reads the pipe until the ready line, and the destructor ends and reaps the child.
 */
#include "WaylandSession.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  // All four are checked before the first setenv, so a failure leaves the environment as it was.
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

TPainter::TPainter(bool move) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(LUMO_TEST_PAINTER, LUMO_TEST_PAINTER, move ? "--move" : "--still", static_cast<char *>(nullptr));
    // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  // With this copy of the write end closed, read returns 0 once the painter has exited, and
  // WaitReady fails at once instead of using up its timeout.
  close(fds[1]);
  output_ = fds[0];
}

TPainter::~TPainter() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ >= 0) close(output_);
}

bool TPainter::WaitReady(int timeoutMs) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string seen;
  // The line may arrive in pieces, so the text is gathered across reads.
  while (seen.find("ready\n") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{output_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[64];
    const ssize_t n = read(output_, buffer, sizeof(buffer));
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace lumo::test
