// The border around the recorded rectangle, seen from a display connection of the test's own.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <X11/extensions/shape.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include "capture/FrameForm.h"
#include "capture/CaptureResources.h"
#include "platform/ScreenSource.h"
// clang-format on

namespace lumo {
namespace {

using Clock = std::chrono::steady_clock;
using test::TCaptureInput;

constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kYellow = 0xffff00;
constexpr uint32_t kBlue = 0x0000ff;

struct TGeometry {
  int x, y, width, height;
};

// XGetWindowAttributes gives the position relative to the parent, so for a direct child of the
// root window x and y are screen coordinates.
TGeometry Geometry(Display *d, Window w) {
  XWindowAttributes attributes;
  XGetWindowAttributes(d, w, &attributes);
  return {attributes.x, attributes.y, attributes.width, attributes.height};
}

// Searches the children of the root window, so a window nested deeper is not found. The id is only
// compared with the list and never sent to the server, so asking about a destroyed window raises
// no X error.
bool Exists(Display *d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  const bool found = std::find(children, children + count, w) != children + count;
  XFree(children);
  return found;
}

// Takes x and y relative to the window's own corner, the coordinates in which the shape rectangles
// are given. The bounding shape is what the server shows of the window, so a point outside it
// belongs to whatever lies beneath.
bool InShape(Display *d, Window w, int x, int y) {
  int count = 0, ordering = 0;
  XRectangle *rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  bool inside = false;
  for (int i = 0; i < count; ++i) {
    // The far edges are exclusive: a rectangle at x 0 with width 2 holds columns 0 and 1, not 2.
    inside |= x >= rects[i].x && x < rects[i].x + rects[i].width && y >= rects[i].y && y < rects[i].y + rects[i].height;
  }
  XFree(rects);
  return inside;
}

// Waits up to timeoutMs for the screen at (x, y) to show rgb.
bool Shows(test::TTestDisplay &screen, int x, int y, uint32_t rgb, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The pixel is read before the deadline is checked, so a colour that is already there is found
  // without a sleep, even with a timeout of 0.
  do {
    if (screen.ScreenPixel(x, y) == rgb) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return false;
}

// Gives each test a display connection separate from the input's, so that it sees the border as
// any other X client would.
class FrameFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::DisplayPresent());
    screen_ = std::make_unique<test::TTestDisplay>();
    // Parks the pointer in the far corner, away from the pixels near the top left that the tests
    // compare.
    screen_->WarpPointer(1919, 1079);
  }
  std::unique_ptr<test::TTestDisplay> screen_;
};

TEST_F(FrameFormTest, RingStandsJustOutsideTheRectangleAndBlinksOnceReadingStarts) {
  screen_->CreateWindow(0, 0, 400, 300, kGrey, {});
  Display *d = screen_->display();
  TCaptureInput input("video=0", {{"capture_offset", "10,10"}, {"video_size", "320x240"}, {"capture_flags", "1"}});
  ASSERT_EQ(input.Result(), 0);
  ASSERT_NE(input.capture()->owned->borderWindow, nullptr);
  const Window border = input.capture()->owned->borderWindow->WindowId();
  const TGeometry g = Geometry(d, border);
  EXPECT_EQ(g.x, 8);
  EXPECT_EQ(g.y, 8);
  EXPECT_EQ(g.width, 324);
  EXPECT_EQ(g.height, 244);
  // Window coordinates: the ring is x 0..1 and 322..323, y 0..1 and 242..243.
  for (auto [x, y] : {std::pair{0, 0}, {1, 120}, {322, 5}, {323, 243}, {160, 242}, {160, 1}}) {
    EXPECT_TRUE(InShape(d, border, x, y)) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{2, 2}, {321, 241}, {160, 120}, {2, 120}, {160, 241}}) {
    EXPECT_FALSE(InShape(d, border, x, y)) << x << "," << y;
  }
  ASSERT_TRUE(Shows(*screen_, 8, 8, kYellow, 1000));
  for (auto [x, y] : {std::pair{9, 9}, {330, 100}, {331, 251}, {100, 250}})
    EXPECT_EQ(screen_->ScreenPixel(x, y), kYellow);
  for (auto [x, y] : {std::pair{10, 10}, {329, 249}, {7, 7}, {332, 100}, {100, 252}}) {
    EXPECT_EQ(screen_->ScreenPixel(x, y), kGrey);
  }
  // Steady before the first read.
  EXPECT_FALSE(Shows(*screen_, 8, 8, kBlue, 800));
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  // The ring is outside the rectangle, so no frame shows it.
  EXPECT_EQ(test::FramePixel(pkt, 320 * 4, 0, 0), kGrey);
  EXPECT_EQ(test::FramePixel(pkt, 320 * 4, 319, 239), kGrey);
  av_packet_free(&pkt);
  EXPECT_TRUE(Shows(*screen_, 8, 8, kBlue, 1500));
  EXPECT_TRUE(Shows(*screen_, 8, 8, kYellow, 1500));
  EXPECT_TRUE(Shows(*screen_, 8, 8, kBlue, 1500));
  input.Close();
  EXPECT_FALSE(Exists(d, border));
}

