#include "base/FFUtils.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace lumo {

namespace {

// av_strerror fills in a generic text even for a code it does not know, so its result can be
// ignored.
std::string ErrorString(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string InvalidBitsPixelText(int bitsPixel) {
  return "Invalid BitsPixel " + std::to_string(bitsPixel);
}

// One row ties a depth to both the bitmap's layout and FFmpeg's format, so the two can only change
// together.
struct TLayoutFormat {
  int bitsPixel;
  TPixelLayout layout;
  AVPixelFormat format;
};

// 15- and 16-bit bitmaps hold red in the high bits (as every 15/16-bit bitmap and QImage's RGB555
// and RGB16 do), which FFmpeg calls RGB555LE and RGB565LE; the BGR variants would swap red and blue
// in everything a host draws.
constexpr TLayoutFormat kLayoutFormats[] = {
    {8, TPixelLayout::pf8bit, AV_PIX_FMT_BGR8},       {15, TPixelLayout::pf15bit, AV_PIX_FMT_RGB555LE},
    {16, TPixelLayout::pf16bit, AV_PIX_FMT_RGB565LE}, {24, TPixelLayout::pf24bit, AV_PIX_FMT_BGR24},
    {32, TPixelLayout::pf32bit, AV_PIX_FMT_BGRA},
};

// The scaler may read and write a little past the last row in its vector code.
constexpr size_t kBufferPadding = AV_INPUT_BUFFER_PADDING_SIZE;

}  // namespace

EInvalidBitsPixel::EInvalidBitsPixel(int bitsPixel)
    : std::invalid_argument(InvalidBitsPixelText(bitsPixel)), bitsPixel_(bitsPixel) {}

TFormatConverter::TFormatConverter() : scaleFlags_(SWS_BICUBIC) {}

TFormatConverter::~TFormatConverter() = default;

void TFormatConverter::SetBitsPixel(int bitsPixel) {
  for (const TLayoutFormat &entry : kLayoutFormats) {
    if (entry.bitsPixel != bitsPixel) continue;
    if (entry.format != pixelFormat_) {
      // The bitmap goes first because its reallocation can throw; pixelFormat_ then still matches
      // the unchanged layout.
      bitmap_.SetPixelLayout(entry.layout);
      pixelFormat_ = entry.format;
      // What was converted before is in the old format.
      lastPicture_ = nullptr;
    }
    return;
  }
  throw EInvalidBitsPixel(bitsPixel);
}

// Returns false so that callers can fail in one statement. A later success does not clear the
// text, so it means something only right after a false.
bool TFormatConverter::Fail(std::string text) {
  errorText_ = std::move(text);
  return false;
}

// Source and destination share one size. A context is reused while size and formats stay the same;
// on failure the old one is gone too, and the next call starts from null.
bool TFormatConverter::GetCachedContext(TSwsPtr &context, int width, int height, AVPixelFormat from,
                                        AVPixelFormat to) const {
  // The call frees the context it is given whenever it does not return it.
  context.reset(sws_getCachedContext(context.release(), width, height, from, width, height, to, scaleFlags_, nullptr,
                                     nullptr, nullptr));
  return context != nullptr;
}

bool TFormatConverter::ConvertToBuffer(const TAVPicture &picture, AVPixelFormat pixFmt, int height, int width) {
  const int rowSize = bitmap_.RowSize();
  const size_t needed = static_cast<size_t>(rowSize) * static_cast<size_t>(height) + kBufferPadding;
  if (needed > bufferSize_) {
    TBufferPtr grown(static_cast<uint8_t *>(av_malloc(needed)));
    if (!grown) return Fail("Cannot allocate the conversion buffer");
    buffer_ = std::move(grown);
    bufferSize_ = needed;
  }
  bufferPicture_ = TAVPicture{};
  bufferPicture_.data[0] = buffer_.get();
  bufferPicture_.linesize[0] = rowSize;
  bufferWidth_ = width;
  bufferHeight_ = height;

  if (!GetCachedContext(toRgbContext_, width, height, pixFmt, pixelFormat_))
    return Fail("Cannot initialize the toRGB conversion context");
  int scaled = sws_scale(toRgbContext_.get(), picture.data, picture.linesize, 0, height, bufferPicture_.data,
                         bufferPicture_.linesize);
  if (scaled < 0) return Fail(std::string("Cannot convert the picture to RGB: ") + ErrorString(scaled));
  return true;
}

bool TFormatConverter::PictureToBitmap(TAVPicture *picture, AVPixelFormat pixFmt, bool copy, int height, int width) {
  // Cleared first, so that after any failure below BitmapToPicture copies nothing and BackConvert
  // refuses.
  lastPicture_ = nullptr;
  if (!picture || width <= 0 || height <= 0) return Fail("Cannot initialize the toRGB conversion context");
  try {
    bitmap_.SetSize(width, height);
  } catch (const std::exception &error) {
    return Fail(error.what());
  }
  const int rowSize = bitmap_.RowSize();
  // Equal row sizes let whole rows be copied without adjusting the stride. A BGRA picture 6 pixels
  // wide needs 24 bytes a row; if its linesize is 64, it goes through the buffer.
  const bool direct = pixFmt == pixelFormat_ && width % 2 == 0 && height % 2 == 0 && picture->linesize[0] == rowSize;
  TAVPicture *source = picture;
  if (!direct) {
    if (!ConvertToBuffer(*picture, pixFmt, height, width)) return false;
    source = &bufferPicture_;
  }
  lastPicture_ = source;
  if (copy) {
    // Both possible sources have a linesize of rowSize here, so each copy stays within its row.
    // The cast keeps the offset from overflowing int in large pictures.
    for (int row = 0; row < height; ++row)
      std::memcpy(bitmap_.ScanLine(row), source->data[0] + static_cast<ptrdiff_t>(row) * source->linesize[0], rowSize);
  }
  return true;
}

// After a direct conversion this writes straight into the caller's picture; otherwise it updates
// only the buffer, and BackConvert must follow.
void TFormatConverter::BitmapToPicture() {
  if (!lastPicture_) return;
  const int rowSize = bitmap_.RowSize();
  for (int row = 0; row < bitmap_.Height(); ++row)
    std::memcpy(lastPicture_->data[0] + static_cast<ptrdiff_t>(row) * lastPicture_->linesize[0], bitmap_.ScanLine(row),
                rowSize);
}

bool TFormatConverter::BackConvert(TAVPicture *picture, AVPixelFormat pixFmt, int height, int width) {
  // Only a picture that went through the buffer has its pixels there; anything else would write
  // an older frame over this one.
  if (!picture || !LastPictureIsBuffer() || width != bufferWidth_ || height != bufferHeight_ ||
      !GetCachedContext(fromRgbContext_, width, height, pixelFormat_, pixFmt))
    return Fail("Cannot initialize the fromRGB conversion context");
  // Reads the buffer, not the bitmap, so edits made in the bitmap arrive only if BitmapToPicture
  // ran before.
  int scaled = sws_scale(fromRgbContext_.get(), bufferPicture_.data, bufferPicture_.linesize, 0, height, picture->data,
                         picture->linesize);
  if (scaled < 0) return Fail(std::string("Cannot convert the picture from RGB: ") + ErrorString(scaled));
  return true;
}

}  // namespace lumo
