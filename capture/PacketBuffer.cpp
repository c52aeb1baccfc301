#include "capture/PacketBuffer.h"

#include <algorithm>

#include "capture/CaptureClock.h"
#include "capture/CaptureResources.h"
#include "capture/GuiResources.h"
#include "capture/WaveRecorder.h"

namespace lumo {

int64_t ByteLimit(const TCaptureContext *c) {
  const int64_t configured = c->formatContext->max_picture_buffer;
  if (!c->videoOn || c->frameSize <= 0 || c->frameRate.num <= 0 || c->frameRate.den <= 0) return configured;
  // A 1920x1080 stream at 4 bytes a pixel and 30 fps counts 49.5 frames of 8,294,400 bytes, about
  // 410 MB; at 240 fps the count stops at 240 instead of 396.
  const double frames = std::min(static_cast<double>(c->frameRate.num) / c->frameRate.den * kRealTimeBufferSeconds,
                                 static_cast<double>(kRealTimeBufferMaxFrames));
  const double room = static_cast<double>(c->frameSize) * frames;
  const auto video = static_cast<int64_t>(std::min(room, static_cast<double>(kRealTimeBufferMemoryLimit)));
  // The memory cap binds the video room alone, so a larger configured size still stands.
  return std::max(configured, video);
}

bool DropDecision(TCaptureContext *c) {
  const int64_t limit = ByteLimit(c);
  // A zero limit means no room at all: every frame counts as a full buffer.
  const uint32_t fullness = limit > 0 ? static_cast<uint32_t>(c->bufferedBytes * 100 / limit) : 100;
  // The counter moves on for kept frames too. At 80 % full, the turns with 62 and 75 drop and
  // those with 87 and 100 keep, so half the frames still get through.
  ++c->dropCounter;
  const uint32_t threshold = kDropThresholds[c->dropCounter % 4];
  if (fullness >= threshold) {
    av_log(c->formatContext, AV_LOG_ERROR, "real-time buffer %d%% full! frame dropped!\n", static_cast<int>(fullness));
    return true;
  }
  return false;
}

namespace detail {

TPacketListNode *AllocNode(TCaptureContext *c, int size) {
  // The zeroed memory leaves next null, which the walk in LinkPacketNode relies on to find the
  // end.
  auto *node = static_cast<TPacketListNode *>(av_mallocz(sizeof(TPacketListNode)));
  if (node == nullptr) {
    FailCapture(c, AVERROR(ENOMEM));
    av_log(c->formatContext, AV_LOG_ERROR, "av_mallocz() error\n");
    return nullptr;
  }
  if (av_new_packet(&node->pkt, size) < 0) {
    av_free(node);
    FailCapture(c, AVERROR(ENOMEM));
    av_log(c->formatContext, AV_LOG_ERROR, "av_new_packet() error\n");
    return nullptr;
  }
  return node;
}

void FreeNode(TPacketListNode *node) {
  av_packet_unref(&node->pkt);
  av_free(node);
}

void LinkNode(TCaptureContext *c, TPacketListNode *node, int streamIndex, int64_t pts) {
  node->pkt.stream_index = streamIndex;
  node->pkt.pts = pts;
  LinkPacketNode(c, node);
}

}  // namespace detail

TPacketListNode *NewPacketNode(TCaptureContext *c, AVBufferRef *buffer, int size, int streamIndex, int64_t pts) {
  auto *node = static_cast<TPacketListNode *>(av_mallocz(sizeof(TPacketListNode)));
  if (node == nullptr) {
    // The caller gave its reference away with the call, so it is released here and must not be
    // released again.
    av_buffer_unref(&buffer);
    FailCapture(c, AVERROR(ENOMEM));
    av_log(c->formatContext, AV_LOG_ERROR, "av_mallocz() error\n");
    return nullptr;
  }
  // As av_new_packet leaves it: no dts, no flags, no duration.
  node->pkt.pts = pts;
  node->pkt.dts = AV_NOPTS_VALUE;
  node->pkt.pos = -1;
  node->pkt.time_base = {0, 1};
  node->pkt.buf = buffer;
  node->pkt.data = buffer->data;
  node->pkt.size = size;
  node->pkt.stream_index = streamIndex;
  return node;
}

void FreePacketNode(TPacketListNode *node) {
  detail::FreeNode(node);
}

void LinkPacketNode(TCaptureContext *c, TPacketListNode *node) {
  TPacketListNode **tail = &c->queueHead;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = node;
  c->bufferedBytes += node->pkt.size;
  c->owned->packetReady.Set();
}

namespace {

// Hands the failure reason on as the option "failure_reason" (reader thread: the option's owner).
void ExportFailureReason(TCaptureContext *c) {
  if (c->owned->failureReasonReady.load() == 0 || c->failureReason != nullptr) return;
  c->failureReason = av_strdup(c->owned->failureReasonText.c_str());
}

// While the sound recorded before the pause flag is on its way, waits up to kHeldSoundWaitUs
// from the flag's instant for news (a packet, a source done); true when the queue is to be looked
// at again. Once the wait is over, a sum's mix lets out what it holds.
bool WaitForHeldSound(TCaptureContext *c) {
  const int64_t since = PausedSince(c);
  if (since == 0 || SoundHandedOver(c)) return false;
  const int64_t left = since + kHeldSoundWaitUs - CaptureClockNow();
  if (left > 0) {
    c->owned->packetReady.WaitFor(static_cast<int>((left + 999) / 1000));
    return true;
  }
  FlushSoundMix(c);
  std::lock_guard queueLock(c->owned->lock);
  return c->queueHead != nullptr;
}

int ClosedResult(TCaptureContext *c) {
  const int error = c->owned->storedError.load();
  if (error < 0) ExportFailureReason(c);
  return error < 0 ? error : AVERROR_EOF;
}

}  // namespace

int ReadPacket(AVFormatContext *s, AVPacket *pkt) {
  auto *c = static_cast<TCaptureContext *>(s->priv_data);
  if (c->owned->started.load() == 0) {
    // Counted before the producers are let go: the grabber uses the same display connection.
    LogGuiObjectCounts(c);
    c->owned->started.store(1);
  }
  if (c->owned->closing.load() != 0) return ClosedResult(c);
  const int soundError = c->owned->soundError.load();
  if (soundError < 0 && c->soundErrorReported == 0) {
    c->soundErrorReported = 1;
    ExportFailureReason(c);
    return soundError;
  }
  for (;;) {
    TPacketListNode *taken = nullptr;
    {
      std::lock_guard queueLock(c->owned->lock);
      if (c->queueHead != nullptr) {
        taken = c->queueHead;
        c->queueHead = taken->next;
        c->bufferedBytes -= taken->pkt.size;
      }
      c->owned->packetReady.Reset();
    }
    if (taken != nullptr) {
      av_packet_move_ref(pkt, &taken->pkt);
      av_free(taken);
      return pkt->size;
    }
    if (WaitForHeldSound(c)) {
      if (c->owned->closing.load() != 0) return ClosedResult(c);
      continue;
    }
    if (s->flags & AVFMT_FLAG_NONBLOCK) {
      av_log(s, AV_LOG_DEBUG, "non-block, need read again\n");
      return AVERROR(EAGAIN);
    }
    if (!c->owned->packetReady.WaitFor(kBlockingReadWaitMs)) {
      av_log(s, AV_LOG_DEBUG, "wait timeout, need read again\n");
      return AVERROR(EAGAIN);
    }
    if (c->owned->closing.load() != 0) return ClosedResult(c);
  }
}

void FreeAll(TCaptureContext *c) {
  while (c->queueHead != nullptr) {
    TPacketListNode *node = c->queueHead;
    c->queueHead = node->next;
    detail::FreeNode(node);
  }
  c->bufferedBytes = 0;
}

}  // namespace lumo
