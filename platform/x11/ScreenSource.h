#pragma once
// The source of the screen grabber: a display connection of its own, the window that is recorded
// (the root for the whole screen) and an off-screen image of the grabbed rectangle. The image lives
// in a MIT-SHM segment when the server offers it, else in ordinary memory filled by XGetImage.
//
// Pixels are read from the root window at the source window's current place, so a moved window
// is followed and what covers it is recorded, as on the screen; parts of the rectangle outside the
// screen come out black.
//
// Threads: made on the opening thread, then used by the grabber thread alone.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>

#include "platform/x11/WindowGeometry.h"
#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

class TScreenSource {
 public:
  // Connects and resolves window (see SourceWindow). null and an error code (an X error code, or
  // -1 when there is no display) on failure.
  static std::unique_ptr<TScreenSource> Open(Window window, bool client, int *errorCode);
  ~TScreenSource();
  TScreenSource(const TScreenSource &) = delete;
  TScreenSource &operator=(const TScreenSource &) = delete;

  Display *display() const { return display_.get(); }
  Window window() const { return window_; }
  int ScreenWidth() const;
  int ScreenHeight() const;
  // Bits per pixel of the server's ZPixmap format for the root depth.
  int BitsPerPixel() const;
  // The source window's rectangle in root coordinates.
  bool SourceRect(TRect *rect, int *errorCode) const;

  enum class TImageKind { SharedWhereOffered, Plain };
  // Makes the off-screen image of width x height (in shared memory where the server offers it,
  // unless Plain is asked for); false and an error code on failure.
  bool CreateImage(int width, int height, int *errorCode, TImageKind kind = TImageKind::SharedWhereOffered);
  bool UsesShm() const { return shmAttached_; }
  int BytesPerLine() const { return image_ != nullptr ? image_->bytes_per_line : 0; }
  int ImageBitsPerPixel() const { return image_ != nullptr ? image_->bits_per_pixel : 0; }
  uint8_t *Pixels() const { return image_ != nullptr ? reinterpret_cast<uint8_t *>(image_->data) : nullptr; }

  // Copies the rectangle at (x, y) of the source window into the image; false and an X error
  // code when the window is gone or the server refuses.
  bool Grab(int x, int y, int *errorCode);

 private:
  TScreenSource() = default;
  void DestroyImage();
  bool GrabClipped(int rootX, int rootY, int *errorCode);

  TDisplayPtr display_;
  Window window_ = 0;
  XImage *image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool shmAttached_ = false;
};

}  // namespace lumo::platform::x11
