/*
 * Off the main thread, blocks until the condition holds; on it, tests without blocking and serves
 * queued calls between the tests.
 */
#include "encoder/MainThreadWait.h"

#include "base/MainThreadCall.h"

namespace lumo {

void WaitPumping(const platform::TEvent &event) {
  WaitPumping([&event](int timeoutMs) { return event.WaitFor(timeoutMs); });
}

void WaitPumping(const std::function<bool(int timeoutMs)> &waitFor) {
  IMainThreadCaller &caller = MainThreadCaller();
  if (!caller.IsMainThread()) {
    waitFor(-1);
    return;
  }
  while (!waitFor(0)) {
    caller.WaitAndProcess(kStopPollMs);
  }
}

}  // namespace lumo
