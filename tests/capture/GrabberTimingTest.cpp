// The grabber's pacing against stops, pauses and a wall clock that steps: a stop never waits for a
// frame period, a paused grabber keeps no frame, and the wall clock moves nothing.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>
#include <ctime>
#include <thread>
extern "C" {
#include <libavutil/time.h>
}
#include "capture/CaptureClock.h"
#include "capture/PauseFlag.h"
// clang-format on

// The wall clock of this process, shifted by wallShiftSeconds: these definitions stand in front of
// the C library's for every library of the process, so av_gettime() and friends see the step.
namespace {
std::atomic<long> wallShiftSeconds{0};
}

extern "C" int clock_gettime(clockid_t clock, struct timespec *ts) {
  const long result = syscall(SYS_clock_gettime, clock, ts);
  if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) ts->tv_sec += wallShiftSeconds;
  return static_cast<int>(result);
}

extern "C" int gettimeofday(struct timeval *tv, void *) {
  struct timespec ts;
  const int result = clock_gettime(CLOCK_REALTIME, &ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
  return result;
}

namespace lumo {
namespace {

using test::TCaptureInput;
using Clock = std::chrono::steady_clock;

// What a stop may take on a loaded machine; the frame periods below are longer.
constexpr auto kStopLimit = std::chrono::milliseconds(1000);

class GrabberTimingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::DisplayPresent()); }
};

TEST_F(GrabberTimingTest, StopDoesNotWaitForTheFramePeriod) {
  for (const char *rate : {"1", "1/5"}) {
    TCaptureInput input("video=0", {{"framerate", rate}, {"video_size", "64x64"}, {"capture_flags", "0"}});
    ASSERT_EQ(input.Result(), 0);
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(input.Read(pkt));
    av_packet_free(&pkt);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the grabber now waits for its next frame
    const auto start = Clock::now();
    input.Close();
    EXPECT_LT(Clock::now() - start, kStopLimit) << "at " << rate << " fps";
  }
}

TEST_F(GrabberTimingTest, WallClockStepBackNeitherStallsNorRestampsTheFrames) {
  TCaptureInput input("video=0", {{"framerate", "10"}, {"video_size", "64x64"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int64_t last = -1;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    last = pkt->pts;
    av_packet_unref(pkt);
  }
  const int64_t wallBefore = av_gettime();
  wallShiftSeconds = -3600;
  ASSERT_LT(av_gettime(), wallBefore - 3599000000LL) << "the wall clock step did not reach the libraries";
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(input.Read(pkt, 1000)) << "no frame " << i << " after the step";
    EXPECT_GT(pkt->pts, last);
    EXPECT_LT(pkt->pts - last, 600000);
    last = pkt->pts;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  const auto start = Clock::now();
  input.Close();
  EXPECT_LT(Clock::now() - start, kStopLimit);
  wallShiftSeconds = 0;
}

TEST_F(GrabberTimingTest, PausedGrabberKeepsNoFrameAndResumesOnTheClock) {
  TPauseFlag paused;
  TCaptureInput input("video=0", {{"framerate", "2"},
                                  {"video_size", "64x64"},
                                  {"capture_flags", "0"},
                                  {"pause_pointer", std::to_string(paused.Id())}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  // The first two frames are due at once; the grabber then waits half a second for the third.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    av_packet_unref(pkt);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  paused.Set(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  paused.Set(false);
  const auto pauseTo = std::chrono::steady_clock::now();
  ASSERT_TRUE(input.Read(pkt));
  const auto arrived = std::chrono::steady_clock::now();
  // The third frame was due 0.5 s in; the pause moved it on by its own length, no further.
  EXPECT_GE(arrived, pauseTo) << "a frame was kept from inside the pause";
  EXPECT_LT(arrived - pauseTo, std::chrono::milliseconds(700));
  // Its stamp leaves the pause out.
  EXPECT_NEAR(static_cast<double>(pkt->pts), 500000.0, 100000.0);
  av_packet_free(&pkt);
}

// Twenty short pauses at 25 fps: after each the frames come again a period apart, and their
// stamps go on from where the pause began.
TEST_F(GrabberTimingTest, FramesGoOnAfterEachOfManyPauses) {
  constexpr int kCycles = 20;
  constexpr auto kRecorded = std::chrono::milliseconds(600), kPaused = std::chrono::milliseconds(400);
  TPauseFlag paused;
  TCaptureInput input("video=0", {{"framerate", "25"},
                                  {"video_size", "64x64"},
                                  {"capture_flags", "0"},
                                  {"pause_pointer", std::to_string(paused.Id())}});
  ASSERT_EQ(input.Result(), 0);
  std::atomic<bool> done{false};
  std::vector<int64_t> stamps;  // the reader's alone until it is joined
  std::thread reader([&] {
    AVPacket *pkt = av_packet_alloc();
    while (!done.load()) {
      if (!input.Read(pkt, 200)) continue;
      stamps.push_back(pkt->pts);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  });
  const auto start = Clock::now();
  for (int i = 0; i < kCycles; ++i) {
    std::this_thread::sleep_until(start + (i + 1) * kRecorded + i * kPaused);
    paused.Set(true);
    std::this_thread::sleep_until(start + (i + 1) * (kRecorded + kPaused));
    paused.Set(false);
  }
  std::this_thread::sleep_until(start + (kCycles + 1) * kRecorded + kCycles * kPaused);
  done.store(true);
  reader.join();
  // (kCycles + 1) x 0.6 s unpaused: 25 frames a second (and the second frame at once).
  const int expected = (kCycles + 1) * 15 + 1;
  EXPECT_NEAR(static_cast<double>(stamps.size()), expected, 8);
  int64_t longestGap = 0;
  for (size_t i = 1; i < stamps.size(); ++i) longestGap = std::max(longestGap, stamps[i] - stamps[i - 1]);
  EXPECT_LT(longestGap, 100000) << "microseconds without a frame";
  ASSERT_FALSE(stamps.empty());
  EXPECT_NEAR(static_cast<double>(stamps.back()), (kCycles + 1) * 600000.0, 100000.0);
}

}  // namespace
}  // namespace lumo
