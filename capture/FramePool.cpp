/*
 * Lends screen images to packets as reference-counted buffers and takes them back when the last
 * reference goes. Get pops a free image or has the source make one, and FFmpeg calls GiveBack on
 * release, which returns the image to the list. Both sides meet in the heap-allocated TShared,
 * under its mutex. The pool's destructor marks it closed, and whoever then finds no image out, the
 * destructor or the last GiveBack, deletes it.
 */
#include "capture/FramePool.h"

#include <mutex>
#include <vector>

namespace lumo {

namespace {

// One picture of the pool, made once and lent to packets again and again.
struct TPooledImage {
  TFramePool::TShared *shared;
  std::unique_ptr<platform::TScreenImage> image;
};

}  // namespace

// What the pool and its pictures share: the free pictures, and how many are out in packets.
struct TFramePool::TShared {
  std::mutex freeImagesLock;  // guards everything below
  std::vector<TPooledImage *> freeImages;
  int out = 0;
  int made = 0;
  bool closed = false;
};

namespace {

// The release of a packet's last reference to a picture.
void GiveBack(void *opaque, uint8_t *) {
  auto *pooled = static_cast<TPooledImage *>(opaque);
  TFramePool::TShared *shared = pooled->shared;
  bool closed = false, last = false;
  {
    std::lock_guard guard(shared->freeImagesLock);
    --shared->out;
    closed = shared->closed;
    if (closed) {
      --shared->made;
      last = shared->out == 0;
    } else {
      shared->freeImages.push_back(pooled);
    }
  }
  // Deleted outside the guard's scope: the mutex is a member of shared and must be unlocked before
  // it is destroyed.
  if (closed) delete pooled;
  if (last) delete shared;
}

}  // namespace

std::unique_ptr<TFramePool> TFramePool::Create(platform::TScreenSource *source, int width, int height, int *errorCode) {
  std::unique_ptr<platform::TScreenImage> first = source->CreateImage(width, height, errorCode);
  if (!first) return nullptr;
  std::unique_ptr<TFramePool> pool(new TFramePool);
  pool->source_ = source;
  pool->width_ = width;
  pool->height_ = height;
  pool->bytesPerLine_ = first->BytesPerLine();
  pool->shared_ = new TShared;
  pool->shared_->freeImages.push_back(new TPooledImage{pool->shared_, std::move(first)});
  pool->shared_->made = 1;
  return pool;
}

TFramePool::~TFramePool() {
  std::vector<TPooledImage *> images;
  bool last = false;
  {
    // With three images made and two out, one is deleted here and made falls to 2. The two later
    // GiveBack calls delete theirs, and the second finds out at 0 and deletes the shared record.
    std::lock_guard guard(shared_->freeImagesLock);
    shared_->closed = true;
    images.swap(shared_->freeImages);
    shared_->made -= static_cast<int>(images.size());
    last = shared_->out == 0;
  }
  for (TPooledImage *pooled : images) delete pooled;
  if (last) delete shared_;
}

bool TFramePool::Get(platform::TScreenImage **image, AVBufferRef **buffer, int *errorCode) {
  TPooledImage *pooled = nullptr;
  {
    std::lock_guard guard(shared_->freeImagesLock);
    if (!shared_->freeImages.empty()) {
      pooled = shared_->freeImages.back();
      shared_->freeImages.pop_back();
    }
  }
  if (pooled == nullptr) {
    // The lock is not held while the source works, so a release on another thread need not wait
    // for it.
    std::unique_ptr<platform::TScreenImage> made = source_->CreateImage(width_, height_, errorCode);
    if (!made) return false;
    pooled = new TPooledImage{shared_, std::move(made)};
    std::lock_guard guard(shared_->freeImagesLock);
    ++shared_->made;
  }
  AVBufferRef *ref = av_buffer_create(pooled->image->Pixels(), pooled->image->Size(), GiveBack, pooled, 0);
  std::lock_guard guard(shared_->freeImagesLock);
  if (ref == nullptr) {
    shared_->freeImages.push_back(pooled);
    *errorCode = 0;
    return false;
  }
  // Counted before the caller gets the reference, so GiveBack cannot lower the count first.
  ++shared_->out;
  *image = pooled->image.get();
  *buffer = ref;
  return true;
}

int TFramePool::Made() const {
  std::lock_guard guard(shared_->freeImagesLock);
  return shared_->made;
}

}  // namespace lumo
