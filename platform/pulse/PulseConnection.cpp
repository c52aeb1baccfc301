/*
 * Sets up a PulseAudio context on its own loop thread and turns the library's asynchronous replies
 * into blocking calls. Callbacks on the loop thread only record a result and signal; the
 * controlling thread, holding the loop's lock, sleeps in a wait that releases the lock and
 * rechecks the state on each wake-up. Connect must succeed before Await or SourceNames can be
 * used, and teardown runs in the reverse order of the setup.
 */
#include "platform/pulse/PulseConnection.h"

#include <pulse/rtclock.h>

namespace lumo::platform::pulse {

// Deleter of context_, so a Connect that fails before the loop thread runs still drops its
// context.
void DisconnectContext(pa_context *context) {
  pa_context_disconnect(context);
  pa_context_unref(context);
}

namespace {

void SignalLoop(pa_context *, void *userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

void SignalOperationLoop(pa_operation *, void *userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

}  // namespace

std::unique_ptr<TPulseConnection> TPulseConnection::Connect(int *errorCode) {
  std::unique_ptr<TPulseConnection> result(new TPulseConnection);
  result->loop_.reset(pa_threaded_mainloop_new());
  if (!result->loop_) {
    *errorCode = PA_ERR_INTERNAL;
    return nullptr;
  }
  pa_threaded_mainloop *loop = result->loop_.get();
  result->context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop), "Lumo Screen Recorder"));
  if (!result->context_) {
    *errorCode = PA_ERR_INTERNAL;
    return nullptr;
  }
  pa_context *context = result->context_.get();
  pa_context_set_state_callback(context, SignalLoop, loop);
  // No lock is needed up to the start of the loop, since no other thread touches the context yet.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    *errorCode = pa_context_errno(context);
    return nullptr;
  }
  pa_threaded_mainloop_set_name(loop, "lumo-pulse");
  if (pa_threaded_mainloop_start(loop) < 0) {
    *errorCode = PA_ERR_INTERNAL;
    return nullptr;
  }
  result->running_ = true;
  std::unique_lock locked(*result);
  pa_context_state_t state;
  // A wake-up proves nothing by itself, so the state is read again; FAILED and TERMINATED also end
  // the wait.
  while ((state = pa_context_get_state(context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
    pa_threaded_mainloop_wait(loop);
  }
  const bool ready = state == PA_CONTEXT_READY;
  if (!ready) *errorCode = pa_context_errno(context);
  locked.unlock();
  if (!ready) return nullptr;
  return result;
}

TPulseConnection::~TPulseConnection() {
  if (running_) {
    {
      std::lock_guard locked(*this);
      pa_context_set_state_callback(context_.get(), nullptr, nullptr);
      pa_context_disconnect(context_.get());
    }
    // Stopping joins the loop thread, which needs the lock to finish, so the lock must be released
    // first.
    pa_threaded_mainloop_stop(loop_.get());
  }
  // The context uses the loop's API and therefore goes before it.
  context_.reset();
  loop_.reset();
}

namespace {

struct TAwaitTimer {
  pa_threaded_mainloop *loop;
  bool expired = false;
};

void OnAwaitTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata) {
  auto *timer = static_cast<TAwaitTimer *>(userdata);
  timer->expired = true;
  pa_threaded_mainloop_signal(timer->loop, 0);
}

}  // namespace

bool TPulseConnection::Await(pa_operation *op, int timeoutMs) {
  if (op == nullptr) return false;
  TAwaitTimer timer{loop_.get()};
  pa_time_event *deadline = nullptr;
  if (timeoutMs >= 0) {
    // The deadline is absolute, in microseconds: 500 ms becomes now + 500000.
    deadline = pa_context_rttime_new(context_.get(), pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
                                     OnAwaitTimeout, &timer);
  }
  pa_operation_set_state_callback(op, SignalOperationLoop, loop_.get());
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && !timer.expired) {
    // The state callback set in Connect signals on a lost connection too, so this check gets its
    // turn.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) break;
    pa_threaded_mainloop_wait(loop_.get());
  }
  // The event points at timer on this stack frame and must not outlive it.
  if (deadline != nullptr) pa_threaded_mainloop_get_api(loop_.get())->time_free(deadline);
  // Cancelling keeps a late reply from writing through the caller's userdata, often a local of a
  // function that has returned.
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

namespace {

struct TSourceList {
  pa_threaded_mainloop *loop;
  std::vector<std::string> *names;
};

void AddSource(pa_context *, const pa_source_info *info, int eol, void *userdata) {
  auto *list = static_cast<TSourceList *>(userdata);
  // eol is 0 for an entry, and nonzero with no entry at the end of the list or on an error.
  if (eol == 0 && info != nullptr) list->names->push_back(info->name);
  if (eol != 0) pa_threaded_mainloop_signal(list->loop, 0);
}

}  // namespace

bool TPulseConnection::SourceNames(std::vector<std::string> *names, int *errorCode) {
  names->clear();
  TSourceList list{loop_.get(), names};
  std::lock_guard locked(*this);
  // Waits without a time-out; on failure names may hold part of the list.
  const bool done = Await(pa_context_get_source_info_list(context_.get(), AddSource, &list));
  if (!done) *errorCode = pa_context_errno(context_.get());
  return done;
}

}  // namespace lumo::platform::pulse
