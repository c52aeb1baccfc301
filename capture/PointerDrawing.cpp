/*
 * Blends the pointer pixel by pixel: it cuts the image to the frame, widens each frame channel to
 * 8 bits, mixes in the premultiplied source and packs the result back by the layout's masks.
 * Working from masks lets one loop serve 16, 24 and 32 bit pixels.
 */
#include "capture/PointerDrawing.h"

#include <algorithm>
#include <cstddef>

namespace lumo {

namespace {

// One colour channel of a true-colour pixel: where its bits stand and their largest value.
struct TChannel {
  int shift = 0;
  uint32_t maximum = 0;

  explicit TChannel(uint32_t mask) {
    // An empty mask has no lowest set bit, so the search below would never find one.
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    // The mask's bits must be adjacent: 0x07e0 gives shift 5 and maximum 63.
    maximum = mask >> shift;
  }
  uint32_t To8(uint32_t pixel) const {
    // Scales with rounding: a 5-bit 16 becomes 132, and From8 turns 132 back into 16.
    return maximum == 255 ? (pixel >> shift) & 255 : (((pixel >> shift) & maximum) * 255 + maximum / 2) / maximum;
  }
  uint32_t From8(uint32_t value) const { return (maximum == 255 ? value : (value * maximum + 127) / 255) << shift; }
};

uint32_t LoadPixel(const uint8_t *p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

void StorePixel(uint8_t *p, int bytes, uint32_t value) {
  for (int i = 0; i < bytes; ++i, value >>= 8) p[i] = static_cast<uint8_t>(value);
}

}  // namespace

bool DrawPointerImage(const platform::TCursorImage &image, int x, int y, const platform::TPixelLayout &layout,
                      uint8_t *frame, int width, int height, int bytesPerLine) {
  const int bpp = layout.bitsPerPixel;
  if ((bpp != 16 && bpp != 24 && bpp != 32) || layout.redMask == 0 || layout.greenMask == 0 || layout.blueMask == 0) {
    return false;
  }
  const int pixelBytes = bpp / 8;
  const TChannel red(layout.redMask), green(layout.greenMask), blue(layout.blueMask);
  const uint32_t colourBits = layout.redMask | layout.greenMask | layout.blueMask;
  // With x = -5 and a 32 pixel wide image, columns 5 to 31 are drawn; an image wholly outside
  // leaves an empty range.
  const int left = std::max(0, -x), top = std::max(0, -y);
  const int right = std::min(image.width, width - x), bottom = std::min(image.height, height - y);
  for (int row = top; row < bottom; ++row) {
    uint8_t *out =
        frame + static_cast<ptrdiff_t>(y + row) * bytesPerLine + static_cast<ptrdiff_t>(x + left) * pixelBytes;
    const uint32_t *in = image.argb.data() + static_cast<ptrdiff_t>(row) * image.width + left;
    for (int column = left; column < right; ++column, ++in, out += pixelBytes) {
      const uint32_t argb = *in;
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      const uint32_t keep = 255 - alpha;
      const uint32_t pixel = LoadPixel(out, pixelBytes);
      // Premultiplied source: out = src + dst * (1 - alpha), rounded.
      const uint32_t r = ((argb >> 16) & 0xff) + (red.To8(pixel) * keep + 127) / 255;
      const uint32_t g = ((argb >> 8) & 0xff) + (green.To8(pixel) * keep + 127) / 255;
      const uint32_t b = (argb & 0xff) + (blue.To8(pixel) * keep + 127) / 255;
      // Bits outside the masks are written back as they were.
      const uint32_t padding = pixel & ~colourBits;
      // The sums are capped because a colour larger than its alpha could pass 255 and spill into
      // the next channel.
      StorePixel(
          out, pixelBytes,
          padding | red.From8(std::min(r, 255u)) | green.From8(std::min(g, 255u)) | blue.From8(std::min(b, 255u)));
    }
  }
  return true;
}

}  // namespace lumo
