// Live capture tasks (gdicapture on the test display and sound server): pause and resume, a stop
// while the encoder runs behind, stop while paused, and many short tasks one after another leaving
// nothing behind.

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "EncoderTestSupport.h"
#include "ProcessResources.h"
#include "TonePlayer.h"
#include "base/MainThreadCall.h"

namespace lumo::test {
namespace {

const char kInput[] = "video=0:audio=-1";
const char kInputText[] =
    " -f gdicapture  -capture_offset 0,0 -capture_flags +client+cursor  -s 640x480 -r 25 -ar 44100 -ac 2 "
    "-sample_fmt s16 ";
const char kOutputText[] = " -c:v mpeg4 -c:a pcm_s16le -qscale 6 -async 1 -vsync 1 ";

using Clock = std::chrono::steady_clock;

// The file may be this much shorter than the recording's wall clock up to the stop: the frame and
// the sound buffer in hand at the stop, and on a loaded machine (or under the sanitizers) the first
// picture's hook, which starts the wall clock, runs behind the capture.
constexpr double kShorterBy = 1.2;
// ...and this much longer than the wall clock up to the stop's return: the wall clock starts with
// the first decoded picture, a little after its capture.
constexpr double kLongerBy = 0.4;

using LiveTasks = TLiveEncoderFixture<::testing::Test>;

// -1 for an empty or "N/A" value.
double Seconds(const std::string &text) {
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? -1 : value;
}

TEST_F(LiveTasks, PauseKeepsNothingAndResumesInSync) {
  TTonePlayer tone;
  // The player needs a while before its sound reaches the sink.
  Pump(std::chrono::milliseconds(2000));
  TTerminateLog events(encoder_);
  const std::string out = dir_ + "/paused.mkv";
  // The recording's wall clock starts with its first picture, so that the time the encoders take
  // to open (long under the sanitizers) does not count.
  std::atomic<Clock::rep> firstPicture{0};
  encoder_.OnFrameInputHook = [&](void *, PFrameHookInfo) {
    Clock::rep none = 0;
    firstPicture.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  };
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.FrameInputHook = true;
  ASSERT_EQ(AddJob(encoder_, kInput, kInputText, out, kOutputText, &hooks), 0);
  const auto started = Clock::now();
  encoder_.StartTask(1);
  while (firstPicture == 0 && Clock::now() - started < std::chrono::seconds(20)) {
    MainThreadCaller().WaitAndProcess(10);
  }
  ASSERT_NE(firstPicture, 0) << "no picture within 20 s";
  const Clock::time_point start{Clock::duration(firstPicture.load())};
  Pump(std::chrono::milliseconds(1500));
  const auto pausedAt = Clock::now();
  encoder_.Pause();
  EXPECT_TRUE(encoder_.Paused());
  EXPECT_TRUE(encoder_.Task(0)->Held());
  Pump(std::chrono::milliseconds(2000));
  encoder_.Resume();
  const double paused = std::chrono::duration<double>(Clock::now() - pausedAt).count();
  EXPECT_FALSE(encoder_.Task(0)->Held());
  // Long enough for the worker to work off what queued up meanwhile.
  Pump(std::chrono::milliseconds(3000));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  encoder_.Stop(true);
  // The worker goes on until it sees the stop.
  const double wallStopped = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(events.WaitFinal());
  ASSERT_EQ(events.Events().size(), 2u);
  EXPECT_FALSE(events.Events()[0].Exception) << events.Events()[0].ExceptionMsg;

  // Nothing was captured while paused, and the recording went on after it with no gap: both
  // streams hold the unpaused time.
  const double unpaused = wall - paused;
  const double unpausedStopped = wallStopped - paused;
  const double duration = Seconds(Probe(out, "", "duration"));
  EXPECT_GT(duration, unpaused - kShorterBy);
  EXPECT_LT(duration, unpausedStopped + kLongerBy);
  const std::string lastVideo =
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + out +
                 "' | sort -n | tail -1");
  EXPECT_GT(Seconds(lastVideo), unpaused - kShorterBy);
  EXPECT_LT(Seconds(lastVideo), unpausedStopped + kLongerBy);
  const std::string raw = RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -ac 1 -f s16le -");
  EXPECT_GT(raw.size() / 2 / 44100.0, unpaused - kShorterBy);
  EXPECT_LT(raw.size() / 2 / 44100.0, unpausedStopped + kLongerBy);
  // The picture and the sound end together: the pause moved neither against the other.
  EXPECT_NEAR(Seconds(lastVideo), raw.size() / 2 / 44100.0, 0.3);
  // Once the tone has reached the recording (the monitor source starts late), no quarter second
  // of it is silent.
  const int16_t *s = reinterpret_cast<const int16_t *>(raw.data());
  const size_t n = raw.size() / 2;
  const size_t window = 44100 / 4;
  int silentWindows = 0;
  std::string silentAt;
  bool toneSeen = false;
  for (size_t at = 0; at + window + 22050 < n; at += window) {
    int peak = 0;
    for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    toneSeen = toneSeen || peak >= 1000;
    if (toneSeen && peak < 1000) {
      ++silentWindows;
      silentAt += " " + std::to_string(at / 44100.0);
    }
  }
  EXPECT_TRUE(toneSeen);
  EXPECT_EQ(silentWindows, 0) << "silent quarter seconds from" << silentAt << " of " << n / 44100.0;
}

// While the encoder runs behind the capture, the capture's queue holds the last second and more
// at the stop; all of it reaches the file, however long reading it takes. The realtime filter
// holds the job at half the capture's speed.
TEST_F(LiveTasks, AStopWritesWhatTheCaptureQueuedWhileTheEncoderRanBehind) {
  constexpr auto kRecorded = std::chrono::milliseconds(4000);
  // The file may end this much before the stop: the frame and the sound buffer in hand at it.
  constexpr double kEndsBeforeStopBy = 0.5;
  TTerminateLog events(encoder_);
  const std::string out = dir_ + "/behind.mkv";
  std::atomic<bool> pictured{false};
  encoder_.OnFrameInputHook = [&](void *, PFrameHookInfo) { pictured = true; };
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.FrameInputHook = true;
  ASSERT_EQ(AddJob(encoder_, kInput, kInputText, out, std::string(kOutputText) + " -vf realtime=speed=0.5 ", &hooks),
            0);
  const auto started = Clock::now();
  encoder_.StartTask(1);
  while (!pictured && Clock::now() - started < std::chrono::seconds(20)) MainThreadCaller().WaitAndProcess(10);
  ASSERT_TRUE(pictured) << "no picture within 20 s";
  Pump(kRecorded);
  encoder_.Stop(true);
  ASSERT_TRUE(events.WaitFinal());
  ASSERT_EQ(events.Events().size(), 2u);
  EXPECT_FALSE(events.Events()[0].Exception) << events.Events()[0].ExceptionMsg;
  const double recorded = std::chrono::duration<double>(kRecorded).count();
  const std::string lastVideo =
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + out +
                 "' | sort -n | tail -1");
  EXPECT_GT(Seconds(lastVideo), recorded - kEndsBeforeStopBy);
  const std::string raw = RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a -ac 1 -f s16le -");
  EXPECT_GT(raw.size() / 2 / 44100.0, recorded - kEndsBeforeStopBy);
}

