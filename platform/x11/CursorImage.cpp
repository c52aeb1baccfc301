/*
 * Copies the current pointer image, its position and its hotspot into the caller's struct, telling
 * a failed request apart from a pointer that has no image.
 */
#include "platform/x11/CursorImage.h"

#include <X11/extensions/Xfixes.h>

#include <memory>

#include "platform/FreeWith.h"
#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

TCursorResult GetCursorImage(Display *display, TCursorImage *cursor, int *errorCode) {
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
    *errorCode = BadRequest;
    return TCursorResult::Failed;
  }
  TErrorTrap trap(display);
  std::unique_ptr<XFixesCursorImage, TFreeWith<XFree>> image(XFixesGetCursorImage(display));
  if (trap.ErrorCode() != 0) {
    *errorCode = trap.ErrorCode();
    return TCursorResult::Failed;
  }
  // No image and no trapped error counts as hidden; *cursor keeps its earlier contents.
  if (!image) return TCursorResult::Hidden;
  cursor->x = image->x;
  cursor->y = image->y;
  cursor->xhot = image->xhot;
  cursor->yhot = image->yhot;
  cursor->width = image->width;
  cursor->height = image->height;
  // XFixes hands each 32-bit ARGB pixel in an unsigned long; the vector keeps its room between calls.
  const size_t count = static_cast<size_t>(image->width) * image->height;
  cursor->argb.resize(count);
  // Copied one by one because unsigned long is 8 bytes on 64-bit Linux: a 24 x 24 image takes 4608
  // bytes there but 2304 in argb.
  for (size_t i = 0; i < count; ++i) cursor->argb[i] = static_cast<uint32_t>(image->pixels[i]);
  return TCursorResult::Showing;
}

}  // namespace lumo::platform::x11
