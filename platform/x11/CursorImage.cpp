#include "platform/x11/CursorImage.h"

#include <algorithm>

#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

TCursorResult GetCursorImage(Display *display, TCursorImagePtr *image, int *errorCode) {
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
    *errorCode = BadRequest;
    return TCursorResult::Failed;
  }
  TErrorTrap trap(display);
  image->reset(XFixesGetCursorImage(display));
  if (trap.ErrorCode() != 0) {
    image->reset();
    *errorCode = trap.ErrorCode();
    return TCursorResult::Failed;
  }
  return *image ? TCursorResult::Showing : TCursorResult::Hidden;
}

bool DrawCursor(const XFixesCursorImage &image, int x, int y, uint8_t *frame, int width, int height, int bytesPerLine,
                int bitsPerPixel) {
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  const int pixelBytes = bitsPerPixel / 8;
  const int left = std::max(0, -x), top = std::max(0, -y);
  const int right = std::min<int>(image.width, width - x), bottom = std::min<int>(image.height, height - y);
  for (int row = top; row < bottom; ++row) {
    uint8_t *out =
        frame + static_cast<ptrdiff_t>(y + row) * bytesPerLine + static_cast<ptrdiff_t>(x + left) * pixelBytes;
    // XFixes hands each 32-bit ARGB pixel in an unsigned long.
    const unsigned long *in = image.pixels + static_cast<ptrdiff_t>(row) * image.width + left;
    for (int column = left; column < right; ++column, ++in, out += pixelBytes) {
      const uint32_t argb = static_cast<uint32_t>(*in);
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      const uint32_t keep = 255 - alpha;
      // Premultiplied source: out = src + dst * (1 - alpha), rounded.
      out[0] = static_cast<uint8_t>((argb & 0xff) + (out[0] * keep + 127) / 255);
      out[1] = static_cast<uint8_t>(((argb >> 8) & 0xff) + (out[1] * keep + 127) / 255);
      out[2] = static_cast<uint8_t>(((argb >> 16) & 0xff) + (out[2] * keep + 127) / 255);
    }
  }
  return true;
}

}  // namespace lumo::platform::x11
