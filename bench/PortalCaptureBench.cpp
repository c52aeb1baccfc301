// Screen capture from a Wayland session (the ScreenCast portal and PipeWire) side by side with the
// X11 grabber, in one run: 1280x720 and 1920x1080 at 60 frames per second.
//
// The portal run records the headless sway output of the test environment, set to each size, while
// lumo-test-painter repaints the whole output on every frame the compositor asks for (a compositor
// sends pictures only when the screen changes); the X11 run grabs the same size from Xvfb. The reader
// discards every packet. Printed per run: frames delivered, frames skipped by the frame clock and
// dropped by the queue, pictures the compositor sent (portal), CPU of this process per delivered
// frame, the time to open the input (for the portal: the handshake and the format negotiation) and
// the first-frame latency (from the start of the open to the first packet in hand).
//
// Run against the test environment (never a user's session):
//   bash -c '. scripts/test-env && lumo_env_start && build/bin/portal_capture_bench; lumo_env_stop'
// Options: portal_capture_bench [seconds]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "WaylandSession.h"
#include "bench/CaptureCounters.h"
#include "capture/CaptureResources.h"
#include "capture/GDICapture.h"
#include "platform/pipewire/PortalScreenSource.h"

namespace {

using Clock = std::chrono::steady_clock;

// The painter needs a moment on a loaded machine; the output's new mode is shown at once.
constexpr int kPainterReadyMs = 10000;

using lumo::bench::clockLost;
using lumo::bench::CountDrops;
using lumo::bench::CpuSeconds;
using lumo::bench::queueDrops;

struct TResult {
  long frames = 0;
  int skipped = 0;
  int dropped = 0;
  long pictures = -1;  // from the compositor; -1 for X11
  double cpu = 0;
  double openMs = 0;
  double firstFrameMs = 0;
};

bool Run(const char *source, const std::string &size, int seconds, TResult *result) {
  queueDrops = 0;
  clockLost = 0;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "framerate", "60", 0);
  av_dict_set(&options, "video_size", size.c_str(), 0);
  av_dict_set(&options, "capture_flags", "cursor", 0);
  av_dict_set(&options, "screen_source", source, 0);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  AVFormatContext *s = nullptr;
  const int opened = avformat_open_input(&s, "video=0", lumo::GDICaptureInputFormat(), &options);
  av_dict_free(&options);
  if (opened < 0) {
    std::fprintf(stderr, "portal_capture_bench: cannot open gdicapture with screen_source=%s\n", source);
    return false;
  }
  result->openMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  AVPacket *pkt = av_packet_alloc();
  int64_t lastPts = 0;
  const int64_t endPts = static_cast<int64_t>(seconds) * 1000000;
  while (lastPts < endPts) {
    const int r = av_read_frame(s, pkt);
    if (r == AVERROR(EAGAIN)) continue;
    if (r < 0) break;
    if (result->frames == 0) {
      result->firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    lastPts = pkt->pts;
    if (lastPts < endPts) ++result->frames;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  auto *c = static_cast<lumo::TCaptureContext *>(s->priv_data);
  if (auto *portal = dynamic_cast<lumo::platform::pipewire::TPortalScreenSource *>(c->owned->source.get())) {
    result->pictures = static_cast<long>(portal->Stream().PicturesReceived());
  }
  avformat_close_input(&s);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  result->cpu = CpuSeconds(after) - CpuSeconds(before);
  result->skipped = clockLost;
  result->dropped = queueDrops;
  return true;
}

void Print(const char *name, const TResult &r) {
  char pictures[32] = "-";
  if (r.pictures >= 0) std::snprintf(pictures, sizeof(pictures), "%ld", r.pictures);
  std::printf(
      "  %-7s frames %5ld  skipped %4d  dropped %3d  pictures %6s  CPU per frame %6.3f ms  open %7.1f ms  "
      "first frame %7.1f ms\n",
      name, r.frames, r.skipped, r.dropped, pictures, r.frames > 0 ? r.cpu / static_cast<double>(r.frames) * 1000 : 0.0,
      r.openMs, r.firstFrameMs);
}

bool SetOutputSize(const std::string &size) {
  const std::string command = "swaymsg output HEADLESS-1 resolution " + size + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const char *display = std::getenv("DISPLAY");
  const char *wayland = std::getenv("LUMO_WAYLAND_DISPLAY");
  if (display == nullptr || wayland == nullptr) {
    std::fprintf(stderr, "portal_capture_bench: needs the test environment's X display and Wayland session\n");
    return 1;
  }
  av_log_set_callback(CountDrops);
  const std::string x11Display = display;
  int status = 0;
  for (const std::string size : {"1280x720", "1920x1080"}) {
    std::printf("%s at 60 fps for %d s\n", size.c_str(), seconds);
    setenv("DISPLAY", x11Display.c_str(), 1);
    TResult x11;
    if (Run("x11", size, seconds, &x11)) {
      Print("x11", x11);
    } else {
      status = 1;
    }
    std::string error;
    if (!lumo::test::EnterWaylandSession(&error) || !SetOutputSize(size)) {
      std::fprintf(stderr, "portal_capture_bench: %s\n", error.empty() ? "swaymsg failed" : error.c_str());
      return 1;
    }
    lumo::test::TPainter painter(true);
    if (!painter.WaitReady(kPainterReadyMs)) {
      std::fprintf(stderr, "portal_capture_bench: the painter did not come up\n");
      return 1;
    }
    TResult portal;
    if (Run("portal", size, seconds, &portal)) {
      Print("portal", portal);
    } else {
      status = 1;
    }
  }
  SetOutputSize("1280x720");
  return status;
}
