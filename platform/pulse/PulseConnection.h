#pragma once
// A connection to the PulseAudio server with a threaded main loop of its own, and the source list.
//
// Threads: made and dropped by one controlling thread; the main loop runs PulseAudio's callbacks
// on its own thread. Callers hold the lock (lock(), or a std::unique_lock on the connection) around every call into
// PulseAudio.

#include <pulse/pulseaudio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FreeWith.h"

namespace lumo::platform::pulse {

// Disconnects and drops a context.
void DisconnectContext(pa_context *context);

class TPulseConnection {
 public:
  // Connects to the server of the environment (never autospawns one); null and a PA_ERR_* code.
  static std::unique_ptr<TPulseConnection> Connect(int *errorCode);
  ~TPulseConnection();
  TPulseConnection(const TPulseConnection &) = delete;
  TPulseConnection &operator=(const TPulseConnection &) = delete;

  pa_threaded_mainloop *loop() const { return loop_.get(); }
  pa_context *context() const { return context_.get(); }
  // The main loop's lock, as a lockable for std::unique_lock and std::lock_guard.
  void lock() { pa_threaded_mainloop_lock(loop_.get()); }
  void unlock() { pa_threaded_mainloop_unlock(loop_.get()); }

  // Names of the server's sources in its order; false and a PA_ERR_* code on failure.
  bool SourceNames(std::vector<std::string> *names, int *errorCode);
  // Waits (lock held) until op is done; false when the connection broke meanwhile or, with a
  // time-out (milliseconds, negative for none), when the time ran out (op is then cancelled).
  bool Await(pa_operation *op, int timeoutMs = -1);

 private:
  TPulseConnection() = default;
  std::unique_ptr<pa_threaded_mainloop, TFreeWith<pa_threaded_mainloop_free>> loop_;
  std::unique_ptr<pa_context, TFreeWith<DisconnectContext>> context_;
  bool running_ = false;
};

}  // namespace lumo::platform::pulse
