#pragma once
// Input formats by name. FFmpeg 5.1 has no public demuxer registry, so the engine consults, before
// FFmpeg's built-in formats, the one list of the program's own input formats that capture/ keeps
// (RegisterCaptureInputFormat, RegisterGDICapture in capture/GDICapture.h): to open inputs by name
// and to route option names to the format layer. Any thread.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

// A registered format of ours of that name, else FFmpeg's own, else nullptr.
const AVInputFormat *FindInputFormat(const std::string &name);
// The option named name of the generic format class, of any built-in demuxer or muxer, or of the
// private class of a registered format of ours; nullptr when none knows it.
const AVOption *FindFormatOption(const std::string &name);

}  // namespace lumo
