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
double VideoSpan(const std::string &path, double framePeriod, const std::string &stream = "v");
// Runs command and returns its standard output.
std::string RunCommand(const std::string &command);
// ffprobe's value of entry for the first stream of type ("v" or "a"), or of the format.
std::string Probe(const std::string &path, const std::string &stream, const std::string &entry);

class TTestFFmpeg : public TCustomFFmpeg {
 public:
  TTestFFmpeg() { BuildOptionTable(); }
  // OpenInput / OpenOutput with a fresh TFileOptions, as the encoder component calls them; a
  // failure fails the test with LastErrMsg.
  void Input(const std::string &options, const std::string &filename);
  void Output(const std::string &options, const std::string &filename, bool join = false);
  // Adds an input opened by the test itself (its own I/O), with the records OpenInput makes.
  void AddOpenedInput(AVFormatContext *ic);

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
