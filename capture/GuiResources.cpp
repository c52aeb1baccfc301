/*
 * Logs the screen source's two object counts, or zeros without a source; c->owned must still be
 * set.
 */
#include "capture/GuiResources.h"

#include "capture/CaptureResources.h"
#include "platform/ScreenSource.h"

namespace lumo {

void LogGuiObjectCounts(TCaptureContext *c) {
  int gdi = 0, user = 0;
  if (c->owned->source != nullptr) c->owned->source->CountResources(&gdi, &user);
  av_log(c->formatContext, AV_LOG_DEBUG, "Count of GDI objects: %d, Count of USER objects: %d\n", gdi, user);
}

}  // namespace lumo
