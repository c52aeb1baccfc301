/*
 * Serves pictures, geometry, pixel layout and the cursor of an X screen over one display
 * connection. Open resolves the window and keeps the connection; CreateImage makes the buffer that
 * Grab fills. Grab brackets the read of a window with two SourceRect calls and repeats it if the
 * window moved, while GrabAt passes rectangles that cross the screen edge to GrabClipped. Protocol
 * errors land in a TErrorTrap, and LostOr replaces them with kSourceConnectionLost once the
 * connection broke, so a caller can tell a dead server from a vanished window.
 */
#include "platform/x11/X11ScreenSource.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/x11/CursorImage.h"
#include "platform/x11/ResourceCount.h"

namespace lumo::platform::x11 {

namespace {

// Reads of a window that keeps moving: after these many the last picture is kept, so that a window
// dragged without pause still gives frames.
constexpr int kMovedGrabRetries = 8;

// A picture in a MIT-SHM segment or in ordinary memory, with the XImage header Xlib reads it with.
class TX11Image : public TScreenImage {
 public:
  // Takes over image, whose data must already point at its pixels, and for a shared image the
  // segment record in obdata. The pointer stays in obdata as well, because XShmGetImage finds the
  // segment through it.
  TX11Image(XImage *image, bool shared) : image_(image), shared_(shared) {
    pixels_ = reinterpret_cast<uint8_t *>(image->data);
    bytesPerLine_ = image->bytes_per_line;
    width_ = image->width;
    height_ = image->height;
    if (shared_) shm_.reset(reinterpret_cast<XShmSegmentInfo *>(image->obdata));
  }
  ~TX11Image() override {
    if (shared_) {
      shmdt(shm_->shmaddr);
      // Not Xlib's to free: the segment is unmapped above and the record is ours.
      image_->data = nullptr;
      image_->obdata = nullptr;
    }
    XDestroyImage(image_);
  }
  TX11Image(const TX11Image &) = delete;
  TX11Image &operator=(const TX11Image &) = delete;

  XImage *image() const { return image_; }
  bool shared() const { return shared_; }

 private:
  XImage *image_;
  bool shared_;
  std::unique_ptr<XShmSegmentInfo> shm_;
};

}  // namespace

std::unique_ptr<TX11ScreenSource> TX11ScreenSource::Open(Window window, bool client, TSourceOpenError *error) {
  TDisplayPtr display = OpenDisplay();
  if (!display) {
    error->code = -1;
    error->reason = "cannot open " + DisplayName();
    return nullptr;
  }
  int errorCode = 0;
  const Window source = SourceWindow(display.get(), window, client, &errorCode);
  if (source == 0) {
    char text[128] = "";
    XGetErrorText(display.get(), errorCode, text, sizeof text);
    error->code = errorCode;
    error->reason = "no window " + std::to_string(window) + " on " + DisplayName() + ": " + text;
    return nullptr;
  }
  std::unique_ptr<TX11ScreenSource> result(new TX11ScreenSource);
  result->display_ = std::move(display);
  result->window_ = source;
  return result;
}

TX11ScreenSource::~TX11ScreenSource() = default;

std::string TX11ScreenSource::Name() const {
  return DisplayName();
}

int TX11ScreenSource::ScreenWidth() const {
  return DisplayWidth(display_.get(), DefaultScreen(display_.get()));
}

int TX11ScreenSource::ScreenHeight() const {
  return DisplayHeight(display_.get(), DefaultScreen(display_.get()));
}

TPixelLayout TX11ScreenSource::PixelLayout() const {
  Display *d = display_.get();
  const int screen = DefaultScreen(d);
  TPixelLayout layout;
  layout.depth = DefaultDepth(d, screen);
  layout.bitsPerPixel = layout.depth;
  int count = 0;
  // Depth counts the meaningful bits, bits_per_pixel the bits stored: with a format of depth 24 in
  // 32 bits, bitsPerPixel goes from 24 to 32. Without a matching format it stays equal to the
  // depth.
  XPixmapFormatValues *formats = XListPixmapFormats(d, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == layout.depth) layout.bitsPerPixel = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  Visual *visual = DefaultVisual(d, screen);
  if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
    layout.redMask = static_cast<uint32_t>(visual->red_mask);
    layout.greenMask = static_cast<uint32_t>(visual->green_mask);
    layout.blueMask = static_cast<uint32_t>(visual->blue_mask);
    return layout;
  }
  // A palette visual: its pixels index the default colour map.
  const int entries = std::min(visual->map_entries, 256);
  if (entries <= 0 || ConnectionLost(d)) return layout;
  std::vector<XColor> colours(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) colours[static_cast<size_t>(i)].pixel = static_cast<unsigned long>(i);
  TErrorTrap trap(d);
  XQueryColors(d, DefaultColormap(d, screen), colours.data(), entries);
  if (trap.Sync() != 0) return layout;
  // Full size whatever the number of map entries, so an 8-bit pixel is a valid index; entries the
  // map lacks stay black.
  layout.palette.resize(256, 0);
  for (int i = 0; i < entries; ++i) {
    // Channels are 16 bits wide and keep their high byte: red 0xFFFF, green 0x8000, blue 0 gives
    // 0xFF8000.
    const XColor &colour = colours[static_cast<size_t>(i)];
    layout.palette[static_cast<size_t>(i)] = (static_cast<uint32_t>(colour.red >> 8) << 16) |
                                             (static_cast<uint32_t>(colour.green >> 8) << 8) | (colour.blue >> 8);
  }
  return layout;
}

