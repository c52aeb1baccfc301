#pragma once
// TFFmpeg: one task of the encoder component, a transcoder that also keeps the host's records for
// its files, its hook slots and picture converters, and runs its job on a worker thread of its own
// (TConvertThread) or in the caller's thread.
//
// Threads: construction, setup and Start run on the main thread (Start may also run on a worker
// that starts the next task); the hooks run on the task's worker; Hold, Release, IOBroken and the
// terminate thread are used by the main thread while the worker runs.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/FFUtils.h"
#include "capture/PauseFlag.h"
#include "encoder/EncoderTypes.h"
#include "encoder/Previewer.h"
#include "engine/FFmpeg.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace lumo {

class TCustomEncoder;
class TFFDecoder;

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

  // Installed by AddTask: the task reports its end to the encoder.
  std::atomic<bool> TerminateCallback{false};

  // --- Running.
  std::atomic<bool> Running{false};
  std::atomic<bool> Terminated{false};
  bool Exception = false;
  std::string ExceptionMsg;
  // Set while no worker runs the job (cleared when a worker starts, set when its job is over).
  platform::TEvent DoneSignal{true};
  // Set while no terminate thread of a never-started task is at work.
  platform::TEvent TerminateDoneSignal{true};

  // Starts the job: on a new worker with the priority, or now in this thread. Does nothing for a
  // running or terminated task; a task without outputs or inputs terminates at once with an error.
  void Start(bool threaded, platform::TThreadPriority priority);
  // Whether a worker thread is running the job.
  bool HasWorker() const { return hasWorker_; }
  // Whether the job runs synchronously in the calling thread.
  bool RunsOnCurrentThread() const;
  // Holding takes effect at the top of the transcode loop; the task's capture devices stop
  // taking pictures and sound at once, and go on without a gap at the release.
  void Hold();
  void Release();
  // The number of the pause flag the task hands to its capture devices.
  int64_t PauseFlagId() const { return pauseFlag_.Id(); }
  bool Held() const { return held_; }
  // Performs DoTerminate on a short-lived thread of its own (a task stopped before it started).
  void StartTerminateThread();

  // Running := False, Terminated := True, and the encoder is told.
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
  // The video hook call of one side; false when the bitmap does not hold the frame afterwards.
  bool CallVideoHook(THookSlot slot, TFormatConverter &converter, AVFrame *frame, int64_t pts, int frameNumber);
  void CallFrameHook(THookSlot slot, AVFrame *frame, int64_t pts, int frameNumber);
  void ShowPreview(const AVFrame *frame, int64_t pts, int frameNumber, bool bitmapHoldsFrame);
  void JoinThreads();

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

  std::thread worker_;
  std::thread terminateThread_;
  std::atomic<bool> hasWorker_{false};
  std::atomic<bool> held_{false};
  TPauseFlag pauseFlag_;  // set by Hold and cleared by Release (main thread); set by EndCapture (worker)
  platform::TEvent releasedEvent_{true};
  std::thread::id syncThread_;  // the thread running a synchronous job
};

}  // namespace lumo
