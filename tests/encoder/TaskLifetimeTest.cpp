// Tasks meeting the main thread at their edges: a start that meets a stop, and an encoder
// destroyed while its task runs. Both run many rounds, so that the thread sanitizer build sees
// every order of the two sides.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EncoderTestSupport.h"
#include "base/MainThreadCall.h"
#include "platform/Event.h"

namespace lumo::test {
namespace {

using Clock = std::chrono::steady_clock;

const char *const kOut = "-c:v ffv1";

// A stop waits for the worker to close its file; far more than that takes on a loaded machine.
constexpr auto kStopLimit = std::chrono::seconds(20);

// The worker of task 0 starting task 1 while the main thread stops the run (the worker's start
// of the next task is the same call). Either the stop comes first, and task 1 never runs, or the
// start does, and the stop ends it: task 1 reports its end exactly once, as stopped, the final
// event finds no task running, and no frame reaches a hook once the waiting stop has returned.
TEST(EncoderStop, StartMeetingAStopIsStoppedOnce) {
  constexpr int kRounds = 60;
  // The starting side waits this much longer in each round, so that the rounds meet the stop at
  // every point of it (a stop takes some tens of microseconds).
  constexpr auto kDelayStep = std::chrono::nanoseconds(2000);
  // How long a job that went on after the stop would take to show its next frame (25 fps).
  constexpr int kNextFrameMs = 150;
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.FrameInputHook = true;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TFFEncoder encoder;
    std::atomic<bool> stopped{false};
    platform::TEvent lateFrame;
    encoder.OnFrameInputHook = [&](void *, PFrameHookInfo) {
      if (stopped) lateFrame.Set();
    };
    std::mutex eventsLock;
    std::vector<TTerminateInfo> events;
    bool runningAtTheEnd = false;
    encoder.OnTerminate = [&](void *, const TTerminateInfo &info) {
      std::lock_guard lock(eventsLock);
      events.push_back(info);
      if (info.TaskIndex == -1) runningAtTheEnd = encoder.Task(0)->Running() || encoder.Task(1)->Running();
    };
    ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/a.mkv", kOut, &hooks), 0);
    ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/b.mkv", kOut, &hooks), 1);
    encoder.StartTask(1);
    std::atomic<bool> go{false};
    std::atomic<Clock::rep> goTime{0};
    std::thread starter([&] {
      while (!go.load()) {
      }
      const auto startAt = Clock::time_point(Clock::duration(goTime.load())) + round * kDelayStep;
      while (Clock::now() < startAt) {
      }
      encoder.Task(1)->Start(true, TThreadPriority::Normal);
    });
    goTime = Clock::now().time_since_epoch().count();
    go = true;
    encoder.Stop(false);
    starter.join();
    const auto limit = Clock::now() + kStopLimit;
    auto final = [&] {
      std::lock_guard lock(eventsLock);
      return !events.empty() && events.back().TaskIndex == -1;
    };
    while (!final() && Clock::now() < limit) MainThreadCaller().WaitAndProcess(5);
    // Everything of the run is over once the encoder's stop with waiting returns.
    encoder.Stop(true);
    stopped = true;
    EXPECT_FALSE(lateFrame.WaitFor(kNextFrameMs)) << "a job went on after the stop";
    std::lock_guard lock(eventsLock);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().TaskIndex, -1);
    EXPECT_FALSE(runningAtTheEnd) << "the final event came while a task ran";
    int task1Events = 0;
    for (const TTerminateInfo &info : events) {
      if (info.TaskIndex != 1) continue;
      ++task1Events;
      EXPECT_FALSE(info.Finished) << "the stop was undone by the start";
      EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
    }
    EXPECT_EQ(task1Events, 1);
  }
}

// The encoder destroyed from the main thread while its task runs: at once after the start,
// after the first frame and after the first progress report. The destructor stops and joins the
// worker before the handlers go, and no handler of the main thread runs once it has begun. The
// worker carries its task's name.
TEST(EncoderLifetime, DestroyingARunningTask) {
  constexpr int kRounds = 100;
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.FrameInputHook = true;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto encoder = std::make_unique<TFFEncoder>();
    std::atomic<int> frames{0};
    std::atomic<int> progress{0};
    std::atomic<bool> destroying{false};
    std::atomic<int> lateEvents{0};
    encoder->SetProgressInterval(100);
    std::mutex workerNameLock;
    std::string workerName;
    encoder->OnFrameInputHook = [&](void *, PFrameHookInfo) {
      if (frames++ == 0) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(workerNameLock);
        workerName = name;
      }
    };
    encoder->OnProgress = [&](void *, PProgressInfo) {
      if (destroying) ++lateEvents;
      ++progress;
    };
    encoder->OnTerminate = [&](void *, const TTerminateInfo &) {
      if (destroying) ++lateEvents;
    };
    ASSERT_EQ(AddJob(*encoder, clip, "-re", dir + "/out.mkv", kOut, &hooks), 0);
    encoder->StartTask(1);
    const auto limit = Clock::now() + kStopLimit;
    const int wait = round % 3;
    while (Clock::now() < limit && ((wait == 1 && frames == 0) || (wait == 2 && progress == 0))) {
      MainThreadCaller().WaitAndProcess(5);
    }
    const auto stopAt = Clock::now();
    destroying = true;
    encoder.reset();
    EXPECT_LT(Clock::now() - stopAt, kStopLimit);
    EXPECT_EQ(lateEvents, 0);
    std::lock_guard lock(workerNameLock);
    if (frames > 0) {
      EXPECT_EQ(workerName, "lumo-task-0");
    }
  }
}

}  // namespace
}  // namespace lumo::test
