#pragma once
// The progress record a running job hands to its progress handler. The handler runs on the
// task's worker thread (the encoder may forward it to the main thread) and may read the record
// only during the call.

#include <cstdint>
#include <functional>

namespace lumo {

struct TProgressInfo {
  int TaskIndex = 0;            // filled by the encoder component
  int FileIndex = 0;            // input being read in join mode, 0 otherwise; -1 in the final report
  int FrameNumber = -1;         // frames written by the first reported video stream; -1 when none
  int FPS = -1;                 // -1 when no video stream was reported
  float Quality = -1;           // -1 when unknown or stream copy
  float BitRate = -1;           // kbit/s; -1 when not available
  int64_t CurrentSize = 0;      // bytes written to the first output file
  int64_t CurrentDuration = 0;  // microseconds: the latest time written
  int64_t TotalDuration = 0;    // microseconds: the expected length
  // Pictures written again to fill the places of frames that never came (lost by the capture,
  // dropped by its queue or late), and pictures dropped: the progress line's dup= and drop=.
  int DupFrames = 0;
  int DropFrames = 0;
};
using PProgressInfo = TProgressInfo *;

using TProgressEvent = std::function<void(const TProgressInfo &info)>;

}  // namespace lumo
