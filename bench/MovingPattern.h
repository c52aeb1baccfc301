#pragma once
// The benchmarks' moving-content client: full-screen bars that shift and change colour every
// 1/60 s, so that every captured frame differs. In the top-left corner, above the bars, a time
// code: kCodeBits black or white squares, the bits of the number of 1/60 s periods since the
// origin handed in, so that the moment a recorded frame was painted can be read back from the
// file. Its own rate falls below 60 Hz when the X server or the cores are short of time (a large
// screen under a busy encoder): a recording can then show no more distinct pictures than were
// painted, and the count of paints it keeps (in memory shared with the parent) tells how many
// that was.
//
// Threads: PaintMovingPattern runs in a child process of its own and never returns; the parent
// reads the count of paints at any time.

#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace lumo::bench {

inline constexpr int kPaintRate = 60;
// 65536 periods, 18 minutes at 60 Hz before the code repeats.
inline constexpr int kCodeBits = 16;
// Black and white flat squares survive chroma subsampling and a coarse quantiser, which grey
// levels a few steps apart do not.
inline constexpr int kCodeSquare = 48;

inline int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A bit from a luma sample of a limited-range picture.
inline unsigned BitOfLuma(int luma) {
  return luma > 128 ? 1 : 0;
}

// paints, when given, counts the paints the X server has carried out.
[[noreturn]] inline void PaintMovingPattern(int64_t originNs, std::atomic<int64_t> *paints = nullptr) {
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) _exit(1);
  const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window w =
      XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapRaised(d, w);
  GC gc = XCreateGC(d, w, 0, nullptr);
  // The code is drawn off the screen and copied on in one request, and the bars stay below it: a
  // grab falls between two requests of a paint (a capture clock in step with the painter's can do
  // so in most of its frames), and must then find a whole code, this one or the one before.
  const int stripWidth = kCodeBits * kCodeSquare;
  const Pixmap strip = XCreatePixmap(d, w, static_cast<unsigned>(stripWidth), kCodeSquare,
                                     static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  constexpr int kBars = 24;
  constexpr int64_t kPeriodNs = 1000000000 / kPaintRate;
  for (;;) {
    // The period is taken from the clock, not counted, so the code stays true when painting lags.
    const int64_t period = (MonotonicNs() - originNs) / kPeriodNs;
    const auto frame = static_cast<unsigned>(period);
    for (int bar = 0; bar < kBars; ++bar) {
      const unsigned shade = (frame * 7 + static_cast<unsigned>(bar) * 37) & 0xff;
      XSetForeground(d, gc, (shade << 16) | ((255 - shade) << 8) | ((shade * 3) & 0xff));
      const int x = (bar * width / kBars + static_cast<int>(frame * 8)) % width;
      XFillRectangle(d, w, gc, x, kCodeSquare, static_cast<unsigned>(width / kBars),
                     static_cast<unsigned>(height - kCodeSquare));
    }
    for (int bit = 0; bit < kCodeBits; ++bit) {
      XSetForeground(d, gc, (frame >> bit) & 1 ? 0xffffff : 0);
      XFillRectangle(d, strip, gc, bit * kCodeSquare, 0, kCodeSquare, kCodeSquare);
    }
    XCopyArea(d, strip, w, gc, 0, 0, static_cast<unsigned>(stripWidth), kCodeSquare, 0, 0);
    XSync(d, False);
    if (paints != nullptr) paints->fetch_add(1, std::memory_order_relaxed);
    const int64_t due = originNs + (period + 1) * kPeriodNs;
    const timespec until{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
}

}  // namespace lumo::bench
