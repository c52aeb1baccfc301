#pragma once
// The screen source of an X server: a display connection of its own, the window that is recorded
// (the root for the whole screen), and pictures in MIT-SHM segments where the server offers them,
// else in ordinary memory filled by XGetImage.
//
// Pixels are read from the root window at the source window's current place, so a moved window
// is followed and what covers it is recorded, as on the screen; parts of the rectangle outside the
// screen come out black. A picture read while the window moved is read again at its new place;
// before each read of a window the before-read call lets the border catch up with it.
//
// Threads: made on the opening thread, then used by the grabber thread alone. Its pictures never
// call the server when destroyed (the server lets go of their segments when the connection
// closes), so they may go on any thread, also after the source.

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/ScreenSource.h"
#include "platform/x11/WindowGeometry.h"
#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

class TX11ScreenSource : public TScreenSource {
 public:
  // Connects and resolves window (see SourceWindow); null and the failure when it cannot.
  static std::unique_ptr<TX11ScreenSource> Open(Window window, bool client, TSourceOpenError *error);
  ~TX11ScreenSource() override;
  TX11ScreenSource(const TX11ScreenSource &) = delete;
  TX11ScreenSource &operator=(const TX11ScreenSource &) = delete;

  Display *display() const { return display_.get(); }
  Window window() const { return window_; }

  std::string Name() const override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  TPixelLayout PixelLayout() const override;
  bool SourceRect(TRect *rect, int *errorCode) const override;

  enum class TImageKind { SharedWhereOffered, Plain };
  std::unique_ptr<TScreenImage> CreateImage(int width, int height, int *errorCode) override {
    return CreateImage(width, height, errorCode, imageKind_);
  }
  std::unique_ptr<TScreenImage> CreateImage(int width, int height, int *errorCode, TImageKind kind);
  // Which kind CreateImage(width, height, errorCode) makes.
  void SetImageKind(TImageKind kind) { imageKind_ = kind; }
  static bool IsShared(const TScreenImage &image);

  bool Grab(int x, int y, TScreenImage *image, int *errorCode) override;
  TCursorResult GetCursor(TCursorImage *cursor, int *errorCode) override;
  void CountResources(int *others, int *windows) const override;
  std::string ErrorText(int errorCode) const override;

 private:
  TX11ScreenSource() = default;
  // Copies the rectangle at (rootX, rootY) of the screen into picture.
  bool GrabAt(int rootX, int rootY, TScreenImage *picture, int *errorCode);
  bool GrabClipped(int rootX, int rootY, XImage *image, int *errorCode);
  int LostOr(int errorCode) const;

  TDisplayPtr display_;
  Window window_ = 0;
  TImageKind imageKind_ = TImageKind::SharedWhereOffered;
};

}  // namespace lumo::platform::x11
