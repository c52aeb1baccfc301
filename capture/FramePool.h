#pragma once
// The grabber's pictures: a pool of screen images that the grabber fills and hands on as the
// payload of its packets, without a copy. A packet holds its picture through a reference-counted
// buffer whose release puts the picture back into the pool; so in steady state no picture is
// made, and a packet may outlive the pool and its source (the picture then goes with it).
//
// Threads: Get runs on the grabber thread (it may make a picture through the source); a picture
// comes back on whatever thread releases its last reference; the destructor runs on the closing
// thread after the grabber has stopped.

#include <cstddef>
#include <memory>

extern "C" {
#include <libavutil/buffer.h>
}

#include "platform/ScreenSource.h"

namespace lumo {

class TFramePool {
 public:
  // Pictures of width x height from source. One is made at once: null and the source's error
  // code when it cannot be.
  static std::unique_ptr<TFramePool> Create(platform::TScreenSource *source, int width, int height, int *errorCode);
  ~TFramePool();
  TFramePool(const TFramePool &) = delete;
  TFramePool &operator=(const TFramePool &) = delete;

  int BytesPerLine() const { return bytesPerLine_; }

  // A free picture (made when none is free) and a new reference to it, whose release returns the
  // picture; false and an error code when no picture can be made.
  bool Get(platform::TScreenImage **image, AVBufferRef **buffer, int *errorCode);

  // Pictures made so far (all still alive), for tests and diagnostics.
  int Made() const;

  struct TShared;

 private:
  TFramePool() = default;

  platform::TScreenSource *source_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int bytesPerLine_ = 0;
  TShared *shared_ = nullptr;  // outlives the pool while pictures are out
};

}  // namespace lumo
