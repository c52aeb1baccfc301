#include "platform/pulse/MonitorWake.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FreeWith.h"

namespace lumo::platform::pulse {

namespace {

// Silence played to wake the sink: long enough for the server to start mixing it, short enough
// that the wake-up does not hold up the start of the recording.
constexpr uint32_t kWakeMs = 20;
// The server answers a round trip within this time unless it is stuck; the start must not hang on it.
constexpr int kRoundTripTimeoutMs = 500;
// The driver name PulseAudio gives sinks that play to nowhere.
constexpr const char *kNullSinkDriver = "module-null-sink";

// A filter source (a remapped or echo-cancelled microphone) names the source it reads from in this
// property; one over a monitor starts as late as the monitor itself would.
constexpr const char *kMasterDeviceProperty = "device.master_device";
// Filter sources over filter sources are followed this far, so that a loop of names cannot hang the start.
constexpr int kMaxFilterDepth = 4;

struct TMonitorQuery {
  pa_threaded_mainloop *loop;
  std::string sinkName;
  std::string sinkDriver;
  std::string masterName;
};

void OnSourceInfo(pa_context *, const pa_source_info *info, int eol, void *userdata) {
  auto *query = static_cast<TMonitorQuery *>(userdata);
  if (eol == 0 && info != nullptr) {
    if (info->monitor_of_sink != PA_INVALID_INDEX && info->monitor_of_sink_name != nullptr) {
      query->sinkName = info->monitor_of_sink_name;
    } else if (const char *master = pa_proplist_gets(info->proplist, kMasterDeviceProperty); master != nullptr) {
      query->masterName = master;
    }
  }
  if (eol != 0) pa_threaded_mainloop_signal(query->loop, 0);
}

void OnSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata) {
  auto *query = static_cast<TMonitorQuery *>(userdata);
  if (eol == 0 && info != nullptr && info->driver != nullptr) query->sinkDriver = info->driver;
  if (eol != 0) pa_threaded_mainloop_signal(query->loop, 0);
}

void OnPlaybackState(pa_stream *, void *userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

}  // namespace

void WakeMonitoredSink(TPulseConnection *connection, pa_stream *recordStream) {
  std::lock_guard locked(*connection);
  pa_context *context = connection->context();
  TMonitorQuery query{connection->loop(), {}, {}, {}};
  const uint32_t source = pa_stream_get_device_index(recordStream);
  bool known = source != PA_INVALID_INDEX &&
               connection->Await(pa_context_get_source_info_by_index(context, source, OnSourceInfo, &query),
                                 kRoundTripTimeoutMs);
  for (int depth = 0; known && query.sinkName.empty() && !query.masterName.empty() && depth < kMaxFilterDepth;
       ++depth) {
    const std::string master = std::move(query.masterName);
    query.masterName.clear();
    known = connection->Await(pa_context_get_source_info_by_name(context, master.c_str(), OnSourceInfo, &query),
                              kRoundTripTimeoutMs);
  }
  if (!known || query.sinkName.empty()) {
    return;
  }
  connection->Await(pa_context_get_sink_info_by_name(context, query.sinkName.c_str(), OnSinkInfo, &query),
                    kRoundTripTimeoutMs);
  if (query.sinkDriver.find(kNullSinkDriver) != std::string::npos) {
    // A sink without hardware rewinds no further than its new, short block, so it is restarted
    // instead: it then mixes from the present on. Nobody hears a null sink, so nothing is lost.
    connection->Await(pa_context_suspend_sink_by_name(context, query.sinkName.c_str(), 1, nullptr, nullptr),
                      kRoundTripTimeoutMs);
    connection->Await(pa_context_suspend_sink_by_name(context, query.sinkName.c_str(), 0, nullptr, nullptr),
                      kRoundTripTimeoutMs);
    return;
  }
  const pa_sample_spec *spec = pa_stream_get_sample_spec(recordStream);
  std::unique_ptr<pa_stream, TFreeWith<pa_stream_unref>> playback(
      pa_stream_new(connection->context(), "Screen recording start", spec, nullptr));
  if (!playback) return;
  pa_stream *stream = playback.get();
  const size_t bytes = pa_usec_to_bytes(kWakeMs * PA_USEC_PER_MSEC, spec);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(bytes);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  pa_stream_set_state_callback(stream, OnPlaybackState, connection->loop());
  if (pa_stream_connect_playback(stream, query.sinkName.c_str(), &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) ==
      0) {
    pa_stream_state_t now;
    while ((now = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(now)) {
      pa_threaded_mainloop_wait(connection->loop());
    }
    if (now == PA_STREAM_READY) {
      const std::vector<uint8_t> silence(bytes, spec->format == PA_SAMPLE_U8 ? 0x80 : 0);
      // The server handles a stream's requests in order: once the timing update is answered the
      // silence has reached the sink and made it mix anew. Waiting for it to be played (a drain)
      // would wait for everything the sink had mixed ahead, seconds with some players.
      if (pa_stream_write(stream, silence.data(), silence.size(), nullptr, 0, PA_SEEK_RELATIVE) == 0) {
        connection->Await(pa_stream_update_timing_info(stream, nullptr, nullptr), kRoundTripTimeoutMs);
      }
    }
    pa_stream_disconnect(stream);
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  playback.reset();
}

}  // namespace lumo::platform::pulse
