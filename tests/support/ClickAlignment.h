#pragma once
// How well the two sources of a mixed recording stay in step: lumo_click_pair plays a click into
// the default sink on each whole second and one into the test microphone's sink half a second
// later, and says when each is played; the capture input records "audio=-1+monitor" (microphone
// first, system sound mixed in) meanwhile. Each click is found in the mixed sound by its onset and
// its time there (the capture's start time plus the packet's stamp) is compared with its playing
// time. The two sources are aligned when, second by second, both clicks have the same error.
//
// Threads: the caller's; the client's output is read on a thread of its own.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "CaptureFixture.h"
#include "TestMicrophone.h"
#include "capture/CaptureResources.h"

namespace lumo::test {

struct TClickPair {
  int64_t playedUs;       // the system click's playing time (CLOCK_MONOTONIC)
  int64_t systemErrorUs;  // recorded time minus playing time
  int64_t microphoneErrorUs;
};

struct TClickRecording {
  bool ok = false;
  std::string error;
  std::vector<TClickPair> pairs;
  int64_t seconds = 0;  // of sound recorded
};

namespace detail {

constexpr int kClickRate = 44100;
// A sample above this after at least kQuietUs of sound below it starts a click.
constexpr double kOnsetLevel = 0.1;
constexpr int64_t kQuietUs = 200000;
// A click is matched with the playing time nearest to its recorded time within this.
constexpr int64_t kMatchUs = 200000;

struct TClickClient {
  pid_t pid = -1;
  FILE *out = nullptr;
  std::thread reader;
  std::mutex clicksLock;  // guards clicks and ready
  std::vector<std::pair<int, int64_t>> clicks;
  bool ready = false;

  explicit TClickClient(const std::string &program, int seconds) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      const std::string length = std::to_string(seconds);
      execl(program.c_str(), program.c_str(), length.c_str(), "lumo_null", TTestMicrophone::kSink,
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out = fdopen(fds[0], "r");
    reader = std::thread([this] {
      char line[128];
      while (std::fgets(line, sizeof line, out) != nullptr) {
        int index = 0;
        long long at = 0;
        std::lock_guard guard(clicksLock);
        if (std::sscanf(line, "click %d %lld", &index, &at) == 2) clicks.emplace_back(index, at);
        if (std::string(line) == "ready\n") ready = true;
      }
    });
  }
  ~TClickClient() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (reader.joinable()) reader.join();
    if (out != nullptr) fclose(out);
  }
  bool WaitReady(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      {
        std::lock_guard guard(clicksLock);
        if (ready) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

}  // namespace detail

// Records seconds of the mix while the client plays; the microphone must exist (TTestMicrophone).
inline TClickRecording RecordClicks(const std::string &clickProgram, int seconds) {
  using namespace detail;
  TClickRecording recording;
  TClickClient client(clickProgram, seconds + 5);
  if (!client.WaitReady(10000)) {
    recording.error = "the click client did not start";
    return recording;
  }
  std::vector<int64_t> onsets;  // recorded click times, CLOCK_MONOTONIC
  {
    TCaptureInput input("audio=-1+monitor",
                        {{"sample_rate", std::to_string(kClickRate)}, {"channels", "1"}, {"sample_fmt", "s16"}});
    if (input.Result() != 0) {
      recording.error = "the capture input did not open: " + std::to_string(input.Result());
      return recording;
    }
    AVPacket *pkt = av_packet_alloc();
    int64_t quietSince = 0;
    bool quiet = false;
    int64_t end = 0;
    while (end < int64_t{seconds} * 1000000 && input.Read(pkt)) {
      const int64_t start = input.capture()->owned->startTime.load();
      const int frames = pkt->size / 2;
      for (int i = 0; i < frames; ++i) {
        const double x = static_cast<int16_t>(pkt->data[2 * i] | (pkt->data[2 * i + 1] << 8)) / 32768.0;
        const int64_t at = pkt->pts + int64_t{i} * 1000000 / kClickRate;
        if (std::abs(x) > kOnsetLevel) {
          if (quiet && at - quietSince >= kQuietUs) onsets.push_back(start + at);
          quiet = false;
        } else if (!quiet) {
          quiet = true;
          quietSince = at;
        }
      }
      end = pkt->pts + int64_t{frames} * 1000000 / kClickRate;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    recording.seconds = end / 1000000;
  }
  std::vector<std::pair<int, int64_t>> played;
  {
    std::lock_guard guard(client.clicksLock);
    played = client.clicks;
  }
  // Each onset's nearest click, by source; then the system click of each second with the
  // microphone's click that followed it.
  std::map<int64_t, int64_t> errors[2];  // playing time -> error
  for (int64_t onset : onsets) {
    const std::pair<int, int64_t> *nearest = nullptr;
    for (const auto &click : played)
      if (nearest == nullptr || std::llabs(click.second - onset) < std::llabs(nearest->second - onset))
        nearest = &click;
    if (nearest != nullptr && std::llabs(nearest->second - onset) < kMatchUs)
      errors[nearest->first][nearest->second] = onset - nearest->second;
  }
  for (const auto &[at, error] : errors[0]) {
    const auto next = errors[1].lower_bound(at);
    if (next != errors[1].end() && next->first - at < 1000000) recording.pairs.push_back({at, error, next->second});
  }
  recording.ok = true;
  return recording;
}

}  // namespace lumo::test
