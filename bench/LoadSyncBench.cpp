// A full-screen 1080p60 recording with sound while every core runs a busy loop.
//
// lumo_flash_beep flashes a square and beeps once a second; lumo-transcode records the whole
// screen at 60 fps into mp4 (mpeg4 and AAC) while one busy-loop process per core (nice 0) competes
// for the processors. Printed: the frames the file holds against 60 x its duration, the duplicated
// and dropped frames of the final progress line, the ends of picture and sound, and every
// beep's offset against its flash.
//
// Run against the test environment's servers (never a user's), on a machine nobody else needs for
// the run's length:
//   bash -c '. scripts/test-env && lumo_env_start && build/bin/load_sync_bench; lumo_env_stop'
// Options: load_sync_bench [seconds, default 20] [busy processes, default one per core]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SyncAnalysis.h"
#include "SyncRun.h"

namespace {

constexpr int kFrameRate = 60;
constexpr int kWidth = 1920, kHeight = 1080;

// The standard output of command.
std::string Output(const std::string &command) {
  std::string text;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// The last line of file that holds "frame=" (the final progress line).
std::string LastProgressLine(const std::string &file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) {
    const size_t at = line.rfind("frame=");
    if (at != std::string::npos) last = line.substr(at);
  }
  return last;
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  const int hogs = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  const std::string base = "/tmp/lumo-load-bench-" + std::to_string(getpid());
  const std::string file = base + ".mp4", log = base + ".log";
  int status = 0;
  {
    lumo::test::TFlashBeepClient client(LUMO_FLASH_BEEP, seconds + 5);
    if (!client.Ready()) {
      std::printf("lumo_flash_beep did not start\n");
      return 1;
    }
    std::vector<pid_t> busy;
    for (int i = 0; i < hogs; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
      }
      if (pid > 0) busy.push_back(pid);
    }
    const std::string command = std::string(LUMO_TRANSCODE) + " --loglevel info --input-options ' -f gdicapture -r " +
                                std::to_string(kFrameRate) + " -s " + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) +
                                " -capture_offset 0,0 -capture_flags 0 -ar 44100 -ac 2 ' --input video=0:audio=-1"
                                " --output-options ' -c:v mpeg4 -q:v 5 -c:a aac -b:a 128k ' --output '" +
                                file + "' --seconds " + std::to_string(seconds) + " 2>'" + log + "'";
    status = std::system(command.c_str());
    for (pid_t pid : busy) kill(pid, SIGKILL);
    for (pid_t pid : busy) waitpid(pid, nullptr, 0);
  }
  std::printf("%d busy processes, %.0f s at %dx%d %d fps; lumo-transcode exit status %d\n", hogs, seconds, kWidth,
              kHeight, kFrameRate, status);
  std::printf("final progress: %s\n", LastProgressLine(log).c_str());
  const std::string frames =
      Output("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
             file + "'");
  lumo::test::TSyncAnalysis sync;
  std::string error;
  if (!lumo::test::AnalyseSync(file, lumo::test::kSquareX + lumo::test::kSquareSize / 2,
                               lumo::test::kSquareY + lumo::test::kSquareSize / 2, &sync, &error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  const int held = std::atoi(frames.c_str());
  std::printf("frames held %d, 60 x picture length %.1f (picture ends %.3f s, sound ends %.3f s)\n", held,
              kFrameRate * sync.videoEnd, sync.videoEnd, sync.audioEnd);
  std::printf("%zu flashes, %zu paired; beep minus flash, ms:", sync.flashes.size(), sync.offsets.size());
  for (double offset : sync.offsets) std::printf(" %.1f", offset);
  std::printf("\n");
  if (!sync.offsets.empty()) {
    const auto [low, high] = std::minmax_element(sync.offsets.begin(), sync.offsets.end());
    const auto outside =
        std::count_if(sync.offsets.begin(), sync.offsets.end(), [](double o) { return std::fabs(o) > 20; });
    std::printf("  lowest %.1f, highest %.1f, outside +-20 ms: %ld\n", *low, *high, static_cast<long>(outside));
  }
  std::remove(file.c_str());
  std::remove(log.c_str());
  return 0;
}
