// Screen capture benchmark: "gdicapture" against FFmpeg's own x11grab, side by side in one run.
//
// A client of the benchmark's own paints a full-screen pattern that changes at 60 Hz, so that
// every frame differs. Then, each in a process of its own so that only the capturing process
// is counted: our reader takes 1920x1080 at 60 fps with the pointer for N seconds and discards
// the packets; ffmpeg grabs the same with x11grab into the null muxer (-c copy, no encoding).
// Printed as a table: CPU seconds per second of capture, frames lost (expected minus delivered),
// peak RSS, and the time from the start of the open to the first frame in the reader's hands
// (for ffmpeg: from its start as a program to the first frame on a pipe).
//
// Run against the test environment's Xvfb (never a user's display):
//   bash -c '. scripts/test-env && lumo_env_start && build/bin/capture_bench; lumo_env_stop'
// Options: capture_bench [seconds] [fps] [WxH]

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

#include "bench/CaptureCounters.h"
#include "bench/MovingPattern.h"
#include "capture/GDICapture.h"

namespace {

using Clock = std::chrono::steady_clock;

using lumo::bench::clockLost;
using lumo::bench::CountDrops;
using lumo::bench::CpuSeconds;
using lumo::bench::queueDrops;

// The figures of one run, filled for both sides; cpu and wall are totals in seconds for the run.
struct TResult {
  long frames = 0;
  long lost = 0;
  double cpu = 0;
  double wall = 0;
  long peakRssKb = 0;
  double firstFrameMs = 0;
};

// What our capturing child reports to the parent.
struct TOurReport {
  // Plain values without pointers, because the struct crosses the pipe as raw bytes.
  long frames;
  int queueDrops;
  int clockLost;
  double firstFrameMs;
  double wall;
};

[[noreturn]] void CaptureWithOurs(int fd, int seconds, const std::string &fps, const std::string &size) {
  AVDictionary *options = nullptr;
  av_dict_set(&options, "framerate", fps.c_str(), 0);
  av_dict_set(&options, "video_size", size.c_str(), 0);
  av_dict_set(&options, "capture_flags", "cursor", 0);
  av_log_set_callback(CountDrops);
  const auto start = Clock::now();
  AVFormatContext *s = nullptr;
  if (avformat_open_input(&s, "video=0", lumo::GDICaptureInputFormat(), &options) < 0) {
    std::fprintf(stderr, "capture_bench: cannot open gdicapture on %s\n", std::getenv("DISPLAY"));
    _exit(1);
  }
  av_dict_free(&options);
  TOurReport report{};
  AVPacket *pkt = av_packet_alloc();
  const int64_t endPts = static_cast<int64_t>(seconds) * 1000000;
  for (;;) {
    const int r = av_read_frame(s, pkt);
    // No frame is ready yet. The short sleep keeps the wait from burning processor time that would
    // count as capture cost; any other error ends the loop with the frames so far.
    if (r == AVERROR(EAGAIN)) {
      av_usleep(1000);
      continue;
    }
    if (r < 0) break;
    if (report.frames == 0)
      report.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Taken before the unref, which resets the packet. The comparison counts in microseconds from
    // zero: for a 10 s run, a packet at 10000000 ends the loop uncounted.
    const bool inside = pkt->pts < endPts;
    av_packet_unref(pkt);
    if (!inside) break;
    ++report.frames;
  }
  av_packet_free(&pkt);
  avformat_close_input(&s);
  report.wall = std::chrono::duration<double>(Clock::now() - start).count();
  report.queueDrops = queueDrops;
  report.clockLost = clockLost;
  (void)!write(fd, &report, sizeof report);
  // _exit skips the stdio buffers inherited at the fork; exit would print the parent's unflushed
  // text a second time.
  _exit(0);
}

TResult RunOurs(int seconds, const std::string &fps, const std::string &size, double expected) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    CaptureWithOurs(fds[1], seconds, fps, size);
  }
  // With the parent's write end closed, a child that dies without reporting ends the read below
  // instead of hanging it.
  close(fds[1]);
  TOurReport report{};
  const bool got = read(fds[0], &report, sizeof report) == sizeof report;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "capture_bench: our capture failed (status %d)\n", status);
    std::exit(1);
  }
  std::printf("gdicapture: %d frames dropped by the queue, %d skipped by the frame clock\n", report.queueDrops,
              report.clockLost);
  TResult result;
  result.frames = report.frames;
  // Rounded because a rate may be fractional: 30000/1001 for 10 s expects 299.7, so 300, and 297
  // delivered are 3 lost. A surplus frame counts as 0, not as a negative loss.
  result.lost = std::max(0L, std::lround(expected) - report.frames);
  result.cpu = CpuSeconds(usage);
  result.wall = report.wall;
  result.peakRssKb = usage.ru_maxrss;
  result.firstFrameMs = report.firstFrameMs;
  return result;
}

