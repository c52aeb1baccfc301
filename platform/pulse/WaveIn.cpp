#include "platform/pulse/WaveIn.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/FreeWith.h"
#include "platform/Thread.h"
#include "platform/pulse/MonitorWake.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/SoundSources.h"

namespace lumo::platform::pulse {

namespace {

// Bytes the server hands over at a time, as a share of a second: small enough that a buffer is
// known to be full within about this time of its last sample being recorded.
constexpr int kFragmentsPerSecond = 100;
// A buffer that has held sound this long is completed before it is full, so that sound reaches the
// reader within a short time (and a recording stopped at any moment keeps all but this much of it);
// only while the completion thread has nothing else to do, so that a stalled reader still has
// the whole ring to fill.
constexpr int64_t kPartialBufferAgeUs = 40000;

bool ToSampleSpec(const TWaveFormat &format, pa_sample_spec *spec) {
  if (format.formatTag != kWaveFormatPcm) return false;
  if (format.bitsPerSample == 8) {
    spec->format = PA_SAMPLE_U8;
  } else if (format.bitsPerSample == 16) {
    spec->format = PA_SAMPLE_S16LE;
  } else {
    return false;
  }
  spec->rate = static_cast<uint32_t>(format.samplesPerSec);
  spec->channels = static_cast<uint8_t>(format.channels);
  return format.channels > 0 && format.channels <= static_cast<int>(PA_CHANNELS_MAX) && format.samplesPerSec > 0 &&
         pa_sample_spec_valid(spec) != 0;
}

// The source name for a device number: null for the default source; the default sink's monitor
// for kWaveMonitor.
bool SourceForDevice(TPulseConnection *connection, int deviceId, std::string *name, bool *isDefault, int *errorCode) {
  *isDefault = deviceId == kWaveMapper;
  if (*isDefault) return true;
  if (deviceId == kWaveMonitor) return DefaultMonitorName(connection, name, errorCode);
  std::vector<std::string> names;
  if (!connection->SourceNames(&names, errorCode)) return false;
  if (deviceId < 0 || static_cast<size_t>(deviceId) >= names.size()) {
    *errorCode = PA_ERR_NOENTITY;
    return false;
  }
  *name = names[static_cast<size_t>(deviceId)];
  return true;
}

struct TNotice {
  TWaveMessage message;
  TWaveHeader *header;
  int errorCode;
};

}  // namespace

struct TWaveIn::TState {
  std::unique_ptr<TPulseConnection> connection;
  std::unique_ptr<pa_stream, TFreeWith<pa_stream_unref>> stream;
  TWaveCallback callback = nullptr;
  TWaveHoldGate hold = nullptr;
  void *instance = nullptr;
  uint32_t frameBytes = 1;
  uint32_t bytesPerSecond = 1;

  std::mutex queuesLock;  // guards the members up to completionThread
  std::condition_variable noticesAdded;
  std::deque<TWaveHeader *> deviceQueue;  // handed over, filled front first
  std::deque<TNotice> notices;            // for the completion thread, in order
  bool recording = false;                 // buffers may be handed over
  bool stopping = false;
  bool completing = false;       // the completion thread is inside the callback
  int64_t frontFilledSince = 0;  // when the front header got its first byte
  uint64_t heldFrames = 0;
  uint64_t lostFrames = 0;
  bool holding = false;  // the gate held the last piece of sound back
  uint64_t breaks = 0;
  std::thread completionThread;

  void Post(TNotice notice) {
    {
      std::lock_guard guard(queuesLock);
      notices.push_back(notice);
    }
    noticesAdded.notify_one();
  }

  void RunCompletions() {
    SetCurrentThreadName("lumo-wave");
    for (;;) {
      TNotice notice;
      {
        std::unique_lock guard(queuesLock);
        noticesAdded.wait(guard, [this] { return stopping || !notices.empty(); });
        if (notices.empty()) return;
        notice = notices.front();
        notices.pop_front();
        completing = true;
      }
      callback(notice.message, instance, notice.header, notice.errorCode);
      std::lock_guard guard(queuesLock);
      completing = false;
    }
  }

  // Lock held: hands the front header over as it is.
  void CompleteFront() {
    TWaveHeader *header = deviceQueue.front();
    deviceQueue.pop_front();
    notices.push_back({TWaveMessage::Data, header, 0});
  }

