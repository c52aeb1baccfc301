#pragma once
// The encoder component: TCustomEncoder with its task list, task queue and event dispatch, and
// TFFEncoder, the component a host places on its window.
//
// Threads: every public operation is called on the main thread. The Do* dispatchers are called
// by the tasks on their workers (DoBeforeFindStreamInfo inside AddTask); each event kind has one
// lock, held while its handler runs, so one handler is never entered twice at once. Handlers of
// OnProgress, OnPreviewBitmap, OnBeforeFindStreamInfo and OnTerminate run on the main thread when
// TriggerEventInMainThread is set (see base/MainThreadCall.h); a waiting Stop keeps serving them.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/FFBaseComponent.h"
#include "encoder/EncoderTypes.h"
#include "encoder/FFmpegList.h"
#include "encoder/Previewer.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace lumo {

class TFFDecoder;

using TThreadPriority = platform::TThreadPriority;

// The busy component's answer to AddTask, SetOutput, RemoveTask, StartTask and ClearTasks.
class EEncoderBusy : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class TCustomEncoder : public TFFBaseComponent {
 public:
  // Progress intervals below this many milliseconds are stored as it.
  static constexpr int kMinProgressInterval = 100;
  static constexpr int kDefaultProgressInterval = 500;
  // Milliseconds the final event's delivery sleeps between two looks at the earlier deliveries.
  static constexpr int kDeliveryPollMs = 10;

  TCustomEncoder();
  ~TCustomEncoder() override;
  TCustomEncoder(const TCustomEncoder &) = delete;
  TCustomEncoder &operator=(const TCustomEncoder &) = delete;

  // --- Libraries.
  bool LibrariesLoaded() const { return librariesLoaded_; }
  bool LoadLibraries(const std::string &folder);

  // --- Tasks.
  int AddTask(const std::string &fileName, TInputOptions *options = nullptr);
  int SetOutput(int taskIndex, const std::string &fileName, TOutputOptions *options = nullptr);
  void RemoveTask(int taskIndex);
  void ClearTasks();
  void StartTask(int threadCount);
  void Pause();
  void Resume();
  void Stop(bool waitForStop);

  int TaskCount() const { return tasks_.Count(); }
  int TaskIndexOf(const TFFmpeg *task) const { return tasks_.IndexOf(task); }
  TFFmpeg *Task(int index) const { return tasks_.Item(index); }
  bool Working() const { return working_; }
  bool AllDone() const { return allDone_; }
  bool Paused() const { return paused_; }

  // --- Properties.
  bool Preview() const { return preview_; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return previewBitmap_; }
  void SetPreviewBitmap(bool value);
  int ProgressInterval() const { return progressInterval_; }
  void SetProgressInterval(int value) {
    progressInterval_ = value < kMinProgressInterval ? kMinProgressInterval : value;
  }
  TThreadPriority ThreadPriority = TThreadPriority::Normal;
  bool TriggerEventInMainThread = true;
  // Makes the preview windows; without one the Preview switch shows nothing.
  IPreviewerFactory *PreviewerFactory = nullptr;
  TFFDecoder &Decoder() { return *decoder_; }

  // --- Events (set on the main thread while idle; DetachEvents takes them off at any time).
  TAudioHookEvent OnAudioInputHook;
  TAudioHookEvent OnAudioOutputHook;
  TBeforeFindStreamInfoHandler OnBeforeFindStreamInfo;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressHandler OnProgress;
  TTerminateEvent OnTerminate;
  TVideoHookEvent OnVideoInputHook;
  TVideoHookEvent OnVideoOutputHook;
  TFrameHookEvent OnFrameInputHook;
  TFrameHookEvent OnFrameOutputHook;

  // --- Dispatchers the tasks call.
  virtual void DoVideoInputHook(TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts, bool &update,
                                bool &stopHook);
  virtual void DoVideoOutputHook(TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts, bool &update,
                                 bool &stopHook);
  virtual void DoFrameInputHook(TFFmpeg *task, TAVPicture *picture, int pixFmt, int width, int height, int frameNumber,
                                int64_t pts);
  virtual void DoFrameOutputHook(TFFmpeg *task, TAVPicture *picture, int pixFmt, int width, int height, int frameNumber,
                                 int64_t pts);
  virtual void DoPreviewBitmap(TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts);
  virtual void DoProgress(TFFmpeg *task, const TProgressInfo &info);
  virtual void DoTerminate(TFFmpeg *task);
  void DoAudioInputHook(TFFmpeg *task, int64_t pts, uint8_t *sample, int size, int sampleRate, int channels,
                        AVSampleFormat sampleFormat);
  void DoAudioOutputHook(TFFmpeg *task, int64_t pts, uint8_t *sample, int size, int sampleRate, int channels,
                         AVSampleFormat sampleFormat);
  void DoBeforeFindStreamInfo(TFFmpeg *task, AVFormatContext *context);

