// The sound server dies while recording: the reader is told once, with a message naming what
// failed, and the picture goes on. The test starts a sound server of its own and kills it, so that
// the shared one of the other tests stays.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include "LogCollector.h"

extern "C" {
#include <libavutil/opt.h>
}
// clang-format on

namespace lumo {
namespace {

using test::TCaptureInput;

// A PulseAudio server with a null sink in a folder of its own, for this process alone.
class TPrivateSoundServer {
 public:
  // Starts the server as a child process, then asks it for its info up to 100 times, 50 ms apart,
  // so a server that never answers costs at least 5 s. If the folder can't be made or no answer
  // comes, ready_ stays false, and the test has to check Ready() before going on.
  TPrivateSoundServer() {
    char pattern[] = "/tmp/lumo-pulse-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    socket_ = dir_ + "/pulse.sock";
    pid_ = fork();
    // The variables are set in the child alone, so the test process keeps its own HOME and runtime
    // folder. execlp returns only when it fails; _exit then ends the child without running the
    // exit handlers it inherited from the test.
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
      setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
      setenv("HOME", dir_.c_str(), 1);
      const std::string sink = "--load=module-null-sink sink_name=private_null rate=44100 channels=2";
      const std::string protocol = "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
      execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=0", sink.c_str(), protocol.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    previous_ = std::getenv("PULSE_SERVER") != nullptr ? std::getenv("PULSE_SERVER") : "";
    // Clients in this process that name no server now connect here, so the object must exist
    // before the capture input is opened.
    setenv("PULSE_SERVER", Address().c_str(), 1);
    for (int i = 0; i < 100 && !ready_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ready_ = std::system(("pactl -s " + Address() + " info >/dev/null 2>&1").c_str()) == 0;
    }
    // The capture input is opened with "audio=-1", the default source, which has to be the monitor
    // of the null sink.
    if (ready_) std::system(("pactl -s " + Address() + " set-default-source private_null.monitor").c_str());
  }
  ~TPrivateSoundServer() {
    Kill();
    setenv("PULSE_SERVER", previous_.c_str(), 1);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  bool Ready() const { return ready_; }
  std::string Address() const { return "unix:" + socket_; }
  // waitpid returns once the process is really gone and leaves no zombie. Setting pid_ to -1 makes
  // the destructor's second call do nothing.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string dir_, socket_, previous_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(SoundServerLossTest, TheReaderIsToldOnceAndThePictureGoesOn) {
  ASSERT_TRUE(test::DisplayPresent());
  TPrivateSoundServer server;
  ASSERT_TRUE(server.Ready()) << "the private sound server did not start";
  test::TLogCollector log;
  TCaptureInput input("video=0:audio=-1", {{"video_size", "64x64"}, {"capture_flags", "0"}, {"framerate", "25"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int sound = 0;
  for (int i = 0; i < 200 && sound < 3; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    if (pkt->stream_index == 1) ++sound;
    av_packet_unref(pkt);
  }
  ASSERT_EQ(sound, 3) << "no sound before the server was killed";
  server.Kill();
  int errors = 0, error = 0, videoAfter = 0;
  for (int i = 0; i < 400 && videoAfter < 25; ++i) {
    const int result = av_read_frame(input.context(), pkt);
    if (result == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (result < 0) {
      ++errors;
      error = result;
      continue;
    }
    if (errors > 0 && pkt->stream_index == 0) ++videoAfter;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  EXPECT_EQ(errors, 1) << log.All();
  EXPECT_EQ(error, AVERROR(EIO));
  EXPECT_EQ(videoAfter, 25) << "the picture stopped with the sound";
  const std::string reason =
      "Connection terminated (while recording from PulseAudio server \"" + server.Address() + "\")";
  EXPECT_TRUE(log.Has(reason + "\n", AV_LOG_ERROR)) << log.All();
  // The reader can name the cause in its own error.
  uint8_t *given = nullptr;
  ASSERT_GE(av_opt_get(input.context(), "failure_reason", AV_OPT_SEARCH_CHILDREN, &given), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(given), reason.c_str());
  av_free(given);
}

}  // namespace
}  // namespace lumo
