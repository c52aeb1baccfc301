#pragma once
// A PipeWire video stream on one node of a connection handed over by the screen-cast portal.
// It asks for BGRx, BGRA or RGBx pictures in memory buffers and keeps the newest picture the
// compositor sent (the buffer itself, not a copy) until a newer one comes, so that a reader can
// copy it once, straight into its own memory, as often as it likes: a compositor sends pictures
// only when the screen changes.
//
// Threads: Open and the destructor run on the opening thread; PipeWire's events run on the
// stream's own loop thread; CopyPicture, WaitForPicture and the getters may be called from any
// one other thread (the grabber thread) while the stream lives. pictureLock_ guards the newest
// picture and its counters; the loop lock guards the negotiation state.

#include <pipewire/pipewire.h>
#include <spa/param/video/raw.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace lumo::platform::pipewire {

class TPipeWireStream {
 public:
  // Connects to the PipeWire connection fd (taken over, closed on every path) and the node, and
  // waits at most timeoutMs for the format to be agreed. null and a message on failure.
  static std::unique_ptr<TPipeWireStream> Open(int fd, uint32_t nodeId, int timeoutMs, std::string *error);
  ~TPipeWireStream();
  TPipeWireStream(const TPipeWireStream &) = delete;
  TPipeWireStream &operator=(const TPipeWireStream &) = delete;

  // The agreed picture size (the monitor's size).
  int Width() const { return width_; }
  int Height() const { return height_; }
  spa_video_format Format() const { return format_; }

  // Waits at most timeoutMs for the first picture; true when one is there.
  bool WaitForPicture(int timeoutMs);
  // Copies the rectangle at (x, y) of the newest picture into dst (rows of dstStride bytes, B G R
  // and a fourth byte per pixel); what lies outside the picture comes out black. false, and dst
  // untouched, while no picture has come yet.
  bool CopyPicture(int x, int y, int width, int height, uint8_t *dst, int dstStride);
  // Pictures received so far; a message when the stream failed (empty while it is well).
  uint64_t PicturesReceived();
  std::string Failure();

 private:
  TPipeWireStream() = default;
  bool Connect(int fd, uint32_t nodeId, int timeoutMs, std::string *error);

  static void OnStateChanged(void *data, pw_stream_state old, pw_stream_state state, const char *error);
  static void OnParamChanged(void *data, uint32_t id, const spa_pod *param);
  static void OnProcess(void *data);
  static void OnRemoveBuffer(void *data, pw_buffer *buffer);
  static void OnCoreError(void *data, uint32_t id, int seq, int res, const char *message);
  void Fail(const std::string &message);

  pw_thread_loop *loop_ = nullptr;
  pw_context *context_ = nullptr;
  pw_core *core_ = nullptr;
  pw_stream *stream_ = nullptr;
  spa_hook streamListener_{};
  spa_hook coreListener_{};
  bool loopStarted_ = false;

  // Negotiation state, written on the loop thread under the loop lock before negotiated_ is set,
  // read-only afterwards.
  bool negotiated_ = false;
  int width_ = 0;
  int height_ = 0;
  spa_video_format format_ = SPA_VIDEO_FORMAT_UNKNOWN;

  std::mutex pictureLock_;
  std::condition_variable pictureArrived_;
  pw_buffer *held_ = nullptr;  // the newest picture, kept from the stream until replaced
  int heldWidth_ = 0;
  int heldHeight_ = 0;
  spa_video_format heldFormat_ = SPA_VIDEO_FORMAT_UNKNOWN;
  uint64_t received_ = 0;
  std::string failure_;
};

}  // namespace lumo::platform::pipewire
