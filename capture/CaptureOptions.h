#pragma once
// Parsing the input name and checking the options of a "gdicapture" input. Each routine logs its
// failure on the demuxer context and returns 0 or AVERROR(EINVAL).
// Threads: the thread that opens the input.

#include "capture/CaptureContext.h"

namespace lumo {

// "video=H", "audio=D" or both joined by ':' in either order; D is a device number (-1 the default
// source) or "monitor", the monitor of the default sink.
int ParseInputName(TCaptureContext *c, const char *name);
int CheckVideoOptions(TCaptureContext *c);
int CheckAudioOptions(TCaptureContext *c);
// Looks up the flag that "pause_pointer" names (none for 0); an unknown number fails.
int ResolvePauseFlag(TCaptureContext *c);

}  // namespace lumo
