// Picking a window by a click on the test display: xdotool clicks and types through XTest, as a
// user would, while the pick holds the pointer.

// clang-format off
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/WindowPick.h"

extern char **environ;

namespace lumo {
namespace {

using platform::TPickedWindow;
using platform::TPickState;

// Runs xdotool with args and waits for it; its exit status.
int Xdotool(const std::vector<std::string> &args) {
  std::vector<char *> argv{const_cast<char *>("xdotool")};
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes the pick's events until it ends or 10 s pass (a loaded machine may be slow to deliver).
TPickState WaitForEnd(platform::TWindowPick &pick, TPickedWindow *picked) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  TPickState state = pick.Take(picked);
  while (state == TPickState::Waiting && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{pick.EventDescriptor(), POLLIN, 0};
    poll(&fd, 1, 100);
    state = pick.Take(picked);
  }
  return state;
}

class WindowPickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X display: the test script provides one";
    // Far from where the other cases click, with nothing below.
    Xdotool({"mousemove", "1900", "1060"});
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Window Create(Window parent, int x, int y, int width, int height, bool override) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override;
    attributes.background_pixel = 0x336699;
    const Window w = XCreateWindow(display_, parent, x, y, width, height, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }
  // Marks w as a client as a window manager does.
  void SetWmState(Window w) {
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    const long state[2] = {NormalState, None};
    XChangeProperty(display_, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(state),
                    2);
    XSync(display_, False);
  }
  // Begins a pick, lets xdotool act, and waits for the end.
  TPickState Pick(const std::vector<std::string> &action, TPickedWindow *picked) {
    std::string error;
    std::unique_ptr<platform::TWindowPick> pick = platform::BeginWindowPick(&error);
    EXPECT_NE(pick, nullptr) << error;
    if (!pick) return TPickState::Waiting;
    EXPECT_EQ(Xdotool(action), 0);
    return WaitForEnd(*pick, picked);
  }
  bool PointerFree() {
    const int status = XGrabPointer(display_, DefaultRootWindow(display_), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    return status == GrabSuccess;
  }

  Display *display_ = nullptr;
};

TEST_F(WindowPickTest, ClickPicksTheClientWindowInsideItsFrame) {
  // A frame as a window manager makes it: the client inside, below a title strip.
  const Window frame = Create(DefaultRootWindow(display_), 100, 100, 200, 150, true);
  const Window client = Create(frame, 5, 20, 190, 125, false);
  SetWmState(client);
  const struct {
    const char *where;
    int x, y;
  } clicks[] = {{"inside the client", 200, 200}, {"on the frame's title strip", 150, 105}};
  for (const auto &click : clicks) {
    TPickedWindow picked;
    ASSERT_EQ(Pick({"mousemove", std::to_string(click.x), std::to_string(click.y), "click", "1"}, &picked),
              TPickState::Picked)
        << click.where;
    EXPECT_EQ(picked.window, client) << click.where;
    EXPECT_EQ(picked.rect.x, 105) << click.where;
    EXPECT_EQ(picked.rect.y, 120) << click.where;
    EXPECT_EQ(picked.rect.width, 190) << click.where;
    EXPECT_EQ(picked.rect.height, 125) << click.where;
    EXPECT_TRUE(PointerFree()) << "the pointer is given back after " << click.where;
  }
  XDestroyWindow(display_, frame);
  XSync(display_, False);
}

TEST_F(WindowPickTest, WithoutWindowManagerTheTopLevelWindowIsPicked) {
  const Window top = Create(DefaultRootWindow(display_), 400, 300, 120, 90, true);
  Create(top, 10, 10, 50, 40, false);  // a child without WM_STATE is no client
  TPickedWindow picked;
  ASSERT_EQ(Pick({"mousemove", "420", "320", "click", "1"}, &picked), TPickState::Picked);
  EXPECT_EQ(picked.window, top);
  EXPECT_EQ(picked.rect.x, 400);
  EXPECT_EQ(picked.rect.width, 120);
  XDestroyWindow(display_, top);
  XSync(display_, False);
}

TEST_F(WindowPickTest, EscapeRightClickAndTheDesktopCancel) {
  const Window top = Create(DefaultRootWindow(display_), 400, 300, 120, 90, true);
  const struct {
    const char *what;
    std::vector<std::string> action;
  } cases[] = {
      {"Escape", {"key", "Escape"}},
      {"right click on a window", {"mousemove", "450", "350", "click", "3"}},
      {"click on the desktop", {"mousemove", "900", "700", "click", "1"}},
  };
  for (const auto &c : cases) {
    TPickedWindow picked;
    EXPECT_EQ(Pick(c.action, &picked), TPickState::Cancelled) << c.what;
    EXPECT_EQ(picked.window, 0u) << c.what;
    EXPECT_TRUE(PointerFree()) << "the pointer is given back after " << c.what;
  }
  XDestroyWindow(display_, top);
  XSync(display_, False);
}

TEST_F(WindowPickTest, PointerHeldByAnotherProgramIsAReason) {
  ASSERT_EQ(XGrabPointer(display_, DefaultRootWindow(display_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                         None, None, CurrentTime),
            GrabSuccess);
  XSync(display_, False);
  std::string error;
  EXPECT_EQ(platform::BeginWindowPick(&error), nullptr);
  EXPECT_EQ(error, "the pointer is held by another program");
  XUngrabPointer(display_, CurrentTime);
  XSync(display_, False);
}

}  // namespace
}  // namespace lumo
