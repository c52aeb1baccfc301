#pragma once
// TFFmpegList: the encoder's ordered list of tasks; it owns them. Main thread, except that workers
// look up indexes while the list does not change (the encoder only changes it while idle).

#include <memory>
#include <vector>

#include "encoder/FFmpegTask.h"

namespace lumo {

class TFFmpegList {
 public:
  int Add(std::unique_ptr<TFFmpeg> task);
  void Clear();
  void Delete(int index);
  TFFmpeg *Item(int index) const { return tasks_.at(static_cast<size_t>(index)).get(); }
  int IndexOf(const TFFmpeg *task) const;
  int Count() const { return static_cast<int>(tasks_.size()); }

  void Pause();
  void Resume();
  // Marks each running task stopped; with wait, returns once each has ended.
  void Stop(bool wait);
  void SetPreview(bool value);
  void SetPreviewBitmap(bool value);

 private:
  std::vector<std::unique_ptr<TFFmpeg>> tasks_;
};

}  // namespace lumo
