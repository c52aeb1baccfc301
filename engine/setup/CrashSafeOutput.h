#pragma once
// Output layouts for recordings of capture devices that stay readable whenever the process dies:
// what is encoded reaches the file at least every kCrashSafeFlushUs, in a layout each muxer can
// read back without its trailer. An mp4 is written fragmented while recording and rewritten as an
// ordinary mp4 (one moov with every sample) once it is complete.
//
// Threads: called by the job's worker only.

#include <cstdint>
#include <string>

#include "engine/AVHandles.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

// Microseconds of recording that may at most wait in the muxer before they reach the file.
constexpr int64_t kCrashSafeFlushUs = 500000;

// The path on disk of an output name; empty for names of other protocols.
std::string LocalOutputPath(const std::string &url);

// Adds the crash-safe settings for oc's muxer to opts (the settings a caller gave win) and makes
// every written packet reach the file. Returns true when the file is written fragmented and must
// be finished with FinishFragmentedMp4 after its trailer.
bool ApplyCrashSafeLayout(AVFormatContext *oc, TAVDict &opts);

// A muxer that cuts its output only at video key frames (webm) gets one every kCrashSafeFlushUs
// of a recording, unless the caller chose the interval ("g" in encoderOpts).
void ApplyCrashSafeKeyFrames(const AVOutputFormat *fmt, const AVCodecContext *enc, TAVDict &encoderOpts);

// Rewrites the complete fragmented mp4 at path as an ordinary one in its place; on failure the
// fragmented file stays (it plays too) and error says why. 0 or a negative FFmpeg error code.
int FinishFragmentedMp4(const std::string &path, std::string &error);

}  // namespace lumo
