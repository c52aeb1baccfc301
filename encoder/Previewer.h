#pragma once
// The preview window of a task, provided by the host (the encoder layer has no windows). The
// encoder hands it each preview picture on the task's worker; an implementation does its window
// work on the main thread (centred, stay-on-top, caption "%.2d:%.2d:%.2d.%.3d" of the time).

#include <cstdint>
#include <memory>

#include "base/HookBitmap.h"

namespace lumo {

class IPreviewer {
 public:
  virtual ~IPreviewer() = default;
  // Shows the picture (valid only during the call); pts in microseconds, AV_NOPTS_VALUE: none.
  // False once the user has closed the window.
  virtual bool Show(const THookBitmap &bitmap, int64_t pts) = 0;
};

class IPreviewerFactory {
 public:
  virtual ~IPreviewerFactory() = default;
  // A new window for a task; destroyed at the end of the task's job.
  virtual std::unique_ptr<IPreviewer> CreatePreviewer(int taskIndex) = 0;
};

}  // namespace lumo
