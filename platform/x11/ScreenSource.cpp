/*
 * Copies screen pixels into one reusable XImage over a connection of its own. Open settles the
 * connection and the source window, CreateImage must succeed before the first Grab, and each later
 * Grab overwrites the same pixels. Grab turns window coordinates into root coordinates and passes
 * rectangles that reach past the screen to GrabClipped. DestroyImage returns the image and its
 * shared-memory state to empty, for a new CreateImage or the destructor.
 */
#include "platform/x11/ScreenSource.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumo::platform::x11 {

std::unique_ptr<TScreenSource> TScreenSource::Open(Window window, bool client, int *errorCode) {
  TDisplayPtr display = OpenDisplay();
  if (!display) {
    *errorCode = -1;
    return nullptr;
  }
  const Window source = SourceWindow(display.get(), window, client, errorCode);
  if (source == 0) return nullptr;
  std::unique_ptr<TScreenSource> result(new TScreenSource);
  result->display_ = std::move(display);
  result->window_ = source;
  return result;
}

// Runs before the members are destroyed, so display_ is still open for the detach request.
TScreenSource::~TScreenSource() {
  DestroyImage();
}

int TScreenSource::ScreenWidth() const {
  return DisplayWidth(display_.get(), DefaultScreen(display_.get()));
}

int TScreenSource::ScreenHeight() const {
  return DisplayHeight(display_.get(), DefaultScreen(display_.get()));
}

int TScreenSource::BitsPerPixel() const {
  const int depth = DefaultDepth(display_.get(), DefaultScreen(display_.get()));
  int count = 0;
  XPixmapFormatValues *formats = XListPixmapFormats(display_.get(), &count);
  // Depth and storage size can differ: depth 24 is commonly stored in 32 bits. The depth itself is
  // the answer only if no format matches.
  int bits = depth;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

bool TScreenSource::SourceRect(TRect *rect, int *errorCode) const {
  return WindowRect(display_.get(), window_, rect, errorCode);
}

bool TScreenSource::CreateImage(int width, int height, int *errorCode, TImageKind kind) {
  // The old image goes first, so after a failure there is none and Pixels returns null.
  DestroyImage();
  Display *d = display_.get();
  const int screen = DefaultScreen(d);
  Visual *visual = DefaultVisual(d, screen);
  const unsigned depth = static_cast<unsigned>(DefaultDepth(d, screen));
  // An image needs at least one pixel; an empty rectangle still gets a (never read) 1x1 image.
  const unsigned w = static_cast<unsigned>(std::max(width, 1));
  const unsigned h = static_cast<unsigned>(std::max(height, 1));
  if (kind == TImageKind::SharedWhereOffered && XShmQueryExtension(d)) {
    TErrorTrap trap(d);
    image_ = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &shm_, w, h);
    if (image_ != nullptr) {
      shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
      if (shm_.shmid >= 0) {
        shm_.shmaddr = image_->data = static_cast<char *>(shmat(shm_.shmid, nullptr, 0));
        if (shm_.shmaddr != reinterpret_cast<char *>(-1)) {
          shm_.readOnly = False;
          // XShmAttach only queues the request. Sync brings back a refusal, as from a server on
          // another machine, before shmAttached_ is set and the segment is marked for removal.
          shmAttached_ = XShmAttach(d, &shm_) && trap.Sync() == 0;
        } else {
          // shmat reports failure as -1, not null; clearing both pointers keeps DestroyImage from
          // detaching or freeing that value.
          shm_.shmaddr = image_->data = nullptr;
        }
        // Marked for removal at once: the segment goes with the last detach, even after a crash.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
      }
      // This also sets image_ to null, which leads into the ordinary-memory branch below.
      if (!shmAttached_) DestroyImage();
    }
  }
  if (image_ == nullptr) {
    const int bitmapPad = BitmapPad(d);
    image_ = XCreateImage(d, visual, depth, ZPixmap, 0, nullptr, w, h, bitmapPad, 0);
    if (image_ == nullptr) {
      *errorCode = BadAlloc;
      return false;
    }
    // Must come from the malloc family, because XDestroyImage releases data with free.
    image_->data = static_cast<char *>(std::calloc(static_cast<size_t>(image_->bytes_per_line), h));
    if (image_->data == nullptr) {
      XDestroyImage(image_);
      image_ = nullptr;
      *errorCode = BadAlloc;
      return false;
    }
  }
  return true;
}

void TScreenSource::DestroyImage() {
  if (image_ == nullptr) return;
  if (shmAttached_) {
    TErrorTrap trap(display_.get());
    XShmDetach(display_.get(), &shm_);
    trap.Sync();
    shmAttached_ = false;
  }
  // Tested apart from shmAttached_: when the server refused the segment, our own mapping still has
  // to be undone.
  if (shm_.shmaddr != nullptr) {
    shmdt(shm_.shmaddr);
    image_->data = nullptr;  // not ours to free
  }
  shm_ = {};
  XDestroyImage(image_);
  image_ = nullptr;
}

bool TScreenSource::Grab(int x, int y, int *errorCode) {
  Display *d = display_.get();
  int rootX = x, rootY = y;
  if (window_ != DefaultRootWindow(d)) {
    TRect rect;
    if (!SourceRect(&rect, errorCode)) return false;
    rootX += rect.x;
    rootY += rect.y;
  }
  const bool inside =
      rootX >= 0 && rootY >= 0 && rootX + image_->width <= ScreenWidth() && rootY + image_->height <= ScreenHeight();
  // The server answers a root read that crosses the screen edge with BadMatch, so such rectangles
  // are cut down first.
  if (!inside) return GrabClipped(rootX, rootY, errorCode);
  TErrorTrap trap(d);
  const bool ok = shmAttached_ ? XShmGetImage(d, DefaultRootWindow(d), image_, rootX, rootY, AllPlanes) != 0
                               : XGetSubImage(d, DefaultRootWindow(d), rootX, rootY, image_->width, image_->height,
                                              AllPlanes, ZPixmap, image_, 0, 0) != nullptr;
  if (!ok || trap.ErrorCode() != 0) {
    *errorCode = trap.ErrorCode() != 0 ? trap.ErrorCode() : BadImplementation;
    return false;
  }
  return true;
}

bool TScreenSource::GrabClipped(int rootX, int rootY, int *errorCode) {
  // Clears the previous grab's pixels, which would otherwise remain in the part outside the
  // screen.
  std::memset(image_->data, 0, static_cast<size_t>(image_->bytes_per_line) * image_->height);
  const int left = std::max(rootX, 0), top = std::max(rootY, 0);
  const int right = std::min(rootX + image_->width, ScreenWidth());
  const int bottom = std::min(rootY + image_->height, ScreenHeight());
  // Wholly off the screen counts as success, with an all-black image.
  if (right <= left || bottom <= top) return true;
  TErrorTrap trap(display_.get());
  // With rootX -30, a 100 wide image and a wide enough screen, left is 0 and right 70, so 70
  // columns land at image column 30. The call fills image_ and returns that same pointer, so part
  // must not be destroyed.
  XImage *part =
      XGetSubImage(display_.get(), DefaultRootWindow(display_.get()), left, top, static_cast<unsigned>(right - left),
                   static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap, image_, left - rootX, top - rootY);
  if (part == nullptr || trap.Sync() != 0) {
    *errorCode = trap.ErrorCode() != 0 ? trap.ErrorCode() : BadImplementation;
    return false;
  }
  return true;
}

}  // namespace lumo::platform::x11
