/*
 * Blocks outright off the main thread; on it, tests the event between queue turns of kStopPollMs
 * each.
 */
#include "encoder/MainThreadWait.h"

#include "base/MainThreadCall.h"

namespace lumo {

void WaitPumping(const platform::TEvent &event) {
  IMainThreadCaller &caller = MainThreadCaller();
  if (!caller.IsMainThread()) {
    event.WaitFor(-1);
    return;
  }
  while (!event.IsSet()) {
    caller.WaitAndProcess(kStopPollMs);
  }
}

}  // namespace lumo