  // Main-loop thread: moves recorded bytes into the buffers in the order they were handed over.
  // recordedAt is when the first byte was recorded (0 when unknown). Bytes with no buffer to go
  // into are lost, as with a device whose buffers all are taken, and counted.
  void Store(const uint8_t *data, size_t size, int64_t recordedAt) {
    bool completed = false;
    {
      std::lock_guard guard(queuesLock);
      const int64_t now = MonotonicMicroseconds();
      size_t offset = 0;
      while (size > 0 && !deviceQueue.empty()) {
        TWaveHeader *header = deviceQueue.front();
        if (header->bytesRecorded == 0) {
          header->lostFrames = lostFrames;
          frontFilledSince = now;
        }
        // From the latest report: the first ones after the start describe the stream from before
        // it ran. Held sound between earlier bytes and these is taken out with the held count.
        header->breaks = breaks;
        if (recordedAt != 0) {
          header->recordedAt =
              recordedAt + (static_cast<int64_t>(offset) - static_cast<int64_t>(header->bytesRecorded)) * 1000000 /
                               static_cast<int64_t>(bytesPerSecond);
          header->heldFrames = heldFrames;
        } else if (header->bytesRecorded == 0) {
          header->recordedAt = 0;
          header->heldFrames = heldFrames;
        }
        const size_t room = header->bufferLength - header->bytesRecorded;
        const size_t take = std::min(room, size);
        if (data != nullptr) {
          std::memcpy(header->data + header->bytesRecorded, data + offset, take);
        } else {
          std::memset(header->data + header->bytesRecorded, 0, take);  // a hole in the stream is silence
        }
        header->bytesRecorded += static_cast<uint32_t>(take);
        size -= take;
        offset += take;
        if (header->bytesRecorded == header->bufferLength) {
          CompleteFront();
          completed = true;
        }
      }
      lostFrames += size / frameBytes;
      if (!deviceQueue.empty() && deviceQueue.front()->bytesRecorded > 0 && !completing && notices.empty() &&
          now - frontFilledSince >= kPartialBufferAgeUs) {
        CompleteFront();
        completed = true;
      }
    }
    if (completed) noticesAdded.notify_one();
  }

  // Main-loop thread: drops sound the gate holds back; what was stored before goes out at once,
  // followed by the notice that the hold began.
  void Hold(size_t size) {
    bool began = false;
    {
      std::lock_guard guard(queuesLock);
      heldFrames += size / frameBytes;
      if (!holding) {
        if (!deviceQueue.empty() && deviceQueue.front()->bytesRecorded > 0) CompleteFront();
        notices.push_back({TWaveMessage::Held, nullptr, 0});
        began = true;
      }
      holding = true;
    }
    if (began) noticesAdded.notify_one();
  }

  // The bytes of whole frames of a piece whose first byte was recorded at recordedAt (0: unknown)
  // that lie before instant (kNotHeld: never).
  size_t BytesBefore(size_t size, int64_t recordedAt, int64_t instant) const {
    if (instant == kNotHeld) return size;
    if (recordedAt == 0 || instant <= recordedAt) return 0;
    const auto frames =
        static_cast<size_t>(static_cast<__int128>(instant - recordedAt) * bytesPerSecond / frameBytes / 1000000);
    return std::min(size, frames * frameBytes);
  }

  // Main-loop thread: a piece of recorded sound (data null: a hole) is kept where it lies outside
  // the hold, even when the server hands it over a fragment and its latency after the hold began or
  // ended.
  void Take(const uint8_t *data, size_t size, int64_t recordedAt, TWaveHold hold) {
    const size_t held = BytesBefore(size, recordedAt, hold.from);
    const size_t resumed = std::max(held, BytesBefore(size, recordedAt, hold.until));
    auto keep = [&](size_t from, size_t to) {
      if (to <= from) return;
      {
        std::lock_guard guard(queuesLock);
        holding = false;
      }
      const int64_t at = recordedAt == 0
                             ? 0
                             : recordedAt + static_cast<int64_t>(from) * 1000000 / static_cast<int64_t>(bytesPerSecond);
      Store(data != nullptr ? data + from : nullptr, to - from, at);
    };
    keep(0, held);
    if (resumed > held) Hold(resumed - held);
    keep(resumed, size);
  }

