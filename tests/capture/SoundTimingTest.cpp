// The sound's stamps on the recording's clock: continuous from the sample count, following a sound
// server clock that drifts against the recording's, skipping known gaps, set anew after a break.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "capture/SoundTiming.h"

namespace lumo {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = 4;
constexpr int kBufferFrames = 1764;  // 40 ms

// Feeds seconds of a 440 Hz tone recorded by a clock running ppm fast, measured with jitter of up to
// jitterUs, and checks each packet's stamp against the recording time of the sound it holds.
struct TRun {
  double worstLateOffsetUs = 0;  // after the first 40 s, measurement jitter included
  double lastOffsetUs = 0;
  int64_t outFrames = 0;
  int64_t lastStamp = 0;
  bool continuous = true;
};

TRun Record(double ppm, double jitterUs, double seconds) {
  TSoundTiming timing(AV_SAMPLE_FMT_S16, kChannels, kRate);
  EXPECT_TRUE(timing.Follows());
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-jitterUs, jitterUs);
  std::vector<uint8_t> in(kBufferFrames * kFrameBytes), out;
  TRun run;
  int64_t inFrames = 0;
  int64_t expectedStamp = 0;
  int64_t firstStamp = 0;
  const double trueRate = kRate * (1 + ppm * 1e-6);
  while (inFrames < static_cast<int64_t>(seconds * kRate)) {
    for (int i = 0; i < kBufferFrames; ++i) {
      const auto value =
          static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * static_cast<double>(inFrames + i) / trueRate));
      for (int ch = 0; ch < kChannels; ++ch) {
        in[static_cast<size_t>(i * kFrameBytes + ch * 2)] = static_cast<uint8_t>(value & 0xff);
        in[static_cast<size_t>(i * kFrameBytes + ch * 2 + 1)] = static_cast<uint8_t>((value >> 8) & 0xff);
      }
    }
    const double recordedAt = static_cast<double>(inFrames) / trueRate * 1e6;
    const int64_t measured = std::llround(recordedAt + jitter(random));
    const int64_t stamp = timing.Convert(in.data(), kBufferFrames, measured, true, 0, &out);
    if (inFrames == 0) firstStamp = stamp;
    if (inFrames > 0 && std::llabs(stamp - expectedStamp) > 1) run.continuous = false;
    run.outFrames += static_cast<int64_t>(out.size() / kFrameBytes);
    expectedStamp = firstStamp + std::llround(static_cast<double>(run.outFrames) * 1e6 / kRate);
    run.lastStamp = stamp;
    run.lastOffsetUs = static_cast<double>(timing.Offset());
    if (recordedAt > 40e6) run.worstLateOffsetUs = std::max(run.worstLateOffsetUs, std::fabs(run.lastOffsetUs));
    inFrames += kBufferFrames;
  }
  return run;
}

TEST(SoundTimingTest, StampsFollowTheRecordingClockWhateverTheServerClockDrift) {
  struct TCase {
    double ppm;
  };
  // The test sink runs 120-240 ppm fast; sound cards are off by up to a few hundred either way.
  for (const TCase row : {TCase{0}, TCase{240}, TCase{-240}, TCase{600}}) {
    SCOPED_TRACE("clock " + std::to_string(row.ppm) + " ppm");
    const TRun run = Record(row.ppm, 1500, 90);
    EXPECT_TRUE(run.continuous) << "a packet's stamp is not the end of the one before";
    // Without following, the offset would be ppm × 90 s (21.6 ms at 240 ppm) and growing.
    EXPECT_LT(run.worstLateOffsetUs, 1500 + 2000) << "the stamps part from the recording clock";
    std::printf("%+.0f ppm: worst offset %.2f ms after 40 s\n", row.ppm, run.worstLateOffsetUs / 1000);
    // The sound spans as much of the recording clock as was recorded, within a few ms, though the
    // server delivered ppm more or fewer samples.
    const double outSeconds = static_cast<double>(run.outFrames) / kRate;
    const double recordedSeconds = 90.0 / (1 + row.ppm * 1e-6);
    EXPECT_NEAR(outSeconds, recordedSeconds, 0.005);
  }
}

TEST(SoundTimingTest, GapsAreSkippedAndABreakSetsTheTimelineAnew) {
  TSoundTiming timing(AV_SAMPLE_FMT_S16, kChannels, kRate);
  std::vector<uint8_t> in(kBufferFrames * kFrameBytes, 0), out;
  const int64_t bufferUs = kBufferFrames * 1000000LL / kRate;
  EXPECT_EQ(timing.Convert(in.data(), kBufferFrames, 1000, true, 0, &out), 1000);  // the first sets the start
  int64_t produced = static_cast<int64_t>(out.size() / kFrameBytes);
  // A known loss of 100 ms just before the next buffer: its stamp skips it.
  int64_t stamp = timing.Convert(in.data(), kBufferFrames, 1000 + bufferUs + 100000, true, 100000, &out);
  EXPECT_NEAR(stamp, 1000 + produced * 1000000LL / kRate + 100000, 2);
  produced += static_cast<int64_t>(out.size() / kFrameBytes);
  int64_t next = 1000 + 2 * bufferUs + 100000;
  // One report 10 ms off (an outlier) moves nothing.
  stamp = timing.Convert(in.data(), kBufferFrames, next + 10000, true, 0, &out);
  // (Stamps lag the input by the resampler's filter, well under a millisecond.)
  EXPECT_NEAR(stamp, next, 500);
  next += bufferUs;
  // An untrusted guess moves nothing either.
  EXPECT_NEAR(timing.Convert(in.data(), kBufferFrames, next + 50000, false, 0, &out), next, 500);
  next += bufferUs;
  // The server's time jumps by 1 s (a suspended source) and stays there: the stamps follow within
  // a few buffers, not over minutes.
  for (int i = 0; i < 3; ++i) {
    const int64_t measured = next + 1000000 + i * bufferUs;
    stamp = timing.Convert(in.data(), kBufferFrames, measured, true, 0, &out);
    if (i == 2) {
      EXPECT_NEAR(stamp, measured, 1000);
    }
  }
}

}  // namespace
}  // namespace lumo