TEST_F(FrameFormTest, FollowsAMovedWindow) {
  const Window w = screen_->CreateWindow(200, 150, 300, 200, kGrey, {});
  TCaptureInput input("video=" + std::to_string(w), {{"capture_flags", "showframe+client"}});
  ASSERT_EQ(input.Result(), 0);
  Display *d = screen_->display();
  const Window border = input.capture()->owned->borderWindow->WindowId();
  TGeometry g = Geometry(d, border);
  EXPECT_EQ(g.x, 198);
  EXPECT_EQ(g.y, 148);
  EXPECT_EQ(g.width, 304);
  EXPECT_EQ(g.height, 204);
  XMoveWindow(d, w, 400, 300);
  XSync(d, False);
  const auto deadline = Clock::now() + std::chrono::milliseconds(1000);
  while (Clock::now() < deadline && (g.x != 398 || g.y != 298)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    g = Geometry(d, border);
  }
  EXPECT_EQ(g.x, 398);
  EXPECT_EQ(g.y, 298);
}

// Pixels of picture (32 bits each) that are not pixel.
int OtherPixels(const platform::TScreenImage &picture, unsigned long pixel) {
  int other = 0;
  for (int row = 0; row < picture.Height(); ++row) {
    const uint8_t *line = picture.Pixels() + static_cast<size_t>(row) * picture.BytesPerLine();
    for (int column = 0; column < picture.Width(); ++column) {
      uint32_t value = 0;
      std::memcpy(&value, line + column * 4, 4);
      if ((value & 0xffffff) != pixel) ++other;
    }
  }
  return other;
}

// A grab right after a move would catch the ring at the window's old place, where it lies over the
// new one, unless the grab waits for the ring to follow. The test thread reads as the grabber
// would; the grabber thread itself waits for the first packet to be asked for.
TEST_F(FrameFormTest, GrabAfterAMoveHasNoRingInIt) {
  const Window w = screen_->CreateWindow(200, 150, 300, 200, kGrey, {});
  TCaptureInput input("video=" + std::to_string(w), {{"capture_flags", "showframe+client"}});
  ASSERT_EQ(input.Result(), 0);
  TCaptureContext *c = input.capture();
  ASSERT_EQ(c->bitsPerPixel, 32);
  int errorCode = 0;
  std::unique_ptr<platform::TScreenImage> picture = c->owned->source->CreateImage(c->width, c->height, &errorCode);
  ASSERT_NE(picture, nullptr);
  Display *d = screen_->display();
  const unsigned long grey = screen_->Pixel(kGrey);
  // Each place puts the ring of the one before across the window.
  for (int move = 0; move < 20; ++move) {
    const int x = move % 2 == 0 ? 350 : 200, y = move % 2 == 0 ? 250 : 150;
    XMoveWindow(d, w, x, y);
    XSync(d, False);
    ASSERT_TRUE(c->owned->source->Grab(0, 0, picture.get(), &errorCode)) << errorCode;
    ASSERT_EQ(OtherPixels(*picture, grey), 0) << "move " << move;
    const TGeometry ring = Geometry(d, c->owned->borderWindow->WindowId());
    EXPECT_EQ(ring.x, x - 2);
    EXPECT_EQ(ring.y, y - 2);
  }
}

// Voluntary context switches of a thread of this process so far: one per sleep or wait.
long Wakeups(uint32_t threadId) {
  // Linux keeps these counters for each thread under /proc/self/task, so the id has to be the
  // kernel's thread id.
  std::ifstream status("/proc/self/task/" + std::to_string(threadId) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The match must be at the start of the line, otherwise the nonvoluntary counter would fit
    // too. The name with its colon is 24 characters long, and stol skips the white space before
    // the number.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  // The thread has no status file, or the file has no such line. The caller checks for a negative
  // count before it measures.
  return -1;
}

TEST_F(FrameFormTest, FlashThreadSleepsUntilTheBlinkOrAnEvent) {
  TCaptureInput input("video=0", {{"video_size", "100x100"}, {"capture_flags", "showframe"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));  // blinking from now on
  av_packet_free(&pkt);
  uint32_t thread = 0;
  for (int i = 0; i < 100 && thread == 0; ++i) {
    thread = input.capture()->owned->borderWindow->FlashThreadId();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(thread, 0u);
  const long before = Wakeups(thread);
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  // Four blinks in two seconds, with a wait or two each; polling every 10 ms would be 200.
  EXPECT_LT(Wakeups(thread) - before, 40);
}

TEST_F(FrameFormTest, ComesBackOnTopWhenAnotherWindowIsRaisedOverIt) {
  TCaptureInput input("video=0",
                      {{"capture_offset", "50,50"}, {"video_size", "100x100"}, {"capture_flags", "showframe"}});
  ASSERT_EQ(input.Result(), 0);
  // Created after the border and large enough to hide the whole ring, which spans 48 to 151 in
  // both directions. Yellow at (48, 48) therefore means that the border was raised again.
  const Window cover = screen_->CreateWindow(0, 0, 300, 300, kGrey, {});
  Display *d = screen_->display();
  XRaiseWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(Shows(*screen_, 48, 48, kYellow, 1000));
}

TEST_F(FrameFormTest, ZeroOffsetPutsTheRingPartlyOffTheScreen) {
  TCaptureInput input("video=0", {{"video_size", "100x100"}, {"capture_flags", "showframe"}});
  ASSERT_EQ(input.Result(), 0);
  const TGeometry g = Geometry(screen_->display(), input.capture()->owned->borderWindow->WindowId());
  EXPECT_EQ(g.x, -2);
  EXPECT_EQ(g.y, -2);
  EXPECT_EQ(g.width, 104);
}

}  // namespace
}  // namespace lumo
