#include "capture/ScreenGrabber.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "capture/CaptureClock.h"
#include "capture/PacketBuffer.h"
#include "capture/PointerDrawing.h"
#include "capture/ScreenSourceChoice.h"
#include "platform/ScreenSource.h"

namespace lumo {

namespace {

// How often a waiting or paused grabber looks at its flags again.
constexpr int kIdlePollMs = 10;
// The frame clock counts millionths of a frame period.
constexpr int64_t kClockUnitsPerFrame = 1000000;

}  // namespace

AVPixelFormat PixelFormatForDepth(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 8: return AV_PIX_FMT_PAL8;
    case 16: return AV_PIX_FMT_RGB555LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
  }
}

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
  if (c->offsetX + c->width > screenWidth) c->width = screenWidth - c->offsetX;
  if (c->offsetY + c->height > screenHeight) c->height = screenHeight - c->offsetY;
  const platform::TPixelLayout layout = source->PixelLayout();
  c->bitsPerPixel = layout.bitsPerPixel;
  if (c->width < 0 || c->height < 0 || c->bitsPerPixel % 8 != 0) {
    av_log(s, AV_LOG_ERROR, "Invalid properties, aborting.\n");
    return AVERROR(EIO);
  }
  std::unique_ptr<platform::TScreenImage> image = source->CreateImage(c->width, c->height, &errorCode);
  if (!image) {
    av_log(s, AV_LOG_ERROR, "CreateCompatibleBitmap() error %li\n", static_cast<long>(errorCode));
    return AVERROR(EIO);
  }
  const int bytesPerLine = image->BytesPerLine();
  av_log(s, AV_LOG_DEBUG, "Using Bitmap type %li, size %lix%lix%i, %i planes of width %li bytes\n", 0L,
         static_cast<long>(c->width), static_cast<long>(c->height), c->bitsPerPixel, 1,
         static_cast<long>(bytesPerLine));
  c->pixelFormat = PixelFormatForDepth(c->bitsPerPixel);
  if (c->pixelFormat == AV_PIX_FMT_NONE) {
    av_log(s, AV_LOG_ERROR, "image depth %i not supported ... aborting\n", c->bitsPerPixel);
    return AVERROR(EIO);
  }
  // An empty rectangle has no bytes, whatever the size of the image behind it.
  c->frameSize = c->width == 0 || c->height == 0 ? 0 : bytesPerLine * c->height;
  c->source = source.release();
  c->grabberThread = new TScreenThread(s, std::move(image), layout);
  return 0;
}

TScreenThread::TScreenThread(AVFormatContext *s, std::unique_ptr<platform::TScreenImage> image,
                             platform::TPixelLayout layout)
    : c_(static_cast<TCaptureContext *>(s->priv_data)),
      image_(std::move(image)),
      layout_(std::move(layout)),
      thread_([this] { Execute(); }) {}

TScreenThread::~TScreenThread() {
  Terminate();
  WaitFor();
}

void TScreenThread::Terminate() {
  terminated_.store(true);
  terminatedEvent_.Set();
}

void TScreenThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

bool TScreenThread::WaitForDueTime(double period, int64_t periodUs) {
  TCaptureContext *c = c_;
  // The frame clock counts in millionths of a period, so a due time is frame clock x period
  // microseconds on the capture clock.
  const int64_t due = std::llround(static_cast<double>(c->frameClock) * period);
  if (terminatedEvent_.WaitUntil(CaptureClockAt(due))) return false;
  const int64_t delay = due - CaptureClockNow();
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
  TCaptureContext *c = c_;
  AVFormatContext *s = c->formatContext;
  const double period = static_cast<double>(c->frameRate.den) / c->frameRate.num;
  const int64_t periodUs = std::llround(period * 1000000.0);
  while (LoadShared(c->started) == 0) {
    if (terminatedEvent_.WaitFor(kIdlePollMs)) return;
  }
  while (!Terminated() && LoadShared(c->closing) == 0) {
    if (PauseFlagSet(c)) {
      terminatedEvent_.WaitFor(kIdlePollMs);
      continue;
    }
    if (LoadShared(c->startTime) != 0 && !WaitForDueTime(period, periodUs)) return;
    // A pause that began during the wait keeps this frame out too.
    if (PauseFlagSet(c)) continue;
    int errorCode = 0;
    if (!c->source->Grab(c->offsetX, c->offsetY, image_.get(), &errorCode)) {
      if (LoadShared(c->closing) != 0) return;
      FailCapture(c, AVERROR(EIO));
      av_log(s, AV_LOG_ERROR, "Failed to capture image: BitBlt() error %li: %s\n", static_cast<long>(errorCode),
             c->source->ErrorText(errorCode).c_str());
      return;
    }
    int64_t pts = 0;
    const int64_t now = CaptureClockNow();
    if (LoadShared(c->startTime) != 0) {
      pts = now - LoadShared(c->startTime);
    } else {
      c->frameClock = std::llround(static_cast<double>(now) * c->frameRate.num / c->frameRate.den);
      StoreShared(c->startTime, now);
    }
    if (c->drawCursor) DrawPointer();
    std::lock_guard queueLock(*c->lock);
    if (DropDecision(c)) continue;
    const platform::TScreenImage *image = image_.get();
    const int size = c->frameSize;
    const int result = Append(c, c->videoStreamIndex, pts, size, [image, size](uint8_t *payload) {
      return image->CopyTo(payload, static_cast<size_t>(size));
    });
    if (result != 0) return;
  }
}

void TScreenThread::DrawPointer() {
  TCaptureContext *c = c_;
  AVFormatContext *s = c->formatContext;
  int errorCode = 0;
  switch (c->source->GetCursor(&cursor_, &errorCode)) {
    case platform::TCursorResult::Failed:
      c->drawCursor = 0;
      av_log(s, AV_LOG_ERROR, "Couldn not get cursor info: GetCursorInfo() error %li\n", static_cast<long>(errorCode));
      return;
    case platform::TCursorResult::Hidden: return;
    case platform::TCursorResult::Showing: break;
  }
  int x = cursor_.x - cursor_.xhot;
  int y = cursor_.y - cursor_.yhot;
  if (c->windowHandle != 0) {
    platform::TRect rect;
    if (c->source->SourceRect(&rect, &errorCode)) {
      x -= rect.x;
      y -= rect.y;
    } else {
      c->drawCursor = 0;
      if (LoadShared(c->closing) == 0) {
        av_log(s, AV_LOG_ERROR, "Could not draw icon: GetClientRect() or GetWindowRect() error %li\n",
               static_cast<long>(errorCode));
      }
    }
  }
  if (!DrawPointerImage(cursor_, x - c->offsetX, y - c->offsetY, layout_, image_->Pixels(), c->width, c->height,
                        image_->BytesPerLine())) {
    c->drawCursor = 0;
    if (LoadShared(c->closing) == 0) av_log(s, AV_LOG_ERROR, "Could not draw icon: DrawIcon() error %li\n", 0L);
  }
}

}  // namespace lumo
