#pragma once
// A wave-in recording device on PulseAudio, shaped like the wave-in service the capture format was
// designed for: device numbers, a PCM wave format record, buffer headers handed to the device in
// order and completed in that order through a callback.
//
// Device number N is the N-th source of the server's source list (monitor sources included); -1 is
// the server's default source, kWaveMonitor (SoundSources.h) the monitor of its default sink. Error
// codes are PulseAudio's (PA_ERR_*), their texts pa_strerror's.
//
// Threads: every member is called by one controlling thread at a time (the capture format's open
// and close). The callback runs on a completion thread owned by the device, never on PulseAudio's
// main-loop thread, so it may call AddBuffer; it is never called after Close has returned.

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
  uint32_t bytesRecorded;  // filled in by the device
};

enum class TWaveMessage {
  Open,
  Close,
  Data,
  Error  // the stream failed while recording; the header is null and the code is the cause
};

using TWaveCallback = void (*)(TWaveMessage message, void *instance, TWaveHeader *header, int errorCode);

// Number of sources of the server, or a negative PA_ERR_* code when the server cannot be asked.
int WaveInGetNumDevs();

std::string WaveInErrorText(int code);

class TWaveIn {
 public:
  // Whether deviceId can record format: 0 or a PA_ERR_* code.
  static int Query(int deviceId, const TWaveFormat &format);
  // Opens deviceId corked (not recording); sends TWaveMessage::Open. 0 or a PA_ERR_* code.
  static int Open(int deviceId, const TWaveFormat &format, TWaveCallback callback, void *instance,
                  std::unique_ptr<TWaveIn> *device);

  ~TWaveIn();  // Close
  TWaveIn(const TWaveIn &) = delete;
  TWaveIn &operator=(const TWaveIn &) = delete;

  // Queues header behind the ones already handed over; bytesRecorded is reset to 0.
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
