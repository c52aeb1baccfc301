#include "encoder/FFEncode.h"

#include <cstdio>

#include "base/FFLog.h"
#include "base/MainThreadCall.h"
#include "encoder/FFDecode.h"
#include "encoder/MainThreadWait.h"
#include "encoder/OptionText.h"

namespace lumo {

void InitInputOptions(TInputOptions *options) {
  *options = TInputOptions();
}

void InitOutputOptions(TOutputOptions *options) {
  *options = TOutputOptions();
}

namespace {

// Runs fn on the main thread when asked to, else here.
void CallHandler(bool inMainThread, const std::function<void()> &fn) {
  // On the main thread fn runs directly, as a thread must not wait for itself. Callers pass
  // lambdas that capture locals by reference, so this must not return before fn has run.
  IMainThreadCaller &caller = MainThreadCaller();
  if (inMainThread && !caller.IsMainThread()) {
    caller.CallAndWait(fn);
  } else {
    fn();
  }
}

}  // namespace

// Built here because the header only forward-declares TFFDecoder, and make_unique needs the full
// type.
TCustomEncoder::TCustomEncoder() : decoder_(std::make_unique<TFFDecoder>()) {}

TCustomEncoder::~TCustomEncoder() {
  ShutDown();
  tasks_.Clear();
  JoinDeliveries(true);
}

void TCustomEncoder::ShutDown() {
  destroying_ = true;
  DetachEvents();
  {
    std::lock_guard lock(queueLock_);
    pendingStarts_ = 0;
  }
  // Every task is stopped and over before the list changes: a worker reads the list (index and
  // count) until its end.
  if (working_) tasks_.Stop(true);
}

TFFEncoder::~TFFEncoder() {
  ShutDown();
}

void TCustomEncoder::DetachEvents() {
  std::lock_guard lock(handlersLock_);
  OnAudioInputHook = nullptr;
  OnAudioOutputHook = nullptr;
  OnBeforeFindStreamInfo = nullptr;
  OnPreviewBitmap = nullptr;
  OnProgress = nullptr;
  OnTerminate = nullptr;
  OnVideoInputHook = nullptr;
  OnVideoOutputHook = nullptr;
  OnFrameInputHook = nullptr;
  OnFrameOutputHook = nullptr;
}

// working_ is cleared only by ClearTasks, so this also throws after the last task has ended, until
// the list is cleared.
void TCustomEncoder::Guard(const char *operation) const {
  if (!working_) return;
  char text[64];
  std::snprintf(text, sizeof text, "Cannot %s while working.", operation);
  throw EEncoderBusy(text);
}

// --- Tasks.

int TCustomEncoder::AddTask(const std::string &fileName, TInputOptions *options) {
  Guard("AddTask");
  std::unique_ptr<TFFmpeg> task;
  try {
    task = std::make_unique<TFFmpeg>(this);
    task->BuildOptionTable();
    task->StrictOptions = true;
    task->ReadTimeout = ReadTimeout;
    task->WriteTimeout = WriteTimeout;
    TFFmpeg *raw = task.get();
    task->OnBeforeFindStreamInfo = [this, raw](void *, AVFormatContext *context) {
      DoBeforeFindStreamInfo(raw, context);
    };
    task->SetPreviewSwitches(preview_, previewBitmap_);
    task->LastErrMsg.clear();

    const size_t index = task->InputFiles.size();
    std::string fileOptions;
    std::string presets;
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task->StoreInputOptions(index, options);
      fileOptions = WithPauseFlag(options->FileOptions, task->PauseFlagId());
      presets = options->Presets;
    } else {
      task->StoreInputOptions(index, nullptr);
    }

    TFileOptions o;
    task->InitFileOptions(o);
    int ret;
    try {
      ret = task->OpenInput(o, fileOptions, fileName, presets);
    } catch (...) {
      task->FreeFileOptions(o);
      throw;
    }
    task->FreeFileOptions(o);
    if (ret < 0) {
      LastErrorMessage = task->LastErrMsg;
      return ret;
    }
    task->Decoder(index).SetFormatContext(task->InputFiles[index]->Ctx.get());
    task->OnProgress = [this, raw](const TProgressInfo &info) { DoProgress(raw, info); };
    task->SetTerminateCallback(true);
    return tasks_.Add(std::move(task));
  } catch (const std::exception &e) {
    LastErrorMessage = e.what();
    return -1;
  }
}

