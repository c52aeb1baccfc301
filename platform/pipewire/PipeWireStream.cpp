/*
 * Receives a screen as raw video from PipeWire and serves copies of its newest picture. Open
 * builds the loop, context, core and stream, then blocks until OnParamChanged reports a format, a
 * failure arrives or the deadline passes. From then on OnProcess, on the loop thread, swaps usable
 * new buffers into held_, while WaitForPicture and CopyPicture read held_ from another thread
 * under pictureLock_. Fail records an error and wakes whoever waits.
 */
#include "platform/pipewire/PipeWireStream.h"

#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace lumo::platform::pipewire {

namespace {

// Buffers the stream asks for: one is held as the newest picture while the compositor fills others.
constexpr int kBuffersWanted = 4;
constexpr int kBuffersMin = 2;
constexpr int kBuffersMax = 16;
// The largest picture side accepted in negotiation.
constexpr int kMaxSide = 16384;
// The formats offered in Connect all take four bytes a pixel, so sizes and offsets need no case
// for each.
constexpr int kBytesPerPixel = 4;

std::once_flag initOnce;

}  // namespace

std::unique_ptr<TPipeWireStream> TPipeWireStream::Open(int fd, uint32_t nodeId, int timeoutMs, std::string *error) {
  std::unique_ptr<TPipeWireStream> stream(new TPipeWireStream);
  if (!stream->Connect(fd, nodeId, timeoutMs, error)) return nullptr;
  return stream;
}

bool TPipeWireStream::Connect(int fd, uint32_t nodeId, int timeoutMs, std::string *error) {
  std::call_once(initOnce, [] { pw_init(nullptr, nullptr); });
  loop_ = pw_thread_loop_new("lumo-screencast", nullptr);
  if (loop_ == nullptr) {
    // Until pw_context_connect_fd takes fd over, each early return has to close it, or the
    // descriptor would leak.
    close(fd);
    *error = "could not create the PipeWire loop";
    return false;
  }
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (context_ == nullptr) {
    close(fd);
    *error = "could not create the PipeWire context";
    return false;
  }
  if (pw_thread_loop_start(loop_) < 0) {
    close(fd);
    *error = "could not start the PipeWire loop";
    return false;
  }
  loopStarted_ = true;
  // Each return below has to unlock first, or the loop thread would stay blocked and
  // pw_thread_loop_stop in the destructor would wait forever.
  pw_thread_loop_lock(loop_);
  // From here the connection owns fd, also when it fails.
  core_ = pw_context_connect_fd(context_, fd, nullptr, 0);
  if (core_ == nullptr) {
    pw_thread_loop_unlock(loop_);
    *error = std::string("could not connect to PipeWire: ") + std::strerror(errno);
    return false;
  }
  // Static because PipeWire keeps a pointer to the table, not a copy. One table serves all
  // streams; the this pointer passed with it tells them apart.
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = OnCoreError;
    return events;
  }();
  pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
  stream_ = pw_stream_new(core_, "lumo screen",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                            PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (stream_ == nullptr) {
    pw_thread_loop_unlock(loop_);
    *error = "could not create the PipeWire stream";
    return false;
  }
  static const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    events.remove_buffer = OnRemoveBuffer;
    return events;
  }();
  pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);

  uint8_t podBuffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
  spa_rectangle defaultSize{1920, 1080};
  spa_rectangle minSize{1, 1};
  spa_rectangle maxSize{kMaxSide, kMaxSide};
  spa_fraction defaultRate{0, 1};
  spa_fraction minRate{0, 1};
  spa_fraction maxRate{1000, 1};
  const spa_pod *params[1];
  params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(4, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
  // MAP_BUFFERS has PipeWire map the memory. Without it a MemFd buffer would arrive with a null
  // data pointer, and OnProcess would turn it away.
  const int connected = pw_stream_connect(
      stream_, PW_DIRECTION_INPUT, nodeId,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (connected < 0) {
    pw_thread_loop_unlock(loop_);
    *error = std::string("could not connect the PipeWire stream: ") + spa_strerror(connected);
    return false;
  }
  timespec deadline{};
  // An absolute time, so wake-ups that bring neither a format nor a failure don't extend the wait.
  pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(timeoutMs) * SPA_NSEC_PER_MSEC);
  bool failed = false;
  // The loop lock is held except inside the timed wait, which releases it. A callback therefore
  // can't set negotiated_ between the check and the wait and have its signal missed.
  while (!negotiated_) {
    {
      std::lock_guard pictureGuard(pictureLock_);
      failed = !failure_.empty();
    }
    if (failed || pw_thread_loop_timed_wait_full(loop_, &deadline) != 0) break;
  }
  const bool negotiated = negotiated_;
  pw_thread_loop_unlock(loop_);
  if (negotiated) return true;
  const std::string failure = Failure();
  *error = failure.empty() ? "PipeWire agreed on no picture format within " + std::to_string(timeoutMs / 1000) + " s"
                           : failure;
  return false;
}

