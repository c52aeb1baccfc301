#pragma once
// A wave-in recording device on PulseAudio, shaped like the wave-in service the capture format was
// designed for: device numbers, a PCM wave format record, buffer headers handed to the device in
// order and completed in that order through a callback.
//
// Device number N is the N-th source of the server's source list (monitor sources included); -1 is
// the server's default source, kWaveMonitor (SoundSources.h) the monitor of its default sink. Error
// codes are PulseAudio's (PA_ERR_*), their texts pa_strerror's.
//
// Besides the bytes, each completed header says where its sound lies in time, from the server's own
// timing rather than from when the completion happened to run: when its first byte was recorded,
// how many sample frames the hold gate dropped and how many were lost for want of a buffer before
// it, and how many breaks the stream has had.
//
// Threads: every member is called by one controlling thread at a time (the capture format's open
// and close). The callback runs on a completion thread owned by the device, never on PulseAudio's
// main-loop thread, so it may call AddBuffer; it is never called after Close has returned. The hold
// gate runs on PulseAudio's main-loop thread, once for every piece of sound the server delivers;
// so do the notices of breaks.

#include <cstdint>
#include <memory>
#include <string>

namespace lumo::platform::pulse {

inline constexpr int kWaveFormatPcm = 1;
inline constexpr int kWaveMapper = -1;

struct TWaveFormat {
  int32_t formatTag;
  int32_t channels;
  int32_t samplesPerSec;
  int32_t avgBytesPerSec;
  int32_t blockAlign;
  int32_t bitsPerSample;
  int32_t extraSize;
};

struct TWaveHeader {
  uint8_t *data;
  uint32_t bufferLength;
  uint32_t bytesRecorded;  // filled in by the device, as are the fields below
  // CLOCK_MONOTONIC microseconds at which the first byte was recorded, by the server's latency
  // report; 0 when the server had not reported its timing yet.
  int64_t recordedAt;
  // Sample frames dropped by the hold gate and lost for want of a buffer since the device opened,
  // counted up to the first byte.
  uint64_t heldFrames;
  uint64_t lostFrames;
  // Breaks in the stream since the device opened, counted up to the last byte: a source suspended
  // or resumed, the stream moved to another source, sound dropped by the server.
  uint64_t breaks;
};

enum class TWaveMessage {
  Open,
  Close,
  Data,
  Error,  // the stream failed while recording; the header is null and the code is the cause
  // The hold gate has begun to drop sound: every byte recorded before its instant was handed over
  // (as Data) before this notice. The header is null.
  Held
};

using TWaveCallback = void (*)(TWaveMessage message, void *instance, TWaveHeader *header, int errorCode);
// The span of CLOCK_MONOTONIC microseconds [from, until) whose sound is dropped as the server
// delivers it (not stored, not kept); until is kNotHeld while the hold lasts. Sound recorded before
// or after it is kept, even when the server hands it over late.
inline constexpr int64_t kNotHeld = INT64_MAX;
struct TWaveHold {
  int64_t from = kNotHeld;
  int64_t until = kNotHeld;
};
using TWaveHoldGate = TWaveHold (*)(void *instance);

// Number of sources of the server, or a negative PA_ERR_* code when the server cannot be asked.
int WaveInGetNumDevs();

std::string WaveInErrorText(int code);

// The sound server this process talks to, for messages: its address and kind.
std::string SoundServerName();

// CLOCK_MONOTONIC in microseconds, the clock of TWaveHeader::recordedAt.
int64_t MonotonicMicroseconds();

class TWaveIn {
 public:
  // Whether deviceId can record format: 0 or a PA_ERR_* code.
  static int Query(int deviceId, const TWaveFormat &format);
  // Opens deviceId corked (not recording); sends TWaveMessage::Open. 0 or a PA_ERR_* code. hold
  // (may be null) is asked with instance for every piece of sound.
  static int Open(int deviceId, const TWaveFormat &format, TWaveCallback callback, void *instance,
                  std::unique_ptr<TWaveIn> *device, TWaveHoldGate hold = nullptr);

  ~TWaveIn();  // Close
  TWaveIn(const TWaveIn &) = delete;
  TWaveIn &operator=(const TWaveIn &) = delete;

  // Queues header behind the ones already handed over; the recorded fields are reset.
  int AddBuffer(TWaveHeader *header);
  // Starts recording; on a monitor source it also wakes the sink behind it (MonitorWake.h).
  int Start();
  // Stops recording and hands every queued buffer back (as Data with what it holds).
  int Reset();
  // Reset, then disconnect; sends TWaveMessage::Close and stops the completion thread.
  void Close();

 private:
  struct TState;
  explicit TWaveIn(std::unique_ptr<TState> state);
  std::unique_ptr<TState> state_;
};

}  // namespace lumo::platform::pulse
