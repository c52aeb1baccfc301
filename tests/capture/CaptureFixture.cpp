// clang-format off
// gtest comes before Xlib, whose macros clash with its names.
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include "capture/GDICapture.h"
// clang-format on

namespace lumo::test {

// Provides what the capture tests share: checks that the servers are there, a display connection
// that paints known colours, an input opened through libavformat, and a private Xvfb process.
// Tests paint through one connection while the input captures through another, so the drawing
// calls end with XSync to have the server finish them first. The private server changes DISPLAY
// for the whole process, so displays and inputs meant for it have to be opened during its
// lifetime.
bool DisplayPresent() {
  const char *name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    ADD_FAILURE() << "this test needs the X server of the test environment (Xvfb): DISPLAY is not set; run it "
                     "through scripts/test or after lumo_env_start";
    return false;
  }
  // A set DISPLAY may still name a server that is gone, so a connection is tried and closed again
  // at once.
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    ADD_FAILURE() << "this test needs the X server of the test environment: cannot open display " << name;
    return false;
  }
  XCloseDisplay(d);
  return true;
}

bool SoundServerPresent() {
  // Looks only at the variable and does not connect, so an unreachable server shows up later, when
  // an input opens.
  const char *server = std::getenv("PULSE_SERVER");
  if (server == nullptr || *server == '\0') {
    ADD_FAILURE() << "this test needs the sound server of the test environment (PulseAudio): PULSE_SERVER is not "
                     "set; run it through scripts/test or after lumo_env_start";
    return false;
  }
  return true;
}

TTestDisplay::TTestDisplay() {
  display_ = XOpenDisplay(nullptr);
}

TTestDisplay::~TTestDisplay() {
  if (display_ == nullptr) return;
  for (Window w : windows_) XDestroyWindow(display_, w);
  XCloseDisplay(display_);
}

unsigned long TTestDisplay::Pixel(uint32_t rgb) const {
  const int screen = DefaultScreen(display_);
  const Visual *visual = DefaultVisual(display_, screen);
  if (visual->c_class == TrueColor) {
    // Scales an 8-bit channel to the width of its mask, rounding to nearest. For the green mask
    // 0x07e0 and value 128, shift is 5 and the maximum 63, so (128 * 63 + 127) / 255 = 32, which
    // is placed at 0x0400. The mask must not be zero, or the shift loop would find no set bit.
    auto scale = [](uint32_t value8, unsigned long mask) {
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      return ((value8 * (mask >> shift) + 127) / 255) << shift;
    };
    return scale((rgb >> 16) & 0xff, visual->red_mask) | scale((rgb >> 8) & 0xff, visual->green_mask) |
           scale(rgb & 0xff, visual->blue_mask);
  }
  XColor colour{};
  // XColor channels have 16 bits. Multiplying by 257 repeats the byte, so 0xff becomes 0xffff and
  // 0x80 becomes 0x8080.
  colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257);
  colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257);
  colour.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
  XAllocColor(display_, DefaultColormap(display_, screen), &colour);
  return colour.pixel;
}

Window TTestDisplay::CreateWindow(int x, int y, int width, int height, uint32_t background,
                                  const std::vector<TBlock> &blocks) {
  XSetWindowAttributes attributes{};
  // Keeps a window manager from moving, framing or delaying the window, so it is at (x, y) as soon
  // as it is mapped.
  attributes.override_redirect = True;
  attributes.background_pixel = Pixel(background);
  const Window w = XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
  windows_.push_back(w);
  XMapRaised(display_, w);
  // The window has to be mapped before Paint, since drawing into an unmapped window is lost.
  XSync(display_, False);
  Paint(w, width, height, background, blocks);
  return w;
}

void TTestDisplay::Paint(Window window, int width, int height, uint32_t background, const std::vector<TBlock> &blocks) {
  GC gc = XCreateGC(display_, window, 0, nullptr);
  XSetForeground(display_, gc, Pixel(background));
  XFillRectangle(display_, window, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Blocks are drawn in order, so a later one covers an earlier one where they overlap.
  for (const TBlock &b : blocks) {
    XSetForeground(display_, gc, Pixel(b.rgb));
    XFillRectangle(display_, window, gc, b.x, b.y, static_cast<unsigned>(b.width), static_cast<unsigned>(b.height));
  }
  XFreeGC(display_, gc);
  XSync(display_, False);
}

void TTestDisplay::WarpPointer(int x, int y) {
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

uint32_t TTestDisplay::ScreenPixel(int x, int y) {
  XImage *image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // Has bits above the low 24, so it can never equal a pixel masked with 0xffffff.
  if (image == nullptr) return 0xdeadbeef;
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

TCaptureInput::TCaptureInput(const std::string &url, const std::map<std::string, std::string> &options) {
  AVDictionary *dict = nullptr;
  for (const auto &[key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
  // Naming the format directly means no probing and no prior registration. On failure libavformat
  // leaves s_ null, and dict comes back holding the options nobody used, which are still ours to
  // free.
  result_ = avformat_open_input(&s_, url.c_str(), GDICaptureInputFormat(), &dict);
  av_dict_free(&dict);
}

TCaptureInput::~TCaptureInput() {
  Close();
}

void TCaptureInput::Close() {
  // avformat_close_input sets s_ to null, so the destructor does nothing after an explicit Close.
  if (s_ != nullptr) avformat_close_input(&s_);
}

bool TCaptureInput::Read(AVPacket *pkt, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Only EAGAIN is tried again; another error ends the wait at once. The deadline is checked
  // between reads, so it does not cut short a read that blocks.
  while (std::chrono::steady_clock::now() < deadline) {
    const int result = av_read_frame(s_, pkt);
    if (result >= 0) return true;
    if (result != AVERROR(EAGAIN)) return false;
  }
  return false;
}

TPrivateXServer::TPrivateXServer(const std::string &screen) {
  const char *old = std::getenv("DISPLAY");
  oldDisplay_ = old != nullptr ? old : "";
  // Xvfb chooses a free display number itself and writes it to the pipe once it accepts clients,
  // so that two tests starting servers at once never share one.
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    // _exit skips the exit handlers and the stdio buffers that the child inherited from the test
    // process.
    _exit(127);
  }
  // While the parent held a write end, the read below would not see the end of the pipe if Xvfb
  // died early, and would wait for the full timeout.
  close(ready[1]);
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, kStartTimeoutMs) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (pid < 0) return;
  // The server gave no number in time or exited, so it is killed and reaped, and pid_ stays -1 for
  // Started().
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

TPrivateXServer::~TPrivateXServer() {
  Kill();
  setenv("DISPLAY", oldDisplay_.c_str(), 1);
}

void TPrivateXServer::Kill() {
  // kill with -1 would signal every process the user may signal, so a server not started or
  // already killed has to stop here.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

uint32_t FramePixel(const AVPacket *pkt, int bytesPerLine, int x, int y) {
  // Widened before multiplying, so a large frame's offset does not overflow an int. The bytes 33
  // 22 11 (hex) in memory give 0x112233.
  const uint8_t *p = pkt->data + static_cast<ptrdiff_t>(y) * bytesPerLine + static_cast<ptrdiff_t>(x) * 4;
  return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

}  // namespace lumo::test
