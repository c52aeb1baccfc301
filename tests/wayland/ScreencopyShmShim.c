/* Preloaded into xdg-desktop-portal-wlr 0.7 in the headless test session only.
 *
 * That version refuses a cast unless the compositor offers a DMA-BUF screencopy format, which a
 * compositor rendering with pixman never does, although xdpw then negotiates and copies wl_shm
 * buffers anyway. After each real wl_shm "buffer" event of a screencopy frame this also delivers a
 * "linux_dmabuf" event of the same format and size, so the check passes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <wayland-client-core.h>

/* The events of zwlr_screencopy_frame_v1 version 3, in protocol order. */
struct frame_listener {
  void (*buffer)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);
  void (*flags)(void *data, struct wl_proxy *frame, uint32_t flags);
  void (*ready)(void *data, struct wl_proxy *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec);
  void (*failed)(void *data, struct wl_proxy *frame);
  void (*damage)(void *data, struct wl_proxy *frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void (*linux_dmabuf)(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height);
  void (*buffer_done)(void *data, struct wl_proxy *frame);
};

/* xdpw registers one static listener for every frame. */
static const struct frame_listener *real_listener;

/* wl_shm names its two oldest formats 0 and 1; every other value is the DRM fourcc already. */
static uint32_t shm_to_fourcc(uint32_t format) {
  if (format == 0) return 0x34325241; /* AR24 */
  if (format == 1) return 0x34325258; /* XR24 */
  return format;
}

static void on_buffer(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height,
                      uint32_t stride) {
  real_listener->buffer(data, frame, format, width, height, stride);
  if (real_listener->linux_dmabuf) real_listener->linux_dmabuf(data, frame, shm_to_fourcc(format), width, height);
}
static void on_flags(void *data, struct wl_proxy *frame, uint32_t flags) {
  real_listener->flags(data, frame, flags);
}
static void on_ready(void *data, struct wl_proxy *frame, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec) {
  real_listener->ready(data, frame, sec_hi, sec_lo, nsec);
}
static void on_failed(void *data, struct wl_proxy *frame) {
  real_listener->failed(data, frame);
}
static void on_damage(void *data, struct wl_proxy *frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (real_listener->damage) real_listener->damage(data, frame, x, y, width, height);
}
/* The compositor's own DMA-BUF offers are dropped: the one sent after "buffer" stands for them. */
static void on_linux_dmabuf(void *data, struct wl_proxy *frame, uint32_t format, uint32_t width, uint32_t height) {
  (void)data, (void)frame, (void)format, (void)width, (void)height;
}
static void on_buffer_done(void *data, struct wl_proxy *frame) {
  if (real_listener->buffer_done) real_listener->buffer_done(data, frame);
}

static const struct frame_listener wrapper = {on_buffer, on_flags,        on_ready,      on_failed,
                                              on_damage, on_linux_dmabuf, on_buffer_done};

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data) {
  static int (*real_add)(struct wl_proxy *, void (**)(void), void *);
  if (!real_add)
    real_add = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
  if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
    real_listener = (const struct frame_listener *)implementation;
    return real_add(proxy, (void (**)(void)) & wrapper, data);
  }
  return real_add(proxy, implementation, data);
}
