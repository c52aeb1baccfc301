#pragma once
// Draws the pointer into a grabbed frame of any true-colour layout.
//
// Threads: the grabber thread.

#include <cstdint>

#include "platform/ScreenSource.h"

namespace lumo {

// Alpha-blends the premultiplied pointer image with its top-left corner at (x, y) of a frame of
// width x height pixels, rows bytesPerLine apart, stored as layout says (little-endian pixels of
// 16, 24 or 32 bits); the parts outside the frame are cut off. False for a palette or another
// pixel size.
bool DrawPointerImage(const platform::TCursorImage &image, int x, int y, const platform::TPixelLayout &layout,
                      uint8_t *frame, int width, int height, int bytesPerLine);

}  // namespace lumo