int TCustomEncoder::SetOutput(int taskIndex, const std::string &fileName, TOutputOptions *options) {
  Guard("SetOutput");
  TFFmpeg *task = nullptr;
  size_t index = 0;
  try {
    if (taskIndex < 0 || taskIndex >= tasks_.Count())
      throw std::out_of_range("List index out of bounds (" + std::to_string(taskIndex) + ")");
    task = tasks_.Item(taskIndex);
    task->LastErrMsg.clear();
    task->StrictOptions = true;

    // The slot the new output will take, so the stored options line up with OutputFiles: 0 for the
    // first output, 1 for the second.
    index = task->OutputFiles.size();
    std::string fileOptions;
    std::string presets;
    bool join = false;
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task->StoreOutputOptions(index, options);
      const std::pair<bool, THookSlot> switches[] = {
          {options->AudioInputHook, hsAudioInput}, {options->AudioOutputHook, hsAudioOutput},
          {options->VideoInputHook, hsVideoInput}, {options->VideoOutputHook, hsVideoOutput},
          {options->FrameInputHook, hsFrameInput}, {options->FrameOutputHook, hsFrameOutput},
      };
      // Switches only add hooks: one that is off here does not remove a hook installed for an
      // earlier output of the same task.
      for (const auto &[on, slot] : switches) {
        if (on) task->InstallHook(slot);
      }
      task->SetConvertersBitsPixel(options->VideoHookBitsPixel);
      fileOptions = options->FileOptions;
      presets = options->Presets;
      join = options->Join;
    } else {
      task->StoreOutputOptions(index, nullptr);
    }
    fileOptions = NormalizeHookWords(fileOptions);

    TFileOptions o;
    task->InitFileOptions(o);
    int ret;
    try {
      ret = task->OpenOutput(o, fileOptions, join, fileName, presets);
    } catch (...) {
      task->FreeFileOptions(o);
      throw;
    }
    task->FreeFileOptions(o);
    if (ret < 0) {
      LastErrorMessage = task->LastErrMsg;
      task->StoreOutputOptions(index, nullptr);
    }
    return ret;
  } catch (const std::exception &e) {
    // FatalError has already put the same text into LastErrMsg; it is not repeated.
    if (task && !task->LastErrMsg.empty() && task->LastErrMsg != e.what()) {
      LastErrorMessage = task->LastErrMsg + "\r\n" + e.what();
    } else {
      LastErrorMessage = e.what();
    }
    return -1;
  }
}

void TCustomEncoder::RemoveTask(int taskIndex) {
  Guard("RemoveTask");
  // An index outside the list is ignored. Deleting moves later tasks down: after removing task 1
  // of three, task 2 becomes 1.
  if (taskIndex < 0 || taskIndex >= tasks_.Count()) return;
  tasks_.Delete(taskIndex);
}

void TCustomEncoder::ClearTasks() {
  if (working_ && !allDone_) throw EEncoderBusy("Cannot ClearTasks while working.");
  // Every task has terminated; a worker may still be on its way out, and is waited for before
  // the list changes.
  if (working_) tasks_.Stop(true);
  tasks_.Clear();
  JoinDeliveries(true);
  {
    std::lock_guard lock(queueLock_);
    finishedCount_ = 0;
    nextTask_ = -1;
    pendingStarts_ = 0;
  }
  allDone_ = false;
  paused_ = false;
  working_ = false;
  LastErrorMessage.clear();
}

