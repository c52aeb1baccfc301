#pragma once
// A transcoder whose input and output records are filled by hand (the way file setup fills them),
// clips made at test time with the ffmpeg program, and a log capture.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/FFLog.h"
#include "engine/FFmpeg.h"

namespace lumo::test {

// Makes a clip of seconds with a test picture and, with audio, a 1 kHz stereo tone.
void MakeClip(const std::string &path, double seconds, bool audio = true, const std::string &extra = "");
std::string TempFile(const std::string &name);
// Seconds from the first video packet to the end of the last (framePeriod where the file
// gives no duration).
double VideoSpan(const std::string &path, double framePeriod);
// Runs command and returns its standard output.
std::string RunCommand(const std::string &command);
// ffprobe's value of entry for the first stream of type ("v" or "a"), or of the format.
std::string Probe(const std::string &path, const std::string &stream, const std::string &entry);

struct TOutputSpec {
  std::string Format;
  std::string VideoCodec;  // empty: no video; "copy": stream copy
  std::string AudioCodec;  // empty: no audio
  int Width = 0;
  int Height = 0;
  AVRational FrameRate{0, 0};
  int SampleRate = 0;
  int Channels = 0;
  std::vector<std::pair<std::string, std::string>> VideoOpts;
  std::vector<std::pair<std::string, std::string>> AudioOpts;
  std::string VideoFilter;
  int64_t RecordingTime = INT64_MAX;
};

class TTestFFmpeg : public TCustomFFmpeg {
 public:
  // Opens path as the next input; every stream gets its decoder.
  void AddInput(const std::string &path, bool rateEmu = false);
  // Opens path as an output with one stream per wanted media type, taken from the first input
  // stream of that type.
  void AddOutput(const std::string &path, const TOutputSpec &spec);

  // Set by a test: the output hook raises IOBroken once this many frames were written.
  int StopAfterOutputFrames = -1;
  int OutputHookCalls = 0;

 protected:
  bool HasVideoOutputHook() const override { return StopAfterOutputFrames >= 0; }
  void VideoOutputHook(AVFrame *, int64_t, int64_t) override {
    if (++OutputHookCalls >= StopAfterOutputFrames) IOBroken = true;
  }
};

// Collects the logger's lines while alive.
class TLogCapture {
 public:
  explicit TLogCapture(TLogLevel level = llVerbose);
  ~TLogCapture();
  std::vector<std::string> Lines();
  bool Contains(const std::string &text);
  int Count(const std::string &text);

 private:
  std::mutex linesLock_;
  std::vector<std::string> lines_;
};

}  // namespace lumo::test
