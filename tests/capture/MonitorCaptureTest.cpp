// The monitors RandR reports on the test display, and recording exactly one monitor's area.

// clang-format off
// gtest comes before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include "SplitMonitors.h"
#include <X11/Xlib.h>
#include "platform/x11/Monitors.h"
// clang-format on

namespace lumo {
namespace {

using platform::x11::ListMonitors;
using platform::x11::TMonitor;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr uint32_t kLeftColour = 0xff0000;
constexpr uint32_t kRightColour = 0x0000ff;

TEST(MonitorCaptureTest, UnsplitScreenIsOneMonitorOfTheWholeScreen) {
  ASSERT_TRUE(test::DisplayPresent());
  const std::vector<TMonitor> monitors = ListMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].rect.x, 0);
  EXPECT_EQ(monitors[0].rect.y, 0);
  EXPECT_EQ(monitors[0].rect.width, kScreenWidth);
  EXPECT_EQ(monitors[0].rect.height, kScreenHeight);
  EXPECT_FALSE(monitors[0].name.empty());
}

TEST(MonitorCaptureTest, EachMonitorIsListedAndRecordsExactlyItsArea) {
  ASSERT_TRUE(test::DisplayPresent());
  test::TSplitMonitors split(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(split.Ok());
  const std::vector<TMonitor> monitors = ListMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].name, "lumo-left");
  EXPECT_EQ(monitors[1].name, "lumo-right");
  const int half = kScreenWidth / 2;
  const int expectedX[] = {0, half};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(monitors[i].rect.x, expectedX[i]) << monitors[i].name;
    EXPECT_EQ(monitors[i].rect.y, 0) << monitors[i].name;
    EXPECT_EQ(monitors[i].rect.width, half) << monitors[i].name;
    EXPECT_EQ(monitors[i].rect.height, kScreenHeight) << monitors[i].name;
  }

  // Each half painted in its own colour; capture_flags 0 leaves the pointer out of the pictures.
  test::TTestDisplay screen;
  screen.CreateWindow(0, 0, half, kScreenHeight, kLeftColour, {});
  screen.CreateWindow(half, 0, half, kScreenHeight, kRightColour, {});
  const uint32_t colours[] = {kLeftColour, kRightColour};
  for (int i = 0; i < 2; ++i) {
    const platform::TRect &r = monitors[i].rect;
    test::TCaptureInput input("video=0", {{"capture_offset", std::to_string(r.x) + "," + std::to_string(r.y)},
                                          {"video_size", std::to_string(r.width) + "x" + std::to_string(r.height)},
                                          {"capture_flags", "0"}});
    ASSERT_EQ(input.Result(), 0) << monitors[i].name;
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(input.Read(pkt));
    ASSERT_EQ(pkt->size, r.width * r.height * 4);
    // Every pixel of the picture is the monitor's own colour: nothing of the other half leaks in.
    int wrong = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        if (test::FramePixel(pkt, r.width * 4, x, y) != colours[i]) ++wrong;
    EXPECT_EQ(wrong, 0) << monitors[i].name;
    av_packet_free(&pkt);
  }
}

}  // namespace
}  // namespace lumo
