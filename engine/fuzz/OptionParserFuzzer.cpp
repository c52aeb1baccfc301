// libFuzzer target: one file's option text and preset text, split and parsed as file setup does.
// The input is the option text, optionally followed by a 0x01 byte and the preset text; a first
// byte 'i' or 'o' picks the input or output label.
//
// Options with effects outside the process ("-progress" opens URLs) are skipped; process-wide
// settings that options change (allocation limit, CPU flags, log level) are reset after each run.
// Engine lines go to a logger whose sink drops them; FFmpeg's own lines are dropped as well.
//
// Build and run from the repository root (the corpus copy collects what the fuzzer finds):
//   CC=clang CXX=clang++ scripts/build build-fuzz -DLUMO_FUZZ=ON -DLUMO_SANITIZE=ON
//     -DLUMO_BUILD_RECORDER=OFF -DLUMO_BUILD_BENCH=OFF          (one command line)
//   mkdir -p /tmp/lumo-fuzz && cp -r engine/fuzz/corpus /tmp/lumo-fuzz/
//   (cd /tmp/lumo-fuzz && LSAN_OPTIONS=suppressions=$OLDPWD/tests/lsan.supp
//     $OLDPWD/build-fuzz/bin/engine_option_fuzzer -max_total_time=60 -timeout=10 corpus)

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/FFLog.h"
#include "capture/GDICapture.h"
#include "engine/FFmpegOpt.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace {

using namespace lumo;

class TFuzzTranscoder : public TCustomFFmpegOpt {
 protected:
  int VHook(TFileOptions *, const std::string &, const std::string &) override { return 0; }
  void SetVideoHookBitsPixel(int) override {}
};

void QuietFFmpegLog(void *, int, const char *, va_list) {}

// An opened input with a PAL video stream and a stereo audio stream, for maps and targets.
void AddInput(TCustomFFmpegOpt &job) {
  auto file = std::make_unique<TInFile>();
  file->Ctx.reset(avformat_alloc_context());
  if (!file->Ctx) return;
  AVStream *video = avformat_new_stream(file->Ctx.get(), nullptr);
  AVStream *audio = avformat_new_stream(file->Ctx.get(), nullptr);
  if (!video || !audio) return;
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->avg_frame_rate = {25, 1};
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&audio->codecpar->ch_layout, &stereo);
  job.InputFiles.push_back(std::move(file));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  av_log_set_callback(QuietFFmpegLog);
  // A logger with a sink, so that every engine line is formatted, and dropped.
  static TRORuvodo *logger = new TRORuvodo();
  logger->SetTriggerEventInMainThread(false);
  logger->SetOnLog([](const void *, int, TLogLevel, const std::string &) {});
  logger->SetLogLevel(llDebug);
  // The capture format, so that its private options route to the format layer.
  RegisterGDICapture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find("progress") != std::string::npos) return -1;

  std::string label = "output file";
  if (!text.empty() && (text[0] == 'i' || text[0] == 'o')) {
    if (text[0] == 'i') label = "input file";
    text.erase(0, 1);
  }
  std::string presets;
  const size_t split = text.find('\x01');
  if (split != std::string::npos) {
    presets = text.substr(split + 1);
    text.resize(split);
  }

  TFuzzTranscoder job;
  job.BuildOptionTable();
  AddInput(job);
  TFileOptions fo;
  job.InitFileOptions(fo);
  try {
    job.ParseFileOptions(fo, text, label, presets);
  } catch (const FFmpegException &) {
    // Fatal errors and conversion failures end a file's setup by design.
  }
  job.FreeFileOptions(fo);

  av_max_alloc(INT_MAX);
  av_force_cpu_flags(-1);
  FFLogger().SetLogLevel(llDebug);
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}
