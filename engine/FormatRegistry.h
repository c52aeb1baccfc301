#pragma once
// Input formats of the program's own. FFmpeg 5.1 has no public demuxer registry, so the engine
// consults, beside FFmpeg's built-in formats, the capture formats registered with
// RegisterGDICapture (capture/GDICapture.h) and any further formats registered here: to open
// inputs by name and to route option names to the format layer. Register and look up on the main
// thread.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

// Adds fmt (static storage, outliving every transcoder); registering one twice does nothing.
void RegisterInputFormat(const AVInputFormat *fmt);
// Forgets fmt again (for hosts and tests that unload it).
void UnregisterInputFormat(const AVInputFormat *fmt);
// A capture format or registered format of that name, else FFmpeg's own, else nullptr.
const AVInputFormat *FindInputFormat(const std::string &name);
// The option named name of the generic format class, of any built-in demuxer or muxer, or of the
// private class of a capture or registered format; nullptr when none knows it.
const AVOption *FindFormatOption(const std::string &name);

}  // namespace lumo
