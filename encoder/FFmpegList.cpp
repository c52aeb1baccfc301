/*
 * Keeps the encoder's tasks in the order they were added and passes pause, resume, stop and
 * preview switches on to them in that order, taking no lock of its own.
 */
#include "encoder/FFmpegList.h"

namespace lumo {

int TFFmpegList::Add(std::unique_ptr<TFFmpeg> task) {
  tasks_.push_back(std::move(task));
  return Count() - 1;
}

void TFFmpegList::Clear() {
  // Destroyed one by one, last first, so indexes of the others stay valid meanwhile.
  while (!tasks_.empty()) tasks_.pop_back();
}

void TFFmpegList::Delete(int index) {
  // Destroys the task, whose destructor stops and joins it; tasks behind it move down one index.
  tasks_.erase(tasks_.begin() + index);
}

int TFFmpegList::IndexOf(const TFFmpeg *task) const {
  for (size_t i = 0; i < tasks_.size(); ++i) {
    if (tasks_[i].get() == task) return static_cast<int>(i);
  }
  return -1;
}

void TFFmpegList::Pause() {
  for (auto &task : tasks_) {
    // A task running synchronously has no worker and is passed over.
    if (task->HasWorker() && !task->Held()) task->Hold();
  }
}

void TFFmpegList::Resume() {
  for (auto &task : tasks_) {
    if (task->Held()) task->Release();
  }
}

void TFFmpegList::Stop(bool wait) {
  for (auto &task : tasks_) task->Stop(wait);
}

void TFFmpegList::SetPreview(bool value) {
  for (auto &task : tasks_) task->SetPreview(value);
}

void TFFmpegList::SetPreviewBitmap(bool value) {
  for (auto &task : tasks_) task->SetPreviewBitmap(value);
}

}  // namespace lumo
