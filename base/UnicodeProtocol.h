#pragma once
// File names between the engine and FFmpeg, and the "unicode:utf8:" names.
//
// File names here are UTF-8 byte strings, which is also the 8-bit form FFmpeg takes, so the
// forward conversion hands every name over unchanged and never makes the "unicode:utf8:" form.
// Names of that form are still accepted, for input and output: FFmpeg 5.1 has no public protocol
// registry, so they are served through an AVIOContext of our own (UnicodeIOOpen), and a format
// context that opens files itself (image sequences) is routed to it by InstallUnicodeIO.
//
// Any thread; each AVIOContext is used by one thread at a time.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

inline constexpr char kUnicodeURLPrefix[] = "unicode:utf8:";

// The name to hand to FFmpeg for a file name.
std::string ToFFmpegName(const std::string &fileName);
// The real file name of a name handed to FFmpeg: a "unicode:utf8:" name loses its prefix.
std::string FromFFmpegName(const std::string &ffmpegName);
// Whether url is "unicode:utf8:" followed by a path of at least one byte.
bool IsUnicodeURL(const char *url);

// Opens the path of a "unicode:utf8:" url. flags: AVIO_FLAG_READ (an existing file), AVIO_FLAG_WRITE
// or both (created or truncated). Returns 0, or a negative AVERROR: the system's error when the file
// cannot be opened (AVERROR(ENOENT), -2, for a missing one), AVERROR(EINVAL) for another url or
// no access flag. Close it with CloseIO.
int UnicodeIOOpen(AVIOContext **pb, const char *url, int flags);
// Opens url as avio_open2 does, a "unicode:utf8:" url through UnicodeIOOpen. Close it with CloseIO.
int OpenIO(AVIOContext **pb, const char *url, int flags, const AVIOInterruptCB *interrupt, AVDictionary **options);
// Whether pb came from UnicodeIOOpen.
bool IsUnicodeIO(const AVIOContext *pb);
// Flushes, closes and frees *pb (from UnicodeIOOpen, or else through avio_closep) and clears it.
// Returns 0 or the first write or close error.
int CloseIO(AVIOContext **pb);

// Makes context open and close the files it opens itself (the per-frame files of an image
// sequence, for instance) through UnicodeIOOpen when their names are "unicode:utf8:" names; other
// names keep FFmpeg's own handling. Call it on a freshly allocated context. An input whose name
// is a "unicode:utf8:" name must still be given as context->pb, opened by UnicodeIOOpen, because
// avformat_close_input frees the context's own pb without the close callback.
void InstallUnicodeIO(AVFormatContext *context);

}  // namespace lumo
