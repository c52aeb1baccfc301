// Picture and sound in step: lumo_flash_beep flashes a square and plays a beep at the same instant
// once a second; a recording made with lumo-transcode must hold every beep within 20 ms of its
// flash, all the way through (the sound server's clock drifts against the recording's), and the
// offsets must centre on 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "SyncAnalysis.h"
#include "SyncRun.h"

namespace lumo {
namespace {

constexpr double kToleranceMs = 20;
// Every picture at its own time: the offsets centre on 0. One frame of delay anywhere in the job
// moves them by a whole period (10 ms at 100 fps, 40 ms at 25 fps).
constexpr double kCentreToleranceMs = 6;

struct TSyncCase {
  const char *Name;
  const char *Extension;  // mkv: variable rate; avi: the muxer needs constant rate
  int FrameRate;
  double Seconds;
};

TEST(SyncTest, EveryBeepLiesWithinTwentyMsOfItsFlashAndTheyCentreOnZero) {
  // 100 frames a second: a flash shows in the first frame grabbed after it, up to 10 ms later;
  // a minute, so that the sound server's drift would show. 25 frames a second: the recorder's
  // usual rate, where a frame late is 40 ms.
  const TSyncCase cases[] = {{"a minute at 100 fps, variable rate", "mkv", 100, 60},
                             {"25 fps, constant rate", "avi", 25, 15}};
  for (const TSyncCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file =
        ::testing::TempDir() + "lumo-sync-" + std::to_string(getpid()) + "." + std::string(c.Extension);
    {
      test::TFlashBeepClient client(LUMO_FLASH_BEEP, c.Seconds + 3);
      ASSERT_TRUE(client.Ready()) << "lumo_flash_beep did not start";
      ASSERT_EQ(test::RecordWithLumo(LUMO_TRANSCODE, file, c.FrameRate, c.Seconds), 0);
    }
    test::TSyncAnalysis sync;
    std::string error;
    ASSERT_TRUE(test::AnalyseSync(file, test::kProbeX, test::kProbeY, &sync, &error)) << error;
    std::remove(file.c_str());
    EXPECT_GE(sync.flashes.size(), static_cast<size_t>(c.Seconds) - 3);
    EXPECT_EQ(sync.offsets.size(), sync.flashes.size()) << "flashes without a beep near them";
    ASSERT_FALSE(sync.offsets.empty());
    int outside = 0;
    double sum = 0;
    std::string listed;
    for (size_t i = 0; i < sync.offsets.size(); ++i) {
      const double offset = sync.offsets[i];
      if (std::fabs(offset) > kToleranceMs) ++outside;
      sum += offset;
      char text[32];
      std::snprintf(text, sizeof(text), "%s%.1f", i == 0 ? "" : " ", offset);
      listed += text;
    }
    const double mean = sum / static_cast<double>(sync.offsets.size());
    EXPECT_EQ(outside, 0) << "beep minus flash, ms: " << listed;
    EXPECT_NEAR(mean, 0, kCentreToleranceMs) << "beep minus flash, ms: " << listed;
    const auto [low, high] = std::minmax_element(sync.offsets.begin(), sync.offsets.end());
    std::printf("%s: %zu flashes, beep minus flash %.1f .. %.1f ms, mean %.1f (first %.1f, last %.1f)\n", c.Name,
                sync.offsets.size(), *low, *high, mean, sync.offsets.front(), sync.offsets.back());
  }
}

}  // namespace
}  // namespace lumo
