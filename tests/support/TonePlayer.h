#pragma once
// A sine (1 kHz unless told otherwise) played into a sink of the test sound server (its null sink
// "lumo_null" unless told otherwise) by a forked ffmpeg program, for live tests that record the
// sink's monitor. Create and destroy on one thread.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
  pid_t pid_ = -1;
};

}  // namespace lumo::test
