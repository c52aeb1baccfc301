#pragma once
// TCaptureResources: everything one opened "gdicapture" input owns, in one object that read_header
// makes and the close steps destroy once (TCaptureContext::owned). The context itself stays the
// zero-filled record FFmpeg allocates and fills with the options.
//
// The members are declared so that the destructor takes the users down before what they use:
// the grabber thread before the screen source, the wave device (and its completion thread) before
// its buffers, the sound timing and a sum's second source, all of them before the lock, the event and the shared flags.
//
// Threads: made and destroyed on the opening and closing threads. In between, the flags are shared
// without the lock by the reader, the grabber thread, the completion thread and the flash thread;
// lock guards the packet queue (Append, LinkPacketNode); the rest belongs to its thread as the
// headers of the grabber, the wave recorder and the border window say.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/mem.h>
}

#include "capture/CaptureContext.h"
#include "capture/FrameForm.h"
#include "capture/PauseFlag.h"
#include "capture/ScreenGrabber.h"
#include "capture/SecondSound.h"
#include "capture/SoundTiming.h"
#include "platform/Event.h"
#include "platform/FreeWith.h"
#include "platform/ScreenSource.h"
#include "platform/pulse/WaveIn.h"

namespace lumo {

struct TCaptureResources {
  // Shared without the lock.
  std::atomic<int32_t> started{0};    // set by the first read_packet; the producers wait for it
  std::atomic<int64_t> startTime{0};  // CaptureClockNow() of the first frame or sound buffer; 0 until then
  std::atomic<int32_t> closing{0};
  std::atomic<int32_t> storedError{0};
  // The failure of the sound while video goes on; read_packet hands it out once and then goes on
  // with the video.
  std::atomic<int32_t> soundError{0};
  std::atomic<int64_t> lostSoundBytes{0};  // sound bytes lost for want of a free buffer, in all
  // The pause flag's pausedSince for which the first source has handed over all its sound recorded
  // before it (the device's Held notice came); 0 before any.
  std::atomic<int64_t> soundHeldAt{0};
  // Why the capture failed, in words, for the reader's error: written once by the producer that
  // claims it first, before that producer sets its error; read once failureReasonReady is set.
  std::atomic<int32_t> failureReasonClaimed{0};
  std::atomic<int32_t> failureReasonReady{0};
  std::string failureReasonText;

  std::mutex lock;  // guards the context's queueHead, bufferedBytes and dropCounter
  platform::TEvent packetReady{false};
  std::shared_ptr<const TPauseFlagState> pauseFlag;  // the flag "pause_pointer" names; null when none

  // Video.
  std::unique_ptr<platform::TScreenSource> source;
  std::unique_ptr<TFrameForm> borderWindow;
  std::unique_ptr<TScreenThread> grabberThread;

  // Audio.
  std::array<std::unique_ptr<uint8_t, TFreeWith<av_free>>, kWaveBufferCount> waveBuffers;
  std::unique_ptr<TSoundTiming> soundTiming;  // stamps and drift of the sound (completion thread)
  // A sum's second source: after the first device, whose completions feed its mix.
  std::unique_ptr<TSecondSound> secondSound;
  std::unique_ptr<platform::pulse::TWaveIn> waveHandle;
};

// Keeps reason as the capture's failure reason, unless another producer's came first. Called by
// a producer before it sets its error.
inline void NoteFailureReason(TCaptureContext *c, const std::string &reason) {
  int32_t none = 0;
  if (!c->owned->failureReasonClaimed.compare_exchange_strong(none, 1)) return;
  c->owned->failureReasonText = reason;
  c->owned->failureReasonReady.store(1);
}

// Marks the input as closing because a producer failed with error; a first error is kept.
inline void FailCapture(TCaptureContext *c, int error) {
  int32_t none = 0;
  c->owned->storedError.compare_exchange_strong(none, error);
  c->owned->closing.store(1);
}

// The value of the host's pause flag; false when no flag was given.
inline bool PauseFlagSet(const TCaptureContext *c) {
  const std::shared_ptr<const TPauseFlagState> &flag = c->owned->pauseFlag;
  return flag != nullptr && flag->paused.load(std::memory_order_acquire) != 0;
}

// When the host's pause flag was set (capture clock); 0 while it is not, or without a flag.
inline int64_t PausedSince(const TCaptureContext *c) {
  const std::shared_ptr<const TPauseFlagState> &flag = c->owned->pauseFlag;
  if (flag == nullptr || flag->paused.load(std::memory_order_acquire) == 0) return 0;
  return flag->pausedSince.load(std::memory_order_acquire);
}

// Microseconds the host's pause flag has been set up to now (a capture-clock time); 0 without a flag.
inline int64_t PausedUs(const TCaptureContext *c, int64_t now) {
  const std::shared_ptr<const TPauseFlagState> &flag = c->owned->pauseFlag;
  return flag != nullptr ? flag->PausedUs(now) : 0;
}

}  // namespace lumo