TEST_F(LiveTasks, StopWhilePausedEndsAtOnce) {
  TTerminateLog events(encoder_);
  const std::string out = dir_ + "/stopped.mkv";
  ASSERT_EQ(AddJob(encoder_, kInput, kInputText, out, kOutputText), 0);
  encoder_.StartTask(1);
  Pump(std::chrono::milliseconds(1000));
  encoder_.Pause();
  Pump(std::chrono::milliseconds(500));
  const auto before = Clock::now();
  encoder_.Stop(true);
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(3));
  ASSERT_TRUE(events.WaitFinal());
  const auto list = events.Events();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].TaskIndex, 0);
  EXPECT_FALSE(list[0].Finished);
  EXPECT_FALSE(list[0].Exception) << list[0].ExceptionMsg;
  EXPECT_EQ(list[1].TaskIndex, -1);
  EXPECT_GT(Seconds(Probe(out, "", "duration")), 0.5);
}

struct TResources {
  int Threads;
  int Fds;
  int Shm;
  bool operator==(const TResources &) const = default;
};

TResources Resources() {
  return {CountEntries("/proc/self/task"), CountEntries("/proc/self/fd"), OwnShmSegments()};
}

std::ostream &operator<<(std::ostream &os, const TResources &r) {
  return os << r.Threads << " threads, " << r.Fds << " fds, " << r.Shm << " shm segments";
}

TEST_F(LiveTasks, FiftyShortTasksLeaveNothingBehind) {
  TTerminateLog events(encoder_);
  constexpr int kTasks = 50;
  TResources baseline{};
  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    encoder_.ClearTasks();
    ASSERT_EQ(AddJob(encoder_, kInput, kInputText, dir_ + "/short.mkv", kOutputText), 0);
    encoder_.StartTask(1);
    Pump(std::chrono::milliseconds(150));
    encoder_.Stop(true);
    ASSERT_TRUE(events.WaitFinal());
    encoder_.ClearTasks();
    // The first run may set up what the process keeps (the logger, FFmpeg's tables).
    if (i == 0) baseline = Resources();
  }
  EXPECT_EQ(Resources(), baseline);
  EXPECT_EQ(baseline.Shm, 0);
  const auto list = events.Events();
  ASSERT_EQ(list.size(), 2u * kTasks);
  for (const TTerminateInfo &info : list) EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
}

}  // namespace
}  // namespace lumo::test
