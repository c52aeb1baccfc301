// Failures of the input's open, one row per message, and what is left after close: no thread, X
// connection, shared-memory segment, file descriptor or PulseAudio stream of the input.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include "ProcessResources.h"
#include <X11/extensions/XRes.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include "Command.h"
#include "LogCollector.h"
// clang-format on

namespace lumo {
namespace {

using test::TCaptureInput;

// One open that must fail. The message may be just the start of the logged text where the rest
// depends on the server, and the result is the negative code the open must return.
struct TErrorCase {
  const char *url;
  std::map<std::string, std::string> options;
  std::string message;
  int result;
};

class CaptureErrorsTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so a missing display or sound server
  // shows up as a failure and not as a skipped test.
  void SetUp() override { ASSERT_TRUE(test::DisplayPresent() && test::SoundServerPresent()); }
};

TEST_F(CaptureErrorsTest, EachFailureGivesItsMessageAndCode) {
  const TErrorCase cases[] = {
      {"screen", {}, "Invalid parameters, it should be \"video=hwnd:audio=device_id\"\n", AVERROR(EINVAL)},
      {"video=abc", {}, "Failed to parse \"video=abc\": 'abc' is not a valid integer value\n", AVERROR(EINVAL)},
      {"video=0:audio=x",
       {},
       "Failed to parse \"video=0:audio=x\": 'x' is not a valid integer value\n",
       AVERROR(EINVAL)},
      {"video=0", {{"framerate", "abc"}}, "Could not parse framerate \"abc\".\n", AVERROR(EINVAL)},
      {"video=0", {{"video_size", "abc"}}, "Could not parse video size \"abc\".\n", AVERROR(EINVAL)},
      {"video=0", {{"capture_offset", "10,20x"}}, "Could not parse capture-offset \"10,20x\".\n", AVERROR(EINVAL)},
      {"video=0", {{"capture_offset", "0,1081"}}, "Invalid properties, aborting.\n", AVERROR(EIO)},
      {"video=123456789",
       {},
       "Could not get window DC: GetDC() or GetWindowDC() error 3. no window 123456789 on display \"" +
           std::string(std::getenv("DISPLAY")) + "\": BadWindow (invalid Window parameter).\n",
       AVERROR(EIO)},
      {"audio=-1",
       {{"sample_fmt", "s32"}},
       "Invalid sample format: \"s32\", it should be u8 or s16\n",
       AVERROR(EINVAL)},
      {"audio=-1", {{"sample_rate", "0"}}, "Invalid sample rate 0\n", AVERROR(EINVAL)},
      {"audio=-1", {{"channels", "0"}}, "Invalid channels 0\n", AVERROR(EINVAL)},
      {"audio=-1", {{"wavebufsize", "3"}}, "Error allocating wave buffer memory.\n", AVERROR(EIO)},
      // The platform's text, then what failed and on which server.
      {"audio=99", {}, "No such entity (asking for the format of device 99 on PulseAudio server", AVERROR(EIO)},
      // The second source of a sum is checked as the first is.
      {"audio=-1+99", {}, "No such entity (asking for the format of device 99 on PulseAudio server", AVERROR(EIO)},
      {"audio=99+monitor", {}, "No such entity (asking for the format of device 99 on PulseAudio server", AVERROR(EIO)},
      // More channels than the sound server takes are refused before it is asked.
      {"audio=-1", {{"channels", "100"}}, "Invalid channels 100\n", AVERROR(EINVAL)},
      {"video=0:audio=99", {{"capture_flags", "showframe+cursor"}}, "No such entity (", AVERROR(EIO)},
  };
  for (const TErrorCase &row : cases) {
    // Each row gets its own collector, made before the input, so that it hears the open and a
    // message of an earlier row cannot satisfy this one.
    test::TLogCollector log;
    TCaptureInput input(row.url, row.options);
    EXPECT_EQ(input.Result(), row.result) << row.url << ": " << row.message;
    EXPECT_TRUE(log.Has(row.message, AV_LOG_ERROR)) << row.message << " got:\n" << log.All();
  }
}

TEST_F(CaptureErrorsTest, UnreachableSoundServerIsReported) {
  // Copied into a string because the setenv below may invalidate the pointer getenv returns.
  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/lumo-no-server", 1);
  {
    test::TLogCollector log;
    TCaptureInput input("audio=-1", {});
    EXPECT_EQ(input.Result(), AVERROR(EIO));
    // The server is named, so that a user knows which one is missing.
    EXPECT_TRUE(
        log.Has("Connection refused (asking for the sources of PulseAudio server "
                "\"unix:/nonexistent/lumo-no-server\")\n",
                AV_LOG_ERROR))
        << log.All();
  }
  // The environment belongs to the whole process: later tests and the pactl commands they start
  // would otherwise look for the server that does not exist.
  setenv("PULSE_SERVER", server.c_str(), 1);
}

// The number the command prints first, or -1.
int Run(const std::string &command) {
  int value = -1;
  // sscanf returns 0 when the output does not begin with a number and EOF when it is empty; both
  // end as -1.
  if (std::sscanf(test::RunCommand(command).c_str(), "%d", &value) != 1) value = -1;
  return value;
}

// Threads, descriptors and shared-memory segments are this process's own, while the other three
// are totals of the servers, so another program that connects or leaves during a test changes them
// too.
struct TResources {
  int threads, fds, xClients, shmSegments, sourceOutputs, pulseClients;
  bool operator==(const TResources &) const = default;
};

// Lets a failed comparison print the six counts by name in place of raw bytes.
std::ostream &operator<<(std::ostream &out, const TResources &r) {
  return out << "threads " << r.threads << ", fds " << r.fds << ", X clients " << r.xClients << ", shm segments "
             << r.shmSegments << ", source outputs " << r.sourceOutputs << ", sound clients " << r.pulseClients;
}

// The figures are meant for comparison only: whatever the counting itself adds, such as the pactl
// process being a sound client, is part of every count. The caller passes an open display so that
// no X connection comes and goes here.
TResources Count(Display *display) {
  TResources r{};
  r.threads = test::CountEntries("/proc/self/task");
  r.fds = test::CountEntries("/proc/self/fd");
  XResClient *clients = nullptr;
  XResQueryClients(display, &r.xClients, &clients);
  // The array was allocated by the query and belongs to the caller; only its length is of use.
  XFree(clients);
  r.shmSegments = test::OwnShmSegments();
  r.sourceOutputs = Run("pactl list short source-outputs | wc -l");
  r.pulseClients = Run("pactl list short clients | wc -l");
  return r;
}

// The servers drop a client a moment after its connection closed.
TResources CountSettled(Display *display, const TResources &expected) {
  TResources now = Count(display);
  // Up to 40 pauses of 50 ms, so about 2 s plus the time of the counts. If the counts never match,
  // the last one is returned and the caller's comparison shows what was left.
  for (int i = 0; i < 40 && !(now == expected); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = Count(display);
  }
  return now;
}

TEST_F(CaptureErrorsTest, CloseLeavesNothingOfTheInput) {
  // Opened before the first count, so that its own X connection is in both sides of the
  // comparison.
  test::TTestDisplay screen;
  const TResources before = Count(screen.display());
  {
    TCaptureInput input("video=0:audio=-1", {{"capture_flags", "showframe+cursor"}, {"video_size", "320x240"}});
    ASSERT_EQ(input.Result(), 0);
    const TResources open = Count(screen.display());
    // These checks prove that the open input really holds resources; without them the final
    // comparison could pass for an input that had taken none. Only the recording stream has an
    // exact number, one for the single audio device.
    EXPECT_GT(open.threads, before.threads);
    EXPECT_GT(open.xClients, before.xClients);
    EXPECT_GT(open.shmSegments, before.shmSegments);
    EXPECT_EQ(open.sourceOutputs, before.sourceOutputs + 1);
    AVPacket *pkt = av_packet_alloc();
    // Reading some packets first means that the close has to stop a capture that is already
    // delivering.
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(input.Read(pkt));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // Made just before the close, so the text found below was logged by the close and not by the
    // open.
    test::TLogCollector log;
    input.Close();
    EXPECT_TRUE(log.Has("Count of GDI objects: "));
  }
  EXPECT_EQ(CountSettled(screen.display(), before), before);
}

TEST_F(CaptureErrorsTest, FailedOpenLeavesNothingOfTheInput) {
  test::TTestDisplay screen;
  const TResources before = Count(screen.display());
  // Every row asks for video as well and is refused for its audio part, so whatever the video part
  // had taken by then must be given back too.
  const TErrorCase cases[] = {
      {"video=0:audio=99", {{"capture_flags", "showframe+cursor"}}, "No such entity (", AVERROR(EIO)},
      {"video=0:audio=-1", {{"sample_fmt", "s32"}}, "Invalid sample format", AVERROR(EINVAL)},
      {"video=0:audio=-1", {{"wavebufsize", "2"}}, "Error allocating wave buffer memory.\n", AVERROR(EIO)},
  };
  for (const TErrorCase &row : cases) {
    TCaptureInput input(row.url, row.options);
    EXPECT_EQ(input.Result(), row.result);
  }
  // Counted once after all the rows: something left by each of the three opens would add up to a
  // larger difference.
  EXPECT_EQ(CountSettled(screen.display(), before), before);
}

// Last: takes the only sink (and so every source) away from the sound server, then restores it.
TEST_F(CaptureErrorsTest, LostSourceAndServerWithoutSources) {
  TCaptureInput recording("audio=-1", {{"wavebufsize", "4410"}});
  ASSERT_EQ(recording.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  // A packet must arrive before the sink is unloaded, which proves that the recording was running
  // when its source went away.
  ASSERT_TRUE(recording.Read(pkt));
  av_packet_unref(pkt);
  test::TLogCollector lostLog;
  ASSERT_EQ(std::system("pactl unload-module module-null-sink"), 0);
  // A source that goes away while recording is an error for the reader, not the end of the stream.
  int result = 0;
  // Packets captured before the loss may still come out first, and EAGAIN counts as one more try:
  // results of 0, EAGAIN and EIO end the loop at the third read. Ten reads without an error leave
  // the result at 0 or above, and the check below fails.
  for (int i = 0; i < 10 && result >= 0; ++i) {
    result = av_read_frame(recording.context(), pkt);
    av_packet_unref(pkt);
    if (result == AVERROR(EAGAIN)) result = 0;
  }
  av_packet_free(&pkt);
  EXPECT_EQ(result, AVERROR(EIO)) << lostLog.All();
  EXPECT_TRUE(lostLog.Has("Entity killed (while recording from PulseAudio server", AV_LOG_ERROR)) << lostLog.All();
  recording.Close();
  {
    // The server still answers but has no source left, so this open must fail with a different
    // message from that of an unreachable server.
    test::TLogCollector log;
    TCaptureInput input("audio=-1", {});
    EXPECT_EQ(input.Result(), AVERROR(EIO));
    EXPECT_TRUE(log.Has("No wave audio recording devices found.\n", AV_LOG_ERROR)) << log.All();
  }
  // Loading the sink also brings back its monitor, the source that the tests record from. The
  // commands are chained, so a failure in any of them gives a status other than 0.
  ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=lumo_null rate=44100 channels=2 >/dev/null && "
                        "pactl set-default-sink lumo_null && pactl set-default-source lumo_null.monitor"),
            0);
}

}  // namespace
}  // namespace lumo
