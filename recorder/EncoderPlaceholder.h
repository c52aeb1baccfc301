#pragma once
// A stand-in for the encoder component the main window places on itself. It keeps the window's
// calls in their final shape until the encoder layer provides TFFEncoder; it records nothing and
// starts nothing. Main thread only.

#include <functional>

namespace lumo {

class TFFEncoderPlaceholder {
 public:
  std::function<void()> OnProgress;
  std::function<void()> OnTerminate;
  std::function<void()> OnVideoInputHook;
  std::function<void()> OnVideoOutputHook;

  // Returns once the running task has ended; there is none here.
  void Stop(bool WaitForStop) { (void)WaitForStop; }
};

}  // namespace lumo
