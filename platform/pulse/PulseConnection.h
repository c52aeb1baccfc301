#pragma once
// A connection to the PulseAudio server with a threaded main loop of its own, and the source list.
//
// Threads: made and dropped by one controlling thread; the main loop runs PulseAudio's callbacks
// on its own thread. Callers hold Lock() around every call into PulseAudio.

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>
#include <vector>

namespace lumo::platform::pulse {

struct TMainLoopDeleter {
  void operator()(pa_threaded_mainloop *loop) const;
};
struct TContextDeleter {
  void operator()(pa_context *context) const;
};

class TPulseConnection {
 public:
  // Connects to the server of the environment (never autospawns one); null and a PA_ERR_* code.
  static std::unique_ptr<TPulseConnection> Connect(int *errorCode);
  ~TPulseConnection();
  TPulseConnection(const TPulseConnection &) = delete;
  TPulseConnection &operator=(const TPulseConnection &) = delete;

  pa_threaded_mainloop *loop() const { return loop_.get(); }
  pa_context *context() const { return context_.get(); }
  void Lock() { pa_threaded_mainloop_lock(loop_.get()); }
  void Unlock() { pa_threaded_mainloop_unlock(loop_.get()); }

  // Names of the server's sources in its order; false and a PA_ERR_* code on failure.
  bool SourceNames(std::vector<std::string> *names, int *errorCode);
  // Waits (lock held) until op is done; false when the connection broke meanwhile or, with a
  // time-out (milliseconds, negative for none), when the time ran out (op is then cancelled).
  bool Await(pa_operation *op, int timeoutMs = -1);

 private:
  TPulseConnection() = default;
  std::unique_ptr<pa_threaded_mainloop, TMainLoopDeleter> loop_;
  std::unique_ptr<pa_context, TContextDeleter> context_;
  bool running_ = false;
};

}  // namespace lumo::platform::pulse
