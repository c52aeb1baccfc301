/*
 * Turns the chosen screen source into timed raw video packets. Setup settles the rectangle, pixel
 * format and picture pool and starts a thread, which idles until the started flag goes up. Each
 * round then waits for the due time, grabs into a pool picture, stamps it, draws the pointer and
 * either queues the picture or keeps its packet node for the next frame. Deadlines and stamps both
 * leave paused time out, so the frame clock and the pause baselines are set together at the first
 * frame.
 */
#include "capture/ScreenGrabber.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "capture/CaptureClock.h"
#include "capture/CaptureResources.h"
#include "capture/FramePool.h"
#include "capture/PacketBuffer.h"
#include "capture/PointerDrawing.h"
#include "capture/ScreenSourceChoice.h"
#include "platform/ScreenSource.h"
#include "platform/Thread.h"

namespace lumo {

namespace {

// How often a waiting or paused grabber looks at its flags again.
constexpr int kIdlePollMs = 10;
// The frame clock counts millionths of a frame period.
constexpr int64_t kClockUnitsPerFrame = 1000000;

}  // namespace

// Depth and all three masks have to match a row exactly. For example 32 bits with red 0xff0000,
// green 0x00ff00 and blue 0x0000ff gives BGR0, because a little-endian pixel has its blue byte
// first in memory.
AVPixelFormat PixelFormatForLayout(const platform::TPixelLayout &layout) {
  struct TRow {
    int bitsPerPixel;
    uint32_t red, green, blue;
    AVPixelFormat format;
  };
  // Little-endian pixels as X stores them; bits outside the masks are padding.
  static constexpr TRow kTrueColour[] = {
      {32, 0xff0000, 0x00ff00, 0x0000ff, AV_PIX_FMT_BGR0},
      {32, 0x0000ff, 0x00ff00, 0xff0000, AV_PIX_FMT_RGB0},
      {32, 0x3ff00000, 0x000ffc00, 0x000003ff, AV_PIX_FMT_X2RGB10LE},
      {32, 0x000003ff, 0x000ffc00, 0x3ff00000, AV_PIX_FMT_X2BGR10LE},
      {24, 0xff0000, 0x00ff00, 0x0000ff, AV_PIX_FMT_BGR24},
      {24, 0x0000ff, 0x00ff00, 0xff0000, AV_PIX_FMT_RGB24},
      {16, 0xf800, 0x07e0, 0x001f, AV_PIX_FMT_RGB565LE},
      {16, 0x001f, 0x07e0, 0xf800, AV_PIX_FMT_BGR565LE},
      {16, 0x7c00, 0x03e0, 0x001f, AV_PIX_FMT_RGB555LE},
      {16, 0x001f, 0x03e0, 0x7c00, AV_PIX_FMT_BGR555LE},
  };
  if (layout.bitsPerPixel == 8 && !layout.palette.empty()) return AV_PIX_FMT_PAL8;
  for (const TRow &row : kTrueColour) {
    if (row.bitsPerPixel == layout.bitsPerPixel && row.red == layout.redMask && row.green == layout.greenMask &&
        row.blue == layout.blueMask) {
      return row.format;
    }
  }
  return AV_PIX_FMT_NONE;
}

// The rectangle starts as the window or the whole screen, takes any requested size, and is then
// cut at the right and bottom screen edges. Source and pool stay in local owners until every check
// has passed, so an early return releases them.
int SetupGrabber(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  platform::TSourceOpenError openError;
  std::unique_ptr<platform::TScreenSource> source = OpenChosenScreenSource(c, &openError);
  if (!source) {
    av_log(s, AV_LOG_ERROR, "Could not get window DC: GetDC() or GetWindowDC() error %li. %s.\n",
           static_cast<long>(openError.code), openError.reason.c_str());
    return AVERROR(EIO);
  }
  const int screenWidth = source->ScreenWidth();
  const int screenHeight = source->ScreenHeight();
  int errorCode = 0;
  if (c->windowHandle != 0) {
    platform::TRect rect;
    if (!source->SourceRect(&rect, &errorCode)) {
      av_log(s, AV_LOG_ERROR, "Could not get window DC: GetDC() or GetWindowDC() error %li. %s.\n",
             static_cast<long>(errorCode), source->ErrorText(errorCode).c_str());
      return AVERROR(EIO);
    }
    c->width = rect.width;
    c->height = rect.height;
  } else {
    c->width = screenWidth;
    c->height = screenHeight;
  }
  if (c->requestedWidth > 0) c->width = c->requestedWidth;
  if (c->requestedHeight > 0) c->height = c->requestedHeight;
  // On a screen 1920 wide, offset 1800 and width 400 leave 120. An offset beyond the edge makes
  // the width negative, which the check below refuses; a width of 0 passes and ends as a frame
  // size of 0.
  if (c->offsetX + c->width > screenWidth) c->width = screenWidth - c->offsetX;
  if (c->offsetY + c->height > screenHeight) c->height = screenHeight - c->offsetY;
  const platform::TPixelLayout layout = source->PixelLayout();
  c->bitsPerPixel = layout.bitsPerPixel;
  if (c->width < 0 || c->height < 0 || c->bitsPerPixel % 8 != 0) {
    av_log(s, AV_LOG_ERROR, "Invalid properties, aborting.\n");
    return AVERROR(EIO);
  }
  std::unique_ptr<TFramePool> pool = TFramePool::Create(source.get(), c->width, c->height, &errorCode);
  if (!pool) {
    av_log(s, AV_LOG_ERROR, "CreateCompatibleBitmap() error %li\n", static_cast<long>(errorCode));
    return AVERROR(EIO);
  }
  const int bytesPerLine = pool->BytesPerLine();
  av_log(s, AV_LOG_DEBUG, "Using Bitmap type %li, size %lix%lix%i, %i planes of width %li bytes\n", 0L,
         static_cast<long>(c->width), static_cast<long>(c->height), c->bitsPerPixel, 1,
         static_cast<long>(bytesPerLine));
  c->pixelFormat = PixelFormatForLayout(layout);
  if (c->pixelFormat == AV_PIX_FMT_NONE) {
    av_log(s, AV_LOG_ERROR, "image depth %i not supported ... aborting\n", c->bitsPerPixel);
    return AVERROR(EIO);
  }
  // An empty rectangle has no bytes, whatever the size of the image behind it.
  c->frameSize = c->width == 0 || c->height == 0 ? 0 : bytesPerLine * c->height;
  // The source is stored before the thread object is made, since the thread grabs through
  // c->owned->source.
  c->owned->source = std::move(source);
  c->owned->grabberThread = std::make_unique<TScreenThread>(s, std::move(pool), layout);
  return 0;
}

// The thread starts running inside this constructor. thread_ is declared last in the class, so the
// members Execute uses are initialised by then; keep it last.
TScreenThread::TScreenThread(AVFormatContext *s, std::unique_ptr<TFramePool> pool, platform::TPixelLayout layout)
    : c_(static_cast<TCaptureContext *>(s->priv_data)),
      pool_(std::move(pool)),
      layout_(std::move(layout)),
      thread_([this] { Execute(); }) {}

// The spare node belongs to the running thread and has no lock, so it is freed only after the
// join.
TScreenThread::~TScreenThread() {
  Terminate();
  WaitFor();
  if (spareNode_ != nullptr) FreePacketNode(spareNode_);
}

void TScreenThread::Terminate() {
  // The flag goes up before the event, so a wait that the event ends finds it set.
  terminated_.store(true);
  terminatedEvent_.Set();
}

void TScreenThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

// At 25 frames a second the period is 0.04, so a frame clock of 50000000 (50 frames) is due at
// 2000000 microseconds. The clock is moved on to the following frame before this one is grabbed.
bool TScreenThread::WaitForDueTime(double period, int64_t periodUs) {
  TCaptureContext *c = c_;
  // The frame clock counts in millionths of a period, so a due time is frame clock x period
  // microseconds on the capture clock.
  const int64_t due = std::llround(static_cast<double>(c->frameClock) * period);
  if (terminatedEvent_.WaitUntil(CaptureClockAt(due))) return false;
  const int64_t delay = due - CaptureClockNow();
  // Being 100000 microseconds late at a period of 40000 skips 2 frames: this frame is taken now
  // and the next is due 3 periods after the missed deadline. The test on periodUs avoids dividing
  // by a period that rounded to 0.
  const int64_t lost = periodUs > 0 ? -delay / periodUs : 0;
  if (lost > 0) {
    c->frameClock += lost * kClockUnitsPerFrame;
    av_log(c->formatContext, AV_LOG_INFO,
           "We lost %d frames. It might be caused by paused or bad performance or frame rate is too high.\n",
           static_cast<int>(std::min<int64_t>(lost, INT_MAX)));
  }
  c->frameClock += kClockUnitsPerFrame;
  return true;
}

void TScreenThread::Execute() {
  platform::SetCurrentThreadName("lumo-grab");
  TCaptureContext *c = c_;
  const double period = static_cast<double>(c->frameRate.den) / c->frameRate.num;
  const int64_t periodUs = std::llround(period * 1000000.0);
  while (c->owned->started.load() == 0) {
    if (terminatedEvent_.WaitFor(kIdlePollMs)) return;
  }
  while (!Terminated() && c->owned->closing.load() == 0) {
    if (PauseFlagSet(c)) {
      terminatedEvent_.WaitFor(kIdlePollMs);
      continue;
    }
    // A start time of 0 means no frame has been taken yet. The first one is grabbed without a
    // wait, because TakeFrame sets the frame clock from it.
    if (c->owned->startTime.load() != 0) {
      FollowPause();
      if (!WaitForDueTime(period, periodUs)) return;
    }
    // A pause that began during the wait keeps this frame out too: it is taken after the pause.
    if (PauseFlagSet(c)) {
      // Takes back the step WaitForDueTime made for this frame, which was not grabbed; FollowPause
      // then adds the length of the pause.
      c->frameClock -= kClockUnitsPerFrame;
      continue;
    }
    if (!TakeFrame()) return;
  }
}

void TScreenThread::FollowPause() {
  TCaptureContext *c = c_;
  const int64_t paused = PausedUs(c, CaptureClockNow());
  if (paused <= pausedFollowed_) return;
  // Microseconds times frames per second are already millionths of a frame: 2 seconds of pause at
  // 25 frames a second add 50000000, which is 50 frames.
  c->frameClock += std::llround(static_cast<double>(paused - pausedFollowed_) * c->frameRate.num / c->frameRate.den);
  pausedFollowed_ = paused;
}

// The buffer reference is released by hand only until a node takes it over; from then on, freeing
// the node or unreferencing its packet gives the picture back.
bool TScreenThread::TakeFrame() {
  TCaptureContext *c = c_;
  AVFormatContext *s = c->formatContext;
  platform::TScreenImage *image = nullptr;
  AVBufferRef *buffer = nullptr;
  int errorCode = 0;
  if (!pool_->Get(&image, &buffer, &errorCode)) {
    if (pool_->Made() > 0) {
      // Every picture is still queued or with the reader and memory for another one ran out:
      // the buffer is full for this frame, and the capture goes on.
      av_log(s, AV_LOG_ERROR, "no memory for another picture (%d in use)! frame dropped!\n", pool_->Made());
      return true;
    }
    av_log(s, AV_LOG_ERROR, "av_new_packet() error\n");
    FailCapture(c, AVERROR(ENOMEM));
    return false;
  }
  if (!c->owned->source->Grab(c->offsetX, c->offsetY, image, &errorCode)) {
    av_buffer_unref(&buffer);
    // A grab that fails while the capture is closing ends the thread quietly, with no error logged
    // or stored.
    if (c->owned->closing.load() != 0) return false;
    // Logged first, so that a reader who sees the error finds its reason in the log.
    const std::string reason = c->owned->source->ErrorText(errorCode);
    av_log(s, AV_LOG_ERROR, "Failed to capture image: BitBlt() error %li: %s\n", static_cast<long>(errorCode),
           reason.c_str());
    NoteFailureReason(c, "the screen capture failed: " + reason);
    FailCapture(c, AVERROR(EIO));
    return false;
  }
  int64_t pts = 0;
  const int64_t now = CaptureClockNow();
  if (c->owned->startTime.load() != 0) {
    // Started at 1000000, now 3500000 and 500000 paused since the start gives a stamp of 2000000.
    pts = now - c->owned->startTime.load() - (PausedUs(c, now) - pausedAtStart_);
  } else {
    // The first frame has stamp 0 and anchors the frame clock at its own time. Pauses before it
    // become the baseline, so neither the stamps nor the clock count them.
    c->frameClock = std::llround(static_cast<double>(now) * c->frameRate.num / c->frameRate.den);
    pausedAtStart_ = PausedUs(c, now);
    pausedFollowed_ = pausedAtStart_;
    c->owned->startTime.store(now);
  }
  if (c->drawCursor) DrawPointer(image);
  TPacketListNode *node = spareNode_;
  spareNode_ = nullptr;
  if (node != nullptr) {
    // A spare node was emptied by av_packet_unref, so buffer, data, size and stamp are filled in
    // again; its stream index was restored when it was put aside.
    node->pkt.buf = buffer;
    node->pkt.data = buffer->data;
    node->pkt.size = c->frameSize;
    node->pkt.pts = pts;
  } else {
    node = NewPacketNode(c, buffer, c->frameSize, c->videoStreamIndex, pts);
    // NewPacketNode takes the buffer reference even when it fails and has set the error itself, so
    // nothing is left to release here.
    if (node == nullptr) return false;
  }
  // The palette has to be attached before the node is linked, because the reader may take the
  // packet once it is in the queue.
  if (c->pixelFormat == AV_PIX_FMT_PAL8 && !AttachPalette(&node->pkt)) {
    FreePacketNode(node);
    av_log(s, AV_LOG_ERROR, "av_new_packet() error\n");
    FailCapture(c, AVERROR(ENOMEM));
    return false;
  }
  bool dropped = false;
  {
    // The lock covers just the decision and the link, so the other users of the queue do not wait
    // for a grab.
    std::lock_guard queueLock(c->owned->lock);
    dropped = DropDecision(c);
    if (!dropped) LinkPacketNode(c, node);
  }
  if (dropped) {
    // The picture goes back to the pool; the node waits for the next frame.
    av_packet_unref(&node->pkt);
    // av_packet_unref resets the stream index along with the other packet fields.
    node->pkt.stream_index = c->videoStreamIndex;
    node->next = nullptr;
    spareNode_ = node;
    palette_.clear();  // the next packet carries it again
  }
  return true;
}

bool TScreenThread::AttachPalette(AVPacket *pkt) {
  // A palette source may change its colours at any time; a packet carries them when they did.
  const platform::TPixelLayout layout = c_->owned->source->PixelLayout();
  // Nothing to attach counts as success; false is kept for a failed allocation.
  if (layout.palette.empty() || layout.palette == palette_) return true;
  uint8_t *side = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
  if (side == nullptr) return false;
  for (size_t i = 0; i < AVPALETTE_COUNT; ++i) {
    // Entries are made opaque, so 0x102030 becomes 0xff102030, and places beyond a short palette
    // become opaque black.
    const uint32_t argb = 0xff000000u | (i < layout.palette.size() ? layout.palette[i] : 0);
    std::memcpy(side + i * 4, &argb, 4);
  }
  palette_ = layout.palette;
  return true;
}

// A pointer that cannot be drawn does not end the capture: clearing drawCursor makes the frames
// after this one go out without it.
void TScreenThread::DrawPointer(platform::TScreenImage *image) {
  TCaptureContext *c = c_;
  AVFormatContext *s = c->formatContext;
  int errorCode = 0;
  switch (c->owned->source->GetCursor(&cursor_, &errorCode)) {
    case platform::TCursorResult::Failed:
      c->drawCursor = 0;
      av_log(s, AV_LOG_ERROR, "Couldn not get cursor info: GetCursorInfo() error %li\n", static_cast<long>(errorCode));
      return;
    case platform::TCursorResult::Hidden: return;
    case platform::TCursorResult::Showing: break;
  }
  // The image's corner is the pointer position less its hot spot. At 100 with a hot spot of 4, a
  // window at 50 and an offset of 10, the image starts at 36 in the frame.
  int x = cursor_.x - cursor_.xhot;
  int y = cursor_.y - cursor_.yhot;
  if (c->windowHandle != 0) {
    platform::TRect rect;
    if (c->owned->source->SourceRect(&rect, &errorCode)) {
      x -= rect.x;
      y -= rect.y;
    } else {
      c->drawCursor = 0;
      if (c->owned->closing.load() == 0) {
        av_log(s, AV_LOG_ERROR, "Could not draw icon: GetClientRect() or GetWindowRect() error %li\n",
               static_cast<long>(errorCode));
      }
    }
  }
  if (!DrawPointerImage(cursor_, x - c->offsetX, y - c->offsetY, layout_, image->Pixels(), c->width, c->height,
                        image->BytesPerLine())) {
    c->drawCursor = 0;
    if (c->owned->closing.load() == 0) av_log(s, AV_LOG_ERROR, "Could not draw icon: DrawIcon() error %li\n", 0L);
  }
}

}  // namespace lumo
