#pragma once
// A transcoder whose input and output records are filled by hand (the way file setup fills them),
// and the span of a file's video.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Command.h"
#include "LogCapture.h"
#include "Media.h"
#include "base/FFLog.h"
#include "engine/FFmpeg.h"

namespace lumo::test {

std::string TempFile(const std::string &name);
// Seconds from the first video packet to the end of the last (framePeriod where the file
// gives no duration).
double VideoSpan(const std::string &path, double framePeriod, const std::string &stream = "v");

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

}  // namespace lumo::test
