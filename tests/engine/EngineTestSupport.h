#pragma once
// Shared fixture of the engine tests: a transcoder with its table, a logger that keeps every
// line, and a parse helper.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/FFLog.h"
#include "engine/FFmpegOpt.h"

namespace lumo::test {

// The transcoder with the two virtual operations the encoder component supplies later.
class TTestTranscoder : public TCustomFFmpegOpt {
 public:
  std::vector<std::string> VHookArgs;
  int BitsPixel = 0;

 protected:
  int VHook(TFileOptions *, const std::string &, const std::string &arg) override {
    VHookArgs.push_back(arg);
    return 0;
  }
  void SetVideoHookBitsPixel(int bitsPixel) override { BitsPixel = bitsPixel; }
};

struct TLogLine {
  TLogLevel Level;
  std::string Text;
};

// An input format with the capture format's private options ("capture_offset", the flag set
// "capture_flags") and one of its own ("fixture_depth"), registered for each test so that names
// route to the format layer.
const AVInputFormat *CaptureOptionsFormat();

// Sets opts on an object of the capture options class the way opening the input does; what the
// class did not take stays in rest.
struct TCaptureValues {
  std::string Offset;
  int Flags = 0;
  TAVDict Rest;
};
TCaptureValues ConsumeCaptureOptions(const TAVDict &opts);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Parses options into fo_ after initialising it; the result of ParseFileOptions.
  int Parse(const std::string &options, const std::string &label = "output file", const std::string &presets = "");
  // Whether a line with exactly this level and text was logged.
  bool Logged(TLogLevel level, const std::string &text) const;
  std::string LogDump() const;

  std::unique_ptr<TRORuvodo> logger_;
  std::vector<TLogLine> lines_;
  std::unique_ptr<TTestTranscoder> job_;
  TFileOptions fo_;
};

// The values of a per-stream list as (specifier, value) pairs.
template <class T>
std::vector<std::pair<std::string, T>> Values(const TSpecList &list) {
  std::vector<std::pair<std::string, T>> out;
  for (const TSpecValue &e : list) out.emplace_back(e.Specifier, std::get<T>(e.Value));
  return out;
}

}  // namespace lumo::test