bool TX11ScreenSource::SourceRect(TRect *rect, int *errorCode) const {
  if (ConnectionLost(display_.get())) {
    *errorCode = kSourceConnectionLost;
    return false;
  }
  if (!WindowRect(display_.get(), window_, rect, errorCode)) {
    *errorCode = LostOr(*errorCode);
    return false;
  }
  return true;
}

// Tries a shared segment first if kind allows it; a failure there is not reported but falls
// through to ordinary memory. errorCode is written just when that fails too.
std::unique_ptr<TScreenImage> TX11ScreenSource::CreateImage(int width, int height, int *errorCode, TImageKind kind) {
  Display *d = display_.get();
  const int screen = DefaultScreen(d);
  Visual *visual = DefaultVisual(d, screen);
  const unsigned depth = static_cast<unsigned>(DefaultDepth(d, screen));
  // An image needs at least one pixel; an empty rectangle still gets a (never read) 1x1 image.
  const unsigned w = static_cast<unsigned>(std::max(width, 1));
  const unsigned h = static_cast<unsigned>(std::max(height, 1));
  if (kind == TImageKind::SharedWhereOffered && XShmQueryExtension(d)) {
    auto shm = std::make_unique<XShmSegmentInfo>();
    TErrorTrap trap(d);
    XImage *image = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, shm.get(), w, h);
    if (image != nullptr) {
      bool attached = false;
      shm->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
      if (shm->shmid >= 0) {
        shm->shmaddr = static_cast<char *>(shmat(shm->shmid, nullptr, 0));
        if (shm->shmaddr != reinterpret_cast<char *>(-1)) {
          shm->readOnly = False;
          // XShmAttach merely queues the request; a server that cannot reach the segment, such as
          // one on another machine, answers with an error that Sync brings in. Sync also settles
          // the attach before the segment is marked for removal.
          attached = XShmAttach(d, shm.get()) && trap.Sync() == 0;
          if (!attached) shmdt(shm->shmaddr);
        }
        // Marked for removal at once: the segment goes with the last detach, even after a crash.
        shmctl(shm->shmid, IPC_RMID, nullptr);
      }
      if (attached) {
        image->data = shm->shmaddr;
        image->obdata = reinterpret_cast<char *>(shm.release());
        return std::make_unique<TX11Image>(image, true);
      }
      // shm still owns the record and data is still null, so XDestroyImage is left with just the
      // header to free.
      image->obdata = nullptr;
      XDestroyImage(image);
    }
  }
  XImage *image = XCreateImage(d, visual, depth, ZPixmap, 0, nullptr, w, h, BitmapPad(d), 0);
  if (image == nullptr) {
    *errorCode = BadAlloc;
    return nullptr;
  }
  // calloc, because XDestroyImage releases the pixels with free.
  image->data = static_cast<char *>(std::calloc(static_cast<size_t>(image->bytes_per_line), h));
  if (image->data == nullptr) {
    XDestroyImage(image);
    *errorCode = BadAlloc;
    return nullptr;
  }
  return std::make_unique<TX11Image>(image, false);
}

// image must come from CreateImage, as the cast is unchecked; the same holds for the picture given
// to Grab.
bool TX11ScreenSource::IsShared(const TScreenImage &image) {
  return static_cast<const TX11Image &>(image).shared();
}

int TX11ScreenSource::LostOr(int errorCode) const {
  return ConnectionLost(display_.get()) ? kSourceConnectionLost : errorCode;
}

