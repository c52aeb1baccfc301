// lumo_flash_beep: a test client that, once a second, shows a white square on the X display and
// plays a 1 kHz beep into the sound server so that both reach the user at the same instant.
//
//   lumo_flash_beep X Y SIZE SECONDS
//
// The sound is one continuous low-latency playback stream (silence between the beeps); the square
// is drawn when the server says the beep's first sample is being played: the moment of writing
// plus the stream's reported latency, less what was written after it. The square brightens from
// black to white over its first 40 ms, redrawn every millisecond, so that a reader of a recording
// can tell from a frame's grey level how long before the frame the flash began. Prints "ready" once
// the window is up and the stream plays, then one line "flash T" (CLOCK_MONOTONIC seconds) per flash.

#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "LowLatencyPlayback.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChunkFrames = kRate / 100;  // 10 ms per write
constexpr int kBeepFrames = kRate / 10;    // 100 ms beeps
constexpr double kBeepHz = 1000.0;
constexpr double kBeepLevel = 0.5;
constexpr double kFlashSeconds = 0.1;
constexpr int64_t kRampUs = 40000;
constexpr int64_t kRampStepUs = 1000;
// Playback buffer: short, so that the latency the server reports is small and steady.
constexpr int kTargetLatencyMs = 40;

int64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SleepUntilUs(int64_t at) {
  timespec when{};
  when.tv_sec = at / 1000000;
  when.tv_nsec = (at % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0) {
  }
}

std::mutex flashesLock;  // guards flashes
std::condition_variable flashAdded;
std::deque<int64_t> flashes;  // monotonic µs at which a beep starts playing
std::atomic<bool> done{false};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lumo_flash_beep X Y SIZE SECONDS\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), size = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "lumo_flash_beep: no X display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, screen);
  const Window window = XCreateWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(size),
                                      static_cast<unsigned>(size), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);

  pa_simple *sound = lumo::test::OpenLowLatencyPlayback("lumo_flash_beep", nullptr, "beeps", kRate, kTargetLatencyMs);
  if (sound == nullptr) return 1;
  int error = 0;

  std::thread painter([&] {
    for (;;) {
      int64_t at = 0;
      {
        std::unique_lock guard(flashesLock);
        flashAdded.wait(guard, [] { return done.load() || !flashes.empty(); });
        if (flashes.empty()) return;
        at = flashes.front();
        flashes.pop_front();
      }
      SleepUntilUs(at);
      std::printf("flash %.6f\n", static_cast<double>(NowUs()) / 1e6);
      std::fflush(stdout);
      for (int64_t step = at; step <= at + kRampUs; step += kRampStepUs) {
        SleepUntilUs(step);
        const int64_t elapsed = std::min(NowUs() - at, kRampUs);
        const auto level = static_cast<unsigned long>(255 * elapsed / kRampUs);
        XSetForeground(display, gc, (level << 16) | (level << 8) | level);
        XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(size), static_cast<unsigned>(size));
        XSync(display, False);
      }
      SleepUntilUs(at + static_cast<int64_t>(kFlashSeconds * 1e6));
      XSetForeground(display, gc, BlackPixel(display, screen));
      XFillRectangle(display, window, gc, 0, 0, static_cast<unsigned>(size), static_cast<unsigned>(size));
      XSync(display, False);
    }
  });

  // Half a second of silence first, so that the stream plays steadily before the first beep.
  const auto total = static_cast<int64_t>(seconds * kRate);
  std::vector<int16_t> chunk(kChunkFrames);
  bool announced = false;
  for (int64_t written = 0; written < total; written += kChunkFrames) {
    int64_t beepStart = -1;
    for (int i = 0; i < kChunkFrames; ++i) {
      const int64_t frame = written + i;
      const int64_t intoSecond = (frame - kRate / 2) % kRate;
      const bool beeping = frame >= kRate / 2 && intoSecond < kBeepFrames;
      if (beeping && intoSecond == 0) beepStart = frame;
      chunk[static_cast<size_t>(i)] =
          beeping ? static_cast<int16_t>(32767 * kBeepLevel * std::sin(2 * M_PI * kBeepHz * intoSecond / kRate)) : 0;
    }
    if (pa_simple_write(sound, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
      std::fprintf(stderr, "lumo_flash_beep: %s\n", pa_strerror(error));
      break;
    }
    if (!announced) {
      std::printf("ready\n");
      std::fflush(stdout);
      announced = true;
    }
    if (beepStart >= 0) {
      // The latency is the time until the last sample written is played.
      const pa_usec_t latency = pa_simple_get_latency(sound, &error);
      const int64_t writtenEnd = written + kChunkFrames;
      const int64_t at = NowUs() + static_cast<int64_t>(latency) - (writtenEnd - beepStart) * 1000000 / kRate;
      {
        std::lock_guard guard(flashesLock);
        flashes.push_back(at);
      }
      flashAdded.notify_one();
    }
  }
  pa_simple_drain(sound, &error);
  done = true;
  flashAdded.notify_one();
  painter.join();
  pa_simple_free(sound);
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
