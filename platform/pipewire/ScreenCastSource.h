#pragma once
// The screen of a Wayland session as a source of pictures: the ScreenCast portal's handshake
// followed by a PipeWire stream on the monitor it hands out.
//
// Threads: Open and the destructor run on the opening thread; the picture calls on one other
// thread (see TPipeWireStream).

#include <memory>
#include <string>

#include "platform/pipewire/PipeWireStream.h"
#include "platform/pipewire/PortalScreenCast.h"

namespace lumo::platform::pipewire {

class TScreenCastSource {
 public:
  // null and a one-line message on failure; every wait inside is bounded.
  static std::unique_ptr<TScreenCastSource> Open(const TPortalRequest &request, std::string *error);

  int Width() const { return stream_->Width(); }
  int Height() const { return stream_->Height(); }
  bool CursorEmbedded() const { return portal_->CursorEmbedded(); }
  const std::string &RestoreToken() const { return portal_->RestoreToken(); }
  TPipeWireStream &Stream() { return *stream_; }

 private:
  TScreenCastSource() = default;
  // Declared so that the stream goes before the portal session that feeds it.
  std::unique_ptr<TPortalScreenCast> portal_;
  std::unique_ptr<TPipeWireStream> stream_;
};

}  // namespace lumo::platform::pipewire
