#pragma once
// Plain X windows for the recorder tests, on a display connection of the test's own: filled by
// the server with one colour (so they need no painting when moved), and a look for the capture
// border among the screen's windows. Kept apart from the Qt sources, whose names Xlib's macros
// would clash with.

#include <cstdint>

struct _XDisplay;

namespace lumo::test {

class TPlainXWindow {
 public:
  // An override-redirect window at (x, y) filled with rgb (0xRRGGBB), mapped.
  TPlainXWindow(int x, int y, int width, int height, uint32_t rgb);
  ~TPlainXWindow();
  TPlainXWindow(const TPlainXWindow &) = delete;
  TPlainXWindow &operator=(const TPlainXWindow &) = delete;

  uint64_t id() const { return window_; }
  void Destroy();
  // Whether a mapped top-level window of width x height stands at (x, y).
  bool SomeWindowStandsAt(int x, int y, int width, int height);

 private:
  ::_XDisplay *display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace lumo::test
