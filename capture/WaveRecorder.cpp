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
#include "capture/CaptureResources.h"
#include "capture/PacketBuffer.h"
#include "capture/SecondSound.h"
#include "capture/SoundMix.h"
#include "capture/SoundTiming.h"

namespace lumo {

namespace {

using platform::pulse::TWaveHeader;
using platform::pulse::TWaveIn;
using platform::pulse::TWaveMessage;

}  // namespace

namespace {

// One source's ring and timing: the first's lives in the capture context, the second's in its
// TSecondSound; second is null for the first. The device is reached through its holder, read only
// where a buffer goes back: the opening thread fills the holder after the device's completion
// thread has started, and the close empties it while that thread ends.
struct TSourceSlots {
  TCaptureContext *c;
  TSecondSound *second;
  const std::unique_ptr<TWaveIn> *device;
  TWaveHeader *headers;
  int32_t *current;
  TSoundTiming *timing;
  uint64_t *lostFramesSeen;
};

TSourceSlots FirstSlots(TCaptureContext *c) {
  return {c,
          nullptr,
          &c->owned->waveHandle,
          c->waveHeaders,
          &c->currentBuffer,
          c->owned->soundTiming.get(),
          &c->lostFramesSeen};
}

TSourceSlots SecondSlots(TSecondSound *second) {
  return {second->c,
          second,
          &second->device,
          second->headers,
          &second->current,
          second->timing.get(),
          &second->lostFramesSeen};
}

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
    c->owned->soundError.compare_exchange_strong(none, AVERROR(EIO));
  } else {
    FailCapture(c, AVERROR(EIO));
  }
}

// Pause, and the stop that ends the capture: the sound recorded while the flag is up is dropped
// at once, so nothing piles up and the stamps after Resume follow on from those before; what was
// recorded before the flag went up or after it came down is kept, even when the server delivers
// it later.
platform::pulse::TWaveHold HeldSpan(const TCaptureContext *c) {
  const std::shared_ptr<const TPauseFlagState> &flag = c->owned->pauseFlag;
  if (flag == nullptr) return {};
  const bool paused = flag->paused.load(std::memory_order_acquire) != 0;
  const int64_t toMonotonic = platform::pulse::MonotonicMicroseconds() - CaptureClockNow();
  const int64_t from = flag->pausedSince.load(std::memory_order_acquire);
  if (from == 0) return {};
  if (paused) return {from + toMonotonic, platform::pulse::kNotHeld};
  return {from + toMonotonic, flag->resumedAt.load(std::memory_order_acquire) + toMonotonic};
}
platform::pulse::TWaveHold HoldSound(void *instance) {
  return HeldSpan(static_cast<TCaptureContext *>(instance));
}
platform::pulse::TWaveHold HoldSecondSound(void *instance) {
  return HeldSpan(static_cast<TSecondSound *>(instance)->c);
}

// A source has handed over all it recorded before the pause flag: noted, and once every source
// has, a sum's mix lets out what it held for the second; a reader waiting for it is woken.
void SoundHeld(const TSourceSlots &source) {
  TCaptureContext *c = source.c;
  const int64_t since = PausedSince(c);
  if (since == 0) return;
  (source.second != nullptr ? source.second->heldAt : c->owned->soundHeldAt).store(since);
  if (SoundHandedOver(c) && c->owned->secondSound != nullptr) c->owned->secondSound->mix->Flush();
  std::lock_guard queueLock(c->owned->lock);
  c->owned->packetReady.Set();
}

// Gives the source's current buffer back to its device; false (closing and the stored error set
// when the device refused it) otherwise.
bool HandBack(const TSourceSlots &source) {
  TCaptureContext *c = source.c;
  TWaveIn *device = source.device->get();
  if (device == nullptr) {
    av_log(c->formatContext, AV_LOG_DEBUG, "WaveHandle is invalid.\n");
    return false;
  }
  const int error = device->AddBuffer(&source.headers[*source.current]);
  if (error != 0) {
    FailSound(c, error, "handing a buffer back to");
    return false;
  }
  *source.current = (*source.current + 1) % kWaveBufferCount;
  return true;
}

// Queues one packet of sound at pts; false when it could not be (closing is then set).
bool QueueSound(TCaptureContext *c, int64_t pts, const uint8_t *data, size_t bytes) {
  std::lock_guard queueLock(c->owned->lock);
  const auto size = static_cast<int>(bytes);
  return Append(c, c->audioStreamIndex, pts, size, [data, bytes](uint8_t *payload) {
           std::memcpy(payload, data, bytes);
           return true;
         }) == 0;
}

