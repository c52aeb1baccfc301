#include "platform/pulse/MonitorWake.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/pulse/WaveIn.h"

namespace lumo::platform::pulse {

namespace {

// Silence played to wake the sink: long enough for the server to start mixing it, short enough
// that the wake-up does not hold up the start of the recording. Also the latency a null sink is
// held at until the record stream holds it.
constexpr uint32_t kWakeMs = 20;
// How far ahead of the present a null sink is left by its rewind: the time the round trips that
// follow have to drop its latency before it mixes its next block, which at its old latency would
// again be seconds long. A record stream on the monitor hears sound from that moment on, so this
// is also how late its sound may start: a measured round trip times this many, within the bounds.
constexpr int64_t kLeadRoundTrips = 8;
constexpr int64_t kMinLeadMs = 10;
constexpr int64_t kMaxLeadMs = 40;
// The silence written to end the stream's underrun, which rewinds the sink by the underrun's span.
constexpr size_t kNudgeFrames = 4;
// Nudges tried until the sink stands within the lead of the present.
constexpr int kRewindAttempts = 3;
// The server answers a round trip within this time unless it is stuck; the start must not hang on it.
constexpr int kRoundTripTimeoutMs = 500;
// The driver name PulseAudio gives sinks that play to nowhere.
constexpr const char *kNullSinkDriver = "module-null-sink";
// Names the default source in the server's queries.
constexpr const char *kDefaultSource = "@DEFAULT_SOURCE@";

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

// Lock held: the sink behind the source the first query asked about, followed through filter
// sources, and its driver; false when the source reads from no monitor or the server did not say.
bool FindMonitoredSink(TPulseConnection *connection, pa_operation *firstQuery, TMonitorQuery *query) {
  pa_context *context = connection->context();
  bool known = connection->Await(firstQuery, kRoundTripTimeoutMs);
  for (int depth = 0; known && query->sinkName.empty() && !query->masterName.empty() && depth < kMaxFilterDepth;
       ++depth) {
    const std::string master = std::move(query->masterName);
    query->masterName.clear();
    known = connection->Await(pa_context_get_source_info_by_name(context, master.c_str(), OnSourceInfo, query),
                              kRoundTripTimeoutMs);
  }
  if (!known || query->sinkName.empty()) return false;
  return connection->Await(pa_context_get_sink_info_by_name(context, query->sinkName.c_str(), OnSinkInfo, query),
                           kRoundTripTimeoutMs);
}

void OnSinkLatency(pa_context *, const pa_sink_info *info, int eol, void *userdata) {
  auto *query = static_cast<std::pair<pa_threaded_mainloop *, pa_usec_t> *>(userdata);
  if (eol == 0 && info != nullptr) query->second = info->latency;
  if (eol != 0) pa_threaded_mainloop_signal(query->first, 0);
}

// Lock held: how far ahead of the present the sink has mixed.
bool SinkLatency(TPulseConnection *connection, const std::string &sink, pa_usec_t *latency) {
  std::pair<pa_threaded_mainloop *, pa_usec_t> query{connection->loop(), 0};
  if (!connection->Await(pa_context_get_sink_info_by_name(connection->context(), sink.c_str(), OnSinkLatency, &query),
                         kRoundTripTimeoutMs)) {
    return false;
  }
  *latency = query.second;
  return true;
}

bool IsNullSink(const TMonitorQuery &query) {
  return query.sinkDriver.find(kNullSinkDriver) != std::string::npos;
}

// Lock held: connects a playback stream to the sink and waits until it can be written to.
bool ConnectPlayback(TPulseConnection *connection, pa_stream *stream, const std::string &sink,
                     const pa_buffer_attr &attr, pa_stream_flags_t flags) {
  pa_stream_set_state_callback(stream, OnPlaybackState, connection->loop());
  if (pa_stream_connect_playback(stream, sink.c_str(), &attr, flags, nullptr, nullptr) != 0) return false;
  pa_stream_state_t now;
  while ((now = pa_stream_get_state(stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(now)) {
    pa_threaded_mainloop_wait(connection->loop());
  }
  return now == PA_STREAM_READY;
}

// Lock held: writes bytes of silence and waits until the server has taken them in. The server
// handles a stream's requests in order: once the timing update is answered the silence has reached
// the sink. Waiting for it to be played (a drain) would wait for everything the sink had mixed
// ahead, seconds with some players.
bool WriteSilence(TPulseConnection *connection, pa_stream *stream, size_t bytes) {
  const pa_sample_spec *spec = pa_stream_get_sample_spec(stream);
  const std::vector<uint8_t> silence(bytes, spec->format == PA_SAMPLE_U8 ? 0x80 : 0);
  return pa_stream_write(stream, silence.data(), silence.size(), nullptr, 0, PA_SEEK_RELATIVE) == 0 &&
         connection->Await(pa_stream_update_timing_info(stream, nullptr, nullptr), kRoundTripTimeoutMs);
}

size_t BytesOf(uint32_t ms, const pa_sample_spec &spec) {
  return pa_usec_to_bytes(static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC, &spec);
}

}  // namespace

void DisconnectPlayback(pa_stream *stream) {
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

TLatencyHold RewindNullSink(TPulseConnection *connection, const std::string &source, const pa_sample_spec &spec) {
  pa_context *context = connection->context();
  TMonitorQuery query{connection->loop(), {}, {}, {}};
  const char *name = source.empty() ? kDefaultSource : source.c_str();
  if (!FindMonitoredSink(connection, pa_context_get_source_info_by_name(context, name, OnSourceInfo, &query), &query) ||
      !IsNullSink(query)) {
    return {};
  }
  TLatencyHold hold(pa_stream_new(context, "Screen recording start", &spec, nullptr));
  if (!hold) return {};
  pa_stream *stream = hold.get();
  // The server's own buffer length, without latency adjustment, asks the sink for no lower latency
  // than its players: it keeps its whole mix to rewind. It plays from its first frame on.
  pa_buffer_attr attr;
  attr.maxlength = attr.tlength = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(pa_frame_size(&spec));
  if (!ConnectPlayback(connection, stream, query.sinkName, attr, PA_STREAM_NOFLAGS)) return {};
  // The lead covers a few round trips; the sink's own answer times one.
  const int64_t askedAt = MonotonicMicroseconds();
  pa_usec_t ahead = 0;
  if (!SinkLatency(connection, query.sinkName, &ahead)) return hold;
  const int64_t leadUs = std::clamp<int64_t>((MonotonicMicroseconds() - askedAt) * kLeadRoundTrips,
                                             kMinLeadMs * PA_USEC_PER_MSEC, kMaxLeadMs * PA_USEC_PER_MSEC);
  // A new stream's first sound rewinds the sink to the present; the sink then mixes its whole block
  // again, this stream's silence in it, and the stream runs dry after the lead.
  if (!WriteSilence(connection, stream, pa_usec_to_bytes(static_cast<pa_usec_t>(leadUs), &spec))) return hold;
  // The end of that underrun rewinds the sink by its span, back to the end of the lead, while the
  // sink still keeps the players' sound of its whole block. Right after another stream left the
  // sink, the server may have taken the first silence in before mixing anew: the nudge then only
  // starts the stream, and the next one rewinds. The sink's latency says where it stands; once
  // within the lead, a further nudge would rewind it to the present and make it mix a whole block.
  for (int attempt = 0; attempt < kRewindAttempts; ++attempt) {
    if (!WriteSilence(connection, stream, kNudgeFrames * pa_frame_size(&spec)) ||
        !SinkLatency(connection, query.sinkName, &ahead)) {
      return hold;
    }
    if (ahead <= static_cast<pa_usec_t>(leadUs)) break;
  }
  // Only now may the latency drop, before the lead is over: the sink then mixes in small blocks
  // from the end of the lead on.
  attr.tlength = static_cast<uint32_t>(BytesOf(kWakeMs, spec));
  connection->Await(pa_stream_set_buffer_attr(stream, &attr, nullptr, nullptr), kRoundTripTimeoutMs);
  return hold;
}

void WakeMonitoredSink(TPulseConnection *connection, pa_stream *recordStream) {
  std::lock_guard locked(*connection);
  pa_context *context = connection->context();
  TMonitorQuery query{connection->loop(), {}, {}, {}};
  const uint32_t source = pa_stream_get_device_index(recordStream);
  // A null sink was rewound before the record stream connected (RewindNullSink); another rewind now,
  // at the record stream's small latency, could reach no further back.
  if (source == PA_INVALID_INDEX ||
      !FindMonitoredSink(connection, pa_context_get_source_info_by_index(context, source, OnSourceInfo, &query),
                         &query) ||
      IsNullSink(query)) {
    return;
  }
  const pa_sample_spec *spec = pa_stream_get_sample_spec(recordStream);
  TLatencyHold playback(pa_stream_new(context, "Screen recording start", spec, nullptr));
  if (!playback) return;
  const size_t bytes = BytesOf(kWakeMs, *spec);
  pa_buffer_attr attr;
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(bytes);
  if (ConnectPlayback(connection, playback.get(), query.sinkName, attr, PA_STREAM_ADJUST_LATENCY)) {
    WriteSilence(connection, playback.get(), bytes);
  }
}

}  // namespace lumo::platform::pulse
