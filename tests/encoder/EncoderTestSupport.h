#pragma once
// Clips shared by the encoder tests, a live encoder fixture, and a recorder of terminate events
// that pumps the main thread's queue.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Command.h"
#include "LogCapture.h"
#include "Media.h"
#include "base/MainThreadCall.h"
#include "encoder/FFEncode.h"

namespace lumo::test {

// A fresh folder for the running test, of this process alone (test runs of other builds may run
// at the same time).
std::string TempDir();

// A fixture with an encoder on the test display and sound server, its libraries loaded, and a fresh
// folder; Base is ::testing::Test or a ::testing::TestWithParam.
template <class Base>
class TLiveEncoderFixture : public Base {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under scripts/test-env (lumo_env_start)";
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "no sound server: run under scripts/test-env (lumo_env_start)";
    MainThreadCaller();
    ASSERT_TRUE(encoder_.LoadLibraries("LibAV")) << encoder_.LastErrorMessage;
    dir_ = TempDir();
  }
  // Runs the main thread's queue for span.
  void Pump(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) MainThreadCaller().WaitAndProcess(5);
  }
  TFFEncoder encoder_;
  std::string dir_;
};
// A clip of seconds at 25 fps, 160x120 in lossless ffv1, made once per name for all tests of the
// machine; with audio a 1 kHz stereo tone. Returns its path.
std::string SharedClip(const std::string &name, double seconds, bool audio = false);
// One MD5 per decoded video frame of the file (ffmpeg's framemd5).
std::vector<std::string> FrameHashes(const std::string &path);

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
