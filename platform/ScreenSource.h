#pragma once
// What the screen grabber reads pixels from: the screen of a display system, or one window on it.
// The grabber knows only this interface; platform/x11 serves it from an X server, and another
// display system plugs in behind OpenScreenSource.
//
// Threads: opened on the opening thread, then used by the grabber thread alone. A TScreenImage may
// be destroyed on any thread, also after the source that made it is gone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumo::platform {

struct TRect {
  int x;
  int y;
  int width;
  int height;
};

// How the source stores one pixel: the colour masks of a true-colour source (all 0 for a palette
// source) and, for a palette source, its colours as 0xRRGGBB by index.
struct TPixelLayout {
  int depth = 0;
  int bitsPerPixel = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  std::vector<uint32_t> palette;
};

// The pointer image: premultiplied ARGB, width x height, the hot spot inside it and the pointer's
// position on the screen.
struct TCursorImage {
  int x = 0;
  int y = 0;
  int xhot = 0;
  int yhot = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;
};

enum class TCursorResult {
  Showing,  // the cursor record holds the pointer
  Hidden,   // no pointer image is shown
  Failed    // *errorCode says why
};

// Error code of a source whose connection to the display is gone for good.
inline constexpr int kSourceConnectionLost = -2;

// One picture a grab fills: Height() rows from the top, BytesPerLine() apart.
class TScreenImage {
 public:
  virtual ~TScreenImage() = default;
  uint8_t *Pixels() const { return pixels_; }
  int BytesPerLine() const { return bytesPerLine_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  size_t Size() const { return static_cast<size_t>(bytesPerLine_) * static_cast<size_t>(height_); }

 protected:
  uint8_t *pixels_ = nullptr;
  int bytesPerLine_ = 0;
  int width_ = 0;
  int height_ = 0;
};

class TScreenSource {
 public:
  virtual ~TScreenSource() = default;

  // The display for messages, such as "display :0".
  virtual std::string Name() const = 0;
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  virtual TPixelLayout PixelLayout() const = 0;
  // The recorded window's rectangle in screen coordinates; false and an error code when it
  // cannot be had.
  virtual bool SourceRect(TRect *rect, int *errorCode) const = 0;

  // A picture of width x height for Grab (at least 1 x 1 is made); null and an error code when
  // none can be made.
  virtual std::unique_ptr<TScreenImage> CreateImage(int width, int height, int *errorCode) = 0;
  // Copies the rectangle at (x, y) of the recorded window into image, which this source made;
  // parts outside the screen come out black. False and an error code on failure
  // (kSourceConnectionLost when the display is gone).
  virtual bool Grab(int x, int y, TScreenImage *image, int *errorCode) = 0;

  // Called by Grab before each read of a followed window with the window's rectangle on the
  // screen; it returns once nothing drawn around the window (the capture border) still lies where
  // the window stood before, so that none of it shows in the picture. Set before the grabber
  // thread grabs; called on the grabber thread.
  using TBeforeRead = std::function<void(const TRect &window)>;
  void SetBeforeRead(TBeforeRead beforeRead) { beforeRead_ = std::move(beforeRead); }

  virtual TCursorResult GetCursor(TCursorImage *cursor, int *errorCode) = 0;

  // Resources the process holds on the display (windows and all others); 0 where not known.
  virtual void CountResources(int *others, int *windows) const {
    *others = 0;
    *windows = 0;
  }

  // A text for an error code of this source.
  virtual std::string ErrorText(int errorCode) const = 0;

 protected:
  void BeforeRead(const TRect &window) const {
    if (beforeRead_) beforeRead_(window);
  }

 private:
  TBeforeRead beforeRead_;
};

struct TSourceOpenError {
  int code = 0;        // platform error code; -1 when there is no display
  std::string reason;  // what failed, naming the display
};

// Opens the source for window (0: the whole screen; client: the window itself rather than its
// frame); null and the failure on error.
std::unique_ptr<TScreenSource> OpenScreenSource(uint64_t window, bool client, TSourceOpenError *error);

}  // namespace lumo::platform
