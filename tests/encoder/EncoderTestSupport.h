#pragma once
// Clips made at test time with the ffmpeg program, a recorder of terminate events that pumps the
// main thread's queue, and helpers to read files back.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/FFEncode.h"

namespace lumo::test {

// A fresh folder for the running test, of this process alone (test runs of other builds may run
// at the same time).
std::string TempDir();
// A clip of seconds at 25 fps, 160x120, made once per path; with audio a 1 kHz stereo tone.
std::string MakeClip(const std::string &name, double seconds, bool audio = false);
std::string RunCommand(const std::string &command);
// One MD5 per decoded video frame of the file (ffmpeg's framemd5).
std::vector<std::string> FrameHashes(const std::string &path);
std::string Probe(const std::string &path, const std::string &stream, const std::string &entry);

// Collects terminate events; Wait pumps the main thread's queue until the final event came.
class TTerminateLog {
 public:
  explicit TTerminateLog(TCustomEncoder &encoder);
  bool WaitFinal(std::chrono::seconds limit = std::chrono::seconds(60));
  std::vector<TTerminateInfo> Events();

 private:
  std::mutex eventsLock_;
  std::vector<TTerminateInfo> events_;
};

// Adds a task reading input (with its options) and writing output; returns the task index.
int AddJob(TCustomEncoder &encoder, const std::string &input, const std::string &inputOptions,
           const std::string &output, const std::string &outputOptions, TOutputOptions *hooks = nullptr);

}  // namespace lumo::test

namespace lumo::test {

// Collects the logger's lines while alive.
class TLogLines {
 public:
  TLogLines();
  ~TLogLines();
  bool Contains(const std::string &text);

 private:
  std::mutex linesLock_;
  std::vector<std::string> lines_;
};

}  // namespace lumo::test
