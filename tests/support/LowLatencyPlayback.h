#pragma once
// A mono 16-bit playback stream with a short, fixed latency, for the test clients that play sound
// at known instants (clicks, beeps): the shorter the server's buffer, the closer a write is to the
// moment it is heard. Threads: the caller's.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdint>
#include <cstdio>

namespace lumo::test {

// The stream, or null with the server's reason printed after program (and sink, when named).
inline pa_simple *OpenLowLatencyPlayback(const char *program, const char *sink, const char *stream, int rate,
                                         int latencyMs) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(latencyMs) * 1000, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple *sound = pa_simple_new(nullptr, program, PA_STREAM_PLAYBACK, sink, stream, &spec, nullptr, &attr, &error);
  if (sound == nullptr)
    std::fprintf(stderr, "%s: %s%s%s\n", program, sink != nullptr ? sink : "", sink != nullptr ? ": " : "",
                 pa_strerror(error));
  return sound;
}

}  // namespace lumo::test