// Sound lost for want of a free buffer since the last report: counted, logged, and its duration
// returned so that the stamps skip it.
int64_t LostSound(const TSourceSlots &source, const TWaveHeader &header) {
  TCaptureContext *c = source.c;
  if (header.lostFrames <= *source.lostFramesSeen) return 0;
  const uint64_t frames = header.lostFrames - *source.lostFramesSeen;
  *source.lostFramesSeen = header.lostFrames;
  const int64_t bytes = static_cast<int64_t>(frames) * c->waveFormat.blockAlign;
  c->owned->lostSoundBytes.fetch_add(bytes);
  const int64_t duration = av_rescale(static_cast<int64_t>(frames), AV_TIME_BASE, c->waveFormat.samplesPerSec);
  av_log(c->formatContext, AV_LOG_WARNING,
         "We lost %lld bytes (%lld ms) of sound. It might be caused by bad performance: no wave buffer was free.\n",
         static_cast<long long>(bytes), static_cast<long long>(duration / 1000));
  return duration;
}

void DeliverSound(const TSourceSlots &source, TWaveHeader *header) {
  TCaptureContext *c = source.c;
  uint32_t recorded = header->bytesRecorded;
  // When the first sample was recorded, on the recording's clock with the paused time taken out:
  // from the server's timing where it has told it, else from now, the buffer's last sample.
  const bool trusted = header->recordedAt != 0;
  int64_t firstSample =
      trusted ? OnCaptureClock(header->recordedAt) : CaptureClockNow() - BytesDuration(c->waveFormat, recorded);
  firstSample -= av_rescale(static_cast<int64_t>(header->heldFrames), AV_TIME_BASE, c->waveFormat.samplesPerSec);
  uint32_t skipped = 0;
  int64_t startTime = c->owned->startTime.load();
  if (startTime == 0) {
    if (c->videoOn) {
      HandBack(source);
      return;
    }
    // Sound alone: the clock starts at the first sample this buffer holds (or the other source's,
    // should that one have come first).
    startTime = 0;
    if (c->owned->startTime.compare_exchange_strong(startTime, firstSample)) startTime = firstSample;
  }
  if (firstSample < startTime) {
    // Only the sound recorded before the first video frame is dropped, not the whole buffer.
    skipped = BytesBefore(c->waveFormat, startTime - firstSample, recorded);
    if (skipped == recorded) {
      HandBack(source);
      return;
    }
    recorded -= skipped;
    // Whole frames were cut: what is left starts within one frame of the first video frame.
    firstSample = std::max(startTime, firstSample + BytesDuration(c->waveFormat, skipped));
  }
  const int64_t gap = LostSound(source, *header);
  TSoundMix *mix = c->owned->secondSound != nullptr ? c->owned->secondSound->mix.get() : nullptr;
  // The second source of a sum follows the first one's timeline, not the recording clock directly,
  // so that the two never part.
  int64_t measured = firstSample - startTime;
  if (source.second != nullptr) measured = mix->SecondMeasured(measured);
  thread_local std::vector<uint8_t> converted;
  const int frames = static_cast<int>(recorded / static_cast<uint32_t>(c->waveFormat.blockAlign));
  source.timing->NoteBreaks(header->breaks);
  const int64_t pts = source.timing->Convert(header->data + skipped, frames, measured, trusted, gap, &converted);
  if (converted.empty()) {
    HandBack(source);
    return;
  }
  bool queued = false;
  if (mix == nullptr) {
    queued = QueueSound(c, pts, converted.data(), converted.size());
  } else if (source.second == nullptr) {
    mix->SetFirstOffset(source.timing->SmoothedOffset());
    queued = mix->AddFirst(pts, converted.data(), converted.size(), CaptureClockNow());
  } else {
    queued = mix->AddSecond(pts, converted.data(), converted.size(), CaptureClockNow());
  }
  if (queued) HandBack(source);
}

void OnWaveMessage(const TSourceSlots &source, TWaveMessage message, TWaveHeader *header, int errorCode) {
  TCaptureContext *c = source.c;
  if (c->owned->closing.load() != 0) return;
  AVFormatContext *s = c->formatContext;
  switch (message) {
    case TWaveMessage::Open: av_log(s, AV_LOG_INFO, "waveIn device opened.\n"); return;
    case TWaveMessage::Close:
      c->owned->closing.store(1);
      av_log(s, AV_LOG_INFO, "waveIn device closed.\n");
      return;
    case TWaveMessage::Error: FailSound(c, errorCode, "while recording from"); return;
    case TWaveMessage::Held: SoundHeld(source); return;
    case TWaveMessage::Data: break;
  }
  if (c->owned->soundError.load() != 0) return;
  const uint32_t recorded = header->bytesRecorded;
  if (recorded == 0) {
    HandBack(source);
    return;
  }
  if (c->owned->started.load() == 0) {
    HandBack(source);
    av_log(s, AV_LOG_DEBUG, "not started, skip wave data %d bytes\n", static_cast<int>(recorded));
    return;
  }
  DeliverSound(source, header);
}

void WaveCallback(TWaveMessage message, void *instance, TWaveHeader *header, int errorCode) {
  OnWaveMessage(FirstSlots(static_cast<TCaptureContext *>(instance)), message, header, errorCode);
}