// Also runs on a stream that Connect left half built, so each step checks that its object exists.
// The context goes only after the loop thread has stopped, and the loop itself goes last.
TPipeWireStream::~TPipeWireStream() {
  if (loop_ == nullptr) return;
  if (loopStarted_) pw_thread_loop_lock(loop_);
  if (stream_ != nullptr) {
    // The listener goes first, as destroying the stream would otherwise call OnStateChanged and
    // report our own disconnect as a failure.
    spa_hook_remove(&streamListener_);
    if (held_ != nullptr) pw_stream_queue_buffer(stream_, held_);
    held_ = nullptr;
    pw_stream_destroy(stream_);
  }
  if (core_ != nullptr) {
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
  }
  if (loopStarted_) {
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
  }
  if (context_ != nullptr) pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
}

// Keeps the first message, so that follow-up errors don't hide the cause. WaitForPicture sleeps on
// the condition variable and Connect on the loop, hence the two wake-ups.
void TPipeWireStream::Fail(const std::string &message) {
  {
    std::lock_guard guard(pictureLock_);
    if (failure_.empty()) failure_ = message;
  }
  pictureArrived_.notify_all();
  pw_thread_loop_signal(loop_, false);
}

void TPipeWireStream::OnStateChanged(void *data, pw_stream_state, pw_stream_state state, const char *error) {
  auto *self = static_cast<TPipeWireStream *>(data);
  if (state == PW_STREAM_STATE_ERROR) {
    self->Fail(std::string("the PipeWire stream failed: ") + (error != nullptr ? error : "unknown error"));
  } else if (state == PW_STREAM_STATE_UNCONNECTED) {
    self->Fail("the PipeWire stream was disconnected");
  }
}

void TPipeWireStream::OnCoreError(void *data, uint32_t id, int, int res, const char *message) {
  // Errors about other objects on the connection don't end it; the stream reports its own failure
  // through OnStateChanged.
  if (id != PW_ID_CORE) return;
  static_cast<TPipeWireStream *>(data)->Fail(std::string("PipeWire failed: ") +
                                             (message != nullptr ? message : spa_strerror(res)));
}

// Answers the chosen format with buffer requirements, then publishes it. The first format alone
// sets width_, height_ and format_, which the getters read without a lock; later ones change only
// the held values that CopyPicture uses.
void TPipeWireStream::OnParamChanged(void *data, uint32_t id, const spa_pod *param) {
  auto *self = static_cast<TPipeWireStream *>(data);
  if (id != SPA_PARAM_Format || param == nullptr) return;
  uint32_t mediaType = 0;
  uint32_t mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  spa_video_info_raw info{};
  if (spa_format_video_raw_parse(param, &info) < 0) return;
  uint8_t podBuffer[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
  const spa_pod *params[1];
  // One block puts the whole picture into datas[0], the plane that OnProcess and CopyPicture read.
  // The two data types listed keep the pixels in memory the CPU can read.
  params[0] = static_cast<const spa_pod *>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(kBuffersWanted, kBuffersMin, kBuffersMax), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
      SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  pw_stream_update_params(self->stream_, params, 1);
  if (!self->negotiated_) {
    self->width_ = static_cast<int>(info.size.width);
    self->height_ = static_cast<int>(info.size.height);
    self->format_ = info.format;
    self->negotiated_ = true;
    pw_thread_loop_signal(self->loop_, false);
  }
  // A later change of size or format applies to the pictures that follow it.
  std::lock_guard guard(self->pictureLock_);
  self->heldWidth_ = static_cast<int>(info.size.width);
  self->heldHeight_ = static_cast<int>(info.size.height);
  self->heldFormat_ = info.format;
}

// Empties the queue and keeps the last buffer: with A, B and C waiting, A and B go straight back,
// C becomes held_ and received_ grows by 1. An empty or corrupted C goes back too, and the former
// picture stays.
void TPipeWireStream::OnProcess(void *data) {
  auto *self = static_cast<TPipeWireStream *>(data);
  pw_buffer *newest = nullptr;
  while (pw_buffer *buffer = pw_stream_dequeue_buffer(self->stream_)) {
    if (newest != nullptr) pw_stream_queue_buffer(self->stream_, newest);
    newest = buffer;
  }
  if (newest == nullptr) return;
  const spa_data &plane = newest->buffer->datas[0];
  if (plane.data == nullptr || plane.chunk->size == 0 || (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
    pw_stream_queue_buffer(self->stream_, newest);
    return;
  }
  pw_buffer *previous = nullptr;
  {
    std::lock_guard guard(self->pictureLock_);
    previous = self->held_;
    self->held_ = newest;
    ++self->received_;
  }
  // Given back only after held_ points elsewhere. CopyPicture holds pictureLock_ for its whole
  // copy, so the compositor can't refill a buffer that is still being read.
  if (previous != nullptr) pw_stream_queue_buffer(self->stream_, previous);
  self->pictureArrived_.notify_all();
}

// The buffer's memory is about to go, so held_ must not keep pointing to it. CopyPicture returns
// false until the next picture.
void TPipeWireStream::OnRemoveBuffer(void *data, pw_buffer *buffer) {
  auto *self = static_cast<TPipeWireStream *>(data);
  std::lock_guard guard(self->pictureLock_);
  if (self->held_ == buffer) self->held_ = nullptr;
}

bool TPipeWireStream::WaitForPicture(int timeoutMs) {
  std::unique_lock guard(pictureLock_);
  // The wait also ends on a failure, so held_ is tested again: a picture that came before the
  // failure still counts, a failure without one gives false.
  return pictureArrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] {
    return held_ != nullptr || !failure_.empty();
  }) && held_ != nullptr;
}

