// gdicapture in the test environment's Wayland session: the screen comes through the ScreenCast
// portal and PipeWire. Pixels at an offset, frame counts with a changing and a still screen, the
// choice of the source, and a refused cast.

// clang-format off
// gtest comes before Xlib (pulled in by the capture fixture), whose macros clash with its names.
#include <gtest/gtest.h>
#include "CaptureFixture.h"
// clang-format on

#include <cstdlib>

#include "FakePortal.h"
#include "LogCollector.h"
#include "TestPicture.h"
#include "WaylandSession.h"
#include "capture/CaptureResources.h"
#include "capture/ScreenCastTokens.h"
#include "capture/ScreenSourceChoice.h"
#include "platform/pipewire/PortalScreenSource.h"

namespace lumo {
namespace {

using test::TCaptureInput;
using test::TPainter;

// Time for the painter to come up and for sway to show it, on a loaded machine.
constexpr int kPainterReadyMs = 10000;
// Frames a test reads at most while it waits for the painter's picture to reach the cast.
constexpr int kFramesToSeeThePicture = 60;
constexpr int64_t kMicroseconds = 1000000;

class WaylandCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::EnterWaylandSession(&error)) << error;
  }
};

bool FrameShowsThePicture(const AVPacket *pkt, int width, int height, int offsetX, int offsetY, std::string *where) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t got = test::FramePixel(pkt, width * 4, x, y);
      const uint32_t want = test::TestPictureAt(x + offsetX, y + offsetY);
      if (got != want) {
        char text[128];
        std::snprintf(text, sizeof(text), "screen (%d, %d) is %06x, not %06x", x + offsetX, y + offsetY, got, want);
        *where = text;
        return false;
      }
    }
  }
  return true;
}

