// Sound capture figures: start to the first frame with sound, and memory while paused.
//
// With a 1 kHz tone playing into the default sink, "gdicapture" is opened with video and sound ten
// times, once with a player that writes at the pace of the sound (the ffmpeg program) and once with
// one that fills its buffer of seconds at once (paplay); printed: the time from the open to the
// first video packet, and where the sound starts against that frame (near 0: sound from the first
// frame on). Then one input is paused for 10 s without being read: printed,
// the bytes it queued and the process's resident memory before and after.
//
// Run against the test environment's servers (never a user's):
//   bash -c '. scripts/test-env && lumo_env_start && build/bin/sound_bench; lumo_env_stop'

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "capture/CaptureResources.h"
#include "capture/GDICapture.h"
#include "capture/PauseFlag.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

AVFormatContext *Open(const char *url, AVDictionary **options) {
  AVFormatContext *s = nullptr;
  if (avformat_open_input(&s, url, lumo::FindCaptureInputFormat("gdicapture"), options) < 0) return nullptr;
  return s;
}

void MeasureStart(const char *player) {
  std::vector<double> toFrame, soundStart;
  for (int run = 0; run < 10; ++run) {
    AVDictionary *options = nullptr;
    av_dict_set(&options, "video_size", "640x480", 0);
    av_dict_set(&options, "framerate", "25", 0);
    av_dict_set(&options, "capture_flags", "0", 0);
    const auto start = Clock::now();
    AVFormatContext *s = Open("video=0:audio=-1", &options);
    av_dict_free(&options);
    if (s == nullptr) {
      std::printf("the input did not open\n");
      return;
    }
    AVPacket *pkt = av_packet_alloc();
    double firstFrame = -1, firstSound = -1;
    while (firstSound < 0 && Clock::now() - start < std::chrono::seconds(5)) {
      if (av_read_frame(s, pkt) < 0) continue;
      if (pkt->stream_index == 0 && firstFrame < 0) {
        firstFrame = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      if (pkt->stream_index == 1) firstSound = static_cast<double>(pkt->pts) / 1000.0;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&s);
    toFrame.push_back(firstFrame);
    soundStart.push_back(firstSound);
  }
  std::sort(toFrame.begin(), toFrame.end());
  std::sort(soundStart.begin(), soundStart.end());
  std::printf(
      "%s: open to first frame, ms: median %.1f, worst %.1f; first sound after the first frame, ms: median "
      "%.1f, worst %.1f\n",
      player, toFrame[toFrame.size() / 2], toFrame.back(), soundStart[soundStart.size() / 2], soundStart.back());
}

pid_t Play(const char *program) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::string(program) == "paplay") {
      execlp("sh", "sh", "-c",
             "sox -q -n -r 44100 -c 2 -b 16 /tmp/lumo-sound-bench.wav synth 60 sine 1000 vol 0.5 && "
             "exec paplay /tmp/lumo-sound-bench.wav",
             static_cast<char *>(nullptr));
    } else {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=44100", "-t", "60", "-f", "pulse", "tone", static_cast<char *>(nullptr));
    }
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return pid;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
  av_log_set_level(AV_LOG_ERROR);
  lumo::RegisterGDICapture();
  for (const char *program : {"ffmpeg", "paplay"}) {
    const pid_t player = Play(program);
    MeasureStart(program);
    Stop(player);
  }
  std::remove("/tmp/lumo-sound-bench.wav");

  lumo::TPauseFlag paused;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "pause_pointer", std::to_string(paused.Id()).c_str(), 0);
  AVFormatContext *s = Open("audio=-1", &options);
  av_dict_free(&options);
  if (s != nullptr) {
    AVPacket *pkt = av_packet_alloc();
    for (int i = 0; i < 5;) {
      if (av_read_frame(s, pkt) >= 0) {
        ++i;
        av_packet_unref(pkt);
      }
    }
    av_packet_free(&pkt);
    auto *c = static_cast<lumo::TCaptureContext *>(s->priv_data);
    paused.Set(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = ResidentKb();
    int64_t queuedBefore = 0, queuedAfter = 0;
    {
      std::lock_guard guard(c->owned->lock);
      queuedBefore = c->bufferedBytes;
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    {
      std::lock_guard guard(c->owned->lock);
      queuedAfter = c->bufferedBytes;
    }
    const long after = ResidentKb();
    std::printf("paused 10 s: queued %lld -> %lld bytes, resident %ld -> %ld kB (%+.1f kB/s)\n",
                static_cast<long long>(queuedBefore), static_cast<long long>(queuedAfter), before, after,
                static_cast<double>(after - before) / 10.0);
    avformat_close_input(&s);
  }
  return 0;
}
