// lumo_click_pair: a test client that plays clicks into two sinks of the sound server, the first
// sink's on each whole second, the second's half a second later, and says when each is played.
//
//   lumo_click_pair SECONDS SINK_A SINK_B
//
// Each sink gets one continuous low-latency playback stream (silence between the clicks). A click's
// playing time is the moment of writing plus the stream's reported latency, less what was written
// after it. Prints "ready" once both streams play, then one line "click I T" per click (I: 0 for
// SINK_A, 1 for SINK_B; T: CLOCK_MONOTONIC microseconds).

#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "LowLatencyPlayback.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChunkFrames = kRate / 200;  // 5 ms per write
// A click: 3 ms of 2 kHz at half scale, starting at a zero crossing, so its onset is sharp.
constexpr int kClickFrames = kRate * 3 / 1000;
constexpr double kClickHz = 2000.0;
constexpr double kClickLevel = 0.5;
// A second of silence first, so that the streams play steadily before the first click.
constexpr int kLeadFrames = kRate;
// Playback buffer: short, so that the latency the server reports is small and steady, and so that
// a sink mixes no further ahead than this. The test microphone is a remapped monitor: it takes
// sound in when its sink mixes it, not when it plays, and its latency reports do not say how far
// ahead that was, so its recording of a click is early by up to this.
constexpr int kTargetLatencyMs = 15;

// Asking for the latency takes microseconds; an answer that took longer than this is asked for
// again, up to this many times.
constexpr int64_t kLatencyQuestionUs = 300;
constexpr int kLatencyTries = 5;

int64_t NowUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::mutex outputLock;  // guards stdout
std::atomic<int> ready{0};

void Play(int index, const char *sink, double seconds) {
  pa_simple *sound = lumo::test::OpenLowLatencyPlayback("lumo_click_pair", sink, "clicks", kRate, kTargetLatencyMs);
  if (sound == nullptr) std::exit(1);
  int error = 0;
  const int64_t offset = index * kRate / 2;
  const auto total = static_cast<int64_t>(seconds * kRate);
  std::vector<int16_t> chunk(kChunkFrames);
  for (int64_t written = 0; written < total; written += kChunkFrames) {
    int64_t clickStart = -1;
    for (int i = 0; i < kChunkFrames; ++i) {
      const int64_t frame = written + i - kLeadFrames - offset;
      const int64_t intoSecond = frame % kRate;
      const bool clicking = frame >= 0 && intoSecond < kClickFrames;
      if (clicking && intoSecond == 0) clickStart = written + i;
      chunk[static_cast<size_t>(i)] = clicking ? static_cast<int16_t>(32767 * kClickLevel *
                                                                      std::sin(2 * std::numbers::pi * kClickHz *
                                                                               static_cast<double>(intoSecond) / kRate))
                                               : 0;
    }
    if (pa_simple_write(sound, chunk.data(), chunk.size() * sizeof(int16_t), &error) < 0) {
      std::fprintf(stderr, "lumo_click_pair: %s\n", pa_strerror(error));
      std::exit(1);
    }
    if (written == 0 && ++ready == 2) {
      std::lock_guard guard(outputLock);
      std::printf("ready\n");
      std::fflush(stdout);
    }
    if (clickStart >= 0) {
      // The latency is the time until the last sample written is played, at the moment it is
      // asked; asked again when this thread was held up around the question (a loaded machine),
      // since the clock read next to it would then be of another moment.
      int64_t asked = 0, answered = 0;
      pa_usec_t latency = 0;
      for (int tries = 0; tries < kLatencyTries; ++tries) {
        asked = NowUs();
        latency = pa_simple_get_latency(sound, &error);
        answered = NowUs();
        if (answered - asked <= kLatencyQuestionUs) break;
      }
      const int64_t writtenEnd = written + kChunkFrames;
      const int64_t at =
          (asked + answered) / 2 + static_cast<int64_t>(latency) - (writtenEnd - clickStart) * 1000000 / kRate;
      std::lock_guard guard(outputLock);
      std::printf("click %d %lld\n", index, static_cast<long long>(at));
      std::fflush(stdout);
    }
  }
  pa_simple_drain(sound, &error);
  pa_simple_free(sound);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lumo_click_pair SECONDS SINK_A SINK_B\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  std::thread first(Play, 0, argv[2], seconds);
  std::thread second(Play, 1, argv[3], seconds);
  first.join();
  second.join();
  return 0;
}
