// The two sources of "audio=-1+monitor" stay in step: a click played into each at known times is
// recorded in the mix at the same error against its playing time, second by second for a minute
// (the ten-minute figure is bench/MixBench.cpp's).

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include "ClickAlignment.h"
#include "TestMicrophone.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
// clang-format on

namespace lumo {
namespace {

constexpr int kSeconds = 60;
// The most the two clicks of a second may part in the mix.
constexpr int64_t kAlignedUs = 10000;
// Clicks the recording may miss: its first second, before the mix has both sources.
constexpr size_t kMissedPairs = 3;

TEST(SoundMixAlignmentTest, BothSourcesStayInStepForAMinute) {
  ASSERT_TRUE(test::SoundServerPresent());
  test::TTestMicrophone microphone;
  ASSERT_TRUE(microphone.Ok());
  const test::TClickRecording recording = test::RecordClicks(LUMO_CLICK_PAIR, kSeconds);
  ASSERT_TRUE(recording.ok) << recording.error;
  EXPECT_GE(recording.seconds, kSeconds - 1);
  ASSERT_GE(recording.pairs.size(), static_cast<size_t>(kSeconds) - kMissedPairs);
  int64_t worst = 0;
  for (const test::TClickPair &pair : recording.pairs) {
    const int64_t apart = pair.microphoneErrorUs - pair.systemErrorUs;
    worst = std::max<int64_t>(worst, std::llabs(apart));
    EXPECT_LE(std::llabs(apart), kAlignedUs) << "at " << pair.playedUs << ": system " << pair.systemErrorUs
                                             << " us, microphone " << pair.microphoneErrorUs << " us";
  }
  const test::TClickPair &first = recording.pairs.front(), &last = recording.pairs.back();
  std::printf(
      "%zu click pairs: apart at most %lld us; first system %lld us microphone %lld us, last system %lld us "
      "microphone %lld us\n",
      recording.pairs.size(), static_cast<long long>(worst), static_cast<long long>(first.systemErrorUs),
      static_cast<long long>(first.microphoneErrorUs), static_cast<long long>(last.systemErrorUs),
      static_cast<long long>(last.microphoneErrorUs));
}

}  // namespace
}  // namespace lumo
