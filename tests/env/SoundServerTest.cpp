// The test environment's sound server: a tone played into the null sink comes back, at its
// frequency, from the default source (the sink's monitor).

#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/FreeWith.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;
// Chunks of 50 ms keep the latency between playing and recording small.
constexpr int kChunkFrames = kRate / 20;
// Samples above this fraction of full scale count as the tone having arrived.
constexpr double kSignalThreshold = 0.1;
// Silent chunks allowed before giving up: 100 × 50 ms is 5 seconds of recording.
constexpr int kMaxWaitChunks = 100;

using TSimplePtr = std::unique_ptr<pa_simple, lumo::TFreeWith<pa_simple_free>>;

// Both streams use this format: interleaved left and right samples of 2 bytes, so 4 bytes a frame.
const pa_sample_spec kSpec = {PA_SAMPLE_S16LE, kRate, kChannels};

// Opens a stream on the default sink or source; the error names the server that failed.
TSimplePtr OpenStream(pa_stream_direction_t direction, std::string &error) {
  const char *server = std::getenv("PULSE_SERVER");
  if (!server || !*server) {
    error =
        "PULSE_SERVER is not set: no sound server is running for the tests (start one with "
        "'. scripts/test-env && lumo_env_start')";
    return nullptr;
  }
  // Sizes are in bytes, and -1 leaves a field to the server. A chunk is 2205 frames × 4 = 8820
  // bytes, the fragment size for recording; the playback target is two chunks, 17640 bytes or 100
  // ms.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = kChunkFrames * kChannels * sizeof(int16_t) * 2;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kChunkFrames * kChannels * sizeof(int16_t);
  int code = 0;
  TSimplePtr stream(pa_simple_new(nullptr, "lumo env test", direction, nullptr,
                                  direction == PA_STREAM_PLAYBACK ? "tone" : "monitor", &kSpec, nullptr, &attr, &code));
  if (!stream) {
    error = std::string("The sound server at PULSE_SERVER=") + server + " does not answer: " + pa_strerror(code);
  }
  return stream;
}

// Frequency from the positive-going zero crossings of one channel, interpolated between samples.
double MeasureFrequency(const std::vector<int16_t> &frames, int channel) {
  double first = -1, last = -1;
  int crossings = 0;
  size_t count = frames.size() / kChannels;
  for (size_t i = 1; i < count; ++i) {
    // A rise from -300 to 100 puts the crossing at -300 / -400 = 0.75 of the way from the earlier
    // sample.
    double before = frames[(i - 1) * kChannels + channel];
    double now = frames[i * kChannels + channel];
    if (before < 0 && now >= 0) {
      double at = static_cast<double>(i - 1) + before / (before - now);
      if (crossings == 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // One crossing spans no period, and last - first would be 0 in the division below.
  if (crossings < 2) return 0;
  // N crossings enclose N - 1 periods. At 1000 Hz a period is 44.1 frames, so 1000 crossings lie
  // 44055.9 frames apart: 999 × 44100 / 44055.9 = 1000.
  return (crossings - 1) * kRate / (last - first);
}

TEST(SoundServer, ToneIntoTheNullSinkIsRecordedFromTheDefaultSource) {
  std::string error;
  TSimplePtr recorder = OpenStream(PA_STREAM_RECORD, error);
  ASSERT_TRUE(recorder) << error;
  TSimplePtr player = OpenStream(PA_STREAM_PLAYBACK, error);
  ASSERT_TRUE(player) << error;

  std::atomic<bool> stopPlaying{false};
  std::atomic<int> playError{0};
  // Writing and reading both block, so the tone needs its own thread while the test thread
  // records.
  std::thread playing([&] {
    std::vector<int16_t> chunk(kChunkFrames * kChannels);
    // The frame count runs on from chunk to chunk, which keeps the sine's phase continuous at
    // their borders.
    for (int64_t frame = 0; !stopPlaying;) {
      for (int i = 0; i < kChunkFrames; ++i, ++frame) {
        double value = kToneAmplitude * std::sin(2 * std::numbers::pi * kToneHz * frame / kRate);
        chunk[i * kChannels] = chunk[i * kChannels + 1] = static_cast<int16_t>(value * INT16_MAX);
      }
      int code = 0;
      if (pa_simple_write(player.get(), chunk.data(), chunk.size() * sizeof(int16_t), &code) < 0) {
        playError = code;
        return;
      }
    }
  });

  // Skip the silence before the tone reaches the monitor, then keep one second of it.
  std::vector<int16_t> recorded;
  std::vector<int16_t> chunk(kChunkFrames * kChannels);
  int readError = 0;
  // Ends at 88200 samples, after kMaxWaitChunks silent chunks, or on a read error. Only chunks
  // before the tone count as waiting.
  for (int waited = 0; recorded.size() < static_cast<size_t>(kRate * kChannels) && waited < kMaxWaitChunks;) {
    if (pa_simple_read(recorder.get(), chunk.data(), chunk.size() * sizeof(int16_t), &readError) < 0) break;
    size_t from = 0;
    if (recorded.empty()) {
      while (from < chunk.size() && std::abs(chunk[from]) < kSignalThreshold * INT16_MAX) ++from;
      // Steps back to the left sample of the frame, or the channels would be swapped in what is
      // kept: 7 becomes 6. A fully silent chunk has an even size, so from stays at the end and
      // nothing is inserted.
      from -= from % kChannels;
      if (from == chunk.size()) ++waited;
    }
    recorded.insert(recorded.end(), chunk.begin() + static_cast<std::ptrdiff_t>(from), chunk.end());
  }
  // Stop and join come before the assertions: a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program. The thread also uses locals
  // by reference.
  stopPlaying = true;
  playing.join();

  // The causes are checked before the symptom, since a failed write or read also leaves the
  // recording short.
  ASSERT_EQ(playError, 0) << "playing into the null sink failed: " << pa_strerror(playError);
  ASSERT_EQ(readError, 0) << "recording from the default source failed: " << pa_strerror(readError);
  ASSERT_GE(recorded.size(), static_cast<size_t>(kRate * kChannels))
      << "the tone did not arrive at the default source (is it the monitor of the default sink?)";
  // Whole chunks were appended, so up to almost one chunk may be surplus.
  recorded.resize(kRate * kChannels);
  for (int channel = 0; channel < kChannels; ++channel) {
    EXPECT_NEAR(MeasureFrequency(recorded, channel), kToneHz, kToneHz * 0.02) << "channel " << channel;
  }
  int peak = 0;
  for (int16_t sample : recorded) peak = std::max(peak, std::abs(static_cast<int>(sample)));
  // Half of full scale is about 16384, and the margin of 3277 accepts peaks from about 13107 to
  // 19660.
  EXPECT_NEAR(peak, kToneAmplitude * INT16_MAX, 0.1 * INT16_MAX);
}

}  // namespace
