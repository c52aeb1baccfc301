#pragma once
// TFrameForm: the border around the recorded rectangle, a ring two pixels wide just outside it,
// kept on top and following the recorded window; yellow until the first packet is asked for, then
// blinking yellow and blue. TFlashThread moves and recolours it.
//
// The flash thread sleeps until the next blink, until the server reports that the recorded
// window moved or that a window came over the ring, or until the grabber asks it to follow; it
// does not poll.
//
// Threads: made and destroyed on the opening and closing threads; in between only the flash thread
// touches the window (on its own display connection). FollowBeforeRead is the grabber's.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "capture/CaptureContext.h"
#include "platform/ScreenSource.h"

namespace lumo {

namespace platform::x11 {
class TShapedWindow;
}

class TFrameForm;

class TFlashThread {
 public:
  explicit TFlashThread(TFrameForm *form);
  ~TFlashThread();  // terminates and waits
  TFlashThread(const TFlashThread &) = delete;
  TFlashThread &operator=(const TFlashThread &) = delete;

  void Terminate();
  // The kernel id of the thread once it runs (0 before), for diagnostics.
  uint32_t ThreadId() const { return threadId_.load(); }

 private:
  void Execute();

  TFrameForm *form_;
  std::atomic<bool> terminated_{false};
  std::atomic<uint32_t> threadId_{0};
  std::thread thread_;
};

class TFrameForm {
 public:
  // Shows the border around the context's rectangle and starts the flash thread; null when no
  // window can be made (the border is a help, not a requirement).
  static std::unique_ptr<TFrameForm> Create(TCaptureContext *c);
  ~TFrameForm();  // stops the flash thread, then destroys the window
  TFrameForm(const TFrameForm &) = delete;
  TFrameForm &operator=(const TFrameForm &) = delete;

  static constexpr int kBorderWidth = 2;
  // Colours as 0xRRGGBB: yellow before recording and in turn with blue after.
  static constexpr uint32_t kColours[2] = {0xFFFF00, 0x0000FF};

  unsigned long WindowId() const;
  uint32_t FlashThreadId() const;

  // Grabber thread, before it reads the recorded window whose rectangle on the screen is window:
  // returns once the ring stands around that rectangle, so that the ring is not still lying over
  // the window's new place from where the window stood before. It also returns when the flash
  // thread found the window elsewhere (it moved on; the grab is read again then), when the ring
  // cannot follow, or after kFollowWait.
  void FollowBeforeRead(const platform::TRect &window);

  // Flash thread only.
  // Whether the grabber asked for a reposition that has not been done yet.
  bool FollowAsked();
  void Reposition();
  void Flash();
  bool WaitForChanges(std::chrono::steady_clock::time_point deadline);
  // Any thread: ends the flash thread's wait.
  void Wake();

 private:
  explicit TFrameForm(TCaptureContext *c);
  bool FramePosition(int *x, int *y);

  TCaptureContext *captureContext_;
  int borderWidth_ = kBorderWidth;
  std::unique_ptr<platform::x11::TShapedWindow> window_;
  std::unique_ptr<TFlashThread> flashThread_;
  std::atomic<int> busy_{0};
  // Where the ring stands on the screen as far as the server has done it, and how many of the
  // grabber's follow requests are asked and done; flash thread writes, grabber reads.
  struct TPlace {
    int x = 0;
    int y = 0;
    uint64_t followsAsked = 0;
    uint64_t followsDone = 0;
  };
  std::mutex placeLock_;  // guards place_
  TPlace place_;
  std::condition_variable placeChanged_;
  std::chrono::steady_clock::time_point lastRaise_{};  // flash thread only
};

}  // namespace lumo
