#pragma once
// Manual-reset event: stays signalled until Reset. Any thread may call any member; a waiter may
// destroy the event as soon as its wait has seen it signalled.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumo::platform {

class TEvent {
 public:
  explicit TEvent(bool initiallySet = false) : signalled_(initiallySet) {}
  TEvent(const TEvent &) = delete;
  TEvent &operator=(const TEvent &) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until signalled or until timeoutMs have passed; a negative time-out waits without limit.
  // Returns whether the event was signalled.
  bool WaitFor(int timeoutMs) const;
  // Waits until signalled or until the monotonic clock reaches deadline; whether it was signalled.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex signalledLock_;
  mutable std::condition_variable signalledChanged_;
  bool signalled_;
};

}  // namespace lumo::platform
