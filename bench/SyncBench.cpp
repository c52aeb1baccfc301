// Picture-and-sound sync over a long recording (15 minutes by default).
//
// lumo_flash_beep flashes a square and plays a beep at the same instant once a second;
// lumo-transcode records it with sound, and every beep's offset against its flash is read back.
// Printed: the offsets minute by minute (mean, lowest, highest), so that a drift shows as a trend,
// and the ends of the picture and the sound (LUMO_SYNC_ALL=1 lists every offset).
//
// Run against the test environment's servers (never a user's):
//   bash -c '. scripts/test-env && lumo_env_start && build/bin/sync_bench; lumo_env_stop'
// Options: sync_bench [seconds, default 900] [frame rate, default 100]

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "SyncAnalysis.h"
#include "SyncRun.h"

namespace {

void Report(const char *name, const std::string &file) {
  lumo::test::TSyncAnalysis sync;
  std::string error;
  if (!lumo::test::AnalyseSync(file, lumo::test::kProbeX, lumo::test::kProbeY, &sync, &error)) {
    std::printf("%s: %s\n", name, error.c_str());
    return;
  }
  std::printf("%s: %zu flashes, %zu beeps, %zu paired; picture ends %.3f s, sound ends %.3f s\n", name,
              sync.flashes.size(), sync.beeps.size(), sync.offsets.size(), sync.videoEnd, sync.audioEnd);
  if (std::getenv("LUMO_SYNC_ALL") != nullptr) {
    for (double offset : sync.offsets) std::printf(" %.1f", offset);
    std::printf("\n");
  }
  std::printf("  minute   mean ms   lowest   highest\n");
  for (size_t from = 0; from < sync.offsets.size(); from += 60) {
    const size_t to = std::min(sync.offsets.size(), from + 60);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += sync.offsets[i];
    const auto [low, high] = std::minmax_element(sync.offsets.begin() + static_cast<long>(from),
                                                 sync.offsets.begin() + static_cast<long>(to));
    std::printf("  %6zu  %8.1f %8.1f %9.1f\n", from / 60 + 1, sum / static_cast<double>(to - from), *low, *high);
  }
  const auto outside =
      std::count_if(sync.offsets.begin(), sync.offsets.end(), [](double o) { return std::fabs(o) > 20; });
  std::printf("  outside +-20 ms: %ld\n", static_cast<long>(outside));
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 900;
  const int frameRate = argc > 2 ? std::atoi(argv[2]) : 100;
  const std::string base = "/tmp/lumo-sync-bench-" + std::to_string(getpid());
  const std::string file = base + ".mkv";
  {
    lumo::test::TFlashBeepClient client(LUMO_FLASH_BEEP, seconds + 3);
    if (!client.Ready()) {
      std::printf("lumo_flash_beep did not start\n");
      return 1;
    }
    const int status = lumo::test::RecordWithLumo(LUMO_TRANSCODE, file, frameRate, seconds);
    if (status != 0) std::printf("lumo-transcode exited with %d\n", status);
  }
  Report("lumo-transcode", file);
  std::remove(file.c_str());
  return 0;
}
