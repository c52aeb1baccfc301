#pragma once
// Stand-ins for the encoder component and the logger that the main window places on itself. They
// keep the window's calls in their final shape until the encoder layer provides TFFEncoder and the
// logger's implementation lands; they record nothing and start nothing. Main thread only.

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

class TRORuvodoPlaceholder {};

}  // namespace lumo
