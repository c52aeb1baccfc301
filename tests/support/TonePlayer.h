#pragma once
// A sine (1 kHz unless told otherwise) played into a sink of the test sound server (its null sink
// "lumo_null" unless told otherwise) by a forked ffmpeg program, for live tests that record the
// sink's monitor. The constructor returns once the tone is heard on that sink's monitor (the
// player takes a second or so to start), so that a recording started next has the tone from its
// first frame. Create and destroy on one thread.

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
  explicit TTonePlayer(int seconds = 60, int frequency = 1000, const std::string &sink = "lumo_null") {
    const std::string length = std::to_string(seconds);
    const std::string sine = "sine=frequency=" + std::to_string(frequency) + ":sample_rate=44100";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i", sine.c_str(), "-t",
             length.c_str(), "-f", "pulse", "-device", sink.c_str(), "tone", static_cast<char *>(nullptr));
      _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartTimeoutSeconds);
    while (!Heard(sink) && std::chrono::steady_clock::now() < until) {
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
  static bool Heard(const std::string &sink) {
    const std::string command =
        "timeout 0.2 parec --raw --format=s16le --rate=44100 --channels=1 --latency-msec=10 -d " + sink + ".monitor";
    FILE *pipe = popen(command.c_str(), "r");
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