  // When the first byte the stream hands over next was recorded, by the server's report of the
  // stream's latency (negative on a monitor source: sound is captured there before it is played).
  static int64_t NextByteRecordedAt(pa_stream *stream) {
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0) return 0;
    const int64_t now = MonotonicMicroseconds();
    return negative != 0 ? now + static_cast<int64_t>(latency) : now - static_cast<int64_t>(latency);
  }

  static void OnRead(pa_stream *stream, size_t, void *userdata) {
    auto *state = static_cast<TState *>(userdata);
    while (pa_stream_readable_size(stream) > 0) {
      const void *data = nullptr;
      size_t size = 0;
      if (pa_stream_peek(stream, &data, &size) < 0) {
        state->Post({TWaveMessage::Error, nullptr, pa_context_errno(pa_stream_get_context(stream))});
        return;
      }
      if (size == 0) return;
      const TWaveHold hold = state->hold != nullptr ? state->hold(state->instance) : TWaveHold{};
      state->Take(static_cast<const uint8_t *>(data), size, NextByteRecordedAt(stream), hold);
      pa_stream_drop(stream);
    }
  }

  // The stream broke: the source was suspended or resumed, the stream moved to another source, or
  // the server's buffer overran and dropped sound. Counted for the stamps, which set their
  // timeline anew.
  static void OnBreak(pa_stream *, void *userdata) {
    auto *state = static_cast<TState *>(userdata);
    std::lock_guard guard(state->queuesLock);
    ++state->breaks;
  }

  static void Unhook(pa_stream *stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(stream, nullptr, nullptr);
  }

  static void OnState(pa_stream *stream, void *userdata) {
    auto *state = static_cast<TState *>(userdata);
    const pa_stream_state_t now = pa_stream_get_state(stream);
    if (now == PA_STREAM_FAILED) {
      state->Post({TWaveMessage::Error, nullptr, pa_context_errno(pa_stream_get_context(stream))});
    }
    pa_threaded_mainloop_signal(state->connection->loop(), 0);
  }
};

int WaveInGetNumDevs() {
  int errorCode = 0;
  std::unique_ptr<TPulseConnection> connection = TPulseConnection::Connect(&errorCode);
  if (!connection) return -errorCode;
  std::vector<std::string> names;
  if (!connection->SourceNames(&names, &errorCode)) return -errorCode;
  return static_cast<int>(names.size());
}

std::string WaveInErrorText(int code) {
  const char *text = pa_strerror(code);
  return text != nullptr ? text : "Unknown error code";
}

std::string SoundServerName() {
  const char *server = std::getenv("PULSE_SERVER");
  if (server != nullptr && *server != '\0') return std::string("PulseAudio server \"") + server + "\"";
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    return std::string("PulseAudio server \"unix:") + runtime + "/pulse/native\" (the default)";
  }
  return "the default PulseAudio server";
}

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int TWaveIn::Query(int deviceId, const TWaveFormat &format) {
  pa_sample_spec spec{};
  if (!ToSampleSpec(format, &spec)) return PA_ERR_INVALID;
  int errorCode = 0;
  std::unique_ptr<TPulseConnection> connection = TPulseConnection::Connect(&errorCode);
  if (!connection) return errorCode;
  std::string name;
  bool isDefault = false;
  return SourceForDevice(connection.get(), deviceId, &name, &isDefault, &errorCode) ? 0 : errorCode;
}

