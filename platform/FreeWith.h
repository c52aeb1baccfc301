#pragma once
// TFreeWith<Free>: the one deleter for every owned C handle (FFmpeg, X11, PulseAudio, GLib, C
// files), built from the library's release function, so that each holder is a one-line alias:
//
//   using TFramePtr = std::unique_ptr<AVFrame, TFreeWith<av_frame_free>>;
//
// A release function that takes the handle is called with it (XFree, sws_freeContext); one that takes
// the address of the holder's pointer, as FFmpeg's *_free(T **) calls do, is called with that
// (av_frame_free, avcodec_free_context, avformat_close_input). A null handle is left alone, as a
// shared_ptr hands its deleter one when it was made from null.
//
// It lives in the lowest layer because the platform code needs it too; every layer above uses it.
//
// Threads: stateless; any thread.

#include <type_traits>

namespace lumo {

template <auto Free>
struct TFreeWith {
  template <typename T>
  void operator()(T *handle) const {
    if (handle == nullptr) return;
    // The direct form first: a release function taking void * would also accept T **.
    if constexpr (std::is_invocable_v<decltype(Free), T *>) {
      Free(handle);
    } else {
      static_assert(std::is_invocable_v<decltype(Free), T **>, "Free takes neither T * nor T **");
      Free(&handle);
    }
  }
};

}  // namespace lumo
