#pragma once
// The picture converter of the video hooks and the preview: FFmpeg pictures into the hook bitmap
// and back. One converter serves one task's worker thread; only the bitmap's pixels are shared
// with a host, under the bitmap's canvas lock.

#include <memory>
#include <stdexcept>
#include <string>

#include "base/AVPicture.h"
#include "base/HookBitmap.h"
#include "platform/FreeWith.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace lumo {

// Bits per pixel other than 8, 15, 16, 24 and 32. The text is "Invalid BitsPixel %d".
class EInvalidBitsPixel : public std::invalid_argument {
 public:
  explicit EInvalidBitsPixel(int bitsPixel);
  int BitsPixel() const { return bitsPixel_; }

 private:
  int bitsPixel_;
};

class TFormatConverter {
 public:
  TFormatConverter();
  ~TFormatConverter();
  TFormatConverter(const TFormatConverter &) = delete;
  TFormatConverter &operator=(const TFormatConverter &) = delete;

  // 8, 15, 16, 24 or 32 (the default); anything else throws EInvalidBitsPixel and changes nothing.
  void SetBitsPixel(int bitsPixel);
  int BitsPixel() const { return THookBitmap::BitsPixelOf(bitmap_.PixelLayout()); }
  // The FFmpeg format of the bitmap's pixels: BGR8, RGB555LE, RGB565LE, BGR24 or BGRA.
  AVPixelFormat PixelFormat() const { return pixelFormat_; }

  THookBitmap &Bitmap() { return bitmap_; }

  // Sizes the bitmap to width × height and brings the picture into the bitmap's format: the
  // picture itself when it is in that format with an even size and rows of the bitmap's row size,
  // else the conversion buffer, scaled into. With copy, the rows then go into the bitmap. The
  // picture used is remembered for BitmapToPicture, so a caller's picture must stay valid until
  // then. False, with ErrorText(), on failure.
  bool PictureToBitmap(TAVPicture *picture, AVPixelFormat pixFmt, bool copy, int height, int width);
  // Copies the bitmap's rows into the picture last converted (none after a failure).
  void BitmapToPicture();
  // Scales the conversion buffer into picture, in pixFmt, when the picture last converted of
  // that size went through the buffer; fails otherwise.
  bool BackConvert(TAVPicture *picture, AVPixelFormat pixFmt, int height, int width);

  // Whether the picture last converted is the conversion buffer (then BackConvert is needed to
  // bring the bitmap's changes into the caller's picture).
  bool LastPictureIsBuffer() const { return lastPicture_ == &bufferPicture_; }
  const TAVPicture *LastPicture() const { return lastPicture_; }

  const std::string &ErrorText() const { return errorText_; }

 private:
  using TSwsPtr = std::unique_ptr<SwsContext, TFreeWith<sws_freeContext>>;
  using TBufferPtr = std::unique_ptr<uint8_t, TFreeWith<av_free>>;

  bool ConvertToBuffer(const TAVPicture &picture, AVPixelFormat pixFmt, int height, int width);
  bool Fail(std::string text);
  bool GetCachedContext(TSwsPtr &context, int width, int height, AVPixelFormat from, AVPixelFormat to) const;

  AVPixelFormat pixelFormat_ = AV_PIX_FMT_BGRA;
  THookBitmap bitmap_;
  TBufferPtr buffer_;
  size_t bufferSize_ = 0;
  TAVPicture bufferPicture_{};
  int bufferWidth_ = 0;
  int bufferHeight_ = 0;
  TAVPicture *lastPicture_ = nullptr;
  const int scaleFlags_;
  TSwsPtr toRgbContext_;
  TSwsPtr fromRgbContext_;
  std::string errorText_;
};

}  // namespace lumo