TEST_F(WaylandCaptureTest, GrabsTheRectangleAtItsOffsetWithExactColours) {
  // Opened first: a compositor sends a later cast a picture only when the screen changes.
  TCaptureInput input(
      "video=0",
      {{"capture_offset", "90,70"}, {"video_size", "1000x500"}, {"framerate", "10"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  AVStream *st = input.context()->streams[0];
  EXPECT_EQ(st->codecpar->width, 1000);
  EXPECT_EQ(st->codecpar->height, 500);
  EXPECT_EQ(st->codecpar->format, AV_PIX_FMT_BGR0);
  TPainter painter(false);
  ASSERT_TRUE(painter.WaitReady(kPainterReadyMs));
  AVPacket *pkt = av_packet_alloc();
  bool seen = false;
  std::string mismatch;
  for (int i = 0; i < kFramesToSeeThePicture && !seen; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    ASSERT_EQ(pkt->size, 1000 * 500 * 4);
    seen = FrameShowsThePicture(pkt, 1000, 500, 90, 70, &mismatch);
    av_packet_unref(pkt);
  }
  EXPECT_TRUE(seen) << mismatch;
  av_packet_free(&pkt);
}

TEST_F(WaylandCaptureTest, ARectanglePastTheEdgeShrinksToTheScreen) {
  TCaptureInput input("video=0", {{"capture_offset", "1200,700"}, {"video_size", "200x100"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  EXPECT_EQ(input.context()->streams[0]->codecpar->width, 80);
  EXPECT_EQ(input.context()->streams[0]->codecpar->height, 20);
}

// 10 frames per second for 3 s, whether the compositor sends pictures all the time or hardly any.
class WaylandFrameRateTest : public WaylandCaptureTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WaylandFrameRateTest, TenFramesPerSecondForThreeSeconds) {
  const bool moving = GetParam();
  TPainter painter(moving);
  ASSERT_TRUE(painter.WaitReady(kPainterReadyMs));
  TCaptureInput input("video=0", {{"video_size", "320x240"}, {"framerate", "10"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int frames = 0;
  int64_t last = -1;
  for (;;) {
    ASSERT_TRUE(input.Read(pkt)) << "after " << frames << " frames";
    const int64_t pts = pkt->pts;
    av_packet_unref(pkt);
    if (pts >= 3 * kMicroseconds) break;
    EXPECT_GT(pts, last);
    last = pts;
    ++frames;
  }
  av_packet_free(&pkt);
  EXPECT_GE(frames, 29);
  EXPECT_LE(frames, 31);
  // What the compositor sent: a picture for nearly every frame, or hardly any (the last one repeated).
  auto *source = dynamic_cast<platform::pipewire::TPortalScreenSource *>(input.capture()->owned->source.get());
  ASSERT_NE(source, nullptr);
  const uint64_t pictures = source->Stream().PicturesReceived();
  if (moving) {
    EXPECT_GE(pictures, 20u);
  } else {
    EXPECT_LE(pictures, 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Screen, WaylandFrameRateTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Moving" : "Still"; });

TEST_F(WaylandCaptureTest, ARefusedCastFailsTheOpenWithTheReason) {
  test::TFakePortal portal({}, {1, false});
  ASSERT_FALSE(portal.Address().empty()) << portal.Error();
  setenv("DBUS_SESSION_BUS_ADDRESS", portal.Address().c_str(), 1);
  test::TLogCollector log;
  TCaptureInput input("video=0", {{"screen_source", "portal"}, {"capture_flags", "0"}});
  EXPECT_EQ(input.Result(), AVERROR(EIO));
  EXPECT_TRUE(log.Has("the screen cast was refused or cancelled (the portal answered 1 to Start)", AV_LOG_ERROR))
      << log.All();
}

// A store of the test's own in place of the recorder's settings file.
class TTestTokenStore : public TScreenCastTokenStore {
 public:
  TTestTokenStore() { SetScreenCastTokenStore(this); }
  ~TTestTokenStore() override { SetScreenCastTokenStore(nullptr); }
  std::string Load() override {
    ++loads;
    return token;
  }
  void Save(const std::string &value) override {
    ++saves;
    token = value;
  }
  std::string token;
  int loads = 0;
  int saves = 0;
};

TEST_F(WaylandCaptureTest, TheNextCastShowsTheTokenOfTheLastOne) {
  TTestTokenStore store;
  {
    TCaptureInput input("video=0", {{"capture_flags", "0"}});
    ASSERT_EQ(input.Result(), 0);
  }
  EXPECT_EQ(store.loads, 1);
  EXPECT_EQ(store.saves, 1);
  ASSERT_FALSE(store.token.empty());
  {
    TCaptureInput input("video=0", {{"capture_flags", "0"}});
    ASSERT_EQ(input.Result(), 0);
  }
  EXPECT_EQ(store.loads, 2);
  // The portal allowed the cast that showed the token and handed out the next one.
  EXPECT_FALSE(store.token.empty());
}

TEST_F(WaylandCaptureTest, ARefusedCastKeepsTheOldToken) {
  test::TFakePortal portal({}, {1, false});
  ASSERT_FALSE(portal.Address().empty()) << portal.Error();
  setenv("DBUS_SESSION_BUS_ADDRESS", portal.Address().c_str(), 1);
  TTestTokenStore store;
  store.token = "kept";
  TCaptureInput input("video=0", {{"capture_flags", "0"}});
  EXPECT_EQ(input.Result(), AVERROR(EIO));
  EXPECT_EQ(portal.RestoreToken(), "kept");
  EXPECT_EQ(portal.PersistMode(), 2u);
  EXPECT_EQ(store.saves, 0);
  EXPECT_EQ(store.token, "kept");
}

TEST_F(WaylandCaptureTest, AWindowCannotBeRecordedThroughThePortal) {
  test::TLogCollector log;
  TCaptureInput input("video=4194305", {{"capture_flags", "0"}});
  EXPECT_EQ(input.Result(), AVERROR(EIO));
  EXPECT_TRUE(log.Has("a Wayland session records the whole screen only", AV_LOG_ERROR)) << log.All();
}

TEST(ScreenSourceChoiceTest, TheSessionOrTheOptionPicksTheSource) {
  using K = TScreenSourceKind;
  const struct {
    const char *option, *sessionType, *display, *waylandDisplay;
    bool valid;
    K kind;
  } cases[] = {
      {"auto", "wayland", ":0", "wayland-0", true, K::Portal},
      {"auto", "wayland", ":0", nullptr, true, K::Portal},
      {"auto", "x11", ":0", nullptr, true, K::X11},
      {"auto", "x11", nullptr, "wayland-0", true, K::Portal},
      {"", nullptr, ":0", nullptr, true, K::X11},
      {nullptr, nullptr, nullptr, "wayland-0", true, K::Portal},
      {"auto", "tty", ":0", "wayland-0", true, K::Portal},
      {"auto", nullptr, nullptr, nullptr, true, K::X11},
      {"x11", "wayland", nullptr, "wayland-0", true, K::X11},
      {"portal", "x11", ":0", nullptr, true, K::Portal},
      {"wayland", nullptr, ":0", nullptr, false, K::X11},
      {"X11", nullptr, ":0", nullptr, false, K::X11},
  };
  auto put = [](const char *name, const char *value) {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const auto &c : cases) {
    put("XDG_SESSION_TYPE", c.sessionType);
    put("DISPLAY", c.display);
    put("WAYLAND_DISPLAY", c.waylandDisplay);
    K kind = K::X11;
    SCOPED_TRACE(std::string(c.option ? c.option : "(none)") + " " + (c.sessionType ? c.sessionType : "-") + " " +
                 (c.display ? c.display : "-") + " " + (c.waylandDisplay ? c.waylandDisplay : "-"));
    ASSERT_EQ(ParseScreenSource(c.option, &kind), c.valid);
    if (c.valid) {
      EXPECT_EQ(kind, c.kind);
    }
  }
}

TEST(ScreenSourceOptionTest, AnUnknownSourceIsRefused) {
  test::TLogCollector log;
  TCaptureInput input("video=0", {{"screen_source", "wayland"}});
  EXPECT_EQ(input.Result(), AVERROR(EINVAL));
  EXPECT_TRUE(log.Has("Invalid screen source \"wayland\", it should be auto, x11 or portal.", AV_LOG_ERROR))
      << log.All();
}

}  // namespace
}  // namespace lumo