void TCustomEncoder::StartTask(int threadCount) {
  Guard("StartTask");
  {
    // All queue state is set before the first start, as a short task may call DoTerminate while
    // the loop below still runs.
    std::lock_guard lock(queueLock_);
    finishedCount_ = 0;
    nextTask_ = 0;
    pendingStarts_ = tasks_.Count();
    allDone_ = false;
    threaded_ = threadCount > 0;
    working_ = true;
    paused_ = false;
  }
  if (tasks_.Count() == 0) {
    // Nothing will ever terminate: the run is over at once, so ClearTasks can follow.
    std::lock_guard lock(terminateLock_);
    RaiseFinalEvent();
    return;
  }
  // With threadCount 2 and five tasks, two start here and the other three from DoTerminate as
  // workers end. With threadCount 0 each Start runs its task to the end on this thread, and the
  // loop goes through the whole list. The counter is read again each turn because a finishing
  // worker may have changed it.
  for (;;) {
    {
      std::lock_guard lock(queueLock_);
      if (pendingStarts_ <= 0) break;
    }
    StartNext();
    if (threaded_ && --threadCount <= 0) break;
  }
}

// Takes the next task under queueLock_, so two callers never get the same one, and starts it after
// letting go: an unthreaded Start runs the whole task and comes back through DoTerminate, which
// needs that lock. The interval goes from milliseconds to microseconds, 500 becoming 500000.
void TCustomEncoder::StartNext() {
  TFFmpeg *task;
  {
    std::lock_guard lock(queueLock_);
    if (pendingStarts_ <= 0) return;
    --pendingStarts_;
    task = tasks_.Item(nextTask_);
    ++nextTask_;
    // 32-bit product, as the interval is stored.
    task->ProgressInterval = static_cast<int32_t>(static_cast<uint32_t>(progressInterval_) * 1000u);
  }
  task->Start(threaded_, ThreadPriority);
}

void TCustomEncoder::Pause() {
  if (!working_ || paused_) return;
  tasks_.Pause();
  paused_ = true;
}

void TCustomEncoder::Resume() {
  if (!working_ || !paused_) return;
  tasks_.Resume();
  paused_ = false;
}

void TCustomEncoder::Stop(bool waitForStop) {
  {
    // Emptied first, so a worker ending during the stop finds nothing to start next. The list then
    // gives tasks that never started a terminate event too, which brings finishedCount_ up to the
    // task count and lets the final event be raised.
    std::lock_guard lock(queueLock_);
    pendingStarts_ = 0;
  }
  if (!working_) return;
  tasks_.Stop(waitForStop);
  paused_ = false;
}

// --- Properties.

void TCustomEncoder::SetPreview(bool value) {
  preview_ = value;
  tasks_.SetPreview(value);
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
  previewBitmap_ = value;
  tasks_.SetPreviewBitmap(value);
}

// --- Termination.

void TCustomEncoder::DoTerminate(TFFmpeg *task) {
  // Recursive because StartNext below can come back here on the same thread: a task without an
  // input or output file terminates inside Start.
  std::lock_guard lock(terminateLock_);
  if (HandlerOf(OnTerminate)) {
    TTerminateInfo info;
    info.TaskIndex = tasks_.IndexOf(task);
    info.Finished = task->Finished;
    info.Exception = task->Exception;
    info.ExceptionMsg = task->ExceptionMsg;
    // In a threaded run the worker does not wait for the handler; otherwise the handler is called
    // directly, before the next task starts.
    if (threaded_ || !working_) {
      DeliverOnThread(info, false);
    } else {
      CallTerminateHandler(info);
    }
  }
  bool last;
  bool startNext;
  {
    std::lock_guard queue(queueLock_);
    ++finishedCount_;
    // With three tasks on two threads, the first to end finds pendingStarts_ at 1 and starts the
    // third; the second end brings finishedCount_ to 2; the third brings it to 3 and is the last.
    last = pendingStarts_ < 1 && finishedCount_ >= tasks_.Count();
    startNext = pendingStarts_ >= 1 && threaded_;
  }
  if (last) RaiseFinalEvent();
  if (startNext) StartNext();
}

void TCustomEncoder::RaiseFinalEvent() {
  if (HandlerOf(OnTerminate)) {
    TTerminateInfo info;
    info.TaskIndex = -1;
    info.Finished = true;
    if (threaded_ || !working_) {
      DeliverOnThread(info, true);
    } else {
      CallTerminateHandler(info);
    }
  }
  // Set with or without a handler, as ClearTasks depends on it.
  allDone_ = true;
}

