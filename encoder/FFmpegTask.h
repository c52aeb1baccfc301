#pragma once
// TFFmpeg: one task of the encoder component, a transcoder that also keeps the host's records for
// its files, its hook slots and picture converters, and runs its job on a worker thread of its own
// (TConvertThread) or in the caller's thread.
//
// Threads: construction, setup and Start run on the main thread (Start may also run on a worker
// that starts the next task, while the main thread stops the tasks); the hooks run on the task's
// worker; Stop, Hold and Release are called by the main thread while the worker runs. The state
// (TTaskState), the hold and the threads are under stateLock_, so a start and a stop meeting on
// one task leave it either stopped before it started or started and then stopped. The
// destructor stops the task, waits for and joins its threads, and only then clears its handlers.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/FFUtils.h"
#include "capture/PauseFlag.h"
#include "encoder/EncoderTypes.h"
#include "encoder/Previewer.h"
#include "engine/FFmpeg.h"
#include "platform/Thread.h"

namespace lumo {

class TCustomEncoder;
class TFFDecoder;

// The life of a task: Created, then Running once started; Stopping once a stop has reached it
// while it runs or before it started (so that no start can follow and the stop is never undone);
// Terminated once DoTerminate has run; Done once its worker or terminate thread is over.
enum class TTaskState { Created, Running, Stopping, Terminated, Done };

enum THookSlot { hsAudioInput, hsAudioOutput, hsVideoInput, hsVideoOutput, hsFrameInput, hsFrameOutput, hsCount };

class TFFmpeg : public TCustomFFmpeg {
 public:
  // Least wall-clock time between two preview pictures of a task.
  static constexpr int64_t kPreviewIntervalUs = 100000;

  explicit TFFmpeg(TCustomEncoder *encoder);
  ~TFFmpeg() override;

  TCustomEncoder *Encoder() const { return encoder_; }

  // --- Copies of the host's records, by file index (grown on demand).
  void StoreInputOptions(size_t index, const TInputOptions *options);
  void StoreOutputOptions(size_t index, const TOutputOptions *options);
  const TInputOptions &InputOptions(size_t index) const { return inputOptions_.at(index); }
  const TOutputOptions &OutputOptions(size_t index) const { return outputOptions_.at(index); }
  size_t InputOptionsCount() const { return inputOptions_.size(); }
  size_t OutputOptionsCount() const { return outputOptions_.size(); }

  // The decoder object of an input, created on first use; it reads the input's context.
  TFFDecoder &Decoder(size_t index);

  // --- Hooks.
  void InstallHook(THookSlot slot) { hooks_[slot] = true; }
  bool HookInstalled(THookSlot slot) const { return hooks_[slot]; }
  // Both converters; throws EInvalidBitsPixel for a depth no bitmap has.
  void SetConvertersBitsPixel(int bitsPixel);
  TFormatConverter &InputConverter() { return inputConverter_; }
  TFormatConverter &OutputConverter() { return outputConverter_; }
  // The preview switches, under the process-wide preview lock.
  void SetPreviewSwitches(bool preview, bool previewBitmap);
  void SetPreview(bool value);
  void SetPreviewBitmap(bool value);
  bool PreviewBitmapSwitch() const;

  // --- Running.
  // Set by the thread that runs the job (or fails its start) before DoTerminate reports the end.
  bool Exception = false;
  std::string ExceptionMsg;

  // Installed by AddTask: the task reports its end to the encoder.
  void SetTerminateCallback(bool value);

  TTaskState State() const;
  // Started and not yet terminated.
  bool Running() const;
  // DoTerminate has been performed (the worker may still be finishing).
  bool Terminated() const;

  // Starts the job: on a new worker with the priority, or now in this thread. Does nothing unless
  // the task is created and unstopped; a task without outputs or inputs terminates at once with
  // an error.
  void Start(bool threaded, platform::TThreadPriority priority);
  // A running job is asked to end (a held worker is released first); a task that never started
  // performs DoTerminate on a short-lived thread of its own; a terminated one is left alone. With
  // wait, returns once nothing of the task runs any more, except when the job runs synchronously
  // in the calling thread.
  void Stop(bool wait);
  // Whether a worker thread is running the job.
  bool HasWorker() const;
  // Whether the job runs synchronously in the calling thread.
  bool RunsOnCurrentThread() const;
  // Holding takes effect at the top of the transcode loop; the task's capture devices stop
  // taking pictures and sound at once, and go on without a gap at the release.
  void Hold();
  void Release();
  // The number of the pause flag the task hands to its capture devices.
  int64_t PauseFlagId() const { return pauseFlag_.Id(); }
  bool Held() const;

