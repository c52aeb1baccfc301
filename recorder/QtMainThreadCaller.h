#pragma once
// The Qt implementation of IMainThreadCaller: a worker's call is queued and the GUI thread's event
// loop is woken to run it; the worker waits until it has run. A main thread that waits on a worker
// (the encoder's waiting Stop) calls WaitAndProcess, which runs the queued calls and the window's
// other events (timers, hotkeys, clicks) while it waits.
//
// Threads: created, installed and destroyed on the GUI thread; CallAndWait from any thread; the
// other operations on the GUI thread only.

#include <QObject>
#include <cstdint>
#include <functional>

#include "base/MainThreadCall.h"

namespace lumo {

class TQtMainThreadCaller : public IMainThreadCaller {
 public:
  TQtMainThreadCaller();
  ~TQtMainThreadCaller() override;
  TQtMainThreadCaller(const TQtMainThreadCaller &) = delete;
  TQtMainThreadCaller &operator=(const TQtMainThreadCaller &) = delete;

  void CallAndWait(const std::function<void()> &fn) override;
  bool ProcessPending() override;
  bool WaitAndProcess(int timeoutMs) override;
  bool IsMainThread() const override;

 private:
  // Lives on the GUI thread; the wake-up calls posted to it run ProcessPending there.
  QObject receiver_;
  TMainThreadCallQueue queue_;
  uint64_t processed_ = 0;  // calls run so far; GUI thread only
};

// Installs a TQtMainThreadCaller for its lifetime (the previous caller comes back at its end).
class TQtMainThreadCallerScope {
 public:
  TQtMainThreadCallerScope() { SetMainThreadCaller(&caller_); }
  ~TQtMainThreadCallerScope() { SetMainThreadCaller(nullptr); }
  TQtMainThreadCallerScope(const TQtMainThreadCallerScope &) = delete;
  TQtMainThreadCallerScope &operator=(const TQtMainThreadCallerScope &) = delete;

 private:
  TQtMainThreadCaller caller_;
};

}  // namespace lumo
