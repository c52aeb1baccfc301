// Mixed sources over ten minutes: how far the microphone and the system sound of
// "audio=-1+monitor" part. lumo_click_pair plays a click into the default sink on each whole second
// and one into the test microphone's sink half a second later; the mixed recording's click times
// are compared with their playing times, and the two sources' errors with each other.
//
//   mix_bench [SECONDS]   (600 by default; run against the private servers of scripts/test-env)
//
// Prints, minute by minute, the largest distance between the two clicks of a second and each
// source's mean error against its playing time (which shows any drift of the whole), then the
// largest distance over the run.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ClickAlignment.h"
#include "TestMicrophone.h"

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  lumo::test::TTestMicrophone microphone;
  if (!microphone.Ok()) {
    std::fprintf(stderr, "mix_bench: the test microphone could not be made (is the test sound server running?)\n");
    return 1;
  }
  const lumo::test::TClickRecording recording = lumo::test::RecordClicks(LUMO_CLICK_PAIR, seconds);
  if (!recording.ok) {
    std::fprintf(stderr, "mix_bench: %s\n", recording.error.c_str());
    return 1;
  }
  if (recording.pairs.empty()) {
    std::fprintf(stderr, "mix_bench: no click was recorded\n");
    return 1;
  }
  const int64_t start = recording.pairs.front().playedUs;
  int64_t worst = 0;
  // Each second whose clicks part by more than this is listed, to show when it happened.
  constexpr int64_t kListedUs = 5000;
  for (const lumo::test::TClickPair &pair : recording.pairs)
    if (std::llabs(pair.microphoneErrorUs - pair.systemErrorUs) > kListedUs)
      std::printf("at %6.1f s: system %+.2f ms, microphone %+.2f ms\n", (pair.playedUs - start) / 1e6,
                  pair.systemErrorUs / 1000.0, pair.microphoneErrorUs / 1000.0);
  std::printf("minute  pairs  apart max (ms)  system mean (ms)  microphone mean (ms)\n");
  for (int minute = 0; minute * 60 < seconds; ++minute) {
    int pairs = 0;
    int64_t apart = 0;
    double system = 0, mic = 0;
    for (const lumo::test::TClickPair &pair : recording.pairs) {
      if ((pair.playedUs - start) / 60000000 != minute) continue;
      ++pairs;
      apart = std::max<int64_t>(apart, std::llabs(pair.microphoneErrorUs - pair.systemErrorUs));
      system += static_cast<double>(pair.systemErrorUs);
      mic += static_cast<double>(pair.microphoneErrorUs);
    }
    if (pairs == 0) continue;
    worst = std::max(worst, apart);
    std::printf("%6d  %5d  %14.2f  %16.2f  %20.2f\n", minute, pairs, apart / 1000.0, system / pairs / 1000.0,
                mic / pairs / 1000.0);
  }
  std::printf("%zu click pairs in %lld s of sound: the two sources apart by at most %.2f ms\n", recording.pairs.size(),
              static_cast<long long>(recording.seconds), worst / 1000.0);
  return 0;
}