  // The state becomes Terminated and the encoder is told (when the callback is installed).
  void DoTerminate();

 protected:
  void WaitWhilePaused() override;
  void EndCapture() override;
  bool HasVideoInputHook() const override { return hooks_[hsVideoInput]; }
  bool HasFrameInputHook() const override { return hooks_[hsFrameInput]; }
  bool HasVideoOutputHook() const override { return hooks_[hsVideoOutput]; }
  bool HasFrameOutputHook() const override { return hooks_[hsFrameOutput]; }
  bool HasAudioInputHook() const override { return hooks_[hsAudioInput]; }
  bool HasAudioOutputHook() const override { return hooks_[hsAudioOutput]; }
  bool PreviewOn() const override;
  void VideoInputHook(AVFrame *frame, int64_t pts, int64_t frameNumber) override;
  void VideoOutputHook(AVFrame *frame, int64_t pts, int64_t frameNumber) override;
  void PreviewPicture(const AVFrame *frame, int64_t pts, int64_t frameNumber, bool changed) override;
  void AudioInputHook(const uint8_t *data, AVSampleFormat format, int channels, int rate, int size,
                      int64_t pts) override;
  void AudioOutputHook(const uint8_t *data, AVSampleFormat format, int channels, int rate, int size,
                       int64_t pts) override;
  int VHook(TFileOptions *o, const std::string &opt, const std::string &arg) override;
  void SetVideoHookBitsPixel(int bitsPixel) override;

 private:
  void JobBody();
  // Moves to Done and wakes the waiters: nothing of the task runs any more.
  void MarkDone();
  // Waits up to timeoutMs (negative: without limit) for Done; whether it came.
  bool WaitDone(int timeoutMs) const;
  // The video hook call of one side; false when the bitmap does not hold the frame afterwards.
  bool CallVideoHook(THookSlot slot, TFormatConverter &converter, AVFrame *frame, int64_t pts, int frameNumber);
  void CallFrameHook(THookSlot slot, AVFrame *frame, int64_t pts, int frameNumber);
  void ShowPreview(const AVFrame *frame, int64_t pts, int frameNumber, bool bitmapHoldsFrame);

  TCustomEncoder *encoder_;
  std::vector<TInputOptions> inputOptions_;
  std::vector<TOutputOptions> outputOptions_;
  std::vector<std::unique_ptr<TFFDecoder>> decoders_;
  std::array<std::atomic<bool>, hsCount> hooks_{};
  TFormatConverter inputConverter_;
  TFormatConverter outputConverter_;
  bool preview_ = false;        // the process-wide preview lock
  bool previewBitmap_ = false;  // the process-wide preview lock
  int64_t lastPreviewTime_ = 0;
  bool outputBitmapHoldsFrame_ = false;    // worker: the output hook's bitmap shows the frame
  std::unique_ptr<IPreviewer> previewer_;  // worker

  // Guards the task's state and hold; stateChanged_ wakes the waiters for Done and a held worker.
  mutable std::mutex stateLock_;
  mutable std::condition_variable_any stateChanged_;
  TTaskState state_ = TTaskState::Created;  // stateLock_
  bool terminateCallback_ = false;          // stateLock_
  bool threaded_ = false;                   // stateLock_
  bool held_ = false;                       // stateLock_
  std::thread::id syncThread_;              // stateLock_: the thread running a synchronous job
  std::jthread worker_;                     // stateLock_; its stop token ends the job
  std::jthread terminateThread_;            // stateLock_
  std::stop_token workerStop_;              // worker: the token of the thread running the job
  TPauseFlag pauseFlag_;  // set by Hold and cleared by Release (main thread); set by EndCapture (worker)
};

}  // namespace lumo
