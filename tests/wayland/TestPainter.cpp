// lumo-test-painter: a Wayland client for the screen-cast tests. It covers the output with one
// full-screen wl_shm surface showing the known picture of TestPicture.h and prints "ready" once
// the compositor has shown it. With --move it also slides a block across the top rows, a new
// position for each frame the compositor asks for, so that the screen never stops changing.
// It runs until it is killed.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TestPicture.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The state that the listeners share: each one that needs it gets a pointer to this object as its
// data. It lives in main for the whole run, and width and height are fixed before the buffers are
// made.
struct TPainter {
  wl_display *display = nullptr;
  wl_compositor *compositor = nullptr;
  wl_shm *shm = nullptr;
  xdg_wm_base *wmBase = nullptr;
  wl_output *output = nullptr;
  int outputWidth = 0;
  int outputHeight = 0;
  wl_surface *surface = nullptr;
  xdg_surface *shellSurface = nullptr;
  xdg_toplevel *toplevel = nullptr;
  int width = 0;
  int height = 0;
  bool configured = false;
  bool move = false;
  bool announced = false;
  int step = 0;
  wl_buffer *buffers[2] = {nullptr, nullptr};
  uint32_t *pixels[2] = {nullptr, nullptr};
  int current = 0;
};

// The whole picture is redrawn each time, which also wipes the block's older position from a
// buffer that is used again.
void Paint(TPainter &p, uint32_t *pixels) {
  lumo::test::FillTestPicture(pixels, p.width, p.height);
  if (!p.move) return;
  // The remainder keeps x below width - kMovingSide, so the block stays within its row and starts
  // again at the left. The width must be greater than kMovingSide.
  const int x = (p.step * lumo::test::kMovingStep) % (p.width - lumo::test::kMovingSide);
  for (int row = 0; row < lumo::test::kMovingSide && row < p.height; ++row) {
    for (int column = 0; column < lumo::test::kMovingSide; ++column) {
      pixels[row * p.width + x + column] = lumo::test::kMovingColour;
    }
  }
}

void Present(TPainter &p);

// A frame callback fires once, so it is destroyed here and each Present asks for a new one.
// Without move no further picture is sent and the first one stays up.
void OnFrame(void *data, wl_callback *callback, uint32_t) {
  auto &p = *static_cast<TPainter *>(data);
  wl_callback_destroy(callback);
  if (!p.announced) {
    std::printf("ready\n");
    // Output to a pipe is held in a buffer, so without the flush a waiting test would not see the
    // line.
    std::fflush(stdout);
    p.announced = true;
  }
  if (p.move) {
    ++p.step;
    Present(p);
  }
}

const wl_callback_listener kFrameListener = {OnFrame};

// Attach, damage and the frame request only gather pending state; the commit applies them
// together, so it comes last.
void Present(TPainter &p) {
  // Switches between 0 and 1, so drawing goes to the buffer that was not sent last. The first
  // picture uses buffer 1.
  p.current ^= 1;
  Paint(p, p.pixels[p.current]);
  wl_surface_attach(p.surface, p.buffers[p.current], 0, 0);
  wl_surface_damage(p.surface, 0, 0, p.width, p.height);
  wl_callback_add_listener(wl_surface_frame(p.surface), &kFrameListener, &p);
  wl_surface_commit(p.surface);
}

// Both buffers share one block of memory. At 1280 x 720 the stride is 5120 and a buffer takes
// 3686400 bytes, so the second starts at that offset and the block is 7372800 bytes long.
bool MakeBuffers(TPainter &p) {
  const int stride = p.width * 4;
  const size_t size = static_cast<size_t>(stride) * p.height;
  const int fd = memfd_create("lumo-test-painter", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size * 2)) != 0) return false;
  void *memory = mmap(nullptr, size * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return false;
  wl_shm_pool *pool = wl_shm_create_pool(p.shm, fd, static_cast<int32_t>(size * 2));
  for (int i = 0; i < 2; ++i) {
    p.buffers[i] = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(size * i), p.width, p.height, stride,
                                             WL_SHM_FORMAT_XRGB8888);
    p.pixels[i] = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(memory) + size * i);
  }
  // The buffers keep the pool's memory alive and the mapping does not need the descriptor, so both
  // can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  return true;
}

