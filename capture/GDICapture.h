#pragma once
// The "gdicapture" input format: the screen and a sound source as an FFmpeg input of our own.
//
// FFmpeg 5.1 has no public registry for demuxers, so registration puts the format into a
// process-wide list of our own input formats that the engine consults, before FFmpeg's own, when an
// input names its format; avformat_open_input also takes the descriptor directly.
//
// Threads: registration, look-up and iteration may be called from any thread.

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

// The format descriptor.
const AVInputFormat *GDICaptureInputFormat();

// Adds fmt (static storage, outliving every input opened on it) to the list of our input formats
// unless one of the same name is there.
void RegisterCaptureInputFormat(const AVInputFormat *fmt);

// Takes fmt off the list again (for hosts and tests that unload it).
void UnregisterCaptureInputFormat(const AVInputFormat *fmt);

// Adds the descriptor to the list of our input formats unless one named "gdicapture" is there.
void RegisterGDICapture();

// The registered input format of ours with this name, or null.
const AVInputFormat *FindCaptureInputFormat(const char *name);

// Walks the registered input formats of ours like av_demuxer_iterate: start with *opaque null;
// null after the last.
const AVInputFormat *IterateCaptureInputFormats(void **opaque);

}  // namespace lumo
