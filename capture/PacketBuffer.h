#pragma once
// The real-time packet buffer: a first-in first-out queue of finished capture packets of both
// streams, kept in the capture context, with a graduated rule that throws video frames away as the
// queue nears its byte limit.
//
// Threads: the producers (the grabber thread, the wave completion thread) call DropDecision,
// Append and LinkPacketNode while holding c->owned->lock (the grabber makes its node before, without
// it); the reader calls ReadPacket without it; FreeAll runs at close after the producers have
// stopped.

#include <cstdint>

#include "capture/CaptureContext.h"

namespace lumo {

// Fullness percentages at which a video frame is dropped, used in turn, one per decision.
inline constexpr uint32_t kDropThresholds[4] = {62, 75, 87, 100};

// How long a blocking read waits for a packet before answering "try again".
inline constexpr int kBlockingReadWaitMs = 1000;

// How long after the pause flag went up (a pause, or the stop's end of the capture) a read, even
// a non-blocking one, waits for the sound recorded before it: the server hands sound over a
// fragment (10 ms) plus its record latency (a few ms, some tens under load) after recording it,
// and the device passes its buffer on at once. A server slower than this holds up no stop; its
// late sound is dropped.
inline constexpr int64_t kHeldSoundWaitUs = 100000;

// Seconds of video the buffer holds before it is full: the first frames are dropped at 62 %, so
// this keeps a whole second of frames (a slow start of the encoder, a stall) from any drop.
inline constexpr double kRealTimeBufferSeconds = 1.65;
// The most frames the video room counts: a second at the fastest screens (240 Hz); rates beyond
// what a screen shows get no more room than that.
inline constexpr int kRealTimeBufferMaxFrames = 240;
// The most the video room may take, whatever the size and rate: 1.65 s of 3840x2160 at 30 fps
// (about 1.6 GB) still fits.
inline constexpr int64_t kRealTimeBufferMemoryLimit = int64_t{1700} << 20;

// The byte limit in force: the demuxer's real-time buffer size (multiplied at open), raised to
// kRealTimeBufferSeconds of video at the stream's frame size and rate (at most
// kRealTimeBufferMaxFrames frames), up to kRealTimeBufferMemoryLimit.
int64_t ByteLimit(const TCaptureContext *c);

// Video only, lock held: whether the current frame is to be thrown away.
bool DropDecision(TCaptureContext *c);

namespace detail {
TPacketListNode *AllocNode(TCaptureContext *c, int size);
void FreeNode(TPacketListNode *node);
void LinkNode(TCaptureContext *c, TPacketListNode *node, int streamIndex, int64_t pts);
}  // namespace detail

// Lock held: queues one packet of size bytes that fill(uint8_t *payload) writes. Returns 0,
// AVERROR(ENOMEM) (closing and the stored error are then set), or, when fill returns false,
// kFillFailed with nothing queued. The caller releases the lock in every case.
inline constexpr int kFillFailed = 1;
template <class Fill>
int Append(TCaptureContext *c, int streamIndex, int64_t pts, int size, Fill &&fill) {
  TPacketListNode *node = detail::AllocNode(c, size);
  if (node == nullptr) return AVERROR(ENOMEM);
  if (!fill(node->pkt.data)) {
    detail::FreeNode(node);
    return kFillFailed;
  }
  detail::LinkNode(c, node, streamIndex, pts);
  return 0;
}

// The zero-copy path of the grabber. NewPacketNode runs without the lock: a node for a packet of
// size bytes whose payload is buffer (the reference moves into the packet, also on failure); null
// on no memory, with closing and the stored error set. LinkPacketNode queues it (lock held);
// FreePacketNode releases a node that was never linked.
TPacketListNode *NewPacketNode(TCaptureContext *c, AVBufferRef *buffer, int size, int streamIndex, int64_t pts);
void LinkPacketNode(TCaptureContext *c, TPacketListNode *node);
void FreePacketNode(TPacketListNode *node);

// The format's read_packet entry.
int ReadPacket(AVFormatContext *s, AVPacket *pkt);

// Frees every queued packet; no lock is taken.
void FreeAll(TCaptureContext *c);

}  // namespace lumo
