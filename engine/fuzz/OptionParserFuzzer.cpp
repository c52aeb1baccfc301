// libFuzzer target: one file's option text and preset text, split and parsed as file setup does.
// The input is the option text, optionally followed by a 0x01 byte and the preset text; a first
// byte 'i' or 'o' picks the input or output label.
//
// Options with effects outside the process ("-progress" opens URLs) are skipped; process-wide
// settings that options change (allocation limit, CPU flags, log level) are reset after each run.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/FFLog.h"
#include "engine/FFmpegOpt.h"
#include "engine/FormatRegistry.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

using namespace lumo;

class TFuzzTranscoder : public TCustomFFmpegOpt {
 protected:
  int VHook(TFileOptions *, const std::string &, const std::string &) override { return 0; }
  void SetVideoHookBitsPixel(int) override {}
};

// The capture format's private options, so that names route to the format layer as with gdicapture.
struct TCaptureOptions {
  const AVClass *Class;
  char *Offset;
  int Flags;
};

const AVOption kCaptureOptions[] = {
    {"capture_offset",
     "offset",
     offsetof(TCaptureOptions, Offset),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     AV_OPT_FLAG_DECODING_PARAM,
     nullptr},
    {"capture_flags",
     "",
     offsetof(TCaptureOptions, Flags),
     AV_OPT_TYPE_FLAGS,
     {.i64 = 7},
     INT_MIN,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     "capture_flags"},
    {"cursor",
     "capture cursor",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = 4},
     INT_MIN,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     "capture_flags"},
    {nullptr, nullptr, 0, AV_OPT_TYPE_CONST, {.i64 = 0}, 0, 0, 0, nullptr},
};

AVClass MakeClass() {
  AVClass cls{};
  cls.class_name = "CaptureOptionsFuzz";
  cls.item_name = av_default_item_name;
  cls.option = kCaptureOptions;
  cls.version = LIBAVUTIL_VERSION_INT;
  return cls;
}
const AVClass kCaptureClass = MakeClass();

AVInputFormat MakeFormat() {
  AVInputFormat fmt{};
  fmt.name = "lumo_capture_fuzz";
  fmt.flags = AVFMT_NOFILE;
  fmt.priv_class = &kCaptureClass;
  return fmt;
}
const AVInputFormat kCaptureFormat = MakeFormat();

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
  RegisterInputFormat(&kCaptureFormat);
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
  FFLogger().SetLogLevel(llInfo);
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}
