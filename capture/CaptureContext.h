#pragma once
// TCaptureContext: the private data of one opened "gdicapture" input, shared by the input format,
// the screen grabber, the wave recorder, the real-time packet buffer and the border window.
//
// FFmpeg allocates it zero-filled and sets the option fields before read_header runs, so it is a
// plain standard-layout record: every member is valid when all its bytes are zero, and the C++
// objects it owns are reached through pointers created by read_header. The flags that several
// threads share without the lock (started, closing, stored error, start time) are read and written
// through the atomic helpers below.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/PauseFlag.h"
#include "platform/Event.h"
#include "platform/pulse/WaveIn.h"

namespace lumo {

namespace platform {
class TScreenSource;
}

class TScreenThread;
class TFrameForm;
class TSoundTiming;

// One queued packet: the packet and the link to the next node (the layout of FFmpeg's packet list
// record, which 5.1 marks deprecated).
struct TPacketListNode {
  AVPacket pkt;
  TPacketListNode *next;
};

// Number of wave buffers in the ring handed to the recording device.
inline constexpr int kWaveBufferCount = 4;

struct TCaptureContext {
  const AVClass *avClass;  // first member: FFmpeg's rule for private option storage

  // Common state.
  int32_t started;
  int64_t startTime;  // CaptureClockNow() of the first frame or sound buffer; 0 until then
  int32_t closing;
  int32_t storedError;
  // Why the capture failed, in words, for the reader's error: written once by the producer that
  // claims it first (failureReasonClaimed), before that producer sets its error; to be read once
  // failureReasonReady is set. The reader hands it on as the read-only option "failure_reason".
  int32_t failureReasonClaimed;
  int32_t failureReasonReady;
  char failureReasonText[256];
  char *failureReason;
  int64_t pauseFlagId;                                // option "pause_pointer": a TPauseFlag's number
  std::shared_ptr<const TPauseFlagState> *pauseFlag;  // the flag it names; null when none
  std::mutex *lock;                                   // guards queueHead, bufferedBytes, dropCounter
  platform::TEvent *packetReady;
  TPacketListNode *queueHead;
  int64_t bufferedBytes;
  uint32_t dropCounter;
  AVFormatContext *formatContext;  // back pointer; logging context of the threads

  // Video state.
  int32_t videoOn;
  int32_t videoStreamIndex;
  uint64_t windowHandle;  // X11 window id; 0 is the whole screen
  platform::TScreenSource *source;
  AVRational frameRate;
  int64_t frameClock;
  int32_t offsetX;
  int32_t offsetY;
  int32_t drawCursor;
  int32_t frameSize;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t clientArea;
  int32_t captureFlags;
  char *captureOffsetText;
  char *videoSizeText;
  char *frameRateText;
  int32_t requestedWidth;
  int32_t requestedHeight;
  AVPixelFormat pixelFormat;
  int32_t showFrame;
  TFrameForm *borderWindow;
  TScreenThread *grabberThread;
  char *screenSourceText;  // option "screen_source"
  int32_t screenSource;    // the TScreenSourceKind it gave

  // Audio state.
  int32_t audioOn;
  int32_t audioStreamIndex;
  int32_t deviceId;
  int32_t sampleRate;
  int32_t channels;
  int32_t bitsPerSample;
  AVSampleFormat sampleFormat;
  AVCodecID codecId;
  int32_t bufferSize;
  platform::pulse::TWaveFormat waveFormat;
  platform::pulse::TWaveIn *waveHandle;
  platform::pulse::TWaveHeader waveHeaders[kWaveBufferCount];
  uint8_t *waveBuffers[kWaveBufferCount];
  int32_t currentBuffer;
  char *sampleFormatText;
  TSoundTiming *soundTiming;  // stamps and drift of the sound (completion thread)
  uint64_t lostFramesSeen;    // sound frames lost for want of a buffer, as reported so far (completion thread)
  int64_t lostSoundBytes;     // shared: sound bytes lost for want of a free buffer, in all
  // Shared: the failure of the sound while video goes on; read_packet hands it out once and then
  // goes on with the video.
  int32_t soundError;
  int32_t soundErrorReported;  // the reader's
};

// Lock-free access to the fields the threads share without the lock.
inline int32_t LoadShared(const int32_t &field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
inline int64_t LoadShared(const int64_t &field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
inline void StoreShared(int32_t &field, int32_t value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}
inline void StoreShared(int64_t &field, int64_t value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

// Keeps reason as the capture's failure reason, unless another producer's came first. Called by
// a producer before it sets its error.
inline void NoteFailureReason(TCaptureContext *c, const std::string &reason) {
  int32_t none = 0;
  if (!__atomic_compare_exchange_n(&c->failureReasonClaimed, &none, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return;
  std::snprintf(c->failureReasonText, sizeof c->failureReasonText, "%s", reason.c_str());
  __atomic_store_n(&c->failureReasonReady, 1, __ATOMIC_RELEASE);
}

// Marks the input as closing because a producer failed with error; a first error is kept.
inline void FailCapture(TCaptureContext *c, int error) {
  int32_t none = 0;
  __atomic_compare_exchange_n(&c->storedError, &none, error, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  StoreShared(c->closing, 1);
}

// The value of the host's pause flag; false when no flag was given.
inline bool PauseFlagSet(const TCaptureContext *c) {
  return c->pauseFlag != nullptr && (*c->pauseFlag)->paused.load(std::memory_order_acquire) != 0;
}

// Microseconds the host's pause flag has been set up to now (a capture-clock time); 0 without a flag.
inline int64_t PausedUs(const TCaptureContext *c, int64_t now) {
  return c->pauseFlag != nullptr ? (*c->pauseFlag)->PausedUs(now) : 0;
}

}  // namespace lumo