void TCustomEncoder::CallTerminateHandler(const TTerminateInfo &info) {
  if (!HandlerOf(OnTerminate) || destroying_) return;
  // Read again where it runs: a detach on the main thread is then never overtaken.
  CallHandler(TriggerEventInMainThread, [&] {
    const TTerminateEvent handler = HandlerOf(OnTerminate);
    if (handler && !destroying_) handler(this, info);
  });
}

void TCustomEncoder::DeliverOnThread(const TTerminateInfo &info, bool wait) {
  JoinDeliveries(false);
  if (!wait) ++undelivered_;
  TDelivery delivery;
  delivery.Done = std::make_shared<platform::TEvent>();
  delivery.Thread = std::thread([this, info, wait, done = delivery.Done] {
    platform::SetCurrentThreadName(wait ? "lumo-final" : "lumo-terminate");
    if (wait) {
      while (undelivered_ > 0) platform::SleepMs(kDeliveryPollMs);
    }
    try {
      CallTerminateHandler(info);
    } catch (const std::exception &e) {
      FFLogger().Log(this, llError, std::string("Error occurs Terminate event: ") + e.what());
    }
    if (!wait) --undelivered_;
    done->Set();
  });
  std::lock_guard lock(deliveriesLock_);
  deliveries_.push_back(std::move(delivery));
}