void SecondWaveCallback(TWaveMessage message, void *instance, TWaveHeader *header, int errorCode) {
  OnWaveMessage(SecondSlots(static_cast<TSecondSound *>(instance)), message, header, errorCode);
}

// Makes the second source of a sum and its mix; false with the failure logged. The device is
// opened, its buffers handed over, but not started.
bool OpenSecondSound(TCaptureContext *c, int bufferSize) {
  AVFormatContext *s = c->formatContext;
  int error = TWaveIn::Query(c->mixDeviceId, c->waveFormat);
  if (error != 0) {
    LogWaveError(c, error, "asking for the format of device " + std::to_string(c->mixDeviceId) + " on");
    return false;
  }
  auto second = std::make_unique<TSecondSound>();
  second->c = c;
  second->mix = std::make_unique<TSoundMix>(
      c->sampleFormat, c->channels, c->sampleRate,
      [c](int64_t pts, const uint8_t *data, size_t bytes) { return QueueSound(c, pts, data, bytes); });
  second->timing = std::make_unique<TSoundTiming>(c->sampleFormat, c->channels, c->sampleRate);
  for (int i = 0; i < kWaveBufferCount; ++i) {
    second->buffers[i].assign(static_cast<size_t>(bufferSize), 0);
    second->headers[i].data = second->buffers[i].data();
    second->headers[i].bufferLength = static_cast<uint32_t>(bufferSize);
  }
  error =
      TWaveIn::Open(c->mixDeviceId, c->waveFormat, SecondWaveCallback, second.get(), &second->device, HoldSecondSound);
  if (error != 0) {
    LogWaveError(c, error, "opening a record stream of the second source on");
    return false;
  }
  av_log(s, AV_LOG_INFO, "mixing device %d into device %d.\n", c->mixDeviceId, c->deviceId);
  c->owned->secondSound = std::move(second);
  for (int i = 0; i < kWaveBufferCount; ++i) {
    if (!HandBack(SecondSlots(c->owned->secondSound.get()))) return false;
  }
  return true;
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
    auto &buffer = c->owned->waveBuffers[i];
    buffer.reset(size > 0 ? static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(size))) : nullptr);
    if (!buffer) {
      av_log(s, AV_LOG_ERROR, "Error allocating wave buffer memory.\n");
      return false;
    }
    c->waveHeaders[i].data = buffer.get();
    c->waveHeaders[i].bufferLength = static_cast<uint32_t>(size);
  }
  int error = TWaveIn::Query(c->deviceId, c->waveFormat);
  if (error != 0) {
    LogWaveError(c, error, "asking for the format of device " + std::to_string(c->deviceId) + " on");
    return false;
  }
  c->owned->soundTiming = std::make_unique<TSoundTiming>(c->sampleFormat, c->channels, c->sampleRate);
  if (!c->owned->soundTiming->Follows()) {
    av_log(s, AV_LOG_WARNING, "The sound cannot follow the recording's clock at %d channels; it may drift.\n",
           c->channels);
  }
  std::unique_ptr<TWaveIn> device;
  error = TWaveIn::Open(c->deviceId, c->waveFormat, WaveCallback, c, &device, HoldSound);
  if (error != 0) {
    LogWaveError(c, error, "opening a record stream on");
    return false;
  }
  c->owned->waveHandle = std::move(device);
  c->currentBuffer = 0;
  for (int i = 0; i < kWaveBufferCount; ++i) {
    if (!HandBack(FirstSlots(c))) return false;
  }
  if (c->mixOn && !OpenSecondSound(c, size)) return false;
  // Both sources start one right after the other; the mix aligns them by their stamps.
  error = c->owned->waveHandle->Start();
  if (error == 0 && c->owned->secondSound != nullptr) error = c->owned->secondSound->device->Start();
  if (error != 0) {
    LogWaveError(c, error, "starting the record stream on");
    return false;
  }
  return true;
}

bool SoundHandedOver(const TCaptureContext *c) {
  const TCaptureResources *owned = c->owned;
  if (c->audioOn == 0 || owned->waveHandle == nullptr || owned->soundError.load() != 0) return true;
  const int64_t since = PausedSince(c);
  if (since == 0) return true;
  if (owned->soundHeldAt.load() != since) return false;
  return owned->secondSound == nullptr || owned->secondSound->heldAt.load() == since;
}

void FlushSoundMix(TCaptureContext *c) {
  if (c->owned->secondSound != nullptr) c->owned->secondSound->mix->Flush();
}

void CloseWaveDevice(TCaptureContext *c) {
  TCaptureResources *owned = c->owned;
  // Both devices stop before either goes: each one's completions reach the mix.
  if (owned->waveHandle != nullptr) owned->waveHandle->Reset();
  if (owned->secondSound != nullptr && owned->secondSound->device) owned->secondSound->device->Reset();
  owned->waveHandle.reset();  // closes the device and stops its completion thread
  owned->secondSound.reset();
  for (auto &buffer : owned->waveBuffers) buffer.reset();
  owned->soundTiming.reset();
}

}  // namespace lumo
