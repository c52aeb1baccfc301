/*
 * Describes a screen-and-sound demuxer to FFmpeg and keeps a locked, process-wide list of input
 * formats that can be looked up by name. Opening runs ReadHeader, which parses the name, allocates
 * the owned resources, resolves the pause flag and then, for video and after it for audio, checks
 * the options, sets up the producer and adds the stream. Both streams use microsecond time stamps.
 * CloseSteps undoes all of this, after a failed open as well as from ReadClose, and its order
 * matters because the producers use what it frees.
 */
#include "capture/GDICapture.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "capture/CaptureContext.h"
#include "capture/CaptureOptions.h"
#include "capture/CaptureResources.h"
#include "capture/FrameForm.h"
#include "capture/GuiResources.h"
#include "capture/PacketBuffer.h"
#include "capture/ScreenGrabber.h"
#include "capture/WaveRecorder.h"
#include "platform/ScreenSource.h"

namespace lumo {

namespace {

// The real-time buffer limit in force is this many times the demuxer's configured size.
constexpr unsigned kRealTimeBufferFactor = 10;
constexpr AVRational kMicroseconds = {1, 1000000};

constexpr int kDec = AV_OPT_FLAG_DECODING_PARAM;
// FFmpeg writes each option through its byte offset, so a field's type must match its option type:
// char * for STRING, int for INT and FLAGS, int64_t for INT64.
#define LUMO_OFFSET(field) offsetof(TCaptureContext, field)

// clang-format off
const AVOption kOptions[] = {
    {"video_size", "A string describing frame size, such as 640x480 or hd720.", LUMO_OFFSET(videoSizeText), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, kDec, nullptr},
    {"framerate", "", LUMO_OFFSET(frameRateText), AV_OPT_TYPE_STRING, {.str = "ntsc"}, 0, 0, kDec, nullptr},
    {"capture_offset", "%d,%d: offset on x and y against the final source window", LUMO_OFFSET(captureOffsetText), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, kDec, nullptr},
    {"capture_flags", "", LUMO_OFFSET(captureFlags), AV_OPT_TYPE_FLAGS, {.i64 = 7}, INT_MIN, INT_MAX, kDec, "capture_flags"},
    {"showframe", "show frame", 0, AV_OPT_TYPE_CONST, {.i64 = 1}, INT_MIN, INT_MAX, kDec, "capture_flags"},
    {"client", "capture client dc instead of window dc", 0, AV_OPT_TYPE_CONST, {.i64 = 2}, INT_MIN, INT_MAX, kDec, "capture_flags"},
    {"cursor", "capture cursor", 0, AV_OPT_TYPE_CONST, {.i64 = 4}, INT_MIN, INT_MAX, kDec, "capture_flags"},
    {"screen_source", "the screen to record: auto (by the session), x11 or portal (Wayland)", LUMO_OFFSET(screenSourceText), AV_OPT_TYPE_STRING, {.str = "auto"}, 0, 0, kDec, nullptr},
    {"sample_rate", "set audio sampling rate (in Hz)", LUMO_OFFSET(sampleRate), AV_OPT_TYPE_INT, {.i64 = 44100}, 0, INT_MAX, kDec, nullptr},
    {"channels", "set number of audio channels", LUMO_OFFSET(channels), AV_OPT_TYPE_INT, {.i64 = 2}, 0, INT_MAX, kDec, nullptr},
    {"sample_fmt", "set sample format", LUMO_OFFSET(sampleFormatText), AV_OPT_TYPE_STRING, {.str = "s16"}, 0, 0, kDec, nullptr},
    {"wavebufsize", "waveIn buffer size", LUMO_OFFSET(bufferSize), AV_OPT_TYPE_INT, {.i64 = 65536}, 0, INT_MAX, kDec, nullptr},
    // The number of a TPauseFlag that code registered: an option text never gives an address.
    {"pause_pointer", "integer value of pause flag pointer", LUMO_OFFSET(pauseFlagId), AV_OPT_TYPE_INT64, {.i64 = 0}, static_cast<double>(INT64_MIN), static_cast<double>(INT64_MAX), kDec, nullptr},
    // Set by the capture once a read failed: why, in words (a lost display or sound server).
    {"failure_reason", "why the capture failed", LUMO_OFFSET(failureReason), AV_OPT_TYPE_STRING, {.str = nullptr}, 0, 0, kDec | AV_OPT_FLAG_EXPORT | AV_OPT_FLAG_READONLY, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_CONST, {.i64 = 0}, 0, 0, 0, nullptr},
};
// clang-format on
#undef LUMO_OFFSET

AVClass MakeOptionsClass() {
  AVClass options{};
  options.class_name = "ScreenCaptureFormat";
  options.item_name = av_default_item_name;
  options.option = kOptions;
  options.version = LIBAVUTIL_VERSION_INT;
  options.category = AV_CLASS_CATEGORY_DEVICE_INPUT;
  return options;
}
AVClass optionsClass = MakeOptionsClass();

int ReadHeader(AVFormatContext *s);
int ReadClose(AVFormatContext *s);

AVInputFormat MakeDescriptor() {
  AVInputFormat format{};
  format.name = "gdicapture";
  format.long_name = "GDI(Screen/Wave) capture";
  format.flags = AVFMT_NOFILE;
  format.priv_class = &optionsClass;
  // FFmpeg allocates this many zeroed bytes, stores priv_class in the first pointer and then
  // applies the option defaults, so TCaptureContext must begin with its AVClass pointer.
  format.priv_data_size = sizeof(TCaptureContext);
  format.read_header = ReadHeader;
  format.read_packet = ReadPacket;
  format.read_close = ReadClose;
  return format;
}
const AVInputFormat descriptor = MakeDescriptor();

std::mutex registeredFormatsLock;
std::vector<const AVInputFormat *> registeredFormats;  // guarded by registeredFormatsLock

// Stream-info detection must read no packets and time stamps must start at 0.
void MarkRealTimeStream(AVFormatContext *s, AVStream *st) {
  s->flags |= AVFMT_FLAG_NOPARSE;
  s->probesize = 0;
  // With 64 bits libavformat applies no wrap-around correction to the microsecond stamps.
  st->pts_wrap_bits = 64;
  st->time_base = kMicroseconds;
}

// Needs owned->source when a bordered window is recorded, so it runs after SetupGrabber. A border
// that cannot be made does not fail the stream.
int AddVideoStream(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  AVStream *st = avformat_new_stream(s, nullptr);
  if (st == nullptr) return AVERROR(ENOMEM);
  st->id = 0;
  c->videoStreamIndex = st->index;
  AVCodecParameters *par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->width = c->width;
  par->height = c->height;
  par->format = c->pixelFormat;
  par->bits_per_coded_sample = c->bitsPerPixel;
  st->r_frame_rate = c->frameRate;
  st->avg_frame_rate = c->frameRate;
  // Worked in double, as the product outgrows 32 bits and the rate is a fraction: 8294400 bytes a
  // frame at 30000/1001 give 1988667333 bits per second.
  const auto bitRate = std::llround(static_cast<double>(c->frameSize) * c->frameRate.num / c->frameRate.den * 8.0);
  par->bit_rate = bitRate;
  // Added rather than assigned, so the container's rate is the sum of its streams.
  s->bit_rate += bitRate;
  MarkRealTimeStream(s, st);
  if (c->showFrame) c->owned->borderWindow = TFrameForm::Create(c);
  if (c->owned->borderWindow != nullptr && c->windowHandle != 0) {
    // A moved window is read only once the ring has left its old place, which may lie over the new one.
    TFrameForm *border = c->owned->borderWindow.get();
    // The hook holds a plain pointer to the border, so the source has to be destroyed before the
    // border; CloseSteps keeps that order.
    c->owned->source->SetBeforeRead([border](const platform::TRect &window) { border->FollowBeforeRead(window); });
  }
  av_log(s, AV_LOG_INFO, "ready for screen capturing %ix%ix%i at (%i,%i)\n", c->width, c->height, c->bitsPerPixel,
         c->offsetX, c->offsetY);
  return 0;
}

int AddAudioStream(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  AVStream *st = avformat_new_stream(s, nullptr);
  if (st == nullptr) return AVERROR(ENOMEM);
  // The id stays 1 even without video, when the index is 0; packets are matched to streams by the
  // index, which is why the context stores it.
  st->id = 1;
  c->audioStreamIndex = st->index;
  AVCodecParameters *par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = c->codecId;
  par->format = c->sampleFormat;
  av_channel_layout_default(&par->ch_layout, c->channels);
  par->sample_rate = c->sampleRate;
  par->block_align = c->waveFormat.blockAlign;
  par->bits_per_coded_sample = c->bitsPerSample;
  // The cast comes first so that the whole product is 64-bit; 44100 Hz, 2 channels and 16 bits
  // give 1411200.
  const int64_t bitRate = static_cast<int64_t>(c->sampleRate) * c->channels * c->bitsPerSample;
  par->bit_rate = bitRate;
  s->bit_rate += bitRate;
  MarkRealTimeStream(s, st);
  av_log(s, AV_LOG_INFO, "ready for wave recording...\n");
  return 0;
}

// Releases everything the input holds, once, in an order that stops every thread before what it
// uses goes. logCounts: log the object counts once the grabber no longer uses the display.
void CloseSteps(TCaptureContext *c, bool logCounts) {
  // The steps below still reach the resources through c->owned, so the local owner frees them only
  // on return. It is null when the open failed before the allocation or the input is already
  // closed.
  std::unique_ptr<TCaptureResources> owned(c->owned);
  if (!owned) return;
  owned->closing.store(1);
  owned->grabberThread.reset();
  // Has to stand between the two resets: the grabber shares the display connection, and without a
  // source the counts would be zeros.
  if (logCounts) LogGuiObjectCounts(c);
  owned->source.reset();
  owned->borderWindow.reset();
  CloseWaveDevice(c);
  // FreeAll empties the queue without taking the lock, so no producer may still be appending.
  FreeAll(c);
  c->owned = nullptr;
}

// Each step runs only while result is 0, so the first failure skips the rest.
int ReadHeader(AVFormatContext *s) {
  auto *c = static_cast<TCaptureContext *>(s->priv_data);
  c->formatContext = s;
  // Saturates instead of wrapping: 429496729 still becomes 4294967290, while 429496730 would wrap
  // to 4 and so gets UINT_MAX. ByteLimit uses the result as its lower bound.
  s->max_picture_buffer = s->max_picture_buffer > UINT_MAX / kRealTimeBufferFactor
                              ? UINT_MAX
                              : s->max_picture_buffer * kRealTimeBufferFactor;
  int result = ParseInputName(c, s->url);
  if (result == 0) {
    // The lock and the event come with the rest of what the input owns.
    c->owned = new (std::nothrow) TCaptureResources;
    if (c->owned == nullptr) {
      av_log(s, AV_LOG_ERROR, "Could not create Mutex.\n");
      result = AVERROR(EIO);
    }
  }
  // The flag is kept in owned, hence after the allocation.
  if (result == 0) result = ResolvePauseFlag(c);
  if (result == 0 && c->videoOn) {
    result = CheckVideoOptions(c);
    if (result == 0) result = SetupGrabber(c);
    if (result == 0) result = AddVideoStream(c);
  }
  if (result == 0 && c->audioOn) {
    result = CheckAudioOptions(c);
    if (result == 0 && !OpenWaveDevice(c)) result = AVERROR(EIO);
    if (result == 0) result = AddAudioStream(c);
  }
  // libavformat does not call read_close after a failed read_header by default, so a sound failure
  // must also take down the video already set up here.
  if (result < 0) CloseSteps(c, false);
  return result;
}

int ReadClose(AVFormatContext *s) {
  auto *c = static_cast<TCaptureContext *>(s->priv_data);
  CloseSteps(c, true);
  return 0;
}

}  // namespace

const AVInputFormat *GDICaptureInputFormat() {
  return &descriptor;
}

void RegisterCaptureInputFormat(const AVInputFormat *fmt) {
  std::lock_guard guard(registeredFormatsLock);
  for (const AVInputFormat *format : registeredFormats) {
    // Names decide, not pointers: the first format of a name stays and a later one is silently
    // ignored.
    if (std::strcmp(format->name, fmt->name) == 0) return;
  }
  registeredFormats.push_back(fmt);
}

void UnregisterCaptureInputFormat(const AVInputFormat *fmt) {
  std::lock_guard guard(registeredFormatsLock);
  // Compares pointers, so another descriptor with the same name stays listed; an unlisted one
  // changes nothing.
  std::erase(registeredFormats, fmt);
}

void RegisterGDICapture() {
  RegisterCaptureInputFormat(&descriptor);
}

const AVInputFormat *FindCaptureInputFormat(const char *name) {
  if (name == nullptr) return nullptr;
  std::lock_guard guard(registeredFormatsLock);
  for (const AVInputFormat *format : registeredFormats) {
    // The whole name must match, including case.
    if (std::strcmp(format->name, name) == 0) return format;
  }
  return nullptr;
}

const AVInputFormat *IterateCaptureInputFormats(void **opaque) {
  // The caller's pointer carries the next index, not an address: null reads as 0, and after the
  // first format it holds 1.
  auto index = reinterpret_cast<uintptr_t>(*opaque);
  std::lock_guard guard(registeredFormatsLock);
  // *opaque is left as it is at the end, so calling again gives null again while the list is
  // unchanged.
  if (index >= registeredFormats.size()) return nullptr;
  *opaque = reinterpret_cast<void *>(index + 1);
  return registeredFormats[index];
}

}  // namespace lumo
