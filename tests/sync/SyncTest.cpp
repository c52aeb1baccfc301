// Picture and sound in step: lumo_flash_beep flashes a square and plays a beep at the same instant
// once a second; a minute recorded with lumo-transcode must hold every beep within 20 ms of its
// flash, all the way through (the sound server's clock drifts against the recording's).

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

constexpr double kRecordSeconds = 60;
// 100 frames a second: a flash shows in the first frame grabbed after it, up to 10 ms later.
constexpr int kFrameRate = 100;
constexpr double kToleranceMs = 20;

TEST(SyncTest, EveryBeepLiesWithinTwentyMsOfItsFlashForAMinute) {
  const std::string file = ::testing::TempDir() + "lumo-sync-" + std::to_string(getpid()) + ".mkv";
  {
    test::TFlashBeepClient client(LUMO_FLASH_BEEP, kRecordSeconds + 3);
    ASSERT_TRUE(client.Ready()) << "lumo_flash_beep did not start";
    ASSERT_EQ(test::RecordWithLumo(LUMO_TRANSCODE, file, kFrameRate, kRecordSeconds), 0);
  }
  test::TSyncAnalysis sync;
  std::string error;
  ASSERT_TRUE(test::AnalyseSync(file, test::kProbeX, test::kProbeY, &sync, &error)) << error;
  std::remove(file.c_str());
  EXPECT_GE(sync.flashes.size(), static_cast<size_t>(kRecordSeconds) - 3);
  EXPECT_EQ(sync.offsets.size(), sync.flashes.size()) << "flashes without a beep near them";
  int outside = 0;
  std::string listed;
  for (size_t i = 0; i < sync.offsets.size(); ++i) {
    const double offset = sync.offsets[i];
    if (std::fabs(offset) > kToleranceMs) ++outside;
    char text[32];
    std::snprintf(text, sizeof(text), "%s%.1f", i == 0 ? "" : " ", offset);
    listed += text;
  }
  EXPECT_EQ(outside, 0) << "beep minus flash, ms: " << listed;
  if (!sync.offsets.empty()) {
    const auto [low, high] = std::minmax_element(sync.offsets.begin(), sync.offsets.end());
    std::printf("%zu flashes, beep minus flash %.1f .. %.1f ms (first %.1f, last %.1f)\n", sync.offsets.size(), *low,
                *high, sync.offsets.front(), sync.offsets.back());
  }
}

}  // namespace
}  // namespace lumo
