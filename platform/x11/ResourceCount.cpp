/*
 * Sums the server's per-type counts for the caller's own connection into windows and everything
 * else, with both totals zeroed before the first early return.
 */
#include "platform/x11/ResourceCount.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

#include "platform/x11/XDisplay.h"

namespace lumo::platform::x11 {

void CountResources(Display *display, int *others, int *windows) {
  *others = 0;
  *windows = 0;
  int eventBase = 0, errorBase = 0;
  if (display == nullptr || !XResQueryExtension(display, &eventBase, &errorBase)) return;
  TErrorTrap trap(display);
  // Any id of our range names our client to the server.
  const XID ours = XAllocID(display);
  int count = 0;
  XResType *types = nullptr;
  if (!XResQueryClientResources(display, ours, &count, &types) || trap.Sync() != 0) return;
  const Atom windowType = XInternAtom(display, "WINDOW", False);
  for (int i = 0; i < count; ++i) {
    // Types are told apart by atom, not by text: 3 WINDOW, 2 PIXMAP and 1 GC give *windows 3 and
    // *others 3.
    if (types[i].resource_type == windowType) {
      *windows += static_cast<int>(types[i].count);
    } else {
      *others += static_cast<int>(types[i].count);
    }
  }
  XFree(types);
}

}  // namespace lumo::platform::x11
