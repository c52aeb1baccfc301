#pragma once
// A 1 kHz sine played into the test sound server's null sink "lumo_null" by a forked ffmpeg
// program, for live tests that record the sink's monitor. The constructor returns once the tone
// is heard on the monitor (the player takes a second or so to start), so that a recording started
// next has the tone from its first frame. Create and destroy on one thread.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumo::test {

class TTonePlayer {
 public:
  // Plays for at most seconds (the player ends by itself should the test die).
  explicit TTonePlayer(int seconds = 60) {
    const std::string length = std::to_string(seconds);
    pid_ = fork();
    if (pid_ == 0) {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=44100", "-t", length.c_str(), "-f", "pulse", "-device", "lumo_null",
             "tone", static_cast<char *>(nullptr));
      _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartTimeoutSeconds);
    while (!Heard() && std::chrono::steady_clock::now() < until) {
    }
  }
  ~TTonePlayer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TTonePlayer(const TTonePlayer &) = delete;
  TTonePlayer &operator=(const TTonePlayer &) = delete;

 private:
  static constexpr int kStartTimeoutSeconds = 5;
  // ffmpeg's sine is at an eighth of full scale; silence is 0.
  static constexpr int kHeardPeak = 2000;

  // Whether a fifth of a second recorded from the monitor holds the tone.
  static bool Heard() {
    FILE *pipe = popen(
        "timeout 0.2 parec --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10 -d lumo_null.monitor", "r");
    if (pipe == nullptr) return false;
    int16_t samples[4096];
    int peak = 0;
    size_t n;
    while ((n = std::fread(samples, sizeof(int16_t), 4096, pipe)) > 0) {
      for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    pclose(pipe);
    return peak >= kHeardPeak;
  }

  pid_t pid_ = -1;
};

}  // namespace lumo::test
