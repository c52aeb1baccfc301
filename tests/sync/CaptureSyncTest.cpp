// Picture and sound in step at the capture input itself: with lumo_flash_beep running, the packets
// of "gdicapture" put every beep within 20 ms of its flash, at the recorder's usual 25 fps (each
// frame's grey level tells how long before it the flash began, so the frame period does not blur
// the measure).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

#include "SyncRun.h"
#include "capture/GDICapture.h"

namespace lumo {
namespace {

constexpr double kSeconds = 15;
constexpr double kToleranceMs = 20;
constexpr double kRampSeconds = 0.04;  // lumo_flash_beep's brightening
constexpr int kLit = 12;
constexpr int kLoud = 3000;  // the beep is a half-scale sine

TEST(CaptureSyncTest, EveryBeepLiesWithinTwentyMsOfItsFlashInTheCapturedPackets) {
  test::TFlashBeepClient client(LUMO_FLASH_BEEP, kSeconds + 3);
  ASSERT_TRUE(client.Ready()) << "lumo_flash_beep did not start";
  RegisterGDICapture();
  AVFormatContext *s = nullptr;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "framerate", "25", 0);
  av_dict_set(&options, "video_size",
              (std::to_string(test::kRegionWidth) + "x" + std::to_string(test::kRegionHeight)).c_str(), 0);
  av_dict_set(&options, "capture_offset",
              (std::to_string(test::kRegionX) + "," + std::to_string(test::kRegionY)).c_str(), 0);
  av_dict_set(&options, "capture_flags", "0", 0);
  ASSERT_EQ(avformat_open_input(&s, "video=0:audio=-1", FindCaptureInputFormat("gdicapture"), &options), 0);
  av_dict_free(&options);
  AVPacket *pkt = av_packet_alloc();
  std::vector<double> flashes, beeps;
  bool lit = false;
  double lastLoud = -1;
  const int64_t until = av_gettime_relative() + static_cast<int64_t>(kSeconds * 1e6);
  while (av_gettime_relative() < until) {
    const int result = av_read_frame(s, pkt);
    if (result == AVERROR(EAGAIN)) continue;
    ASSERT_GE(result, 0);
    const double at = static_cast<double>(pkt->pts) / 1e6;
    if (pkt->stream_index == 0) {
      const int stride = pkt->size / test::kRegionHeight;
      const int level = pkt->data[test::kProbeY * stride + test::kProbeX * 4 + 1];  // green of BGRx
      if (level >= kLit && !lit) flashes.push_back(at - level / 255.0 * kRampSeconds);
      lit = level >= kLit;
    } else {
      const auto *samples = reinterpret_cast<const int16_t *>(pkt->data);
      for (int i = 0; i < pkt->size / 4; ++i) {
        const double t = at + i / 44100.0;
        if (std::abs(samples[2 * i]) < kLoud) continue;
        if (t - lastLoud > 0.3) beeps.push_back(t);
        lastLoud = t;
      }
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&s);
  ASSERT_GE(flashes.size(), static_cast<size_t>(kSeconds) - 2);
  std::string listed;
  int outside = 0, unpaired = 0;
  for (double flash : flashes) {
    double best = NAN;
    for (double beep : beeps) {
      if (std::isnan(best) || std::fabs(beep - flash) < std::fabs(best)) best = beep - flash;
    }
    if (std::isnan(best) || std::fabs(best) > 0.4) {
      ++unpaired;
      continue;
    }
    if (std::fabs(best * 1000) > kToleranceMs) ++outside;
    listed += " " + std::to_string(std::lround(best * 10000) / 10.0).substr(0, 5);
  }
  EXPECT_EQ(unpaired, 0) << "flashes without a beep";
  EXPECT_EQ(outside, 0) << "beep minus flash, ms:" << listed;
  std::printf("beep minus flash, ms:%s\n", listed.c_str());
}

}  // namespace
}  // namespace lumo
