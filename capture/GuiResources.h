#pragma once
// The diagnostic line with the counts of the window-system objects the input holds.
// Threads: any thread that owns the input's display connection at the time (the reader at the
// first read, while the grabber is still waiting; the closing thread after the grabber stopped).

#include "capture/CaptureContext.h"

namespace lumo {

// Logs "Count of GDI objects: %d, Count of USER objects: %d\n" at AV_LOG_DEBUG.
void LogGuiObjectCounts(TCaptureContext *c);

}  // namespace lumo
