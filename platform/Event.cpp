#include "platform/Event.h"

#include <chrono>

namespace lumo::platform {

void TEvent::Set() {
  // Notified under the lock: a waiter that wakes and destroys the event cannot do so before the
  // notify has returned.
  std::lock_guard lock(signalledLock_);
  signalled_ = true;
  signalledChanged_.notify_all();
}

void TEvent::Reset() {
  std::lock_guard lock(signalledLock_);
  signalled_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(signalledLock_);
  return signalled_;
}

bool TEvent::WaitFor(int timeoutMs) const {
  std::unique_lock lock(signalledLock_);
  if (timeoutMs < 0) {
    signalledChanged_.wait(lock, [this] { return signalled_; });
    return true;
  }
  // A time-out of 0 just reports the current state.
  return signalledChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
}

bool TEvent::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(signalledLock_);
  return signalledChanged_.wait_until(lock, deadline, [this] { return signalled_; });
}

}  // namespace lumo::platform
