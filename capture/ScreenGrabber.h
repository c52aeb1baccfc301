#pragma once
// The screen grabber: sizes the grab rectangle, prepares the pool of pictures and runs
// TScreenThread, which grabs the rectangle into a picture once per frame period, on an absolute
// deadline of the monotonic clock (drawing the pointer in when asked), and queues the picture
// itself as one raw video packet.
//
// Threads: SetupGrabber runs on the opening thread; the grabber thread then owns c->source, the
// pool and the frame clock until the close steps have stopped it (on the closing thread).

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "capture/CaptureContext.h"
#include "capture/FramePool.h"
#include "platform/Event.h"
#include "platform/ScreenSource.h"

namespace lumo {

// Fills width, height, bits per pixel, pixel format and frame size and starts the grabber
// thread; 0 or AVERROR(EIO) with the failure logged.
int SetupGrabber(TCaptureContext *c);

class TScreenThread {
 public:
  // Grabs into the pictures of pool, whose pixels are stored as layout says.
  TScreenThread(AVFormatContext *s, std::unique_ptr<TFramePool> pool, platform::TPixelLayout layout);
  ~TScreenThread();  // terminates and waits
  TScreenThread(const TScreenThread &) = delete;
  TScreenThread &operator=(const TScreenThread &) = delete;

  void Terminate();
  void WaitFor();

 private:
  void Execute();
  bool Terminated() const { return terminated_.load(); }
  // Waits for the next frame's deadline on the frame clock, skipping the frames it is too late
  // for; false when terminated meanwhile.
  bool WaitForDueTime(double period, int64_t periodUs);
  // Grabs one frame into a picture of the pool and queues it unless the drop rule throws it
  // away; false when the thread has to end (closing and the stored error are set).
  bool TakeFrame();
  // Moves the frame clock on by the paused time that ended since the last frame, so that the
  // frames after a pause follow on from those before it.
  void FollowPause();
  bool AttachPalette(AVPacket *pkt);
  void DrawPointer(platform::TScreenImage *image);

  TCaptureContext *c_;
  std::unique_ptr<TFramePool> pool_;
  platform::TPixelLayout layout_;
  platform::TCursorImage cursor_;         // kept so that its room is reused from frame to frame
  std::vector<uint32_t> palette_;         // the palette the last queued packet carried
  TPacketListNode *spareNode_ = nullptr;  // the node of the last dropped frame, for the next one
  int64_t pausedAtStart_ = 0;             // paused time before the first frame: no part of the stamps
  int64_t pausedFollowed_ = 0;            // paused time the frame clock has been moved on by
  std::atomic<bool> terminated_{false};
  platform::TEvent terminatedEvent_;  // set with terminated_, so that no wait outlasts a stop
  std::thread thread_;
};

// The pixel format that stores pixels as layout says (a palette source gives PAL8),
// AV_PIX_FMT_NONE when none does.
AVPixelFormat PixelFormatForLayout(const platform::TPixelLayout &layout);

}  // namespace lumo