bool TX11ScreenSource::Grab(int x, int y, TScreenImage *picture, int *errorCode) {
  Display *d = display_.get();
  if (ConnectionLost(d)) {
    *errorCode = kSourceConnectionLost;
    return false;
  }
  if (window_ == DefaultRootWindow(d)) return GrabAt(x, y, picture, errorCode);
  // A window that moves while its pixels are read would leave part of the picture at the old
  // place: the picture counts only when the window stood still from before the read to after it.
  TRect before;
  if (!SourceRect(&before, errorCode)) return false;
  // At most nine reads, attempts 0 to 8. If the window was at x 100 before a read and at 110 after
  // it, the next read is made at 110, and the second position serves as the new first one, which
  // saves a round trip.
  for (int attempt = 0;; ++attempt) {
    BeforeRead(before);
    if (!GrabAt(before.x + x, before.y + y, picture, errorCode)) return false;
    TRect after;
    if (!SourceRect(&after, errorCode)) return false;
    // A change of size alone does not count: the picture's own size sets what is read.
    if ((after.x == before.x && after.y == before.y) || attempt == kMovedGrabRetries) return true;
    before = after;
  }
}

bool TX11ScreenSource::GrabAt(int rootX, int rootY, TScreenImage *picture, int *errorCode) {
  auto *target = static_cast<TX11Image *>(picture);
  XImage *image = target->image();
  Display *d = display_.get();
  const bool inside =
      rootX >= 0 && rootY >= 0 && rootX + image->width <= ScreenWidth() && rootY + image->height <= ScreenHeight();
  // The server refuses a read that reaches outside the screen with BadMatch, so such rectangles
  // are cut first.
  if (!inside) return GrabClipped(rootX, rootY, image, errorCode);
  TErrorTrap trap(d);
  const bool ok = target->shared() ? XShmGetImage(d, DefaultRootWindow(d), image, rootX, rootY, AllPlanes) != 0
                                   : XGetSubImage(d, DefaultRootWindow(d), rootX, rootY, image->width, image->height,
                                                  AllPlanes, ZPixmap, image, 0, 0) != nullptr;
  // Both calls wait for the reply, so a protocol error is already in the trap without a Sync.
  // BadImplementation stands in when the call failed without one, which keeps a failure from
  // reporting code 0.
  if (!ok || trap.ErrorCode() != 0) {
    *errorCode = LostOr(trap.ErrorCode() != 0 ? trap.ErrorCode() : BadImplementation);
    return false;
  }
  return true;
}

bool TX11ScreenSource::GrabClipped(int rootX, int rootY, XImage *image, int *errorCode) {
  // The buffer may hold an earlier picture, and the parts outside the screen are not written
  // below.
  std::memset(image->data, 0, static_cast<size_t>(image->bytes_per_line) * image->height);
  // A 200x100 image at (-50, 10) on a 1920x1080 screen gives left 0, right 150, top 10 and bottom
  // 110: 150 columns are copied, starting at image column 50 and row 0, and columns 0 to 49 stay
  // black.
  const int left = std::max(rootX, 0), top = std::max(rootY, 0);
  const int right = std::min(rootX + image->width, ScreenWidth());
  const int bottom = std::min(rootY + image->height, ScreenHeight());
  if (right <= left || bottom <= top) return true;
  TErrorTrap trap(display_.get());
  // XGetSubImage writes into image and returns that same pointer, so part is not freed. It copies
  // through data, which serves shared and plain images alike.
  XImage *part =
      XGetSubImage(display_.get(), DefaultRootWindow(display_.get()), left, top, static_cast<unsigned>(right - left),
                   static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap, image, left - rootX, top - rootY);
  if (part == nullptr || trap.Sync() != 0) {
    *errorCode = LostOr(trap.ErrorCode() != 0 ? trap.ErrorCode() : BadImplementation);
    return false;
  }
  return true;
}

TCursorResult TX11ScreenSource::GetCursor(TCursorImage *cursor, int *errorCode) {
  if (ConnectionLost(display_.get())) {
    *errorCode = kSourceConnectionLost;
    return TCursorResult::Failed;
  }
  const TCursorResult result = GetCursorImage(display_.get(), cursor, errorCode);
  if (result == TCursorResult::Failed) *errorCode = LostOr(*errorCode);
  return result;
}

void TX11ScreenSource::CountResources(int *others, int *windows) const {
  *others = 0;
  *windows = 0;
  if (ConnectionLost(display_.get())) return;
  x11::CountResources(display_.get(), others, windows);
}

std::string TX11ScreenSource::ErrorText(int errorCode) const {
  // XGetErrorText must not be called on a lost connection, even for an ordinary code.
  if (errorCode == kSourceConnectionLost || ConnectionLost(display_.get())) {
    return "the connection to " + DisplayName() + " is lost";
  }
  char text[128] = "";
  XGetErrorText(display_.get(), errorCode, text, sizeof text);
  return text;
}

}  // namespace lumo::platform::x11