bool TPipeWireStream::CopyPicture(int x, int y, int width, int height, uint8_t *dst, int dstStride) {
  std::lock_guard guard(pictureLock_);
  if (held_ == nullptr) return false;
  const spa_data &plane = held_->buffer->datas[0];
  const int pictureWidth = heldWidth_;
  const int pictureHeight = heldHeight_;
  const int srcStride = plane.chunk->stride > 0 ? plane.chunk->stride : pictureWidth * kBytesPerPixel;
  const auto *src = static_cast<const uint8_t *>(plane.data) + plane.chunk->offset;
  const uint64_t available = plane.chunk->size;
  const bool swapRedBlue = heldFormat_ == SPA_VIDEO_FORMAT_RGBx;
  // The columns of the rectangle that lie inside the picture.
  const int left = x < 0 ? -x : 0;
  // left and right count from the rectangle's own edge. In a picture 1920 wide, x = -10 with width
  // 100 gives 10 to 100, and x = 1900 gives 0 to 20, leaving 80 black columns. x = 2000 gives
  // right = -80, so left >= right and the rows are all black.
  const int right = x + width > pictureWidth ? pictureWidth - x : width;
  for (int row = 0; row < height; ++row) {
    uint8_t *out = dst + static_cast<ptrdiff_t>(row) * dstStride;
    const int srcRow = y + row;
    // The chunk must reach the end of the row, or the row comes out black: row 1079 at a stride of
    // 7680 needs 8294400 bytes.
    const uint64_t rowEnd = (static_cast<uint64_t>(srcRow) + 1) * static_cast<uint64_t>(srcStride);
    if (srcRow < 0 || srcRow >= pictureHeight || left >= right || rowEnd > available) {
      std::memset(out, 0, static_cast<size_t>(width) * kBytesPerPixel);
      continue;
    }
    const uint8_t *in = src + static_cast<ptrdiff_t>(srcRow) * srcStride + static_cast<ptrdiff_t>(x + left) * 4;
    if (left > 0) std::memset(out, 0, static_cast<size_t>(left) * kBytesPerPixel);
    const size_t count = static_cast<size_t>(right - left);
    uint8_t *inside = out + static_cast<ptrdiff_t>(left) * kBytesPerPixel;
    if (swapRedBlue) {
      for (size_t i = 0; i < count; ++i) {
        // RGBx bytes 10 20 30 become 30 20 10, the B G R order that dst expects.
        inside[i * 4 + 0] = in[i * 4 + 2];
        inside[i * 4 + 1] = in[i * 4 + 1];
        inside[i * 4 + 2] = in[i * 4 + 0];
        inside[i * 4 + 3] = in[i * 4 + 3];
      }
    } else {
      std::memcpy(inside, in, count * kBytesPerPixel);
    }
    if (right < width) {
      std::memset(out + static_cast<ptrdiff_t>(right) * kBytesPerPixel, 0,
                  static_cast<size_t>(width - right) * kBytesPerPixel);
    }
  }
  return true;
}

uint64_t TPipeWireStream::PicturesReceived() {
  std::lock_guard guard(pictureLock_);
  return received_;
}

std::string TPipeWireStream::Failure() {
  std::lock_guard guard(pictureLock_);
  return failure_;
}

}  // namespace lumo::platform::pipewire
