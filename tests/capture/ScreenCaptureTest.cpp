// The screen grabber against the test environment's Xvfb: pixels, clamping, pointer, timing.

// clang-format off
// gtest comes before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <thread>
#include "LogCollector.h"
// clang-format on

namespace lumo {
namespace {

using test::TBlock;
using test::TCaptureInput;

// Dark grey rather than black, so that window background can be told from the zero pixels outside
// the screen.
constexpr uint32_t kBackground = 0x202020;
// Position, size and colour of each block in window coordinates. The last one is a single line in
// the bottom row of a 400x300 window, so a picture that is one row off no longer shows white at
// (399, 299).
const std::vector<TBlock> kBlocks = {
    {10, 10, 50, 40, 0xff0000},
    {100, 50, 30, 30, 0x00ff00},
    {200, 200, 60, 20, 0x0000ff},
    {0, 299, 400, 1, 0xffffff},
};

// The tests draw through screen_, the test's own display connection, then open a capture input on
// the same screen and compare its packets with what was drawn. Drawing comes before opening
// wherever the first frame is checked.
class ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so the tests use screen_ without
    // checking it.
    ASSERT_TRUE(test::DisplayPresent());
    screen_ = std::make_unique<test::TTestDisplay>();
    // The pointer stays out of the pictures unless a test puts it there.
    screen_->WarpPointer(1919, 1079);
  }
  std::unique_ptr<test::TTestDisplay> screen_;
};

