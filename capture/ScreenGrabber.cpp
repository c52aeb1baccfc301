#include "capture/ScreenGrabber.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/time.h>
}

#include "capture/PacketBuffer.h"
#include "platform/Thread.h"
#include "platform/x11/CursorImage.h"
#include "platform/x11/ScreenSource.h"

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
  int errorCode = 0;
  std::unique_ptr<platform::x11::TScreenSource> source =
      platform::x11::TScreenSource::Open(static_cast<Window>(c->windowHandle), c->clientArea != 0, &errorCode);
  if (!source) {
    av_log(s, AV_LOG_ERROR, "Could not get window DC: GetDC() or GetWindowDC() error %li.\n",
           static_cast<long>(errorCode));
    return AVERROR(EIO);
  }
  const int screenWidth = source->ScreenWidth();
  const int screenHeight = source->ScreenHeight();
  if (c->windowHandle != 0) {
    platform::x11::TRect rect;
    if (!source->SourceRect(&rect, &errorCode)) {
      av_log(s, AV_LOG_ERROR, "Could not get window DC: GetDC() or GetWindowDC() error %li.\n",
             static_cast<long>(errorCode));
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
  c->bitsPerPixel = source->BitsPerPixel();
  if (c->width < 0 || c->height < 0 || c->bitsPerPixel % 8 != 0) {
    av_log(s, AV_LOG_ERROR, "Invalid properties, aborting.\n");
    return AVERROR(EIO);
  }
  if (!source->CreateImage(c->width, c->height, &errorCode)) {
    av_log(s, AV_LOG_ERROR, "CreateCompatibleBitmap() error %li\n", static_cast<long>(errorCode));
    return AVERROR(EIO);
  }
  const int bytesPerLine = source->BytesPerLine();
  av_log(s, AV_LOG_DEBUG, "Using Bitmap type %li, size %lix%lix%i, %i planes of width %li bytes\n", 0L,
         static_cast<long>(c->width), static_cast<long>(c->height), c->bitsPerPixel, 1,
         static_cast<long>(bytesPerLine));
  av_log(s, AV_LOG_DEBUG, "%s\n", source->UsesShm() ? "grabbing through MIT-SHM" : "grabbing through XGetImage");
  c->pixelFormat = PixelFormatForDepth(c->bitsPerPixel);
  if (c->pixelFormat == AV_PIX_FMT_NONE) {
    av_log(s, AV_LOG_ERROR, "image depth %i not supported ... aborting\n", c->bitsPerPixel);
    return AVERROR(EIO);
  }
  // An empty rectangle has no bytes, whatever the size of the image behind it.
  c->frameSize = c->width == 0 || c->height == 0 ? 0 : bytesPerLine * c->height;
  c->source = source.release();
  c->grabberThread = new TScreenThread(s);
  return 0;
}

TScreenThread::TScreenThread(AVFormatContext *s)
    : c_(static_cast<TCaptureContext *>(s->priv_data)), thread_([this] { Execute(); }) {}

TScreenThread::~TScreenThread() {
  Terminate();
  WaitFor();
}

void TScreenThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TScreenThread::Execute() {
  TCaptureContext *c = c_;
  AVFormatContext *s = c->formatContext;
  const double period = static_cast<double>(c->frameRate.den) / c->frameRate.num;
  const int64_t periodUs = std::llround(period * 1000000.0);
  while (!Terminated() && LoadShared(c->started) == 0) platform::SleepMs(kIdlePollMs);
  while (!Terminated() && LoadShared(c->closing) == 0) {
    if (PauseFlagSet(c)) {
      platform::SleepMs(kIdlePollMs);
      continue;
    }
    if (LoadShared(c->startTime) != 0) {
      for (;;) {
        const double due = static_cast<double>(c->frameClock) * period;
        const int64_t delay = std::llround(due - static_cast<double>(av_gettime()));
        if (delay > 0) {
          if (delay / 1000 > 0) {
            platform::SleepMs(static_cast<int>(delay / 1000));
          } else {
            std::this_thread::yield();
          }
          continue;
        }
        const int64_t lost = periodUs > 0 ? -delay / periodUs : 0;
        if (lost > 0) {
          c->frameClock += lost * kClockUnitsPerFrame;
          av_log(s, AV_LOG_INFO,
                 "We lost %d frames. It might be caused by paused or bad performance or frame rate is too high.\n",
                 static_cast<int>(lost));
        }
        c->frameClock += kClockUnitsPerFrame;
        break;
      }
    }
    int errorCode = 0;
    if (!c->source->Grab(c->offsetX, c->offsetY, &errorCode)) {
      if (LoadShared(c->closing) != 0) return;
      FailCapture(c, AVERROR(EIO));
      av_log(s, AV_LOG_ERROR, "Failed to capture image: BitBlt() error %li\n", static_cast<long>(errorCode));
      return;
    }
    int64_t pts = 0;
    if (LoadShared(c->startTime) != 0) {
      pts = av_gettime() - LoadShared(c->startTime);
    } else {
      const int64_t now = av_gettime();
      c->frameClock = std::llround(static_cast<double>(now) * c->frameRate.num / c->frameRate.den);
      StoreShared(c->startTime, now);
    }
    if (c->drawCursor) DrawPointer();
    std::lock_guard queueLock(*c->lock);
    if (DropDecision(c)) continue;
    const uint8_t *pixels = c->source->Pixels();
    const int size = c->frameSize;
    const int result = Append(c, c->videoStreamIndex, pts, size, [pixels, size](uint8_t *payload) {
      std::memcpy(payload, pixels, static_cast<size_t>(size));
      return true;
    });
    if (result != 0) return;
  }
}

void TScreenThread::DrawPointer() {
  TCaptureContext *c = c_;
  AVFormatContext *s = c->formatContext;
  Display *display = c->source->display();
  platform::x11::TCursorImagePtr image;
  int errorCode = 0;
  switch (platform::x11::GetCursorImage(display, &image, &errorCode)) {
    case platform::x11::TCursorResult::Failed:
      c->drawCursor = 0;
      av_log(s, AV_LOG_ERROR, "Couldn not get cursor info: GetCursorInfo() error %li\n", static_cast<long>(errorCode));
      return;
    case platform::x11::TCursorResult::Hidden: return;
    case platform::x11::TCursorResult::Showing: break;
  }
  int x = image->x - image->xhot;
  int y = image->y - image->yhot;
  if (c->windowHandle != 0) {
    platform::x11::TRect rect;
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
  if (!platform::x11::DrawCursor(*image, x - c->offsetX, y - c->offsetY, c->source->Pixels(), c->width, c->height,
                                 c->source->BytesPerLine(), c->source->ImageBitsPerPixel())) {
    c->drawCursor = 0;
    if (LoadShared(c->closing) == 0) av_log(s, AV_LOG_ERROR, "Could not draw icon: DrawIcon() error %li\n", 0L);
  }
}

}  // namespace lumo
