#pragma once
// Helpers for the tests that open "gdicapture" against the test environment's X display and
// sound server: a display connection of the test's own with a window it paints, and an opened
// capture input.

// gtest comes before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/CaptureResources.h"

namespace lumo::test {

// Fails the current test with a message naming the missing server; true when both are there.
bool DisplayPresent();
bool SoundServerPresent();

struct TBlock {
  int x, y, width, height;
  uint32_t rgb;  // 0xRRGGBB
};

// A connection of the test's own and windows it paints with solid blocks.
class TTestDisplay {
 public:
  TTestDisplay();
  ~TTestDisplay();
  Display *display() const { return display_; }
  // An override-redirect window at (x, y) filled with background and the blocks (window coordinates).
  Window CreateWindow(int x, int y, int width, int height, uint32_t background, const std::vector<TBlock> &blocks);
  void Paint(Window window, int width, int height, uint32_t background, const std::vector<TBlock> &blocks);
  void WarpPointer(int x, int y);
  // 0xRRGGBB of the screen at (x, y).
  uint32_t ScreenPixel(int x, int y);
  unsigned long Pixel(uint32_t rgb) const;

 private:
  Display *display_ = nullptr;
  std::vector<Window> windows_;
};

// One opened capture input.
class TCaptureInput {
 public:
  // Opens url with the options; Result() tells the outcome.
  TCaptureInput(const std::string &url, const std::map<std::string, std::string> &options);
  ~TCaptureInput();
  int Result() const { return result_; }
  AVFormatContext *context() const { return s_; }
  TCaptureContext *capture() const { return static_cast<TCaptureContext *>(s_->priv_data); }
  // Reads the next packet, waiting up to timeoutMs; false when none came.
  bool Read(AVPacket *pkt, int timeoutMs = 3000);
  void Close();

 private:
  AVFormatContext *s_ = nullptr;
  int result_ = 0;
};

// An Xvfb of the test's own, for tests that change the screen's depth or kill the server. While
// alive, DISPLAY names it; the old value comes back with the destructor.
class TPrivateXServer {
 public:
  // screen: Xvfb's -screen value, such as "1280x720x16". Started() tells whether it runs.
  explicit TPrivateXServer(const std::string &screen);
  ~TPrivateXServer();
  bool Started() const { return pid_ > 0; }
  const std::string &Name() const { return name_; }
  void Kill();  // SIGKILL, and waits for it

 private:
  // How long a loaded machine may take to start the server.
  static constexpr int kStartTimeoutMs = 10000;
  int pid_ = -1;
  std::string name_;
  std::string oldDisplay_;
};

// The BGRA pixel at (x, y) of a frame of the given row size, as 0xRRGGBB.
uint32_t FramePixel(const AVPacket *pkt, int bytesPerLine, int x, int y);

}  // namespace lumo::test
