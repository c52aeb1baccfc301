/*
 * Asks the sound server for its sources and for the monitor of its default sink. Each query passes
 * a small struct on the caller's stack to a callback, which writes through its pointers and
 * signals the main loop to wake the waiting caller. Finding the monitor takes two queries in
 * order, since the second needs the sink name from the first.
 */
#include "platform/pulse/SoundSources.h"

#include <memory>

namespace lumo::platform::pulse {

namespace {

struct TSourceQuery {
  pa_threaded_mainloop *loop;
  std::vector<TSoundSource> *sources;
};

void AddSource(pa_context *, const pa_source_info *info, int eol, void *userdata) {
  auto *query = static_cast<TSourceQuery *>(userdata);
  // Called once per source with eol 0, then once more without a source: eol is positive at the end
  // of the list, negative on failure. A source without a description is listed under its name.
  if (eol == 0 && info != nullptr)
    query->sources->push_back({info->name, info->description != nullptr ? info->description : info->name});
  if (eol != 0) pa_threaded_mainloop_signal(query->loop, 0);
}

struct TNameQuery {
  pa_threaded_mainloop *loop;
  std::string *name;
};

void TakeDefaultSink(pa_context *, const pa_server_info *info, void *userdata) {
  auto *query = static_cast<TNameQuery *>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr) *query->name = info->default_sink_name;
  pa_threaded_mainloop_signal(query->loop, 0);
}

void TakeMonitor(pa_context *, const pa_sink_info *info, int eol, void *userdata) {
  auto *query = static_cast<TNameQuery *>(userdata);
  if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) *query->name = info->monitor_source_name;
  if (eol != 0) pa_threaded_mainloop_signal(query->loop, 0);
}

}  // namespace

bool ListSoundSources(std::vector<TSoundSource> *sources, int *errorCode) {
  sources->clear();
  std::unique_ptr<TPulseConnection> connection = TPulseConnection::Connect(errorCode);
  if (!connection) return false;
  TSourceQuery query{connection->loop(), sources};
  // Declared after connection, so the lock is released before the connection is destroyed.
  std::lock_guard locked(*connection);
  const bool done = connection->Await(pa_context_get_source_info_list(connection->context(), AddSource, &query));
  if (!done) *errorCode = pa_context_errno(connection->context());
  return done;
}

bool DefaultMonitorName(TPulseConnection *connection, std::string *name, int *errorCode) {
  std::string sink;
  TNameQuery sinkQuery{connection->loop(), &sink};
  std::unique_lock locked(*connection);
  bool done = connection->Await(pa_context_get_server_info(connection->context(), TakeDefaultSink, &sinkQuery));
  name->clear();
  // Without a default sink the second query is skipped and done stays true; the empty name then
  // becomes PA_ERR_NOENTITY below.
  if (done && !sink.empty()) {
    TNameQuery monitorQuery{connection->loop(), name};
    done = connection->Await(
        pa_context_get_sink_info_by_name(connection->context(), sink.c_str(), TakeMonitor, &monitorQuery));
  }
  if (!done) *errorCode = pa_context_errno(connection->context());
  locked.unlock();
  if (done && name->empty()) {
    *errorCode = PA_ERR_NOENTITY;
    return false;
  }
  return done;
}

}  // namespace lumo::platform::pulse
