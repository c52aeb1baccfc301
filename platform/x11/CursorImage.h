#pragma once
// The pointer image from XFixes (premultiplied ARGB) and its drawing into a frame.
//
// Threads: the caller's display connection, on the caller's thread.

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <memory>

namespace lumo::platform::x11 {

struct TCursorImageDeleter {
  void operator()(XFixesCursorImage *image) const { XFree(image); }
};
using TCursorImagePtr = std::unique_ptr<XFixesCursorImage, TCursorImageDeleter>;

enum class TCursorResult {
  Showing,  // *image holds the pointer
  Hidden,   // the server shows no pointer image
  Failed    // *errorCode holds an X error code (BadRequest when XFixes is missing)
};

TCursorResult GetCursorImage(Display *display, TCursorImagePtr *image, int *errorCode);

// Alpha-blends image with its top-left corner at (x, y) of a frame of 24 or 32 bits per pixel
// (blue, green, red byte order); the parts outside the frame are cut off. False for other depths.
bool DrawCursor(const XFixesCursorImage &image, int x, int y, uint8_t *frame, int width, int height, int bytesPerLine,
                int bitsPerPixel);

}  // namespace lumo::platform::x11