  // Takes every handler off while tasks may still run. The dispatchers read their handlers under
  // handlersLock_, and the handlers that run on the main thread are read there when they are
  // called, so once this returns on the main thread none of those runs again; a hook a worker has
  // already entered is over when the next Stop(true) returns. Main thread.
  void DetachEvents();

  // True when every terminate event handed to a delivery thread has reached its handler.
  bool TerminateDelivered() const { return undelivered_ == 0; }

 protected:
  // Takes the handlers off, prevents further starts, stops every task and waits until its worker
  // is over; the tasks stay in the list. The workers call the virtual dispatchers until they
  // end, so the destructor of the most derived class calls this before any part of the object
  // goes (the base destructor calls it again, for nothing). Main thread.
  void ShutDown();

 private:
  void Guard(const char *operation) const;
  void StartNext();
  void RaiseFinalEvent();
  // Delivers a terminate record on a thread of its own (TDoTerminateThread); with wait, only once
  // the deliveries before it are over.
  void DeliverOnThread(const TTerminateInfo &info, bool wait);
  void CallTerminateHandler(const TTerminateInfo &info);
  void JoinDeliveries(bool all);
  // A copy of a handler, read under handlersLock_.
  template <typename THandler>
  THandler HandlerOf(const THandler &handler) const {
    std::lock_guard lock(handlersLock_);
    return handler;
  }
  void DoVideoHook(const TVideoHookEvent &handler, TFFmpeg *task, THookBitmap *bitmap, int frameNumber, int64_t pts,
                   bool &update, bool &stopHook);
  void DoFrameHook(const TFrameHookEvent &handler, TFFmpeg *task, TAVPicture *picture, int pixFmt, int width,
                   int height, int frameNumber, int64_t pts);
  void DoAudioHook(const TAudioHookEvent &handler, TFFmpeg *task, int64_t pts, uint8_t *sample, int size,
                   int sampleRate, int channels, AVSampleFormat sampleFormat);

  bool librariesLoaded_ = false;
  std::string libraryFolder_;
  bool preview_ = false;
  bool previewBitmap_ = false;
  int progressInterval_ = kDefaultProgressInterval;
  std::unique_ptr<TFFDecoder> decoder_;

  // Guards the handler fields while DetachEvents may clear them; held only to copy or clear one.
  mutable std::mutex handlersLock_;
  // One lock per event kind.
  std::mutex audioHookLock_;
  std::mutex previewBitmapLock_;
  std::mutex progressLock_;
  std::recursive_mutex terminateLock_;
  // Guards the queue counters; never held while a task starts or a handler runs.
  std::mutex queueLock_;
  std::mutex videoHookLock_;
  std::mutex frameHookLock_;
  std::mutex streamInfoLock_;

  // Reused argument records, each under its event's lock.
  TProgressInfo progressInfo_;
  TPreviewInfo previewInfo_;
  THookInfo hookInfo_;
  TFrameHookInfo frameHookInfo_;

  TFFmpegList tasks_;
  // Queue state: queueLock_.
  int finishedCount_ = 0;
  int nextTask_ = -1;
  int pendingStarts_ = 0;
  std::atomic<bool> allDone_{false};
  bool threaded_ = false;
  std::atomic<bool> working_{false};
  bool paused_ = false;

  // Terminate deliveries on their own threads.
  struct TDelivery {
    std::thread Thread;
    std::shared_ptr<platform::TEvent> Done;
  };
  std::mutex deliveriesLock_;
  std::vector<TDelivery> deliveries_;  // deliveriesLock_
  std::atomic<int> undelivered_{0};
  std::atomic<bool> destroying_{false};
};

// The component a host places on its window; it adds nothing to TCustomEncoder but the stop of
// its tasks before it goes.
class TFFEncoder : public TCustomEncoder {
 public:
  TFFEncoder() = default;
  ~TFFEncoder() override;
};

}  // namespace lumo
