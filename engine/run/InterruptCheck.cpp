#include "engine/FFmpegOpt.h"

extern "C" {
#include <libavutil/time.h>
}

namespace lumo {

namespace {
// Nonzero interrupts the blocking FFmpeg call.
int CheckInterrupt(const TCustomFFmpegOpt &job, bool broken, const std::atomic<int64_t> &start, int timeoutMs,
                   const char *timeoutText, const char *canceledText) {
  if (broken) {
    FFLogger().Log(&job, llInfo, "reading/writing broken");
    return 1;
  }
  const int64_t started = start.load(std::memory_order_relaxed);
  if (started == INT64_MAX || timeoutMs <= 0) return 0;
  if (av_gettime() - started > static_cast<int64_t>(timeoutMs) * 1000) {
    // A cancel is asked for; a time-out is a failing device or peer.
    if (started == 0) {
      FFLogger().Log(&job, llInfo, canceledText);
    } else {
      FFLogger().Log(&job, llError, timeoutText);
    }
    return 1;
  }
  return 0;
}
}  // namespace

int TCustomFFmpegOpt::CheckReadInterrupt() {
  return CheckInterrupt(*this, IOBroken.load(std::memory_order_relaxed), ReadStart, ReadTimeout,
                        "connecting/reading timeout", "connecting/reading canceled");
}

int TCustomFFmpegOpt::CheckWriteInterrupt() {
  // The job's own writes finish; the stop is honoured at the top of its loop.
  const bool broken = IOBroken.load(std::memory_order_relaxed) && !WritingOutput;
  return CheckInterrupt(*this, broken, WriteStart, WriteTimeout, "connecting/writing timeout",
                        "connecting/writing canceled");
}

}  // namespace lumo
