// libFuzzer target: the "gdicapture" input's name and its options, checked as read_header checks
// them before it opens any device. The input is the input name, then options as 0x01-separated
// "key=value" texts set through the input's AVOptions (a text without "=" is a key set to "").
//
// After the checks the values are used as the set-up uses them (wave format, buffer size, bit
// rates), so that the sanitizers see every overflow a bad value could cause there.
//
// Build and run from the repository root like the option parser's target (see README "Fuzzing"):
//   (cd /tmp/lumo-fuzz && LSAN_OPTIONS=suppressions=$OLDPWD/tests/lsan.supp
//     $OLDPWD/build-fuzz/bin/capture_option_fuzzer -max_total_time=600 -timeout=10 capture-corpus
//     $OLDPWD/engine/fuzz/capture-corpus)                        (one command line)

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/CaptureContext.h"
#include "capture/CaptureOptions.h"
#include "capture/CaptureResources.h"
#include "capture/GDICapture.h"
#include "capture/PauseFlag.h"
#include "capture/WaveRecorder.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

using namespace lumo;

void QuietFFmpegLog(void *, int, const char *, va_list) {}

// One registered flag, so that a fuzzed "pause_pointer" can also name a real one.
TPauseFlag *registeredFlag = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  av_log_set_callback(QuietFFmpegLog);
  registeredFlag = new TPauseFlag();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos) return -1;
  const size_t firstSplit = text.find('\x01');
  const std::string name = text.substr(0, firstSplit);

  AVFormatContext *s = avformat_alloc_context();
  auto *c = static_cast<TCaptureContext *>(av_mallocz(sizeof(TCaptureContext)));
  if (!s || !c) {
    av_free(c);
    avformat_free_context(s);
    return 0;
  }
  c->avClass = GDICaptureInputFormat()->priv_class;
  av_opt_set_defaults(c);
  c->formatContext = s;
  TCaptureResources owned;
  c->owned = &owned;

  for (size_t at = firstSplit; at != std::string::npos;) {
    const size_t next = text.find('\x01', at + 1);
    const std::string option = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
    const size_t eq = option.find('=');
    const std::string key = option.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
    av_opt_set(c, key.c_str(), value.c_str(), 0);
  }

  int result = ParseInputName(c, name.c_str());
  if (result == 0) result = ResolvePauseFlag(c);
  if (result == 0 && c->videoOn) {
    result = CheckVideoOptions(c);
    if (result == 0) {
      // The bit rate of the largest frame the checked size allows.
      const int64_t side = std::max(c->requestedWidth, c->requestedHeight);
      const double frameBytes = static_cast<double>(side) * side * 4;
      volatile const long long bitRate = std::llround(frameBytes * c->frameRate.num / c->frameRate.den * 8.0);
      (void)bitRate;
      volatile const bool paused = PauseFlagSet(c);
      (void)paused;
    }
  }
  if (result == 0 && c->audioOn) {
    result = CheckAudioOptions(c);
    if (result == 0) {
      const platform::pulse::TWaveFormat format = MakeWaveFormat(c->channels, c->sampleRate, c->bitsPerSample);
      volatile const int buffer = WaveBufferSize(c->bufferSize, format.blockAlign);
      volatile const int64_t bitRate = static_cast<int64_t>(c->sampleRate) * c->channels * c->bitsPerSample;
      (void)buffer;
      (void)bitRate;
    }
  }

  av_opt_free(c);
  av_free(c);
  avformat_free_context(s);
  return 0;
}
