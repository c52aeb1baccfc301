#include "base/HookBitmap.h"

#include <limits>
#include <stdexcept>

extern "C" {
#include <libavutil/mem.h>
}

namespace lumo {

namespace {

// 15-bit pixels are stored in 16 bits, as in every 15-bit bitmap.
int StorageBits(TPixelLayout layout) {
  // The row size depends on this: 32 pixels take 64 bytes, where 15 bits each would give 60.
  return layout == TPixelLayout::pf15bit ? 16 : THookBitmap::BitsPixelOf(layout);
}

std::array<uint32_t, 256> MakeBgr8Palette() {
  std::array<uint32_t, 256> palette{};
  for (uint32_t index = 0; index < palette.size(); ++index) {
    // The levels FFmpeg's scaler reads BGR8 with, so that a host and the back conversion agree.
    uint32_t red = (index & 7) * 36;
    uint32_t green = ((index >> 3) & 7) * 36;
    uint32_t blue = (index >> 6) * 85;
    // Opaque, with red in bits 16 to 23. Index 74 (binary 01 001 010) has red 2, green 1 and blue
    // 1, giving 72, 36 and 85, or 0xff482455.
    palette[index] = 0xff000000u | red << 16 | green << 8 | blue;
  }
  return palette;
}

}  // namespace

int THookBitmap::BitsPixelOf(TPixelLayout layout) {
  switch (layout) {
    case TPixelLayout::pf8bit: return 8;
    case TPixelLayout::pf15bit: return 15;
    case TPixelLayout::pf16bit: return 16;
    case TPixelLayout::pf24bit: return 24;
    case TPixelLayout::pf32bit: return 32;
  }
  return 32;
}

int THookBitmap::RowSizeFor(int width, TPixelLayout layout) {
  if (width < 0) return -1;
  // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16 bytes. The
  // 64-bit product cannot overflow before the range check.
  int64_t bytes = (static_cast<int64_t>(width) * StorageBits(layout) + 31) / 32 * 4;
  return bytes > std::numeric_limits<int>::max() ? -1 : static_cast<int>(bytes);
}

const std::array<uint32_t, 256> &THookBitmap::Palette() {
  static const std::array<uint32_t, 256> palette = MakeBgr8Palette();
  return palette;
}

void THookBitmap::SetPixelLayout(TPixelLayout layout) {
  if (layout != layout_) Reallocate(layout, width_, height_);
}

void THookBitmap::SetSize(int width, int height) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
  // The test of bits_ makes even an unchanged size allocate when there is no block yet.
  if (width != width_ || height != height_ || !bits_) Reallocate(layout_, width, height);
}

void THookBitmap::Reallocate(TPixelLayout layout, int width, int height) {
  int rowSize = RowSizeFor(width, layout);
  if (rowSize < 0) throw std::length_error("bitmap too wide");
  size_t needed = static_cast<size_t>(rowSize) * static_cast<size_t>(height);
  if (!bits_ || needed > capacity_) {
    // At least one byte, so that Bits() of an empty bitmap is still a valid address.
    decltype(bits_) bits(static_cast<uint8_t *>(av_mallocz(needed ? needed : 1)));
    if (!bits) throw std::length_error("bitmap too large");
    bits_ = std::move(bits);
    capacity_ = needed;
  }
  layout_ = layout;
  width_ = width;
  height_ = height;
  rowSize_ = rowSize;
}

}  // namespace lumo