TResult RunFFmpeg(int seconds, const std::string &fps, const std::string &size, double expected) {
  char progressName[] = "/tmp/lumo-bench-progress-XXXXXX";
  // mkstemp creates the file and thereby reserves the name; the descriptor is not needed, as
  // ffmpeg opens the file by name.
  close(mkstemp(progressName));
  const std::string duration = std::to_string(seconds);
  const char *display = std::getenv("DISPLAY");
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-nostats", "-progress", progressName,
           "-f", "x11grab", "-framerate", fps.c_str(), "-video_size", size.c_str(), "-t", duration.c_str(), "-i",
           display, "-c:v", "copy", "-f", "null", "-", static_cast<char *>(nullptr));
    // Reached only when ffmpeg cannot be started; the parent then sees a non-zero exit.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  TResult result;
  result.wall = std::chrono::duration<double>(Clock::now() - start).count();
  result.cpu = CpuSeconds(usage);
  result.peakRssKb = usage.ru_maxrss;
  std::ifstream progress(progressName);
  std::string line;
  while (std::getline(progress, line)) {
    // The progress file gets a block of figures at intervals, so the last frame line holds the
    // final count.
    if (line.rfind("frame=", 0) == 0) result.frames = std::atol(line.c_str() + 6);
  }
  std::remove(progressName);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "capture_bench: ffmpeg failed (status %d)\n", status);
    std::exit(1);
  }
  result.lost = std::max(0L, std::lround(expected) - result.frames);
  return result;
}

// From the start of the ffmpeg program to the first byte of its first frame on a pipe.
double FFmpegFirstFrameMs(const std::string &fps, const std::string &size) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const char *display = std::getenv("DISPLAY");
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "x11grab", "-framerate",
           fps.c_str(), "-video_size", size.c_str(), "-i", display, "-frames:v", "1", "-c:v", "copy", "-f", "rawvideo",
           "pipe:1", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Otherwise the parent's own write end would keep the draining loop below from ever seeing the
  // end.
  close(fds[1]);
  char byte = 0;
  const bool got = read(fds[0], &byte, 1) == 1;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // The rest of the frame must be drained: at four bytes per pixel 1920x1080 takes 8294400 bytes,
  // far more than a pipe normally holds, and ffmpeg would block in its write or fail once the pipe
  // is closed.
  char sink[65536];
  while (read(fds[0], sink, sizeof sink) > 0) {
  }
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return got ? ms : -1;
}

void Row(const char *figure, double ours, double theirs, const char *format) {
  char a[32], b[32];
  std::snprintf(a, sizeof a, format, ours);
  std::snprintf(b, sizeof b, format, theirs);
  // The ratio is ours divided by theirs, so 0.12 against 0.24 prints 0.50; with zero on their side
  // a dash replaces the division.
  if (theirs != 0) {
    std::printf("| %-48s | %10s | %10s | %5.2f |\n", figure, a, b, ours / theirs);
  } else {
    std::printf("| %-48s | %10s | %10s | %5s |\n", figure, a, b, "-");
  }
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
  AVRational rate{};
  if (av_parse_video_rate(&rate, fps.c_str()) < 0) return 1;
  const double expected = static_cast<double>(seconds) * rate.num / rate.den;
  std::printf("%s at %s fps for %d s on %s, moving content at 60 Hz\n", size.c_str(), fps.c_str(), seconds,
              std::getenv("DISPLAY"));
  const pid_t painter = fork();
  if (painter == 0) lumo::bench::PaintMovingPattern(lumo::bench::MonotonicNs());
  usleep(300000);
  const TResult ours = RunOurs(seconds, fps, size, expected);
  const TResult theirs = RunFFmpeg(seconds, fps, size, expected);
  const double theirFirst = FFmpegFirstFrameMs(fps, size);
  kill(painter, SIGTERM);
  waitpid(painter, nullptr, 0);
  std::printf("gdicapture:     %ld frames, CPU %.2f s, wall %.2f s\n", ours.frames, ours.cpu, ours.wall);
  std::printf("ffmpeg x11grab: %ld frames, CPU %.2f s, wall %.2f s\n", theirs.frames, theirs.cpu, theirs.wall);
  std::printf("\n| %-48s | %10s | %10s | %5s |\n", "figure", "ours", "ffmpeg", "ratio");
  std::printf("|%s|%s|%s|%s|\n", std::string(50, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), std::string(7, '-').c_str());
  const std::string what = "capture only " + size + "@" + fps;
  Row((what + ", CPU-s per s").c_str(), ours.cpu / seconds, theirs.cpu / seconds, "%.3f");
  Row((what + ", frames lost").c_str(), static_cast<double>(ours.lost), static_cast<double>(theirs.lost), "%.0f");
  Row("capture only, peak RSS (MB)", ours.peakRssKb / 1024.0, theirs.peakRssKb / 1024.0, "%.1f");
  Row("start to first frame, no sound (ms)", ours.firstFrameMs, theirFirst, "%.1f");
  std::printf("(ffmpeg's start includes starting the program; ours is the open in a running process)\n");
  return 0;
}
