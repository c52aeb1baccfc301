// Screen capture benchmark: "gdicapture" against FFmpeg's own x11grab, side by side in one run.
//
// Both grab 1920x1080 at 60 frames per second with the pointer drawn in for 10 s from the X display
// of the environment; our reader discards every packet, ffmpeg writes raw video to /dev/null.
// Printed: frames delivered, frames dropped (queue drops plus frames the clock skipped for us;
// ffmpeg's own drop count for it), CPU seconds per delivered frame, and the ratio ours/ffmpeg.
//
// Run against the test environment's Xvfb (never a user's display):
//   bash -c '. scripts/test-env && lumo_env_start && build/bin/capture_bench; lumo_env_stop'
// Options: capture_bench [seconds] [fps] [WxH]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/GDICapture.h"

namespace {

std::atomic<int> queueDrops{0};
std::atomic<int> clockLost{0};

void CountDrops(void *, int level, const char *format, va_list args) {
  if (std::strstr(format, "frame dropped") != nullptr) {
    ++queueDrops;
  } else if (std::strncmp(format, "We lost %d frames", 17) == 0) {
    clockLost += va_arg(args, int);
  } else if (level <= AV_LOG_ERROR) {
    std::vfprintf(stderr, format, args);
  }
}

double CpuSeconds(const rusage &usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TResult {
  long frames = 0;
  long dropped = 0;
  double cpu = 0;
  double wall = 0;
};

TResult RunOurs(int seconds, const std::string &fps, const std::string &size) {
  AVDictionary *options = nullptr;
  av_dict_set(&options, "framerate", fps.c_str(), 0);
  av_dict_set(&options, "video_size", size.c_str(), 0);
  av_dict_set(&options, "capture_flags", "cursor", 0);
  av_log_set_callback(CountDrops);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  AVFormatContext *s = nullptr;
  TResult result;
  if (avformat_open_input(&s, "video=0", lumo::GDICaptureInputFormat(), &options) < 0) {
    std::fprintf(stderr, "capture_bench: cannot open gdicapture on %s\n", std::getenv("DISPLAY"));
    std::exit(1);
  }
  av_dict_free(&options);
  AVPacket *pkt = av_packet_alloc();
  int64_t lastPts = 0;
  const int64_t endPts = static_cast<int64_t>(seconds) * 1000000;
  while (lastPts < endPts) {
    const int r = av_read_frame(s, pkt);
    if (r == AVERROR(EAGAIN)) continue;
    if (r < 0) break;
    lastPts = pkt->pts;
    if (lastPts < endPts) ++result.frames;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&s);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu = CpuSeconds(after) - CpuSeconds(before);
  result.dropped = queueDrops + clockLost;
  std::printf("gdicapture: %d dropped by the queue, %d skipped by the frame clock\n", queueDrops.load(),
              clockLost.load());
  av_log_set_callback(av_log_default_callback);
  return result;
}

TResult RunFFmpeg(int seconds, const std::string &fps, const std::string &size) {
  char progressName[] = "/tmp/lumo-bench-progress-XXXXXX";
  close(mkstemp(progressName));
  const std::string duration = std::to_string(seconds);
  const char *display = std::getenv("DISPLAY");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-nostats", "-progress", progressName,
           "-f", "x11grab", "-framerate", fps.c_str(), "-video_size", size.c_str(), "-t", duration.c_str(), "-i",
           display, "-f", "rawvideo", "-y", "/dev/null", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  TResult result;
  result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu = CpuSeconds(usage);
  std::ifstream progress(progressName);
  std::string line;
  while (std::getline(progress, line)) {
    if (line.rfind("frame=", 0) == 0) result.frames = std::atol(line.c_str() + 6);
    if (line.rfind("drop_frames=", 0) == 0) result.dropped = std::atol(line.c_str() + 12);
  }
  std::remove(progressName);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "capture_bench: ffmpeg failed (status %d)\n", status);
    std::exit(1);
  }
  return result;
}

void Print(const char *name, const TResult &r) {
  std::printf("%-22s frames %5ld  dropped %4ld  CPU %6.2f s  wall %6.2f s  CPU per frame %7.3f ms\n", name, r.frames,
              r.dropped, r.cpu, r.wall, r.frames > 0 ? r.cpu / static_cast<double>(r.frames) * 1000 : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string fps = argc > 2 ? argv[2] : "60";
  const std::string size = argc > 3 ? argv[3] : "1920x1080";
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "capture_bench: needs an X display (run it inside the test environment)\n");
    return 1;
  }
  std::printf("%s at %s fps for %d s on %s\n", size.c_str(), fps.c_str(), seconds, std::getenv("DISPLAY"));
  const TResult ours = RunOurs(seconds, fps, size);
  const TResult theirs = RunFFmpeg(seconds, fps, size);
  Print("gdicapture", ours);
  Print("ffmpeg x11grab", theirs);
  const double ourPerFrame = ours.frames > 0 ? ours.cpu / static_cast<double>(ours.frames) : 0;
  const double theirPerFrame = theirs.frames > 0 ? theirs.cpu / static_cast<double>(theirs.frames) : 0;
  std::printf("CPU per delivered frame, ours/ffmpeg: %.2f\n", theirPerFrame > 0 ? ourPerFrame / theirPerFrame : 0.0);
  return 0;
}
