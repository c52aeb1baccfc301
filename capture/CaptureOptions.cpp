#include "capture/CaptureOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "capture/CaptureResources.h"
#include "capture/ScreenSourceChoice.h"
#include "platform/pulse/SoundSources.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace lumo {

namespace {

constexpr const char *kVideoKey = "video=";
constexpr const char *kAudioKey = "audio=";
constexpr const char *kVideoSeparator = ":video=";
constexpr const char *kAudioSeparator = ":audio=";
// audio=monitor: the monitor of the default sink, what the computer plays.
constexpr std::string_view kMonitorDevice = "monitor";
// audio=A+B: two sources mixed into one stream.
constexpr char kMixSeparator = '+';
// Wave buffer size used when "wavebufsize" is below 1.
constexpr int kDefaultWaveBufferSize = 65536;
// The largest wave buffer: four of them stay well below any allocation limit.
constexpr int kMaxWaveBufferSize = 16 << 20;
// Frame rates a screen can give: slower, a stop would wait a minute for a frame; faster, the frame
// clock loses its meaning.
constexpr AVRational kMinFrameRate = {1, 60};
constexpr AVRational kMaxFrameRate = {1000, 1};
// The largest side of a grabbed picture (X11 servers stop at 16384), so that a frame's bytes fit a
// 32-bit size.
constexpr int kMaxFrameSide = 16384;
// X11 coordinates are 16-bit; an offset beyond them can only overflow offset + width.
constexpr int kMinOffset = -32768;
constexpr int kMaxOffset = 32767;
// Sound rates the sound server takes: below about 50 Hz its 20 ms wake-up holds no whole sample,
// above PA_RATE_MAX it refuses the stream.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 384000;
// PA_CHANNELS_MAX.
constexpr int kMaxChannels = 32;

bool StartsWith(const std::string &text, const char *prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Splits "first=A[:second=B]": A into *first, B (if the separator is there) into *second.
void SplitName(const std::string &name, const char *firstKey, const char *separator, std::string *first,
               std::optional<std::string> *second) {
  const std::string rest = name.substr(std::strlen(firstKey));
  const size_t at = rest.find(separator);
  if (at == std::string::npos) {
    *first = rest;
    return;
  }
  *first = rest.substr(0, at);
  *second = rest.substr(at + std::strlen(separator));
}

// A whole decimal 32-bit integer with an optional sign; the error text otherwise.
bool ToInteger(const std::string &text, int32_t *value, std::string *error) {
  errno = 0;
  char *end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || parsed < INT32_MIN ||
      parsed > INT32_MAX || text.front() == ' ') {
    *error = "'" + text + "' is not a valid integer value";
    return false;
  }
  *value = static_cast<int32_t>(parsed);
  return true;
}

// One sound source: "monitor" or a device number.
bool ToDevice(const std::string &text, int32_t *device, std::string *error) {
  if (text == kMonitorDevice) {
    *device = platform::pulse::kWaveMonitor;
    return true;
  }
  return ToInteger(text, device, error);
}

bool ParseOffset(const char *text, int32_t *x, int32_t *y) {
  char *end = nullptr;
  errno = 0;
  const long parsedX = std::strtol(text, &end, 10);
  if (*end != ',') return false;
  const char *second = end + 1;
  const long parsedY = std::strtol(second, &end, 10);
  if (*end != '\0' || errno == ERANGE || parsedX < kMinOffset || parsedX > kMaxOffset || parsedY < kMinOffset ||
      parsedY > kMaxOffset) {
    return false;
  }
  *x = static_cast<int32_t>(parsedX);
  *y = static_cast<int32_t>(parsedY);
  return true;
}

}  // namespace

int ParseInputName(TCaptureContext *c, const char *name) {
  AVFormatContext *s = c->formatContext;
  const std::string input = name != nullptr ? name : "";
  std::optional<std::string> videoText, audioText;
  int result = 0;
  if (StartsWith(input, kVideoKey)) {
    std::string video;
    SplitName(input, kVideoKey, kAudioSeparator, &video, &audioText);
    videoText = video.empty() ? "0" : video;
    if (audioText && audioText->empty()) audioText = "-1";
  } else if (StartsWith(input, kAudioKey)) {
    std::string audio;
    SplitName(input, kAudioKey, kVideoSeparator, &audio, &videoText);
    audioText = audio.empty() ? "-1" : audio;
    if (videoText && videoText->empty()) videoText = "0";
  } else {
    result = AVERROR(EINVAL);
  }
  std::string error;
  if (result == 0 && videoText) {
    int32_t handle = 0;
    if (ToInteger(*videoText, &handle, &error)) {
      // Window ids are unsigned 32-bit values written in decimal.
      c->windowHandle = static_cast<uint32_t>(handle);
      c->videoOn = 1;
    } else {
      av_log(s, AV_LOG_ERROR, "Failed to parse \"%s\": %s\n", input.c_str(), error.c_str());
      result = AVERROR(EINVAL);
    }
  }
  if (result == 0 && audioText) {
    // "A+B": both sources, mixed into one stream.
    const size_t plus = audioText->find(kMixSeparator);
    const bool mix = plus != std::string::npos;
    int32_t first = 0, second = 0;
    if (ToDevice(audioText->substr(0, plus), &first, &error) &&
        (!mix || ToDevice(audioText->substr(plus + 1), &second, &error))) {
      c->deviceId = first;
      c->mixDeviceId = second;
      c->audioOn = 1;
      c->mixOn = mix ? 1 : 0;
    } else {
      av_log(s, AV_LOG_ERROR, "Failed to parse \"%s\": %s\n", input.c_str(), error.c_str());
      result = AVERROR(EINVAL);
    }
  }
  if (result < 0) av_log(s, AV_LOG_ERROR, "Invalid parameters, it should be \"video=hwnd:audio=device_id\"\n");
  return result;
}

