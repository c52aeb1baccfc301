#pragma once
// TCaptureContext: the private data of one opened "gdicapture" input, shared by the input format,
// the screen grabber, the wave recorder, the real-time packet buffer and the border window.
//
// FFmpeg allocates it zero-filled and sets the option fields before read_header runs, so it is a
// plain standard-layout record: every member is valid when all its bytes are zero. Everything the
// input owns (the lock, the event, the threads, the devices, the flags the threads share without
// the lock) is one TCaptureResources, made by read_header and destroyed once by the close steps.

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/pulse/WaveIn.h"

namespace lumo {

struct TCaptureResources;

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
  TCaptureResources *owned;  // made by read_header, destroyed by the close steps; null outside them
  int64_t pauseFlagId;       // option "pause_pointer": a TPauseFlag's number
  // Read-only option "failure_reason": why the capture failed, in words; set by the reader from
  // owned->failureReasonText once a read failed.
  char *failureReason;
  TPacketListNode *queueHead;  // owned->lock guards the queue: head, bytes and drop counter
  int64_t bufferedBytes;
  uint32_t dropCounter;
  AVFormatContext *formatContext;  // back pointer; logging context of the threads

  // Video state.
  int32_t videoOn;
  int32_t videoStreamIndex;
  uint64_t windowHandle;  // X11 window id; 0 is the whole screen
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
  platform::pulse::TWaveHeader waveHeaders[kWaveBufferCount];
  int32_t currentBuffer;
  char *sampleFormatText;
  uint64_t lostFramesSeen;     // sound frames lost for want of a buffer, as reported so far (completion thread)
  int32_t soundErrorReported;  // the reader's
  // A sum "audio=A+B": deviceId is A, mixDeviceId B, recorded by owned->secondSound and mixed into
  // A's stream (WaveRecorder.cpp).
  int32_t mixOn;
  int32_t mixDeviceId;
};

}  // namespace lumo
