#include "capture/WaveRecorder.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
}

#include "capture/CaptureClock.h"
#include "capture/PacketBuffer.h"

namespace lumo {

namespace {

using platform::pulse::TWaveHeader;
using platform::pulse::TWaveIn;
using platform::pulse::TWaveMessage;

void LogWaveError(TCaptureContext *c, int code) {
  av_log(c->formatContext, AV_LOG_ERROR, "%s\n", platform::pulse::WaveInErrorText(code).c_str());
}

void WaveCallback(TWaveMessage message, void *instance, TWaveHeader *header, int errorCode) {
  auto *c = static_cast<TCaptureContext *>(instance);
  if (LoadShared(c->closing) != 0) return;
  AVFormatContext *s = c->formatContext;
  switch (message) {
    case TWaveMessage::Open: av_log(s, AV_LOG_INFO, "waveIn device opened.\n"); return;
    case TWaveMessage::Close:
      StoreShared(c->closing, 1);
      av_log(s, AV_LOG_INFO, "waveIn device closed.\n");
      return;
    case TWaveMessage::Error:
      // A device that fails while recording is an error for the reader, not an end of stream.
      FailCapture(c, AVERROR(EIO));
      LogWaveError(c, errorCode);
      return;
    case TWaveMessage::Data: break;
  }
  const int64_t completed = CaptureClockNow();
  uint32_t recorded = header->bytesRecorded;
  if (recorded == 0) {
    HandBack(c);
    return;
  }
  if (LoadShared(c->started) == 0) {
    HandBack(c);
    av_log(s, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n", static_cast<int>(recorded));
    return;
  }
  if (PauseFlagSet(c)) {
    HandBack(c);
    return;
  }
  // The buffer came back when its last sample was recorded; a packet is stamped with its first.
  int64_t firstSample = completed - BytesDuration(c->waveFormat, recorded);
  uint32_t skipped = 0;
  int64_t startTime = LoadShared(c->startTime);
  if (startTime == 0) {
    if (c->videoOn) {
      HandBack(c);
      return;
    }
    // Sound alone: the clock starts at the first sample this buffer holds.
    startTime = firstSample;
    StoreShared(c->startTime, startTime);
  } else if (firstSample < startTime) {
    // Only the sound recorded before the first video frame is dropped, not the whole buffer.
    skipped = BytesBefore(c->waveFormat, startTime - firstSample, recorded);
    if (skipped == recorded) {
      HandBack(c);
      return;
    }
    recorded -= skipped;
    firstSample = startTime;
  }
  const int64_t pts = firstSample - startTime;
  int result = 0;
  {
    std::lock_guard queueLock(*c->lock);
    const uint8_t *data = header->data + skipped;  // the current buffer: buffers complete in order
    result = Append(c, c->audioStreamIndex, pts, static_cast<int>(recorded), [data, recorded](uint8_t *payload) {
      std::memcpy(payload, data, recorded);
      return true;
    });
  }
  if (result == 0) HandBack(c);
}

}  // namespace

platform::pulse::TWaveFormat MakeWaveFormat(int channels, int sampleRate, int bitsPerSample) {
  platform::pulse::TWaveFormat format{};
  format.formatTag = platform::pulse::kWaveFormatPcm;
  format.channels = channels;
  format.samplesPerSec = sampleRate;
  format.bitsPerSample = bitsPerSample;
  // Computed in 16 bits, as the wave format record holds it.
  format.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  if (format.blockAlign == 0) format.blockAlign = 1;
  format.avgBytesPerSec = sampleRate * format.blockAlign;
  format.extraSize = 0;
  return format;
}

int64_t BytesDuration(const platform::pulse::TWaveFormat &format, uint32_t bytes) {
  return av_rescale(bytes / static_cast<uint32_t>(format.blockAlign), AV_TIME_BASE, format.samplesPerSec);
}

uint32_t BytesBefore(const platform::pulse::TWaveFormat &format, int64_t duration, uint32_t recorded) {
  const int64_t frames = av_rescale(duration, format.samplesPerSec, AV_TIME_BASE);
  const int64_t bytes = frames * format.blockAlign;
  return bytes >= recorded ? recorded : static_cast<uint32_t>(bytes);
}

int WaveBufferSize(int bufferSize, int blockAlign) {
  return bufferSize - bufferSize % blockAlign;
}

bool HandBack(TCaptureContext *c) {
  if (c->waveHandle == nullptr) {
    av_log(c->formatContext, AV_LOG_DEBUG, "WaveHandle is invalid.\n");
    return false;
  }
  const int error = c->waveHandle->AddBuffer(&c->waveHeaders[c->currentBuffer]);
  if (error != 0) {
    FailCapture(c, AVERROR(EIO));
    LogWaveError(c, error);
    return false;
  }
  c->currentBuffer = (c->currentBuffer + 1) % kWaveBufferCount;
  return true;
}

bool OpenWaveDevice(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  const int devices = platform::pulse::WaveInGetNumDevs();
  if (devices < 0) {
    LogWaveError(c, -devices);
    return false;
  }
  if (devices == 0) {
    av_log(s, AV_LOG_ERROR, "No wave audio recording devices found.\n");
    return false;
  }
  c->waveFormat = MakeWaveFormat(c->channels, c->sampleRate, c->bitsPerSample);
  std::memset(c->waveHeaders, 0, sizeof(c->waveHeaders));
  const int size = WaveBufferSize(c->bufferSize, c->waveFormat.blockAlign);
  for (int i = 0; i < kWaveBufferCount; ++i) {
    c->waveBuffers[i] = size > 0 ? static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(size))) : nullptr;
    if (c->waveBuffers[i] == nullptr) {
      av_log(s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
      return false;
    }
    c->waveHeaders[i].data = c->waveBuffers[i];
    c->waveHeaders[i].bufferLength = static_cast<uint32_t>(size);
  }
  int error = TWaveIn::Query(c->deviceId, c->waveFormat);
  if (error != 0) {
    LogWaveError(c, error);
    return false;
  }
  std::unique_ptr<TWaveIn> device;
  error = TWaveIn::Open(c->deviceId, c->waveFormat, WaveCallback, c, &device);
  if (error != 0) {
    LogWaveError(c, error);
    return false;
  }
  c->waveHandle = device.release();
  c->currentBuffer = 0;
  for (int i = 0; i < kWaveBufferCount; ++i) {
    if (!HandBack(c)) return false;
  }
  error = c->waveHandle->Start();
  if (error != 0) {
    LogWaveError(c, error);
    return false;
  }
  return true;
}

void CloseWaveDevice(TCaptureContext *c) {
  if (c->waveHandle != nullptr) {
    c->waveHandle->Reset();
    delete c->waveHandle;  // closes the device and stops its completion thread
    c->waveHandle = nullptr;
  }
  for (uint8_t *&buffer : c->waveBuffers) av_freep(&buffer);
}

}  // namespace lumo
