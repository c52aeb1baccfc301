#include "capture/WaveRecorder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
}

#include "capture/CaptureClock.h"
#include "capture/PacketBuffer.h"
#include "capture/SoundTiming.h"

namespace lumo {

namespace {

using platform::pulse::TWaveHeader;
using platform::pulse::TWaveIn;
using platform::pulse::TWaveMessage;

// The platform's text for code, then what failed on this system, so that a missing or lost sound
// server is named.
std::string WaveErrorText(int code, const std::string &what) {
  return platform::pulse::WaveInErrorText(code) + " (" + what + " " + platform::pulse::SoundServerName() + ")";
}

void LogWaveError(TCaptureContext *c, int code, const std::string &what) {
  av_log(c->formatContext, AV_LOG_ERROR, "%s\n", WaveErrorText(code, what).c_str());
}

// The capture's clock (that of the start time) at a CLOCK_MONOTONIC instant of the sound device.
int64_t OnCaptureClock(int64_t monotonic) {
  return monotonic + (CaptureClockNow() - platform::pulse::MonotonicMicroseconds());
}

// The sound fails while recording: with video the picture goes on and the reader is told once;
// sound alone ends the input.
void FailSound(TCaptureContext *c, int code, const char *what) {
  // Logged first, so that a reader who sees the error finds its reason in the log; and kept, so
  // that the reader's error names it.
  LogWaveError(c, code, what);
  NoteFailureReason(c, WaveErrorText(code, what));
  if (c->videoOn) {
    int32_t none = 0;
    __atomic_compare_exchange_n(&c->soundError, &none, AVERROR(EIO), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  } else {
    FailCapture(c, AVERROR(EIO));
  }
}

// Pause: the sound the server delivers meanwhile is dropped at once, so nothing piles up and the
// stamps after Resume follow on from those before.
bool HoldSound(void *instance) {
  return PauseFlagSet(static_cast<TCaptureContext *>(instance));
}

// Sound lost for want of a free buffer since the last report: counted, logged, and its duration
// returned so that the stamps skip it.
int64_t LostSound(TCaptureContext *c, const TWaveHeader &header) {
  if (header.lostFrames <= c->lostFramesSeen) return 0;
  const uint64_t frames = header.lostFrames - c->lostFramesSeen;
  c->lostFramesSeen = header.lostFrames;
  const int64_t bytes = static_cast<int64_t>(frames) * c->waveFormat.blockAlign;
  __atomic_add_fetch(&c->lostSoundBytes, bytes, __ATOMIC_ACQ_REL);
  const int64_t duration = av_rescale(static_cast<int64_t>(frames), AV_TIME_BASE, c->waveFormat.samplesPerSec);
  av_log(c->formatContext, AV_LOG_WARNING,
         "We lost %lld bytes (%lld ms) of sound. It might be caused by bad performance: no wave buffer was free.\n",
         static_cast<long long>(bytes), static_cast<long long>(duration / 1000));
  return duration;
}

void DeliverSound(TCaptureContext *c, TWaveHeader *header) {
  uint32_t recorded = header->bytesRecorded;
  // When the first sample was recorded, on the recording's clock with the paused time taken out:
  // from the server's timing where it has told it, else from now, the buffer's last sample.
  const bool trusted = header->recordedAt != 0;
  int64_t firstSample =
      trusted ? OnCaptureClock(header->recordedAt) : CaptureClockNow() - BytesDuration(c->waveFormat, recorded);
  firstSample -= av_rescale(static_cast<int64_t>(header->heldFrames), AV_TIME_BASE, c->waveFormat.samplesPerSec);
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
    // Whole frames were cut: what is left starts within one frame of the first video frame.
    firstSample = std::max(startTime, firstSample + BytesDuration(c->waveFormat, skipped));
  }
  const int64_t gap = LostSound(c, *header);
  thread_local std::vector<uint8_t> converted;
  const int frames = static_cast<int>(recorded / static_cast<uint32_t>(c->waveFormat.blockAlign));
  const int64_t pts =
      c->soundTiming->Convert(header->data + skipped, frames, firstSample - startTime, trusted, gap, &converted);
  if (converted.empty()) {
    HandBack(c);
    return;
  }
  int result = 0;
  {
    std::lock_guard queueLock(*c->lock);
    const auto size = static_cast<int>(converted.size());
    result = Append(c, c->audioStreamIndex, pts, size, [size](uint8_t *payload) {
      std::memcpy(payload, converted.data(), static_cast<size_t>(size));
      return true;
    });
  }
  if (result == 0) HandBack(c);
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
    case TWaveMessage::Error: FailSound(c, errorCode, "while recording from"); return;
    case TWaveMessage::Data: break;
  }
  if (LoadShared(c->soundError) != 0) return;
  const uint32_t recorded = header->bytesRecorded;
  if (recorded == 0) {
    HandBack(c);
    return;
  }
  if (LoadShared(c->started) == 0) {
    HandBack(c);
    av_log(s, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n", static_cast<int>(recorded));
    return;
  }
  DeliverSound(c, header);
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
    FailSound(c, error, "handing a buffer back to");
    return false;
  }
  c->currentBuffer = (c->currentBuffer + 1) % kWaveBufferCount;
  return true;
}

bool OpenWaveDevice(TCaptureContext *c) {
  AVFormatContext *s = c->formatContext;
  const int devices = platform::pulse::WaveInGetNumDevs();
  if (devices < 0) {
    LogWaveError(c, -devices, "asking for the sources of");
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
    LogWaveError(c, error, "asking for the format of device " + std::to_string(c->deviceId) + " on");
    return false;
  }
  c->soundTiming = new TSoundTiming(c->sampleFormat, c->channels, c->sampleRate);
  if (!c->soundTiming->Follows()) {
    av_log(s, AV_LOG_WARNING, "The sound cannot follow the recording's clock at %d channels; it may drift.\n",
           c->channels);
  }
  std::unique_ptr<TWaveIn> device;
  error = TWaveIn::Open(c->deviceId, c->waveFormat, WaveCallback, c, &device, HoldSound);
  if (error != 0) {
    LogWaveError(c, error, "opening a record stream on");
    return false;
  }
  c->waveHandle = device.release();
  c->currentBuffer = 0;
  for (int i = 0; i < kWaveBufferCount; ++i) {
    if (!HandBack(c)) return false;
  }
  error = c->waveHandle->Start();
  if (error != 0) {
    LogWaveError(c, error, "starting the record stream on");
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
  delete c->soundTiming;
  c->soundTiming = nullptr;
}

}  // namespace lumo