void TCustomEncoder::JoinDeliveries(bool all) {
  // Entries are moved out under the lock and joined without it, so a worker can add a delivery
  // meanwhile. Waiting on the event first lets handlers bound for this thread still run.
  std::vector<TDelivery> finished;
  {
    std::lock_guard lock(deliveriesLock_);
    for (auto it = deliveries_.begin(); it != deliveries_.end();) {
      if (all || it->Done->IsSet()) {
        finished.push_back(std::move(*it));
        it = deliveries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (TDelivery &d : finished) {
    WaitPumping(*d.Done);
    d.Thread.join();
  }
}

// --- Other events.

void TCustomEncoder::DoProgress(TFFmpeg *task, const TProgressInfo &info) {
  if (!HandlerOf(OnProgress)) return;
  std::lock_guard lock(progressLock_);
  // The lock covers the shared record until the handler has returned; a second worker waits rather
  // than overwrite it.
  progressInfo_ = info;
  progressInfo_.TaskIndex = tasks_.IndexOf(task);
  CallHandler(TriggerEventInMainThread, [&] {
    const TProgressHandler handler = HandlerOf(OnProgress);
    if (handler) handler(this, &progressInfo_);
  });
}

void TCustomEncoder::DoPreviewBitmap(TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts) {
  if (!HandlerOf(OnPreviewBitmap)) return;
  std::lock_guard lock(previewBitmapLock_);
  previewInfo_.TaskIndex = tasks_.IndexOf(task);
  previewInfo_.Bitmap = bitmap;
  previewInfo_.FrameNumber = frameNumber;
  previewInfo_.PTS = pts;
  CallHandler(TriggerEventInMainThread, [&] {
    const TPreviewBitmapEvent handler = HandlerOf(OnPreviewBitmap);
    if (!handler) return;
    std::lock_guard canvas(bitmap->CanvasLock());
    handler(this, previewInfo_);
  });
}

void TCustomEncoder::DoBeforeFindStreamInfo(TFFmpeg *task, AVFormatContext *context) {
  if (!HandlerOf(OnBeforeFindStreamInfo)) return;
  std::lock_guard lock(streamInfoLock_);
  CallHandler(TriggerEventInMainThread, [&] {
    const TBeforeFindStreamInfoHandler handler = HandlerOf(OnBeforeFindStreamInfo);
    // Passes the task itself: it is not in tasks_ yet while AddTask opens the input, so an index
    // would be -1.
    if (handler) handler(task, context);
  });
}

void TCustomEncoder::DoVideoHook(const TVideoHookEvent &handler, TFFmpeg *task, THookBitmap *bitmap, int frameNumber,
                                 int64_t pts, bool &update, bool &stopHook) {
  if (!handler) return;
  std::lock_guard lock(videoHookLock_);
  hookInfo_.TaskIndex = tasks_.IndexOf(task);
  hookInfo_.Bitmap = bitmap;
  hookInfo_.FrameNumber = frameNumber;
  hookInfo_.PTS = pts;
  hookInfo_.Update = true;
  hookInfo_.StopHook = false;
  // The handler runs on the worker, whatever TriggerEventInMainThread says. If it throws, the
  // error is logged and its drawing is not written back, but a StopHook it had already set still
  // counts.
  try {
    std::lock_guard canvas(bitmap->CanvasLock());
    handler(this, &hookInfo_);
  } catch (const std::exception &e) {
    FFLogger().Log(this, llError, std::string("Error occurs VideoHook event: ") + e.what());
    hookInfo_.Update = false;
  }
  update = hookInfo_.Update;
  stopHook = hookInfo_.StopHook;
}

void TCustomEncoder::DoVideoInputHook(TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts, bool &update,
                                      bool &stopHook) {
  DoVideoHook(HandlerOf(OnVideoInputHook), task, bitmap, frameNumber, pts, update, stopHook);
}

void TCustomEncoder::DoVideoOutputHook(TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts, bool &update,
                                       bool &stopHook) {
  DoVideoHook(HandlerOf(OnVideoOutputHook), task, bitmap, frameNumber, pts, update, stopHook);
}

void TCustomEncoder::DoFrameHook(const TFrameHookEvent &handler, TFFmpeg *task, TAVPicture *picture, int pixFmt,
                                 int width, int height, int frameNumber, int64_t pts) {
  if (!handler) return;
  std::lock_guard lock(frameHookLock_);
  frameHookInfo_.TaskIndex = tasks_.IndexOf(task);
  frameHookInfo_.FrameNumber = frameNumber;
  frameHookInfo_.Picture = picture;
  frameHookInfo_.PixFmt = pixFmt;
  frameHookInfo_.Width = width;
  frameHookInfo_.Height = height;
  frameHookInfo_.PTS = pts;
  // There is no write-back step as in DoVideoHook: the handler gets the picture itself, and an
  // exception it throws goes on to the caller.
  handler(this, &frameHookInfo_);
}

void TCustomEncoder::DoFrameInputHook(TFFmpeg *task, TAVPicture *picture, int pixFmt, int width, int height,
                                      int frameNumber, int64_t pts) {
  DoFrameHook(HandlerOf(OnFrameInputHook), task, picture, pixFmt, width, height, frameNumber, pts);
}

void TCustomEncoder::DoFrameOutputHook(TFFmpeg *task, TAVPicture *picture, int pixFmt, int width, int height,
                                       int frameNumber, int64_t pts) {
  DoFrameHook(HandlerOf(OnFrameOutputHook), task, picture, pixFmt, width, height, frameNumber, pts);
}

void TCustomEncoder::DoAudioHook(const TAudioHookEvent &handler, TFFmpeg *task, int64_t pts, uint8_t *sample, int size,
                                 int sampleRate, int channels, AVSampleFormat sampleFormat) {
  if (!handler) return;
  std::lock_guard lock(audioHookLock_);
  // Input and output hooks of all tasks share this lock, so their calls take turns.
  handler(this, tasks_.IndexOf(task), pts, sample, size, sampleRate, channels, sampleFormat);
}

void TCustomEncoder::DoAudioInputHook(TFFmpeg *task, int64_t pts, uint8_t *sample, int size, int sampleRate,
                                      int channels, AVSampleFormat sampleFormat) {
  DoAudioHook(HandlerOf(OnAudioInputHook), task, pts, sample, size, sampleRate, channels, sampleFormat);
}

void TCustomEncoder::DoAudioOutputHook(TFFmpeg *task, int64_t pts, uint8_t *sample, int size, int sampleRate,
                                       int channels, AVSampleFormat sampleFormat) {
  DoAudioHook(HandlerOf(OnAudioOutputHook), task, pts, sample, size, sampleRate, channels, sampleFormat);
}

}  // namespace lumo
