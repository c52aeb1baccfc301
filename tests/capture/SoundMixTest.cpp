// The mix of a sum "audio=A+B" without devices: frames paired by their stamps whatever order and
// sizes the pieces come in, the sum saturating at full scale, the first source never held longer
// than the wait, and a gap of the second left silent with what follows it at its time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/SoundMix.h"

namespace lumo {
namespace {

constexpr int kRate = 48000;
constexpr int kTenMs = kRate / 100;  // frames

struct TOut {
  int64_t pts;
  std::vector<int16_t> frames;
};

// A mono s16 mix whose output is collected.
struct TMixHarness {
  std::vector<TOut> out;
  TSoundMix mix{AV_SAMPLE_FMT_S16, 1, kRate, [this](int64_t pts, const uint8_t *data, size_t bytes) {
                  TOut piece{pts, std::vector<int16_t>(bytes / 2)};
                  std::memcpy(piece.frames.data(), data, bytes);
                  out.push_back(piece);
                  return true;
                }};

  bool First(int64_t pts, const std::vector<int16_t> &frames, int64_t now = 0) {
    return mix.AddFirst(pts, reinterpret_cast<const uint8_t *>(frames.data()), frames.size() * 2, now);
  }
  bool Second(int64_t pts, const std::vector<int16_t> &frames, int64_t now = 0) {
    return mix.AddSecond(pts, reinterpret_cast<const uint8_t *>(frames.data()), frames.size() * 2, now);
  }
  std::vector<int16_t> All() const {
    std::vector<int16_t> all;
    for (const TOut &piece : out) all.insert(all.end(), piece.frames.begin(), piece.frames.end());
    return all;
  }
};

// Frames from..to-1 of a ramp whose frame i holds base + i.
std::vector<int16_t> Ramp(int from, int to, int base) {
  std::vector<int16_t> frames;
  for (int i = from; i < to; ++i) frames.push_back(static_cast<int16_t>(base + i));
  return frames;
}

TEST(SoundMixTest, SumSaturatesAtFullScale) {
  struct TCase {
    int first, second, mixed;
  };
  for (const TCase &c : {TCase{1000, 2000, 3000}, TCase{-5, 5, 0}, TCase{30000, 10000, 32767},
                         TCase{-30000, -10000, -32768}, TCase{32767, -32768, -1}}) {
    TMixHarness h;
    ASSERT_TRUE(h.Second(0, std::vector<int16_t>(kTenMs, static_cast<int16_t>(c.second))));
    ASSERT_TRUE(h.First(0, std::vector<int16_t>(kTenMs, static_cast<int16_t>(c.first))));
    ASSERT_EQ(h.out.size(), 1u);
    EXPECT_EQ(h.out[0].frames, std::vector<int16_t>(kTenMs, static_cast<int16_t>(c.mixed)))
        << c.first << "+" << c.second;
  }
  // Unsigned 8-bit sound is centred on 128.
  std::vector<uint8_t> mixed;
  TSoundMix u8(AV_SAMPLE_FMT_U8, 2, kRate, [&](int64_t, const uint8_t *data, size_t bytes) {
    mixed.assign(data, data + bytes);
    return true;
  });
  const std::vector<uint8_t> second{148, 250, 10, 128};
  const std::vector<uint8_t> first{138, 250, 10, 0};
  ASSERT_TRUE(u8.AddSecond(0, second.data(), second.size(), 0));
  ASSERT_TRUE(u8.AddFirst(0, first.data(), first.size(), 0));
  EXPECT_EQ(mixed, (std::vector<uint8_t>{158, 255, 0, 0}));
}

TEST(SoundMixTest, FramesArePairedByTheirStamps) {
  // The second starts 5 ms after the first and comes in pieces of other sizes, before and after
  // the first's pieces of its time.
  TMixHarness h;
  const int lead = kTenMs / 2;
  ASSERT_TRUE(h.Second(5000, Ramp(0, 100, 100)));
  ASSERT_TRUE(h.First(0, std::vector<int16_t>(kTenMs, 1)));
  ASSERT_TRUE(h.First(10000, std::vector<int16_t>(kTenMs, 1)));
  ASSERT_TRUE(h.Second(5000 + 100 * 1000000 / kRate, Ramp(100, 700, 100)));
  ASSERT_TRUE(h.First(20000, std::vector<int16_t>(kTenMs, 1)));
  ASSERT_TRUE(h.Second(5000 + 700 * 1000000 / kRate, Ramp(700, 2000, 100)));
  ASSERT_EQ(h.out.size(), 3u);
  // The first's stamps and frames stay the stream's.
  EXPECT_EQ(h.out[0].pts, 0);
  EXPECT_EQ(h.out[1].pts, 10000);
  EXPECT_EQ(h.out[2].pts, 20000);
  const std::vector<int16_t> all = h.All();
  ASSERT_EQ(all.size(), 3u * kTenMs);
  for (int j = 0; j < lead; ++j) ASSERT_EQ(all[j], 1) << j;
  for (int j = lead; j < 3 * kTenMs; ++j) ASSERT_EQ(all[j], 1 + 100 + (j - lead)) << j;
  EXPECT_EQ(h.mix.UnmatchedFrames(), lead);
}

TEST(SoundMixTest, FirstWaitsForTheSecondAtMostTheWait) {
  TMixHarness h;
  ASSERT_TRUE(h.First(0, std::vector<int16_t>(kTenMs, 7), 0));
  EXPECT_TRUE(h.out.empty());
  // The second covers only part of it: still held.
  ASSERT_TRUE(h.Second(0, std::vector<int16_t>(kTenMs / 2, 1), 1000));
  EXPECT_TRUE(h.out.empty());
  ASSERT_TRUE(h.First(10000, std::vector<int16_t>(kTenMs, 7), kMixWaitUs - 1));
  EXPECT_TRUE(h.out.empty());
  // Waited long enough: both pieces go out, with what the second gave and silence for the rest.
  ASSERT_TRUE(h.First(20000, std::vector<int16_t>(kTenMs, 7), 2 * kMixWaitUs));
  ASSERT_EQ(h.out.size(), 2u);
  std::vector<int16_t> expected(2 * kTenMs, 7);
  for (int j = 0; j < kTenMs / 2; ++j) expected[j] = 8;
  EXPECT_EQ(h.All(), expected);
  EXPECT_EQ(h.mix.UnmatchedFrames(), kTenMs + kTenMs / 2);
  // The late sound of the second for a time already mixed is passed over, and the rest lines up.
  ASSERT_TRUE(h.Second(kTenMs / 2 * 1000000 / kRate, std::vector<int16_t>(kTenMs * 5 / 2, 2), 2 * kMixWaitUs));
  ASSERT_EQ(h.out.size(), 3u);
  EXPECT_EQ(h.out[2].frames, std::vector<int16_t>(kTenMs, 9));
}

TEST(SoundMixTest, GapOfTheSecondIsSilenceAndLaterSoundKeepsItsTime) {
  TMixHarness h;
  ASSERT_TRUE(h.Second(0, std::vector<int16_t>(kTenMs, 10)));
  ASSERT_TRUE(h.Second(20000, std::vector<int16_t>(kTenMs, 30)));  // 10 ms lost before it
  ASSERT_TRUE(h.First(0, std::vector<int16_t>(3 * kTenMs, 1)));
  std::vector<int16_t> expected(3 * kTenMs, 1);
  for (int j = 0; j < kTenMs; ++j) expected[j] = 11;
  for (int j = 2 * kTenMs; j < 3 * kTenMs; ++j) expected[j] = 31;
  EXPECT_EQ(h.All(), expected);
  // A timeline of the second set anew behind what it stored: its new sound holds from there.
  ASSERT_TRUE(h.Second(40000, std::vector<int16_t>(kTenMs, 5)));
  ASSERT_TRUE(h.Second(35000, std::vector<int16_t>(kTenMs * 3 / 2, 50)));
  ASSERT_TRUE(h.First(30000, std::vector<int16_t>(2 * kTenMs, 1)));
  const std::vector<int16_t> all = h.All();
  ASSERT_EQ(all.size(), 5u * kTenMs);
  for (int j = 3 * kTenMs; j < 3 * kTenMs + kTenMs / 2; ++j) ASSERT_EQ(all[j], 1) << j;
  for (int j = 3 * kTenMs + kTenMs / 2; j < 5 * kTenMs; ++j) ASSERT_EQ(all[j], 51) << j;
}

}  // namespace
}  // namespace lumo
