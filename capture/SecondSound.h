#pragma once
// The second source of a sum "audio=A+B", which TCaptureResources owns.
//
// Threads: made and destroyed on the opening and closing threads; in between its ring, timing and
// lost-frame count belong to the second device's completion thread, and the mix is shared as
// SoundMix.h says.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/CaptureContext.h"
#include "capture/SoundMix.h"
#include "capture/SoundTiming.h"
#include "platform/pulse/WaveIn.h"

namespace lumo {

// The second source of a sum "audio=A+B": its own device and ring of buffers, its stamps on the
// first one's timeline, and the mix both sources feed.
struct TSecondSound {
  TCaptureContext *c = nullptr;
  std::unique_ptr<TSoundMix> mix;
  std::unique_ptr<platform::pulse::TWaveIn> device;
  platform::pulse::TWaveHeader headers[kWaveBufferCount] = {};
  std::vector<uint8_t> buffers[kWaveBufferCount];
  int32_t current = 0;
  std::unique_ptr<TSoundTiming> timing;
  uint64_t lostFramesSeen = 0;  // completion thread
  // As TCaptureResources::soundHeldAt, for this source.
  std::atomic<int64_t> heldAt{0};
};

}  // namespace lumo