int TWaveIn::Open(int deviceId, const TWaveFormat &format, TWaveCallback callback, void *instance,
                  std::unique_ptr<TWaveIn> *device, TWaveHoldGate hold) {
  pa_sample_spec spec{};
  if (!ToSampleSpec(format, &spec)) return PA_ERR_INVALID;
  auto state = std::make_unique<TState>();
  state->callback = callback;
  state->hold = hold;
  state->instance = instance;
  state->frameBytes = static_cast<uint32_t>(pa_frame_size(&spec));
  state->bytesPerSecond = static_cast<uint32_t>(pa_bytes_per_second(&spec));
  int errorCode = 0;
  state->connection = TPulseConnection::Connect(&errorCode);
  if (!state->connection) return errorCode;
  std::string name;
  bool isDefault = false;
  if (!SourceForDevice(state->connection.get(), deviceId, &name, &isDefault, &errorCode)) return errorCode;

  TPulseConnection *connection = state->connection.get();
  pa_channel_map map;
  if (pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr) {
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  }
  std::unique_lock locked(*connection);
  state->stream.reset(pa_stream_new(connection->context(), "Screen recording", &spec, &map));
  if (!state->stream) return pa_context_errno(connection->context());
  pa_stream *stream = state->stream.get();
  pa_stream_set_state_callback(stream, TState::OnState, state.get());
  pa_stream_set_read_callback(stream, TState::OnRead, state.get());
  pa_stream_set_suspended_callback(stream, TState::OnBreak, state.get());
  pa_stream_set_moved_callback(stream, TState::OnBreak, state.get());
  pa_stream_set_overflow_callback(stream, TState::OnBreak, state.get());
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize =
      static_cast<uint32_t>(std::max<size_t>(pa_bytes_per_second(&spec) / kFragmentsPerSecond, pa_frame_size(&spec)));
  // The timing flags keep the latency report current between the server's updates.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(stream, isDefault ? nullptr : name.c_str(), &attr, flags) < 0) {
    errorCode = pa_context_errno(connection->context());
  } else {
    pa_stream_state_t now;
    while ((now = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(now)) {
      pa_threaded_mainloop_wait(connection->loop());
    }
    if (now != PA_STREAM_READY) errorCode = pa_context_errno(connection->context());
  }
  if (errorCode != 0) {
    TState::Unhook(stream);
    pa_stream_disconnect(stream);
    state->stream.reset();
    if (errorCode == PA_OK) errorCode = PA_ERR_UNKNOWN;
    return errorCode;
  }
  locked.unlock();
  {
    std::lock_guard guard(state->queuesLock);
    state->notices.clear();  // a failure notice of the attempt itself is not news
    state->recording = true;
  }
  TState *raw = state.get();
  state->completionThread = std::thread([raw] { raw->RunCompletions(); });
  state->Post({TWaveMessage::Open, nullptr, 0});
  device->reset(new TWaveIn(std::move(state)));
  return 0;
}

TWaveIn::TWaveIn(std::unique_ptr<TState> state) : state_(std::move(state)) {}

TWaveIn::~TWaveIn() {
  Close();
}

int TWaveIn::AddBuffer(TWaveHeader *header) {
  std::lock_guard guard(state_->queuesLock);
  if (!state_->recording) return PA_ERR_BADSTATE;
  header->bytesRecorded = 0;
  header->recordedAt = 0;
  header->heldFrames = header->lostFrames = header->breaks = 0;
  state_->deviceQueue.push_back(header);
  return 0;
}

namespace {

int Cork(TPulseConnection *connection, pa_stream *stream, bool cork) {
  std::lock_guard locked(*connection);
  int errorCode = 0;
  if (!connection->Await(pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr))) {
    errorCode = pa_context_errno(connection->context());
    if (errorCode == PA_OK) errorCode = PA_ERR_BADSTATE;
  }
  return errorCode;
}

}  // namespace

int TWaveIn::Start() {
  if (!state_->stream) return PA_ERR_BADSTATE;
  const int errorCode = Cork(state_->connection.get(), state_->stream.get(), false);
  if (errorCode == 0) WakeMonitoredSink(state_->connection.get(), state_->stream.get());
  return errorCode;
}

int TWaveIn::Reset() {
  if (!state_->stream) return PA_ERR_BADSTATE;
  const int errorCode = Cork(state_->connection.get(), state_->stream.get(), true);
  {
    std::lock_guard guard(state_->queuesLock);
    for (TWaveHeader *header : state_->deviceQueue) state_->notices.push_back({TWaveMessage::Data, header, 0});
    state_->deviceQueue.clear();
  }
  state_->noticesAdded.notify_one();
  return errorCode;
}

void TWaveIn::Close() {
  if (!state_ || !state_->stream) return;
  Reset();
  TPulseConnection *connection = state_->connection.get();
  {
    std::lock_guard locked(*connection);
    pa_stream *stream = state_->stream.get();
    TState::Unhook(stream);
    pa_stream_disconnect(stream);
    state_->stream.reset();
  }
  {
    std::lock_guard guard(state_->queuesLock);
    state_->recording = false;
    state_->notices.push_back({TWaveMessage::Close, nullptr, 0});
    state_->stopping = true;
  }
  state_->noticesAdded.notify_one();
  state_->completionThread.join();
  state_->connection.reset();
}

}  // namespace lumo::platform::pulse
