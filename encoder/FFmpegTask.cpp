/*
 * Runs one transcoding job from its start to its reported end, on a worker thread or in the
 * caller's, and serves its hooks and previews. Start claims the Created state and leads to
 * JobBody, which transcodes, cleans up and calls DoTerminate; MarkDone then releases the waiters.
 * Stop, Hold and Release meet that path through stateLock_, the stop token and the pause flag.
 * During the job, frames pass through the hooks to the encoder's handlers, and the output
 * converter's bitmap may be reused for the preview. The preview switches have a separate lock,
 * shared by the tasks.
 */
#include "encoder/FFmpegTask.h"

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>

#include "encoder/FFDecode.h"
#include "encoder/FFEncode.h"
#include "encoder/MainThreadWait.h"

extern "C" {
#include <libavutil/time.h>
}

namespace lumo {

namespace {

// Guards the preview switches of every task: the host sets them on the main thread while the
// workers read them.
std::mutex &PreviewLock() {
  static std::mutex previewLock;
  return previewLock;
}

}  // namespace

TFFmpeg::TFFmpeg(TCustomEncoder *encoder) : encoder_(encoder) {}

TFFmpeg::~TFFmpeg() {
  // No terminate event may reach the encoder while the task goes away; a task that never
  // started has nothing to stop.
  {
    std::lock_guard lock(stateLock_);
    terminateCallback_ = false;
    if (state_ == TTaskState::Created) state_ = TTaskState::Done;
  }
  // Done can be reached while the thread function is still returning, so the joins below are
  // needed even after this wait.
  Stop(true);
  // Stop, join, then clear: the worker tests and calls the handlers until it has been joined.
  if (worker_.joinable()) worker_.join();
  if (terminateThread_.joinable()) terminateThread_.join();
  OnProgress = nullptr;
  OnBeforeFindStreamInfo = nullptr;
  // The decoders read the inputs' contexts, which the base class frees.
  decoders_.clear();
}

void TFFmpeg::StoreInputOptions(size_t index, const TInputOptions *options) {
  // Storing index 2 in an empty list makes three entries. Growing may move the records, so a
  // reference from InputOptions may not outlast a store.
  if (inputOptions_.size() <= index) inputOptions_.resize(index + 1);
  if (options) {
    inputOptions_[index] = *options;
  } else {
    InitInputOptions(&inputOptions_[index]);
  }
}

void TFFmpeg::StoreOutputOptions(size_t index, const TOutputOptions *options) {
  if (outputOptions_.size() <= index) outputOptions_.resize(index + 1);
  if (options) {
    outputOptions_[index] = *options;
  } else {
    InitOutputOptions(&outputOptions_[index]);
  }
}

TFFDecoder &TFFmpeg::Decoder(size_t index) {
  if (decoders_.size() <= index) decoders_.resize(index + 1);
  // The list holds pointers, so a reference handed out here stays valid when a later index makes
  // the list grow.
  if (!decoders_[index]) decoders_[index] = std::make_unique<TFFDecoder>();
  return *decoders_[index];
}

void TFFmpeg::SetConvertersBitsPixel(int bitsPixel) {
  inputConverter_.SetBitsPixel(bitsPixel);
  outputConverter_.SetBitsPixel(bitsPixel);
  VideoHookBitsPixel = bitsPixel;
}

void TFFmpeg::SetVideoHookBitsPixel(int bitsPixel) {
  SetConvertersBitsPixel(bitsPixel);
}

int TFFmpeg::VHook(TFileOptions * /*o*/, const std::string & /*opt*/, const std::string &arg) {
  std::string errorText;
  if (VHookModules.Add(arg, errorText) < 0) FatalError(errorText);
  return 0;
}

void TFFmpeg::SetPreviewSwitches(bool preview, bool previewBitmap) {
  // One lock for both, so a reader never sees the new value of one switch beside the old value of
  // the other.
  std::lock_guard lock(PreviewLock());
  preview_ = preview;
  previewBitmap_ = previewBitmap;
}

void TFFmpeg::SetPreview(bool value) {
  std::lock_guard lock(PreviewLock());
  preview_ = value;
}

void TFFmpeg::SetPreviewBitmap(bool value) {
  std::lock_guard lock(PreviewLock());
  previewBitmap_ = value;
}

bool TFFmpeg::PreviewBitmapSwitch() const {
  std::lock_guard lock(PreviewLock());
  return previewBitmap_;
}

bool TFFmpeg::PreviewOn() const {
  std::lock_guard lock(PreviewLock());
  return preview_ || previewBitmap_;
}

// --- Running.

void TFFmpeg::SetTerminateCallback(bool value) {
  std::lock_guard lock(stateLock_);
  terminateCallback_ = value;
}

TTaskState TFFmpeg::State() const {
  std::lock_guard lock(stateLock_);
  return state_;
}

bool TFFmpeg::Running() const {
  const TTaskState state = State();
  return state == TTaskState::Running || state == TTaskState::Stopping;
}

bool TFFmpeg::Terminated() const {
  const TTaskState state = State();
  return state == TTaskState::Terminated || state == TTaskState::Done;
}

bool TFFmpeg::HasWorker() const {
  std::lock_guard lock(stateLock_);
  // threaded_ tells a worker's job from a synchronous one, and from a task stopped before its
  // start, for which it is still false.
  return threaded_ && (state_ == TTaskState::Running || state_ == TTaskState::Stopping);
}

bool TFFmpeg::RunsOnCurrentThread() const {
  std::lock_guard lock(stateLock_);
  // A default id equals no running thread's id, so this is false whenever no synchronous job runs.
  return syncThread_ == std::this_thread::get_id();
}

void TFFmpeg::Start(bool threaded, platform::TThreadPriority priority) {
  std::unique_lock lock(stateLock_);
  if (state_ != TTaskState::Created) return;
  // Taken under the lock, so that a stop that comes later finds a running task.
  state_ = TTaskState::Running;
  const char *missing = OutputFiles.empty()  ? "At least one output file must be specified"
                        : InputFiles.empty() ? "At least one input file must be specified"
                                             : nullptr;
  if (missing) {
    // Unlocked first, since DoTerminate and MarkDone take stateLock_ themselves and the mutex is
    // not recursive.
    lock.unlock();
    Cleanup();
    Log(llQuiet, missing);
    Exception = true;
    ExceptionMsg = missing;
    DoTerminate();
    MarkDone();
    return;
  }
  // Cleared before the job can begin and still under the lock; clearing it later could wipe out a
  // stop's request.
  IOBroken = false;
  Finished = false;
  threaded_ = threaded;
  if (!threaded) {
    // Lets Stop recognise a call made from inside this job, for example by a hook handler, which
    // would otherwise wait for itself.
    syncThread_ = std::this_thread::get_id();
    lock.unlock();
    JobBody();
    lock.lock();
    syncThread_ = std::thread::id();
    lock.unlock();
    MarkDone();
    return;
  }
  const std::string name = "lumo-task-" + std::to_string(encoder_->TaskIndexOf(this));
  try {
    // Made under the lock: a stop that sees the task running always finds its thread.
    worker_ = std::jthread([this, priority, name](std::stop_token stop) {
      platform::SetCurrentThreadName(name);
      platform::SetCurrentThreadPriority(priority);
      workerStop_ = stop;
      // Runs in the thread that requests the stop, or at once here if the request came first. Stop
      // makes that request with stateLock_ held, so the callback must not take that lock.
      const std::stop_callback breakIo(stop, [this] { IOBroken = true; });
      JobBody();
      MarkDone();
    });
  } catch (const std::system_error &e) {
    // No thread: the task ends here, as a task that cannot start does.
    threaded_ = false;
    lock.unlock();
    Cleanup();
    Log(llQuiet, e.what());
    Exception = true;
    ExceptionMsg = e.what();
    DoTerminate();
    MarkDone();
  }
}

void TFFmpeg::Stop(bool wait) {
  std::string threadError;
  {
    std::lock_guard lock(stateLock_);
    switch (state_) {
      case TTaskState::Created:
        // Leaving Created bars any later start. The new thread's DoTerminate needs stateLock_, so
        // it cannot report before this block is left.
        state_ = TTaskState::Stopping;
        try {
          terminateThread_ = std::jthread([this, name = "lumo-stop-" + std::to_string(encoder_->TaskIndexOf(this))] {
            platform::SetCurrentThreadName(name);
            DoTerminate();
            MarkDone();
          });
        } catch (const std::system_error &e) {
          threadError = e.what();
          // Without the thread nobody would call MarkDone, so the state is set here and a waiting
          // caller returns at once.
          state_ = TTaskState::Done;
        }
        break;
      case TTaskState::Running: state_ = TTaskState::Stopping; [[fallthrough]];
      case TTaskState::Stopping:
        // With a worker, the token both sets IOBroken through the callback and ends a hold; a
        // synchronous job has no such token, so the flag is set directly.
        if (worker_.joinable()) {
          worker_.request_stop();
        } else {
          IOBroken = true;
        }
        break;
      case TTaskState::Terminated:
      case TTaskState::Done: break;
    }
  }
  // Logged outside the lock: the log's handler may run on the main thread.
  if (!threadError.empty()) Log(llError, threadError);
  Release();
  if (!wait || RunsOnCurrentThread()) return;
  WaitPumping([this](int timeoutMs) { return WaitDone(timeoutMs); });
}

void TFFmpeg::JobBody() {
  Finished = false;
  try {
    Transcode();
  } catch (const std::exception &e) {
    Log(llQuiet, e.what());
    Exception = true;
    ExceptionMsg = e.what();
  }
  try {
    // Under a guard of its own, so clean-up also runs after a failed transcode. When both throw,
    // both texts are logged and ExceptionMsg keeps the clean-up's.
    EmptyOpenCodecLists();
    Cleanup();
    previewer_.reset();
  } catch (const std::exception &e) {
    Log(llQuiet, e.what());
    Exception = true;
    ExceptionMsg = e.what();
  }
  // Outside the clean-up's guard: a task whose clean-up failed still reports its end.
  try {
    DoTerminate();
  } catch (const std::exception &e) {
    Log(llQuiet, e.what());
  }
  // Makes the logger deliver a pending repeat notice.
  av_log(nullptr, AV_LOG_QUIET, "%s", "");
}

void TFFmpeg::DoTerminate() {
  bool tell;
  {
    std::lock_guard lock(stateLock_);
    state_ = TTaskState::Terminated;
    tell = terminateCallback_;
  }
  // Called with the lock released, so the encoder can ask for the task's state from its handler
  // without a deadlock.
  if (tell) encoder_->DoTerminate(this);
}

void TFFmpeg::MarkDone() {
  std::lock_guard lock(stateLock_);
  state_ = TTaskState::Done;
  // Notified under the lock: a waiter cannot return, and perhaps destroy the task, until this call
  // is over.
  stateChanged_.notify_all();
}

bool TFFmpeg::WaitDone(int timeoutMs) const {
  std::unique_lock lock(stateLock_);
  // Terminated is not enough: the thread may still be inside the encoder's handler then.
  const auto done = [this] { return state_ == TTaskState::Done; };
  if (timeoutMs < 0) {
    stateChanged_.wait(lock, done);
    return true;
  }
  return stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void TFFmpeg::Hold() {
  std::lock_guard lock(stateLock_);
  // The flag and held_ change together under the lock. Capture devices react to the flag, the
  // transcode loop to held_ through WaitWhilePaused.
  pauseFlag_.Set(true);
  held_ = true;
}

void TFFmpeg::Release() {
  std::lock_guard lock(stateLock_);
  held_ = false;
  pauseFlag_.Set(false);
  stateChanged_.notify_all();
}

bool TFFmpeg::Held() const {
  std::lock_guard lock(stateLock_);
  return held_;
}

void TFFmpeg::WaitWhilePaused() {
  // In a synchronous job workerStop_ is a default token that never signals, so there the Release
  // inside Stop ends the wait.
  std::unique_lock lock(stateLock_);
  // A stop ends the hold as a release does.
  stateChanged_.wait(lock, workerStop_, [this] { return !held_; });
}

void TFFmpeg::EndCapture() {
  pauseFlag_.Set(true);
}

// --- Hooks (worker thread).

bool TFFmpeg::CallVideoHook(THookSlot slot, TFormatConverter &converter, AVFrame *frame, int64_t pts, int frameNumber) {
  TAVPicture picture = PictureOf(*frame);
  const auto pixFmt = static_cast<AVPixelFormat>(frame->format);
  if (!converter.PictureToBitmap(&picture, pixFmt, true, frame->height, frame->width)) {
    Log(llError, converter.ErrorText());
    hooks_[slot] = false;
    return false;
  }
  bool update = true;
  bool stopHook = false;
  if (slot == hsVideoInput) {
    encoder_->DoVideoInputHook(this, &converter.Bitmap(), frameNumber, pts, update, stopHook);
  } else {
    encoder_->DoVideoOutputHook(this, &converter.Bitmap(), frameNumber, pts, update, stopHook);
  }
  bool holdsFrame = true;
  if (update) {
    converter.BitmapToPicture();
    // BitmapToPicture may leave its result in the converter's own buffer; BackConvert then brings
    // it into the frame's pixel format and planes.
    if (converter.LastPictureIsBuffer() && !converter.BackConvert(&picture, pixFmt, frame->height, frame->width)) {
      Log(llError, converter.ErrorText());
      stopHook = true;
    }
  } else {
    // The handler may have drawn without asking for the write-back.
    holdsFrame = false;
  }
  if (stopHook) hooks_[slot] = false;
  return holdsFrame;
}

void TFFmpeg::CallFrameHook(THookSlot slot, AVFrame *frame, int64_t pts, int frameNumber) {
  TAVPicture picture = PictureOf(*frame);
  if (slot == hsFrameInput) {
    encoder_->DoFrameInputHook(this, &picture, frame->format, frame->width, frame->height, frameNumber, pts);
  } else {
    encoder_->DoFrameOutputHook(this, &picture, frame->format, frame->width, frame->height, frameNumber, pts);
  }
}

void TFFmpeg::VideoInputHook(AVFrame *frame, int64_t pts, int64_t frameNumber) {
  // The frame handler goes first, so the bitmap is made from what it left in the frame. The
  // modules get the frame only while no video input hook is installed.
  if (hooks_[hsFrameInput]) CallFrameHook(hsFrameInput, frame, pts, static_cast<int>(frameNumber));
  if (hooks_[hsVideoInput]) {
    CallVideoHook(hsVideoInput, inputConverter_, frame, pts, static_cast<int>(frameNumber));
  } else if (!VHookModules.Empty()) {
    TAVPicture picture = PictureOf(*frame);
    VHookModules.Process(&picture, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, pts);
  }
}

void TFFmpeg::VideoOutputHook(AVFrame *frame, int64_t pts, int64_t frameNumber) {
  outputBitmapHoldsFrame_ = false;
  if (hooks_[hsVideoOutput]) {
    outputBitmapHoldsFrame_ = CallVideoHook(hsVideoOutput, outputConverter_, frame, pts, static_cast<int>(frameNumber));
  }
  if (hooks_[hsFrameOutput]) {
    CallFrameHook(hsFrameOutput, frame, pts, static_cast<int>(frameNumber));
    // The frame handler gets the planes after the bitmap was made and may have changed them, so
    // the preview must convert afresh.
    outputBitmapHoldsFrame_ = false;
  }
}

void TFFmpeg::PreviewPicture(const AVFrame *frame, int64_t pts, int64_t frameNumber, bool changed) {
  const bool bitmapHoldsFrame = changed && outputBitmapHoldsFrame_;
  outputBitmapHoldsFrame_ = false;
  ShowPreview(frame, pts, static_cast<int>(frameNumber), bitmapHoldsFrame);
}

void TFFmpeg::ShowPreview(const AVFrame *frame, int64_t pts, int frameNumber, bool bitmapHoldsFrame) {
  const int64_t now = av_gettime_relative();
  // Zero means no preview yet. With 100000 microseconds, a picture 60 ms after the last is dropped
  // and one 120 ms after it goes on.
  if (lastPreviewTime_ != 0 && now - lastPreviewTime_ < kPreviewIntervalUs) return;
  lastPreviewTime_ = now;
  if (!bitmapHoldsFrame) {
    TAVPicture picture = PictureOf(*frame);
    if (!outputConverter_.PictureToBitmap(&picture, static_cast<AVPixelFormat>(frame->format), true, frame->height,
                                          frame->width)) {
      Log(llError, outputConverter_.ErrorText());
      SetPreviewSwitches(false, false);
      return;
    }
  }
  bool preview;
  bool previewBitmap;
  {
    // Copied out, because the previewer and the handler are called below without the lock;
    // SetPreview takes it again, and the mutex is not recursive.
    std::lock_guard lock(PreviewLock());
    preview = preview_;
    previewBitmap = previewBitmap_;
  }
  if (preview) {
    if (!previewer_ && encoder_->PreviewerFactory) {
      previewer_ = encoder_->PreviewerFactory->CreatePreviewer(encoder_->TaskIndexOf(this));
    }
    // A missing factory, a missing previewer or a failed Show turns preview_ off and leaves
    // previewBitmap_ alone.
    if (!previewer_ || !previewer_->Show(outputConverter_.Bitmap(), pts)) SetPreview(false);
  }
  if (previewBitmap) encoder_->DoPreviewBitmap(this, &outputConverter_.Bitmap(), frameNumber, pts);
}

namespace {

// The bytes at the first data plane: a planar frame holds one channel there.
int FirstPlaneSize(AVSampleFormat format, int channels, int size) {
  // Planar stereo of 8192 bytes gives 4096 here; packed stereo gives 8192. With zero channels the
  // size is returned undivided.
  return av_sample_fmt_is_planar(format) && channels > 0 ? size / channels : size;
}

}  // namespace

void TFFmpeg::AudioInputHook(const uint8_t *data, AVSampleFormat format, int channels, int rate, int size,
                             int64_t pts) {
  encoder_->DoAudioInputHook(this, pts, const_cast<uint8_t *>(data), FirstPlaneSize(format, channels, size), rate,
                             channels, format);
}

void TFFmpeg::AudioOutputHook(const uint8_t *data, AVSampleFormat format, int channels, int rate, int size,
                              int64_t pts) {
  encoder_->DoAudioOutputHook(this, pts, const_cast<uint8_t *>(data), FirstPlaneSize(format, channels, size), rate,
                              channels, format);
}

}  // namespace lumo
