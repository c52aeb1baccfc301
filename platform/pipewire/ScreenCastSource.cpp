#include "platform/pipewire/ScreenCastSource.h"

namespace lumo::platform::pipewire {

namespace {

// Format negotiation follows the portal's Start at once; the margin is for a loaded machine.
constexpr int kNegotiationTimeoutMs = 10000;

}  // namespace

std::unique_ptr<TScreenCastSource> TScreenCastSource::Open(const TPortalRequest &request, std::string *error) {
  std::unique_ptr<TScreenCastSource> source(new TScreenCastSource);
  source->portal_ = TPortalScreenCast::Open(request, error);
  if (!source->portal_) return nullptr;
  source->stream_ =
      TPipeWireStream::Open(source->portal_->TakePipeWireFd(), source->portal_->NodeId(), kNegotiationTimeoutMs, error);
  if (!source->stream_) return nullptr;
  return source;
}

}  // namespace lumo::platform::pipewire