// Keeps the globals the painter needs; those not offered stay null for main to check. Of several
// outputs the first is taken. The bound version limits which events can come, and so which
// listener entries may be null.
void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t) {
  auto &p = *static_cast<TPainter *>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    p.compositor = static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    p.shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && p.output == nullptr) {
    p.output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 2));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    p.wmBase = static_cast<xdg_wm_base *>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnOutputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *,
                      int32_t) {}
// An output may list several modes; only the one flagged as current gives the size.
void OnOutputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t) {
  auto &p = *static_cast<TPainter *>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
    p.outputWidth = width;
    p.outputHeight = height;
  }
}
void OnOutputDone(void *, wl_output *) {}
void OnOutputScale(void *, wl_output *, int32_t) {}
// Bound at version 2: name and description never come.
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    nullptr,      nullptr};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void OnPing(void *, xdg_wm_base *base, uint32_t serial) {
  xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {OnPing};

// The acknowledgement has to come before the commit that answers this configure, which for the
// first one is made in Present.
void OnSurfaceConfigure(void *data, xdg_surface *surface, uint32_t serial) {
  auto &p = *static_cast<TPainter *>(data);
  xdg_surface_ack_configure(surface, serial);
  p.configured = true;
}
const xdg_surface_listener kSurfaceListener = {OnSurfaceConfigure};

// The size comes from the output: sway asks for a first picture before it fullscreens a window.
void OnToplevelConfigure(void *, xdg_toplevel *, int32_t, int32_t, wl_array *) {}
void OnToplevelClose(void *, xdg_toplevel *) {}
// Bound at version 1: the later events never come.
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

}  // namespace

int main(int argc, char **argv) {
  TPainter p;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--move") p.move = true;
  }
  p.display = wl_display_connect(nullptr);
  if (p.display == nullptr) {
    std::fprintf(stderr, "lumo-test-painter: no Wayland display\n");
    return 1;
  }
  wl_registry *registry = wl_display_get_registry(p.display);
  wl_registry_add_listener(registry, &kRegistryListener, &p);
  // The first round trip brings the globals. The second, after the output has its listener, brings
  // that output's mode.
  wl_display_roundtrip(p.display);
  if (p.compositor == nullptr || p.shm == nullptr || p.wmBase == nullptr || p.output == nullptr) {
    std::fprintf(stderr, "lumo-test-painter: the compositor lacks wl_compositor, wl_shm, wl_output or xdg_wm_base\n");
    return 1;
  }
  wl_output_add_listener(p.output, &kOutputListener, &p);
  wl_display_roundtrip(p.display);
  p.width = p.outputWidth;
  p.height = p.outputHeight;
  if (p.width <= 0 || p.height <= 0) {
    std::fprintf(stderr, "lumo-test-painter: the output has no mode\n");
    return 1;
  }
  xdg_wm_base_add_listener(p.wmBase, &kWmBaseListener, &p);
  p.surface = wl_compositor_create_surface(p.compositor);
  p.shellSurface = xdg_wm_base_get_xdg_surface(p.wmBase, p.surface);
  xdg_surface_add_listener(p.shellSurface, &kSurfaceListener, &p);
  p.toplevel = xdg_surface_get_toplevel(p.shellSurface);
  xdg_toplevel_add_listener(p.toplevel, &kToplevelListener, &p);
  xdg_toplevel_set_app_id(p.toplevel, "lumo-test-painter");
  xdg_toplevel_set_fullscreen(p.toplevel, nullptr);
  // This commit carries no buffer: xdg-shell wants an empty one first and answers it with a
  // configure. Attaching a buffer before that is a protocol error, so the loop below waits for it.
  wl_surface_commit(p.surface);
  while (!p.configured) {
    if (wl_display_dispatch(p.display) < 0) return 1;
  }
  if (!MakeBuffers(p)) {
    std::fprintf(stderr, "lumo-test-painter: no shared memory for %dx%d\n", p.width, p.height);
    return 1;
  }
  Present(p);
  // Dispatching drives the pings and frame callbacks; it ends by itself only when the connection
  // fails.
  while (wl_display_dispatch(p.display) >= 0) {
  }
  return 0;
}