int CheckVideoOptions(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  const char *rate = c->frameRateText != nullptr ? c->frameRateText : "";
  if (av_parse_video_rate(&c->frameRate, rate) < 0) {
    av_log(s, AV_LOG_ERROR, "Could not parse framerate \"%s\".\n", rate);
    return AVERROR(EINVAL);
  }
  // A negative rate would make every frame due at once and the bit rate negative.
  if (c->frameRate.num <= 0 || c->frameRate.den <= 0) {
    av_log(s, AV_LOG_ERROR, "Invalid frame rate \"%s\".\n", rate);
    return AVERROR(EINVAL);
  }
  if (av_cmp_q(c->frameRate, kMinFrameRate) < 0 || av_cmp_q(c->frameRate, kMaxFrameRate) > 0) {
    av_log(s, AV_LOG_ERROR, "Invalid frame rate \"%s\".\n", rate);
    av_log(s, AV_LOG_ERROR, "The screen is captured at %d/%d to %d frames per second.\n", kMinFrameRate.num,
           kMinFrameRate.den, kMaxFrameRate.num);
    return AVERROR(EINVAL);
  }
  if (c->videoSizeText != nullptr && *c->videoSizeText != '\0') {
    int width = 0, height = 0;
    if (av_parse_video_size(&width, &height, c->videoSizeText) < 0) {
      av_log(s, AV_LOG_ERROR, "Could not parse video size \"%s\".\n", c->videoSizeText);
      return AVERROR(EINVAL);
    }
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
      av_log(s, AV_LOG_ERROR, "Invalid frame size \"%s\".\n", c->videoSizeText);
      return AVERROR(EINVAL);
    }
    c->requestedWidth = width;
    c->requestedHeight = height;
  }
  if (c->captureOffsetText != nullptr && *c->captureOffsetText != '\0' &&
      !ParseOffset(c->captureOffsetText, &c->offsetX, &c->offsetY)) {
    av_log(s, AV_LOG_ERROR, "Could not parse capture-offset \"%s\".\n", c->captureOffsetText);
    return AVERROR(EINVAL);
  }
  c->showFrame = (c->captureFlags & 1) != 0;
  c->clientArea = (c->captureFlags & 2) != 0;
  c->drawCursor = (c->captureFlags & 4) != 0;
  TScreenSourceKind kind;
  if (!ParseScreenSource(c->screenSourceText, &kind)) {
    av_log(s, AV_LOG_ERROR, "Invalid screen source \"%s\", it should be auto, x11 or portal.\n", c->screenSourceText);
    return AVERROR(EINVAL);
  }
  c->screenSource = static_cast<int32_t>(kind);
  return 0;
}

int CheckAudioOptions(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  c->sampleFormat = AV_SAMPLE_FMT_S16;
  c->bitsPerSample = 16;
  c->codecId = AV_CODEC_ID_PCM_S16LE;
  if (c->sampleFormatText != nullptr && *c->sampleFormatText != '\0') {
    const AVSampleFormat format = av_get_sample_fmt(c->sampleFormatText);
    if (format == AV_SAMPLE_FMT_U8) {
      c->sampleFormat = format;
      c->bitsPerSample = 8;
      c->codecId = AV_CODEC_ID_PCM_U8;
    } else if (format != AV_SAMPLE_FMT_S16) {
      av_log(s, AV_LOG_ERROR, "Invalid sample format: \"%s\", it should be u8 or s16\n", c->sampleFormatText);
      return AVERROR(EINVAL);
    }
  }
  if (c->bufferSize < 1) c->bufferSize = kDefaultWaveBufferSize;
  if (c->bufferSize > kMaxWaveBufferSize) {
    av_log(s, AV_LOG_ERROR, "Invalid waveIn buffer size %d, at most %d bytes\n", c->bufferSize, kMaxWaveBufferSize);
    return AVERROR(EINVAL);
  }
  if (c->sampleRate < kMinSampleRate || c->sampleRate > kMaxSampleRate) {
    av_log(s, AV_LOG_ERROR, "Invalid sample rate %d\n", c->sampleRate);
    av_log(s, AV_LOG_ERROR, "The sound is recorded at %d to %d Hz.\n", kMinSampleRate, kMaxSampleRate);
    return AVERROR(EINVAL);
  }
  if (c->channels <= 0 || c->channels > kMaxChannels) {
    av_log(s, AV_LOG_ERROR, "Invalid channels %d\n", c->channels);
    return AVERROR(EINVAL);
  }
  return 0;
}

int ResolvePauseFlag(TCaptureContext *c) {
  if (c->pauseFlagId == 0) return 0;
  std::shared_ptr<const TPauseFlagState> flag = FindPauseFlag(c->pauseFlagId);
  if (!flag) {
    av_log(c->formatContext, AV_LOG_ERROR, "Invalid pause flag %lld: no such flag was registered\n",
           static_cast<long long>(c->pauseFlagId));
    return AVERROR(EINVAL);
  }
  c->owned->pauseFlag = std::move(flag);
  return 0;
}

}  // namespace lumo
