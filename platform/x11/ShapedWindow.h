#pragma once
// A borderless override-redirect window on a display connection of its own, cut with SHAPE to a
// ring: only the ring is drawn and takes the pointer; what lies inside shows through.
//
// Threads: made on one thread, then used by one thread at a time; Wake from any thread.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

class TShapedWindow {
 public:
  // A window at (x, y) of width x height whose visible ring is ring pixels wide, in colour
  // (0xRRGGBB), mapped on top; null when there is no display.
  static std::unique_ptr<TShapedWindow> Create(int x, int y, int width, int height, int ring, uint32_t colour);
  ~TShapedWindow();
  TShapedWindow(const TShapedWindow &) = delete;
  TShapedWindow &operator=(const TShapedWindow &) = delete;

  Display *display() const { return display_.get(); }
  Window id() const { return window_; }
  int x() const { return x_; }
  int y() const { return y_; }

  // Whether the display connection broke; the window calls do nothing from then on.
  bool Lost() const;
  void MoveTo(int x, int y);  // also raises
  void Raise();
  void SetColour(uint32_t colour);

  // Asks for the events that tell when watched (0: none) or one of its ancestors moves, and
  // when another window is stacked or mapped above this one.
  void Watch(Window watched);
  // Waits until the server sends an event, Wake is called or the monotonic clock reaches
  // deadline, then takes every queued event; whether any may have moved the watched window or
  // covered this one.
  bool WaitForChanges(std::chrono::steady_clock::time_point deadline);
  // Ends a WaitForChanges now; any thread.
  void Wake();
  // Whether this window is the top one of the screen (one round trip).
  bool OnTop();

 private:
  TShapedWindow() = default;
  unsigned long Pixel(uint32_t colour) const;

  TDisplayPtr display_;
  Window window_ = 0;
  int wakeFd_ = -1;  // an eventfd that Wake writes
  int x_ = 0;
  int y_ = 0;
};

}  // namespace lumo::platform::x11
