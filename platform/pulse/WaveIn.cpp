#include "platform/pulse/WaveIn.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pulse/MonitorWake.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/SoundSources.h"

namespace lumo::platform::pulse {

namespace {

// Bytes the server hands over at a time, as a share of a second: small enough that a buffer is
// known to be full within about this time of its last sample being recorded.
constexpr int kFragmentsPerSecond = 100;

struct TStreamDeleter {
  void operator()(pa_stream *stream) const { pa_stream_unref(stream); }
};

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
  std::unique_ptr<pa_stream, TStreamDeleter> stream;
  TWaveCallback callback = nullptr;
  void *instance = nullptr;

  std::mutex queuesLock;  // guards deviceQueue, notices, recording, stopping
  std::condition_variable noticesAdded;
  std::deque<TWaveHeader *> deviceQueue;  // handed over, filled front first
  std::deque<TNotice> notices;            // for the completion thread, in order
  bool recording = false;                 // buffers may be handed over
  bool stopping = false;
  std::thread completionThread;

  void Post(TNotice notice) {
    {
      std::lock_guard guard(queuesLock);
      notices.push_back(notice);
    }
    noticesAdded.notify_one();
  }

  void RunCompletions() {
    for (;;) {
      TNotice notice;
      {
        std::unique_lock guard(queuesLock);
        noticesAdded.wait(guard, [this] { return stopping || !notices.empty(); });
        if (notices.empty()) return;
        notice = notices.front();
        notices.pop_front();
      }
      callback(notice.message, instance, notice.header, notice.errorCode);
    }
  }

  // Main-loop thread: moves recorded bytes into the buffers in the order they were handed over.
  // Bytes with no buffer to go into are lost, as with a device whose buffers all are taken.
  void Store(const uint8_t *data, size_t size) {
    std::vector<TWaveHeader *> full;
    {
      std::lock_guard guard(queuesLock);
      while (size > 0 && !deviceQueue.empty()) {
        TWaveHeader *header = deviceQueue.front();
        const size_t room = header->bufferLength - header->bytesRecorded;
        const size_t take = std::min(room, size);
        if (data != nullptr) {
          std::memcpy(header->data + header->bytesRecorded, data, take);
          data += take;
        } else {
          std::memset(header->data + header->bytesRecorded, 0, take);  // a hole in the stream is silence
        }
        header->bytesRecorded += static_cast<uint32_t>(take);
        size -= take;
        if (header->bytesRecorded == header->bufferLength) {
          deviceQueue.pop_front();
          notices.push_back({TWaveMessage::Data, header, 0});
          full.push_back(header);
        }
      }
    }
    if (!full.empty()) noticesAdded.notify_one();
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
      state->Store(static_cast<const uint8_t *>(data), size);
      pa_stream_drop(stream);
    }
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
                  std::unique_ptr<TWaveIn> *device) {
  pa_sample_spec spec{};
  if (!ToSampleSpec(format, &spec)) return PA_ERR_INVALID;
  auto state = std::make_unique<TState>();
  state->callback = callback;
  state->instance = instance;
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
  connection->Lock();
  state->stream.reset(pa_stream_new(connection->context(), "Screen recording", &spec, &map));
  if (!state->stream) {
    errorCode = pa_context_errno(connection->context());
    connection->Unlock();
    return errorCode;
  }
  pa_stream *stream = state->stream.get();
  pa_stream_set_state_callback(stream, TState::OnState, state.get());
  pa_stream_set_read_callback(stream, TState::OnRead, state.get());
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize =
      static_cast<uint32_t>(std::max<size_t>(pa_bytes_per_second(&spec) / kFragmentsPerSecond, pa_frame_size(&spec)));
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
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
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    state->stream.reset();
    connection->Unlock();
    if (errorCode == PA_OK) errorCode = PA_ERR_UNKNOWN;
    return errorCode;
  }
  connection->Unlock();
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
  state_->deviceQueue.push_back(header);
  return 0;
}

namespace {

int Cork(TPulseConnection *connection, pa_stream *stream, bool cork) {
  connection->Lock();
  int errorCode = 0;
  if (!connection->Await(pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr))) {
    errorCode = pa_context_errno(connection->context());
    if (errorCode == PA_OK) errorCode = PA_ERR_BADSTATE;
  }
  connection->Unlock();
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
  connection->Lock();
  pa_stream *stream = state_->stream.get();
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  state_->stream.reset();
  connection->Unlock();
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
