// The sound's stamps on the recording's clock: continuous from the sample count, following a sound
// server clock that drifts against the recording's, skipping known gaps, unmoved by late
// measurements, set anew after a break.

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

// Feeds silent 40 ms buffers on a server clock without drift: Feed(late) hands over the next one
// measured late microseconds after it was recorded and returns its stamp's error against the true
// time of its first frame.
class TFeed {
 public:
  static constexpr int64_t kBufferUs = kBufferFrames * 1000000LL / kRate;
  // The resampler holds a few frames back: a stamp lags its sound by well under a millisecond.
  static constexpr int64_t kFilterUs = 500;

  int64_t Feed(int64_t late = 0, bool trusted = true, int64_t gapUs = 0) {
    recorded_ += gapUs;
    const int64_t stamp = timing_.Convert(in_.data(), kBufferFrames, recorded_ + late, trusted, gapUs, &out_);
    const int64_t error = stamp - recorded_;
    recorded_ += kBufferUs;
    return error;
  }
  // The true time jumps (sound the device never delivered) and stays.
  void Jump(int64_t us) { recorded_ += us; }
  TSoundTiming &timing() { return timing_; }

 private:
  TSoundTiming timing_{AV_SAMPLE_FMT_S16, kChannels, kRate};
  std::vector<uint8_t> in_ = std::vector<uint8_t>(kBufferFrames * kFrameBytes, 0), out_;
  int64_t recorded_ = 1000;
};

TEST(SoundTimingTest, GapsAreSkippedAndUntrustedGuessesMoveNothing) {
  TFeed feed;
  EXPECT_EQ(feed.Feed(), 0);  // the first sets the start
  // A known loss of 100 ms just before the next buffer: its stamp skips it.
  EXPECT_NEAR(feed.Feed(0, true, 100000), 0, TFeed::kFilterUs);
  EXPECT_NEAR(feed.Feed(50000, false), 0, TFeed::kFilterUs);
  EXPECT_NEAR(feed.Feed(), 0, TFeed::kFilterUs);
}

TEST(SoundTimingTest, LateMeasurementsInARowDoNotMoveTheTimeline) {
  struct TCase {
    int64_t lateUs;   // how late the measurements come
    int64_t stallUs;  // for how long
  };
  // A stalled thread of this process or of the sound server: a report is late by the stall and
  // stands until the next one, up to 1.5 s later. Three buffers in a row used to be a break.
  for (const TCase row : {TCase{7000, 40000}, TCase{7000, 200000}, TCase{7000, 2000000}, TCase{20000, 120000},
                          TCase{20000, 1500000}, TCase{100000, 400000}}) {
    SCOPED_TRACE("late " + std::to_string(row.lateUs) + " us for " + std::to_string(row.stallUs) + " us");
    TFeed feed;
    for (int i = 0; i < 100; ++i) feed.Feed();
    for (int64_t stalled = 0; stalled < row.stallUs; stalled += TFeed::kBufferUs) {
      EXPECT_NEAR(feed.Feed(row.lateUs), 0, TFeed::kFilterUs) << "the stall moved the timeline";
    }
    // Nor has it bent the timeline since: the stamps stay on time as the correction goes on.
    int64_t worst = 0;
    for (int i = 0; i < 250; ++i) worst = std::max<int64_t>(worst, std::llabs(feed.Feed()));
    EXPECT_LT(worst, TFeed::kFilterUs) << "the stall bent the timeline";
  }
}

TEST(SoundTimingTest, ABreakSetsTheTimelineAnew) {
  struct TCase {
    int64_t jumpUs;
    bool reported;  // the device saw it (a suspend, a move) and said so
    int64_t followedWithinUs;
  };
  // A break the device saw is followed at the next buffer however small; one it did not see, once
  // it has lasted longer than a late report would stand (a few seconds).
  for (const TCase row :
       {TCase{1000000, false, 2600000}, TCase{-30000, false, 2600000}, TCase{1000000, true, 0}, TCase{3000, true, 0}}) {
    SCOPED_TRACE("jump " + std::to_string(row.jumpUs) + (row.reported ? " us, reported" : " us"));
    TFeed feed;
    for (int i = 0; i < 100; ++i) feed.Feed();
    feed.Jump(row.jumpUs);
    if (row.reported) feed.timing().NoteBreaks(1);
    int64_t followedAfter = -1;
    for (int64_t fed = 0; fed <= row.followedWithinUs; fed += TFeed::kBufferUs) {
      if (std::llabs(feed.Feed()) <= TFeed::kFilterUs) {
        followedAfter = fed;
        break;
      }
    }
    EXPECT_GE(followedAfter, 0) << "not followed";
    // And it stays followed.
    for (int i = 0; i < 25; ++i) EXPECT_NEAR(feed.Feed(), 0, TFeed::kFilterUs);
  }
}

}  // namespace
}  // namespace lumo
