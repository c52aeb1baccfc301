#include "platform/pipewire/PortalScreenSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/FreeWith.h"

namespace lumo::platform::pipewire {

namespace {

// Format negotiation follows the portal's Start at once; the margin is for a loaded machine.
constexpr int kNegotiationTimeoutMs = 10000;
// The first grab waits this long for the compositor's first picture (it comes within some
// 200 ms); a compositor that sends none until the screen changes gets black frames meanwhile.
constexpr int kFirstPictureWaitMs = 2000;
constexpr int kBytesPerPixel = 4;
// The copy from the stream's buffer (page-aligned rows) runs at full speed only into memory
// aligned alike: a malloc'd block 16 bytes off a cache line takes twice the time.
constexpr size_t kRowAlignment = 64;

// A picture of the pool: the grab copies the stream's newest picture into it once, and the
// grabber hands these very bytes on as a packet's payload.
class TPortalImage final : public TScreenImage {
 public:
  TPortalImage(int width, int height) {
    width_ = width;
    height_ = height;
    bytesPerLine_ = width * kBytesPerPixel;
    const size_t size = (Size() + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    storage_.reset(static_cast<uint8_t *>(std::aligned_alloc(kRowAlignment, size)));
    pixels_ = storage_.get();
  }

 private:
  std::unique_ptr<uint8_t, TFreeWith<std::free>> storage_;
};

}  // namespace

std::unique_ptr<TPortalScreenSource> TPortalScreenSource::Open(uint64_t window, const TPortalRequest &request,
                                                               TSourceOpenError *error) {
  error->code = -1;
  if (window != 0) {
    error->reason = "a Wayland session records the whole screen only (video=0), not window " + std::to_string(window);
    return nullptr;
  }
  std::unique_ptr<TPortalScreenSource> source(new TPortalScreenSource);
  source->portal_ = TPortalScreenCast::Open(request, &error->reason);
  if (!source->portal_) return nullptr;
  source->stream_ = TPipeWireStream::Open(source->portal_->TakePipeWireFd(), source->portal_->NodeId(),
                                          kNegotiationTimeoutMs, &error->reason);
  if (!source->stream_) return nullptr;
  error->code = 0;
  return source;
}

TPixelLayout TPortalScreenSource::PixelLayout() const {
  // Pictures are handed on as B, G, R and a fourth byte: little-endian 0x??RRGGBB.
  TPixelLayout layout;
  layout.depth = 24;
  layout.bitsPerPixel = 32;
  layout.redMask = 0xff0000;
  layout.greenMask = 0x00ff00;
  layout.blueMask = 0x0000ff;
  return layout;
}

bool TPortalScreenSource::SourceRect(TRect *rect, int *errorCode) const {
  *rect = {0, 0, ScreenWidth(), ScreenHeight()};
  *errorCode = 0;
  return true;
}

std::unique_ptr<TScreenImage> TPortalScreenSource::CreateImage(int width, int height, int *errorCode) {
  auto image = std::make_unique<TPortalImage>(std::max(width, 1), std::max(height, 1));
  if (image->Pixels() == nullptr) {
    *errorCode = ENOMEM;
    return nullptr;
  }
  *errorCode = 0;
  return image;
}

bool TPortalScreenSource::Grab(int x, int y, TScreenImage *image, int *errorCode) {
  if (!waitedForPicture_) {
    stream_->WaitForPicture(kFirstPictureWaitMs);
    waitedForPicture_ = true;
  }
  if (!stream_->Failure().empty()) {
    *errorCode = kSourceConnectionLost;
    return false;
  }
  // Black until the compositor's first picture.
  if (!stream_->CopyPicture(x, y, image->Width(), image->Height(), image->Pixels(), image->BytesPerLine())) {
    std::memset(image->Pixels(), 0, image->Size());
  }
  return true;
}

TCursorResult TPortalScreenSource::GetCursor(TCursorImage *, int *errorCode) {
  *errorCode = 0;
  return TCursorResult::Hidden;
}

std::string TPortalScreenSource::ErrorText(int errorCode) const {
  const std::string failure = stream_->Failure();
  if (!failure.empty()) return failure;
  return "screen cast error " + std::to_string(errorCode);
}

}  // namespace lumo::platform::pipewire
