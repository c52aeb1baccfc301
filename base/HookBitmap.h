#pragma once
// The bitmap a video hook draws on: a plain pixel buffer. Rows are stored top row first, each
// RowSize() bytes long (width × storage bits per pixel, rounded up to 32 bits), so a host can wrap
// the same memory directly (QImage(Bits(), Width(), Height(), RowSize(), format) with Format_RGB32,
// Format_BGR888, Format_RGB16, Format_RGB555, or Format_Indexed8 with Palette() as colour table).
//
// Pixel layouts, little-endian, from the most significant bit down:
//   pf8bit   one byte BBGGGRRR, an index into Palette()
//   pf15bit  16 bits 0 RRRRR GGGGG BBBBB
//   pf16bit  16 bits RRRRR GGGGGG BBBBB
//   pf24bit  bytes B, G, R
//   pf32bit  bytes B, G, R, A
//
// Threads: the converter that owns the bitmap sizes and fills it on the task's worker; a host that
// draws on it holds CanvasLock() while it does (the video hook holds it for the handler's call).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/FreeWith.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace lumo {

enum class TPixelLayout { pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

class THookBitmap {
 public:
  THookBitmap() = default;
  THookBitmap(const THookBitmap &) = delete;
  THookBitmap &operator=(const THookBitmap &) = delete;

  // Bytes per row for a width at a layout; -1 when the width is negative or too large.
  static int RowSizeFor(int width, TPixelLayout layout);
  static int BitsPixelOf(TPixelLayout layout);

  // Changing the layout or the size keeps the memory when it is large enough; the pixels are then
  // undefined. Sizes that do not fit in memory throw std::length_error, negative ones
  // std::invalid_argument.
  void SetPixelLayout(TPixelLayout layout);
  void SetSize(int width, int height);

  TPixelLayout PixelLayout() const { return layout_; }
  int BitsPixel() const { return BitsPixelOf(layout_); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int RowSize() const { return rowSize_; }
  uint8_t *Bits() { return bits_.get(); }
  const uint8_t *Bits() const { return bits_.get(); }
  uint8_t *ScanLine(int row) { return bits_.get() + static_cast<size_t>(row) * rowSize_; }
  const uint8_t *ScanLine(int row) const { return bits_.get() + static_cast<size_t>(row) * rowSize_; }

  // The colours of the 256 pf8bit indexes, as 0xAARRGGBB (opaque).
  static const std::array<uint32_t, 256> &Palette();

  // Held by whoever draws on the pixels from outside the converter.
  std::mutex &CanvasLock() { return canvasLock_; }

 private:
  void Reallocate(TPixelLayout layout, int width, int height);

  TPixelLayout layout_ = TPixelLayout::pf32bit;
  int width_ = 0;
  int height_ = 0;
  int rowSize_ = 0;
  std::unique_ptr<uint8_t, TFreeWith<av_free>> bits_;
  size_t capacity_ = 0;
  std::mutex canvasLock_;
};

}  // namespace lumo
