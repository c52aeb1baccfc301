#pragma once
// A 1 kHz sine played into the test sound server's null sink "lumo_null" by a forked ffmpeg
// program, for live tests that record the sink's monitor. Create and destroy on one thread.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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
