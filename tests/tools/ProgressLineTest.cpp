// The progress line of lumo-transcode for the records the engine hands over, including the ones
// before the first frame and without video.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tools/ProgressLine.h"

namespace {

lumo::TProgressInfo Info(int frame, int fps, int64_t size, int64_t duration, float bitRate) {
  lumo::TProgressInfo info;
  info.FrameNumber = frame;
  info.FPS = fps;
  info.CurrentSize = size;
  info.CurrentDuration = duration;
  info.BitRate = bitRate;
  return info;
}

TEST(ProgressLine, FieldsOfTheRecord) {
  const struct {
    lumo::TProgressInfo Info;
    double Elapsed;
    const char *Line;
  } cases[] = {
      {Info(250, 25, 524288, 10000000, 419.4f), 10,
       "frame=  250 fps= 25 size=     512kB time=00:00:10.00 "
       "bitrate= 419.4kbits/s speed=   1x"},
      // Hours and centiseconds; twice as fast as real time.
      {Info(90001, 25, 1024, 3723450000, 2.5f), 1861.725,
       "frame=90001 fps= 25 size=       1kB time=01:02:03.45 "
       "bitrate=   2.5kbits/s speed=   2x"},
      // Audio only: no frame or fps.
      {Info(-1, -1, 2048, 1500000, 128), 3, "size=       2kB time=00:00:01.50 bitrate= 128.0kbits/s speed= 0.5x"},
      // Before anything was written: no time, no bit rate, so no speed.
      {Info(-1, -1, 0, std::numeric_limits<int64_t>::min(), -1), 0.5, "size=       0kB time=N/A bitrate=N/A speed=N/A"},
      // The clock has not moved yet.
      {Info(1, 0, 100, 40000, -1), 0, "frame=    1 fps=  0 size=       0kB time=00:00:00.04 bitrate=N/A speed=N/A"},
  };
  for (const auto &c : cases) EXPECT_EQ(lumo::FormatProgressLine(c.Info, c.Elapsed), c.Line);
}

}  // namespace
