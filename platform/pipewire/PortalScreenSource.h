#pragma once
// The screen of a Wayland session behind the screen grabber's source interface: the ScreenCast
// portal hands out one monitor, a PipeWire stream brings its pictures. A compositor sends a
// picture only when the screen changes, so every grab takes the newest picture there is (the
// last one again while the screen stands still) and copies its rectangle once into the grabber's
// pooled picture, which becomes the packet's payload.
//
// Windows have no address a program can give on Wayland, so only the whole screen (window 0) is
// served. The pointer comes drawn into the pictures by the compositor when it is asked for, so
// GetCursor always says hidden.
//
// Threads: opened and destroyed on the opening thread; Grab and GetCursor run on the
// grabber thread (see TPipeWireStream for the stream's own thread).

#include <memory>
#include <string>

#include "platform/ScreenSource.h"
#include "platform/pipewire/PipeWireStream.h"
#include "platform/pipewire/PortalScreenCast.h"

namespace lumo::platform::pipewire {

class TPortalScreenSource final : public TScreenSource {
 public:
  // window must be 0. null and the failure (code -1, the portal's or PipeWire's reason) on error.
  static std::unique_ptr<TPortalScreenSource> Open(uint64_t window, const TPortalRequest &request,
                                                   TSourceOpenError *error);

  std::string Name() const override { return "the screen cast portal"; }
  int ScreenWidth() const override { return stream_->Width(); }
  int ScreenHeight() const override { return stream_->Height(); }
  TPixelLayout PixelLayout() const override;
  bool SourceRect(TRect *rect, int *errorCode) const override;
  std::unique_ptr<TScreenImage> CreateImage(int width, int height, int *errorCode) override;
  bool Grab(int x, int y, TScreenImage *image, int *errorCode) override;
  TCursorResult GetCursor(TCursorImage *cursor, int *errorCode) override;
  std::string ErrorText(int errorCode) const override;

  bool CursorEmbedded() const { return portal_->CursorEmbedded(); }
  // The token for the next cast of the same monitor, empty when the portal gave none.
  const std::string &RestoreToken() const { return portal_->RestoreToken(); }
  TPipeWireStream &Stream() { return *stream_; }

 private:
  TPortalScreenSource() = default;
  // The stream goes before the portal session that feeds it.
  std::unique_ptr<TPortalScreenCast> portal_;
  std::unique_ptr<TPipeWireStream> stream_;
  bool waitedForPicture_ = false;
};

}  // namespace lumo::platform::pipewire
