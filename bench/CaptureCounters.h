#pragma once
// What the capture benchmarks count from the capture's log: frames the queue dropped and frames
// the frame clock skipped; other errors are printed. And the CPU time of a getrusage record.
//
// Threads: CountDrops is FFmpeg's log callback, called from any thread.

#include <sys/resource.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace lumo::bench {

inline std::atomic<int> queueDrops{0};
inline std::atomic<int> clockLost{0};

inline void CountDrops(void *, int level, const char *format, va_list args) {
  if (std::strstr(format, "frame dropped") != nullptr) {
    ++queueDrops;
  } else if (std::strncmp(format, "We lost %d frames", 17) == 0) {
    clockLost += va_arg(args, int);
  } else if (level <= AV_LOG_ERROR) {
    std::vfprintf(stderr, format, args);
  }
}

inline double CpuSeconds(const rusage &usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace lumo::bench