// The probes come in pairs on either side of a block's edge. Red covers x 10 to 59 and y 10 to 49
// of the window, so (59, 49) is its last pixel while (60, 49) and (59, 50) are background; a shift
// by a single pixel fails at least one of them.
TEST_F(ScreenCaptureTest, GrabsTheRectangleAtItsOffsetWithExactColours) {
  screen_->CreateWindow(100, 100, 400, 300, kBackground, kBlocks);
  TCaptureInput input("video=0", {{"capture_offset", "120,130"}, {"video_size", "300x200"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  AVStream *st = input.context()->streams[0];
  EXPECT_EQ(st->codecpar->width, 300);
  EXPECT_EQ(st->codecpar->height, 200);
  EXPECT_EQ(st->codecpar->format, AV_PIX_FMT_BGR0);
  EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_RAWVIDEO);
  EXPECT_EQ(st->time_base.num, 1);
  EXPECT_EQ(st->time_base.den, 1000000);
  // No framerate option is passed, so this is the default rate. The bit rate checked below comes
  // to 57,542,457.54 and is rounded to 57,542,458.
  EXPECT_EQ(st->avg_frame_rate.num, 30000);
  EXPECT_EQ(st->avg_frame_rate.den, 1001);
  // 300 x 200 x 4 bytes at 30000/1001 frames per second.
  EXPECT_EQ(st->codecpar->bit_rate, std::llround(240000.0 * 30000 / 1001 * 8));
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  ASSERT_EQ(pkt->size, 300 * 200 * 4);
  EXPECT_EQ(pkt->pts, 0);
  const int row = 300 * 4;
  // Screen (x, y) is frame (x - 220, y - 230); window (x, y) is screen (x + 100, y + 100).
  auto at = [&](int windowX, int windowY) { return test::FramePixel(pkt, row, windowX - 20, windowY - 30); };
  EXPECT_EQ(at(20, 30), 0xff0000u);  // top-left of the frame, inside the red block
  EXPECT_EQ(at(59, 49), 0xff0000u);
  EXPECT_EQ(at(60, 49), kBackground);
  EXPECT_EQ(at(59, 50), kBackground);
  EXPECT_EQ(at(100, 50), 0x00ff00u);
  EXPECT_EQ(at(129, 79), 0x00ff00u);
  EXPECT_EQ(at(99, 50), kBackground);
  EXPECT_EQ(at(200, 200), 0x0000ffu);
  EXPECT_EQ(at(259, 219), 0x0000ffu);
  EXPECT_EQ(at(260, 219), kBackground);
  EXPECT_EQ(at(319, 229), kBackground);  // bottom-right of the frame
  av_packet_free(&pkt);
}

// avformat_find_stream_info() reads packets when a stream's parameters are incomplete. Here the
// header has to tell it enough: started stays 0, so the capture has not begun, and the first real
// read still gets the frame stamped 0.
TEST_F(ScreenCaptureTest, StreamInfoDetectionReadsNoPacket) {
  TCaptureInput input("video=0:audio=-1", {{"video_size", "64x48"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  ASSERT_GE(avformat_find_stream_info(input.context(), nullptr), 0);
  EXPECT_EQ(input.capture()->owned->started.load(), 0);
  EXPECT_EQ(input.context()->streams[0]->codecpar->width, 64);
  EXPECT_EQ(input.context()->streams[1]->codecpar->sample_rate, 44100);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  EXPECT_EQ(pkt->stream_index, 0);
  EXPECT_EQ(pkt->pts, 0);
  av_packet_free(&pkt);
}

// Without video_size the picture takes the size of the window, 400x300, which makes a row 1600
// bytes. The pixel checks use window coordinates both before and after the move.
TEST_F(ScreenCaptureTest, WindowHandleGrabsTheWindowWhereverItStands) {
  const Window w = screen_->CreateWindow(300, 200, 400, 300, kBackground, kBlocks);
  TCaptureInput input("video=" + std::to_string(w), {{"capture_flags", "client"}, {"framerate", "20"}});
  ASSERT_EQ(input.Result(), 0);
  EXPECT_EQ(input.context()->streams[0]->codecpar->width, 400);
  EXPECT_EQ(input.context()->streams[0]->codecpar->height, 300);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  EXPECT_EQ(test::FramePixel(pkt, 1600, 10, 10), 0xff0000u);
  EXPECT_EQ(test::FramePixel(pkt, 1600, 9, 10), kBackground);
  EXPECT_EQ(test::FramePixel(pkt, 1600, 399, 299), 0xffffffu);
  av_packet_unref(pkt);
  XMoveWindow(screen_->display(), w, 50, 60);
  // XSync returns once the server has carried out the move, so the repaint and the wait below
  // begin with the window in its new place.
  XSync(screen_->display(), False);
  // Painting again keeps the expected pixels independent of whether the server carried the
  // contents along.
  screen_->Paint(w, 400, 300, kBackground, kBlocks);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 10; ++i) {  // frames taken before the move may still be queued
    ASSERT_TRUE(input.Read(pkt));
    // The tenth packet is kept for the checks after the loop; at 20 fps ten frames span about half
    // a second, enough to get past the older ones.
    if (i < 9) av_packet_unref(pkt);
  }
  EXPECT_EQ(test::FramePixel(pkt, 1600, 100, 50), 0x00ff00u);
  EXPECT_EQ(test::FramePixel(pkt, 1600, 399, 299), 0xffffffu);
  av_packet_free(&pkt);
}

// A window moved without pause by another client: no picture shows it half at an old place.
TEST_F(ScreenCaptureTest, WindowMovingDuringTheReadIsReadAgainAtItsNewPlace) {
  Display *d = screen_->display();
  // One plain colour over the whole window: any other pixel in a picture comes from outside it.
  // The server refills the window background by itself, so the moves need no repainting.
  constexpr uint32_t kColour = 0x3366cc;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 150, 0, 0, kColour);
  XSetWindowAttributes attributes{};
  // Override-redirect keeps a window manager from placing or framing the window, and has to be set
  // before the window is mapped to take effect.
  attributes.override_redirect = True;
  XChangeWindowAttributes(d, w, CWOverrideRedirect, &attributes);
  XMapRaised(d, w);
  XSync(d, False);
  TCaptureInput input("video=" + std::to_string(w), {{"capture_flags", "client"}, {"framerate", "30"}});
  ASSERT_EQ(input.Result(), 0);
  std::atomic<bool> moving{true};
  std::thread mover([&] {
    // The thread opens a connection of its own, so it shares no Xlib Display with the main thread.
    Display *m = XOpenDisplay(nullptr);
    for (int i = 0; moving.load(); ++i) {
      // Seven columns and five rows give 35 places before the pattern repeats. The furthest is
      // (1000, 580), where the 200x150 window ends at (1200, 730), still inside the screen, so a
      // wrong pixel cannot come from clipping.
      XMoveWindow(m, w, 100 + (i % 7) * 150, 100 + (i % 5) * 120);
      XSync(m, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    XCloseDisplay(m);
  });
  AVPacket *pkt = av_packet_alloc();
  int torn = 0, frames = 0;
  // The count is tested before the read, so no packet is fetched beyond the sixtieth. A failed
  // read ends the loop early and shows up in the frame count below.
  for (; frames < 60 && input.Read(pkt); ++frames) {
    bool whole = true;
    // A grid of every seventh row and ninth column is enough, since a picture read at an old place
    // misses a whole strip of the window rather than single pixels.
    for (int y = 0; y < 150 && whole; y += 7)
      for (int x = 0; x < 200 && whole; x += 9) whole = test::FramePixel(pkt, 800, x, y) == kColour;
    torn += whole ? 0 : 1;
    av_packet_unref(pkt);
  }
  moving.store(false);
  mover.join();
  av_packet_free(&pkt);
  EXPECT_EQ(frames, 60);
  EXPECT_EQ(torn, 0) << "of " << frames;
}

// Frames queued before the window was destroyed may still be delivered, so the error is awaited
// over several reads rather than expected from the next one.
TEST_F(ScreenCaptureTest, RecordedWindowThatGoesAwayIsAnErrorForTheReader) {
  test::TLogCollector log;
  Display *d = screen_->display();
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 100, 80, 0, 0, 0x00ff00);
  XMapWindow(d, w);
  XSync(d, False);
  TCaptureInput input("video=" + std::to_string(w), {{"capture_flags", "client+cursor"}, {"framerate", "20"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  av_packet_unref(pkt);
  XDestroyWindow(d, w);
  XSync(d, False);
  int result = 0;
  for (int i = 0; i < 100 && result >= 0; ++i) {
    // av_read_frame() is called directly because the exact error code matters. EAGAIN only means
    // that nothing has arrived yet and is turned into 0 to keep the loop going; EIO ends it.
    result = av_read_frame(input.context(), pkt);
    av_packet_unref(pkt);
    if (result == AVERROR(EAGAIN)) result = 0;
  }
  av_packet_free(&pkt);
  EXPECT_EQ(result, AVERROR(EIO));
  EXPECT_TRUE(
      log.Has("Failed to capture image: BitBlt() error 3: BadWindow (invalid Window parameter)\n", AV_LOG_ERROR))
      << log.All();
}

// One offset with an optional size, and the picture size that has to come out of them on the
// 1920x1080 screen.
struct TClampCase {
  const char *offset;
  const char *size;  // "" for none
  int width, height;
};

// From (1800, 1000) there remain 1920 - 1800 = 120 columns and 1080 - 1000 = 80 rows. Without a
// size the picture takes that whole rest; a larger size such as 300x200 is cut down to it instead
// of being refused.
TEST_F(ScreenCaptureTest, RectangleIsCutAtTheRightAndBottomEdges) {
  const TClampCase cases[] = {
      {"1800,1000", "", 120, 80},
      {"1800,1000", "300x200", 120, 80},
      {"0,1000", "640x480", 640, 80},
      {"1920,0", "", 0, 1080},  // nothing left of the width, which still passes
  };
  for (const TClampCase &row : cases) {
    std::map<std::string, std::string> options = {{"capture_offset", row.offset}, {"capture_flags", "0"}};
    // An empty size leaves the option out altogether rather than passing an empty string.
    if (*row.size != '\0') options["video_size"] = row.size;
    TCaptureInput input("video=0", options);
    ASSERT_EQ(input.Result(), 0) << row.offset;
    EXPECT_EQ(input.context()->streams[0]->codecpar->width, row.width) << row.offset;
    EXPECT_EQ(input.context()->streams[0]->codecpar->height, row.height) << row.offset;
    // The row with width 0 opens successfully but has no pixels to compare, so only its stream
    // parameters are checked.
    if (row.width > 0) {
      AVPacket *pkt = av_packet_alloc();
      ASSERT_TRUE(input.Read(pkt));
      EXPECT_EQ(pkt->size, row.width * 4 * row.height);
      av_packet_free(&pkt);
    }
  }
}

// Offset 1930 lies ten columns past the right edge, which leaves a width of -10. That is refused
// when the input is opened, whereas the width of 0 at offset 1920 still passes.
TEST_F(ScreenCaptureTest, NegativeRectangleIsRefused) {
  test::TLogCollector log;
  TCaptureInput input("video=0", {{"capture_offset", "1930,0"}});
  EXPECT_EQ(input.Result(), AVERROR(EIO));
  EXPECT_TRUE(log.Has("Invalid properties, aborting.\n", AV_LOG_ERROR));
}

// The left edge is not cut as the right one is: the picture stays 100 pixels wide, or 400 bytes a
// row. Frame columns 0 to 4 are screen columns -5 to -1 and read as zero, and column 5 is the
// first one on the screen.
TEST_F(ScreenCaptureTest, NegativeOffsetGrabsBlackOutsideTheScreen) {
  screen_->CreateWindow(0, 0, 400, 300, kBackground, kBlocks);
  TCaptureInput input("video=0", {{"capture_offset", "-5,3"}, {"video_size", "100x100"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  EXPECT_EQ(test::FramePixel(pkt, 400, 4, 50), 0u);
  EXPECT_EQ(test::FramePixel(pkt, 400, 5, 50), kBackground);
  EXPECT_EQ(test::FramePixel(pkt, 400, 15, 7), 0xff0000u);  // screen (10, 10)
  av_packet_free(&pkt);
}

// A 16 x 16 pointer: a red square with a green border, hot spot (3, 4).
Cursor MakeTestCursor(Display *d, Window w) {
  // An X cursor is made of two one-bit pixmaps. Where the mask is 1 the cursor is opaque, and
  // there the source picks the foreground (1, red) or the background (0, green). The source is 1
  // only in the inner 12x12 pixels, which leaves a border two pixels wide.
  Pixmap source = XCreatePixmap(d, w, 16, 16, 1);
  Pixmap mask = XCreatePixmap(d, w, 16, 16, 1);
  GC gc = XCreateGC(d, source, 0, nullptr);
  // A new pixmap has undefined contents, so both are cleared before the ones are drawn.
  XSetForeground(d, gc, 0);
  XFillRectangle(d, source, gc, 0, 0, 16, 16);
  XFillRectangle(d, mask, gc, 0, 0, 16, 16);
  XSetForeground(d, gc, 1);
  XFillRectangle(d, source, gc, 2, 2, 12, 12);
  XFillRectangle(d, mask, gc, 0, 0, 16, 16);
  XColor red{}, green{};
  red.red = 0xffff;
  green.green = 0xffff;
  red.flags = green.flags = DoRed | DoGreen | DoBlue;
  Cursor cursor = XCreatePixmapCursor(d, source, mask, &red, &green, 3, 4);
  XFreeGC(d, gc);
  // The pixmaps may be freed as soon as the cursor exists. The cursor itself belongs to the
  // caller.
  XFreePixmap(d, source);
  XFreePixmap(d, mask);
  return cursor;
}

TEST_F(ScreenCaptureTest, PointerIsDrawnAtItsPositionMinusItsHotSpotOnlyWithCursor) {
  Display *d = screen_->display();
  const Window w = screen_->CreateWindow(0, 0, 600, 400, kBackground, {});
  const Cursor cursor = MakeTestCursor(d, w);
  XDefineCursor(d, w, cursor);
  screen_->WarpPointer(300, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The server's own cursor image is the reference, so the test compares with what is really shown
  // and not with the drawing calls. The hot spot checks below make sure that it is the test cursor
  // and not a default one.
  XFixesCursorImage *expected = XFixesGetCursorImage(d);
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(expected->xhot, 3);
  ASSERT_EQ(expected->yhot, 4);
  for (const char *flags : {"cursor", "0"}) {
    TCaptureInput input("video=0",
                        {{"capture_offset", "200,100"}, {"video_size", "200x200"}, {"capture_flags", flags}});
    ASSERT_EQ(input.Result(), 0);
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(input.Read(pkt));
    const bool drawn = std::string(flags) == "cursor";
    int checked = 0;
    for (int cy = 0; cy < expected->height; ++cy) {
      for (int cx = 0; cx < expected->width; ++cx) {
        // XFixes stores each ARGB pixel in an unsigned long, which can be 64 bits wide; the value
        // is in the low 32.
        const uint32_t argb = static_cast<uint32_t>(expected->pixels[cy * expected->width + cx]);
        // Pointer position minus hot spot plus cursor pixel, minus the capture offset: cursor
        // pixel (0, 0) lands at frame (300 - 3 - 200, 200 - 4 - 100) = (97, 96).
        const int fx = 300 - 3 + cx - 200, fy = 200 - 4 + cy - 100;
        const uint32_t got = test::FramePixel(pkt, 800, fx, fy);
        // Fully transparent pixels must show the window, and with flags "0" so must all the
        // others. Partly transparent ones are blended and are not compared.
        if (!drawn || (argb >> 24) == 0) {
          EXPECT_EQ(got, kBackground) << flags << " at " << cx << "," << cy;
        } else if ((argb >> 24) == 0xff) {
          EXPECT_EQ(got, argb & 0xffffff) << flags << " at " << cx << "," << cy;
          ++checked;
        }
      }
    }
    if (drawn) {
      // Guards against a loop that compared nothing: the test cursor has 256 opaque pixels.
      EXPECT_GT(checked, 100);
    }
    // The pixel just left of the cursor image, (96, 96), must be untouched.
    EXPECT_EQ(test::FramePixel(pkt, 800, 300 - 3 - 200 - 1, 200 - 4 - 100), kBackground);
    av_packet_free(&pkt);
  }
  XFree(expected);
  XUndefineCursor(d, w);
  XFreeCursor(d, cursor);
}

TEST_F(ScreenCaptureTest, TenFramesASecondForThreeSeconds) {
  TCaptureInput input("video=0", {{"framerate", "10"}, {"video_size", "320x240"}, {"capture_flags", "0"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  std::vector<int64_t> pts;
  const auto start = std::chrono::steady_clock::now();
  // Reading goes on for 3.6 s so that the frames stamped near the end of the third second have
  // arrived too.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3600)) {
    if (!input.Read(pkt, 1000)) break;
    pts.push_back(pkt->pts);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // The fixed indexes below need at least two stamps, and the loop over the periods a third.
  ASSERT_GE(pts.size(), 3u);
  EXPECT_EQ(pts[0], 0);
  // The second frame is due together with the first; from then on one period apart.
  EXPECT_LT(pts[1], 50000);
  int inThreeSeconds = 0;
  for (int64_t p : pts) inThreeSeconds += p < 3000000 ? 1 : 0;
  // One frame at 0 and then thirty on the grid from about 0 to 2.9 s make 31.
  EXPECT_NEAR(inThreeSeconds, 31, 1.5);
  int64_t worst = 0;
  for (size_t i = 2; i < pts.size(); ++i) {
    const int64_t expected = static_cast<int64_t>(i - 1) * 100000;
    // Deviation is measured from a grid that starts at the second frame, so small errors that add
    // up would show here even if neighbouring frames look evenly spaced. It is only printed, as it
    // depends on the load of the machine.
    worst = std::max(worst, std::abs(pts[i] - pts[1] - expected));
    EXPECT_NEAR(static_cast<double>(pts[i] - pts[i - 1]), 100000.0, 60000.0) << "frame " << i;
  }
  std::printf("10 fps: %d frames in 3 s, worst deviation from the frame grid %.2f ms\n", inThreeSeconds,
              static_cast<double>(worst) / 1000.0);
}

TEST_F(ScreenCaptureTest, PacketsArePoolPicturesThatOutliveTheInput) {
  screen_->CreateWindow(0, 0, 400, 300, kBackground, kBlocks);
  // Held by pointer so that the input can be destroyed in the middle of the test while a packet is
  // still in use.
  auto input = std::make_unique<TCaptureInput>(
      "video=0",
      std::map<std::string, std::string>{{"framerate", "30"}, {"video_size", "400x300"}, {"capture_flags", "0"}});
  ASSERT_EQ(input->Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  std::set<const uint8_t *> pictures;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(input->Read(pkt));
    ASSERT_NE(pkt->buf, nullptr);
    // The data address identifies the picture. Releasing the packet right after lets its buffer go
    // back to be used again.
    pictures.insert(pkt->data);
    av_packet_unref(pkt);
  }
  // A reader that keeps up sees the same few pictures again and again.
  EXPECT_LE(pictures.size(), 4u);
  ASSERT_TRUE(input->Read(pkt));
  // The packet's own reference has to keep the picture alive once the input is gone; the two pixel
  // checks then read its start area and its very last pixel.
  input.reset();
  EXPECT_EQ(test::FramePixel(pkt, 1600, 20, 20), 0xff0000u);
  EXPECT_EQ(test::FramePixel(pkt, 1600, 399, 299), 0xffffffu);
  av_packet_free(&pkt);
}

TEST_F(ScreenCaptureTest, PauseFlagKeepsNothingAndLeavesNoGap) {
  test::TLogCollector log;
  // Declared before the input and so destroyed after it: the flag exists for as long as the
  // grabber may look at it.
  TPauseFlag paused;
  TCaptureInput input("video=0", {{"framerate", "10"},
                                  {"video_size", "320x240"},
                                  {"capture_flags", "0"},
                                  {"pause_pointer", std::to_string(paused.Id())}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int64_t beforePause = -1;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    beforePause = pkt->pts;
    av_packet_unref(pkt);
  }
  paused.Set(true);
  // A frame taken just before the flag went up may still come.
  while (input.Read(pkt, 200)) {
    // Late frames move the reference on, so the step is measured from the last frame that really
    // came before the pause.
    beforePause = pkt->pts;
    av_packet_unref(pkt);
  }
  // The loop above ended with 200 ms of silence; these 1800 ms bring the pause to at least two
  // seconds.
  EXPECT_FALSE(input.Read(pkt, 1800)) << "a frame was taken while paused";
  paused.Set(false);
  ASSERT_TRUE(input.Read(pkt));
  // The next frame follows on the frame grid as if there had been no pause.
  const int64_t step = pkt->pts - beforePause;
  av_packet_free(&pkt);
  EXPECT_GT(step, 0);
  // One period is 100,000 microseconds, so the bound leaves room for a late frame, while a pause
  // counted into the stamps would give a step above 2,000,000.
  EXPECT_LT(step, 250000);
  // The paused time must not be reported as lost frames either.
  for (const test::TLogLine &line : log.Lines()) EXPECT_EQ(line.text.find("We lost"), std::string::npos) << line.text;
  std::printf("pause of 2 s at 10 fps: the next frame %.3f s after the last before it\n", step / 1e6);
}

}  // namespace
}  // namespace lumo
