#pragma once
// A recording of lumo_flash_beep: the client started on a pipe, and lumo-transcode recording it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumo::test {

// The square and the recorded rectangle around it (screen pixels).
inline constexpr int kSquareX = 200, kSquareY = 200, kSquareSize = 64;
inline constexpr int kRegionX = 180, kRegionY = 180, kRegionWidth = 160, kRegionHeight = 120;
// The square's middle in the recorded picture.
inline constexpr int kProbeX = kSquareX - kRegionX + kSquareSize / 2, kProbeY = kSquareY - kRegionY + kSquareSize / 2;

// The client, started with its output on a pipe; Ready() once it said "ready".
class TFlashBeepClient {
 public:
  // The square's top left corner at x, y on the screen.
  TFlashBeepClient(const char *program, double seconds, int x = kSquareX, int y = kSquareY) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      const std::string left = std::to_string(x), top = std::to_string(y), size = std::to_string(kSquareSize),
                        length = std::to_string(seconds);
      execl(program, program, left.c_str(), top.c_str(), size.c_str(), length.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    std::array<char, 64> line{};
    ready_ = out_ != nullptr && std::fgets(line.data(), line.size(), out_) != nullptr &&
             std::string(line.data()) == "ready\n";
  }
  ~TFlashBeepClient() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  TFlashBeepClient(const TFlashBeepClient &) = delete;
  TFlashBeepClient &operator=(const TFlashBeepClient &) = delete;
  bool Ready() const { return ready_; }
  // Waits for the client's next flash; the CLOCK_MONOTONIC seconds at which it began, NAN when the
  // client ended.
  double NextFlash() {
    std::array<char, 64> line{};
    double at = NAN;
    if (out_ == nullptr || std::fgets(line.data(), line.size(), out_) == nullptr ||
        std::sscanf(line.data(), "flash %lf", &at) != 1)
      return NAN;
    return at;
  }

 private:
  pid_t pid_ = -1;
  FILE *out_ = nullptr;
  bool ready_ = false;
};

// Records the rectangle with sound from the default source into output (mpeg4 and PCM in mkv);
// the exit status of the recorder.
inline int RecordWithLumo(const char *transcode, const std::string &output, int frameRate, double seconds) {
  const std::string command = std::string(transcode) + " --loglevel error --input-options ' -f gdicapture -framerate " +
                              std::to_string(frameRate) + " -s " + std::to_string(kRegionWidth) + "x" +
                              std::to_string(kRegionHeight) + " -capture_offset " + std::to_string(kRegionX) + "," +
                              std::to_string(kRegionY) +
                              " -capture_flags 0 -ar 44100 -ac 2 ' --input video=0:audio=-1 --output-options "
                              "' -c:v mpeg4 -q:v 2 -c:a pcm_s16le ' --output '" +
                              output + "' --seconds " + std::to_string(seconds);
  return std::system(command.c_str());
}

}  // namespace lumo::test
