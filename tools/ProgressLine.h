#pragma once
// The progress line lumo-transcode keeps on a terminal, in the form of the ffmpeg program's:
// frame, fps, size, time, bitrate and speed. Any thread (a pure function).

#include <string>

#include "engine/ProgressInfo.h"

namespace lumo {

// The line for one progress record, after elapsedSeconds of wall clock since the job started.
// Frame and fps are left out when no video stream was reported; a time not yet known and a bit
// rate not available are "N/A", and so is the speed until both the time and the clock are known.
std::string FormatProgressLine(const TProgressInfo &info, double elapsedSeconds);

}  // namespace lumo
