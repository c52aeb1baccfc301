/*
 * Builds the progress text field by field, each formatted into a small buffer and appended to one
 * string. Negative values mean not known: the frame fields are dropped, time and bit rate become
 * N/A, and size and fps print as 0. No carriage return or line end is added.
 */
#include "tools/ProgressLine.h"

#include <cinttypes>
#include <cstdio>

namespace lumo {

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

template <typename... TArgs>
void Append(std::string &line, const char *format, TArgs... args) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, args...);
  line += buffer;
}

}  // namespace

std::string FormatProgressLine(const TProgressInfo &info, double elapsedSeconds) {
  std::string line;
  if (info.FrameNumber >= 0) Append(line, "frame=%5d fps=%3d ", info.FrameNumber, info.FPS < 0 ? 0 : info.FPS);
  Append(line, "size=%8.0fkB ", static_cast<double>(info.CurrentSize < 0 ? 0 : info.CurrentSize) / 1024);
  const int64_t time = info.CurrentDuration;
  if (time >= 0) {
    const int64_t seconds = time / kMicrosecondsPerSecond;
    // Hours are not wrapped, and hundredths are cut off, not rounded: 3661239999 microseconds give
    // 01:01:01.23.
    Append(line, "time=%02" PRId64 ":%02d:%02d.%02d ", seconds / 3600, static_cast<int>(seconds / 60 % 60),
           static_cast<int>(seconds % 60), static_cast<int>(time % kMicrosecondsPerSecond / 10000));
  } else {
    line += "time=N/A ";
  }
  if (info.BitRate >= 0)
    Append(line, "bitrate=%6.1fkbits/s ", static_cast<double>(info.BitRate));
  else
    line += "bitrate=N/A ";
  // Media seconds per wall-clock second: 3000000 microseconds after 1.5 s is 2x. The test on
  // elapsedSeconds prevents a division by zero.
  if (time >= 0 && elapsedSeconds > 0)
    Append(line, "speed=%4.3gx", static_cast<double>(time) / kMicrosecondsPerSecond / elapsedSeconds);
  else
    line += "speed=N/A";
  return line;
}

}  // namespace lumo
