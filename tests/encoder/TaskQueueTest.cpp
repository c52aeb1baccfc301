// The task queue: properties, guards, starting threaded and synchronously, stopping, terminate
// events.

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "EncoderTestSupport.h"
#include "base/MainThreadCall.h"

namespace lumo::test {
namespace {

// Drives TFFEncoder through its public calls: jobs are queued with AddTask and SetOutput, run by
// StartTask, and judged by their terminate events and the files they leave. StartTask(0) works
// through the queue inside the call, while a positive count sets how many tasks may run at once
// and the test waits for events. A task's event carries its index, and an event with index -1
// closes the run. After a threaded run the encoder stays busy past that last event, until
// ClearTasks is called. Inputs are read with "-re" where tasks have to last long enough to overlap
// or be interrupted.
const char *const kOut = "-c:v ffv1";

TEST(EncoderProperties, DefaultsAndProgressFloor) {
  TFFEncoder encoder;
  EXPECT_EQ(encoder.ProgressInterval(), 500);
  EXPECT_FALSE(encoder.Preview());
  EXPECT_FALSE(encoder.PreviewBitmap());
  EXPECT_EQ(encoder.ThreadPriority, TThreadPriority::Normal);
  EXPECT_TRUE(encoder.TriggerEventInMainThread);
  // Values below the floor are raised to it, not rejected: 50 becomes 100, while 250 is above it
  // and is kept as given.
  encoder.SetProgressInterval(50);
  EXPECT_EQ(encoder.ProgressInterval(), 100);
  encoder.SetProgressInterval(250);
  EXPECT_EQ(encoder.ProgressInterval(), 250);

  TOutputOptions out;
  // Both fields are first set away from their defaults, so an InitOutputOptions that left them
  // alone would fail the checks.
  out.Join = true;
  out.VideoHookBitsPixel = 8;
  InitOutputOptions(&out);
  EXPECT_EQ(out.VideoHookBitsPixel, 32);
  EXPECT_FALSE(out.Join);
}

TEST(EncoderLibraries, LoadOnceThenLoaded) {
  TFFEncoder encoder;
  EXPECT_FALSE(encoder.LibrariesLoaded());
  EXPECT_TRUE(encoder.LoadLibraries("LibAV")) << encoder.LastErrorMessage;
  EXPECT_TRUE(encoder.LibrariesLoaded());
}

TEST(EncoderAddTask, EmptyFileNameIsWrittenBackAndFailuresAddNothing) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  TFFEncoder encoder;
  TInputOptions in;
  InitInputOptions(&in);
  // The options carry no file name, so the one passed as an argument is used and also stored in
  // the caller's struct.
  ASSERT_EQ(encoder.AddTask(clip, &in), 0) << encoder.LastErrorMessage;
  EXPECT_EQ(in.FileName, clip);

  const std::string missing = TempDir() + "/missing.mkv";
  EXPECT_LT(encoder.AddTask(missing), 0);
  EXPECT_FALSE(encoder.LastErrorMessage.empty());
  // The count is still 1 from the first clip: a file that can't be opened leaves no half-made task
  // behind.
  EXPECT_EQ(encoder.TaskCount(), 1);

  TOutputOptions out;
  InitOutputOptions(&out);
  const std::string output = TempDir() + "/out.mkv";
  EXPECT_GE(encoder.SetOutput(0, output, &out), 0) << encoder.LastErrorMessage;
  EXPECT_EQ(out.FileName, output);
  EXPECT_EQ(encoder.Task(0)->OutputOptions(0).FileName, output);

  // Only index 0 exists. The bad index comes back as a negative result, not an exception, and the
  // message names it.
  EXPECT_LT(encoder.SetOutput(5, output), 0);
  EXPECT_NE(encoder.LastErrorMessage.find("5"), std::string::npos) << encoder.LastErrorMessage;
  encoder.ClearTasks();
  EXPECT_EQ(encoder.TaskCount(), 0);
  // ClearTasks also drops the error text left by the failed SetOutput.
  EXPECT_TRUE(encoder.LastErrorMessage.empty());
}

TEST(EncoderSetOutput, FailingOptionsLeaveTheTaskAndResetTheCopy) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(clip), 0);
  TOutputOptions out;
  InitOutputOptions(&out);
  // An unknown option makes SetOutput fail after the caller's values were handed over; the 24 set
  // next to it shows whether any of them survive.
  out.FileOptions = "-nosuchoption 1";
  out.VideoHookBitsPixel = 24;
  EXPECT_LT(encoder.SetOutput(0, TempDir() + "/out.mkv", &out), 0);
  EXPECT_FALSE(encoder.LastErrorMessage.empty());
  EXPECT_EQ(encoder.TaskCount(), 1);
  // The failed call still leaves one output entry, but with default values: 32 instead of 24, and
  // no file options. The asserted count guards the index used below.
  ASSERT_EQ(encoder.Task(0)->OutputOptionsCount(), 1u);
  EXPECT_EQ(encoder.Task(0)->OutputOptions(0).VideoHookBitsPixel, 32);
  EXPECT_TRUE(encoder.Task(0)->OutputOptions(0).FileOptions.empty());
  encoder.RemoveTask(0);
  EXPECT_EQ(encoder.TaskCount(), 0);
}

TEST(EncoderGuards, BusyComponentRefusesUntilCleared) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  ASSERT_GE(AddJob(encoder, clip, "", dir + "/a.mkv", kOut), 0);
  encoder.StartTask(1);
  // The job is over here, yet the calls below are still refused: being busy ends with ClearTasks,
  // not with the last event.
  ASSERT_TRUE(log.WaitFinal());

  // Requires an EEncoderBusy with exactly this text. A call that merely returns an error code
  // counts as a failure, and another exception type escapes and fails the test.
  auto expectBusy = [](const std::function<void()> &call, const std::string &text) {
    try {
      call();
      ADD_FAILURE() << "no exception, expected " << text;
    } catch (const EEncoderBusy &e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  expectBusy([&] { encoder.AddTask(clip); }, "Cannot AddTask while working.");
  expectBusy([&] { encoder.SetOutput(0, dir + "/b.mkv"); }, "Cannot SetOutput while working.");
  expectBusy([&] { encoder.RemoveTask(0); }, "Cannot RemoveTask while working.");
  expectBusy([&] { encoder.StartTask(1); }, "Cannot StartTask while working.");
  EXPECT_EQ(encoder.TaskCount(), 1);

  encoder.ClearTasks();
  EXPECT_FALSE(encoder.Working());
  // Index 0 again: the numbering restarts once the list has been cleared.
  EXPECT_EQ(encoder.AddTask(clip), 0);
}

TEST(EncoderGuards, ClearTasksWhileRunningIsRefused) {
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  // "-re" reads the four-second clip at its own speed, so the task can't be done before ClearTasks
  // is tried.
  ASSERT_GE(AddJob(encoder, clip, "-re", dir + "/a.mkv", kOut), 0);
  encoder.StartTask(1);
  try {
    encoder.ClearTasks();
    ADD_FAILURE() << "ClearTasks ran while working";
  } catch (const EEncoderBusy &e) {
    EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
  }
  // ClearTasks is accepted only after the job was stopped and the closing event has arrived.
  encoder.Stop(true);
  ASSERT_TRUE(log.WaitFinal());
  encoder.ClearTasks();
}

// Tracks which tasks run at once: a task counts from its first decoded frame to its terminate
// event.
struct TConcurrency {
  // Guards the other members, and the test's event list too, because the frame hook and the
  // terminate handler both change them.
  std::mutex lock;
  std::map<int, bool> started;
  int running = 0;
  // The highest value that running ever reached.
  int most = 0;
  std::vector<std::string> order;
};

TEST(EncoderStartTask, TwoThreadsThreeTasks) {
  const std::string clip = SharedClip("one_second.mkv", 1);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TConcurrency c;
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.FrameInputHook = true;
  encoder.OnFrameInputHook = [&](void *, PFrameHookInfo info) {
    std::lock_guard lock(c.lock);
    // The hook is called for later frames as well; only a task's first one counts as its start, or
    // running would grow with the frames.
    if (c.started[info->TaskIndex]) return;
    c.started[info->TaskIndex] = true;
    c.most = std::max(c.most, ++c.running);
    c.order.push_back("start " + std::to_string(info->TaskIndex));
  };
  std::vector<TTerminateInfo> events;
  encoder.OnTerminate = [&](void *, const TTerminateInfo &info) {
    EXPECT_TRUE(MainThreadCaller().IsMainThread());
    std::lock_guard lock(c.lock);
    events.push_back(info);
    // The closing event has index -1 and belongs to no task, so it must not lower the running
    // count.
    if (info.TaskIndex >= 0) {
      --c.running;
      c.order.push_back("end " + std::to_string(info.TaskIndex));
    }
  };
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/out" + std::to_string(i) + ".mkv", kOut, &hooks), i);
  }
  encoder.StartTask(2);
  // The number of turns is bounded, so a closing event that never comes ends in a failed size
  // check instead of a hang.
  for (int i = 0; i < 3000; ++i) {
    {
      // Released before events are processed: the terminate handler runs in this thread and takes
      // the same mutex, which is not recursive.
      std::lock_guard lock(c.lock);
      if (!events.empty() && events.back().TaskIndex == -1) break;
    }
    MainThreadCaller().WaitAndProcess(20);
  }
  // Three tasks plus the closing event. It is asserted because the loop below indexes the first
  // three.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back().TaskIndex, -1);
  EXPECT_TRUE(events.back().Finished);
  std::vector<int> indexes;
  for (size_t i = 0; i < 3; ++i) {
    indexes.push_back(events[i].TaskIndex);
    EXPECT_TRUE(events[i].Finished);
    EXPECT_FALSE(events[i].Exception) << events[i].ExceptionMsg;
  }
  // Two threads may finish their tasks in either order, so the indexes are compared sorted.
  std::sort(indexes.begin(), indexes.end());
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2}));
  // A peak of 1 would mean the tasks ran one after another, 3 that the thread limit was exceeded.
  EXPECT_EQ(c.most, 2);
  // Task 2 starts only once one of the first two has ended.
  ASSERT_EQ(c.order.size(), 6u);
  const auto start2 = std::find(c.order.begin(), c.order.end(), "start 2");
  // Finds the first entry beginning with "end". With the order start 0, start 1, end 0, start 2 it
  // is at position 2, after "start 1" and before "start 2".
  const auto firstEnd = std::find_if(c.order.begin(), c.order.end(), [](auto &s) { return s.rfind("end", 0) == 0; });
  EXPECT_LT(firstEnd, start2);
  EXPECT_LT(std::find(c.order.begin(), c.order.end(), "start 1"), firstEnd);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Probe(dir + "/out" + std::to_string(i) + ".mkv", "v", "codec_name"), "ffv1");
}

TEST(EncoderStartTask, SynchronousRunsInTheCallersThread) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  std::vector<TTerminateInfo> events;
  std::vector<std::thread::id> threads;
  encoder.OnTerminate = [&](void *, const TTerminateInfo &info) {
    // No lock is needed here, since the handlers are expected in the thread that called StartTask.
    events.push_back(info);
    threads.push_back(std::this_thread::get_id());
  };
  std::set<std::thread::id> progressThreads;
  encoder.OnProgress = [&](void *, PProgressInfo) { progressThreads.insert(std::this_thread::get_id()); };
  ASSERT_EQ(AddJob(encoder, clip, "", dir + "/a.mkv", kOut), 0);
  ASSERT_EQ(AddJob(encoder, clip, "", dir + "/b.mkv", kOut), 1);
  encoder.StartTask(0);
  // Checked straight after StartTask without waiting: the two task events and the closing one have
  // already been delivered.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].TaskIndex, 0);
  EXPECT_EQ(events[1].TaskIndex, 1);
  EXPECT_EQ(events[2].TaskIndex, -1);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  for (auto id : progressThreads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(encoder.AllDone());
  EXPECT_EQ(Probe(dir + "/b.mkv", "v", "nb_read_frames").empty(), false);
}

TEST(EncoderStop, WaitingStopEndsRunningAndNeverStartedTasks) {
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  std::atomic<int> progress{0};
  // The lowest interval the encoder accepts, so that two reports arrive well before the clip ends.
  encoder.SetProgressInterval(100);
  encoder.OnProgress = [&](void *, PProgressInfo) { ++progress; };
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/out" + std::to_string(i) + ".mkv", kOut), i);
  }
  encoder.StartTask(1);
  while (progress < 2) MainThreadCaller().WaitAndProcess(20);
  const auto before = std::chrono::steady_clock::now();
  encoder.Stop(true);
  // At real-time speed the three clips would need about twelve seconds, so staying under three
  // shows that Stop cut the work short.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_FALSE(encoder.Task(0)->Running());
  ASSERT_TRUE(log.WaitFinal());
  const auto events = log.Events();
  ASSERT_EQ(events.size(), 4u);
  // Tasks 1 and 2 never got the single thread, yet they report in list order like the stopped one:
  // not finished, but without an error.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].TaskIndex, i);
    EXPECT_FALSE(events[i].Finished) << i;
    EXPECT_FALSE(events[i].Exception) << events[i].ExceptionMsg;
  }
  EXPECT_EQ(events[3].TaskIndex, -1);
  // The stopped task's file is complete and readable.
  EXPECT_FALSE(FrameHashes(dir + "/out0.mkv").empty());
}

TEST(EncoderStartTask, TaskWithoutOutputTerminatesWithItsError) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  // AddTask accepts a task that has no output; the lack of one shows up only when the task is run.
  ASSERT_EQ(encoder.AddTask(clip), 0);
  ASSERT_EQ(AddJob(encoder, clip, "", dir + "/b.mkv", kOut), 1);
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());
  const auto events = log.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].TaskIndex, 0);
  EXPECT_TRUE(events[0].Exception);
  EXPECT_EQ(events[0].ExceptionMsg, "At least one output file must be specified");
  // One task's error doesn't end the queue: the next task still runs to its end.
  EXPECT_EQ(events[1].TaskIndex, 1);
  EXPECT_TRUE(events[1].Finished);
  EXPECT_FALSE(events[1].Exception);
}

TEST(EncoderStartTask, EmptyListEndsAtOnce) {
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());
  // Without tasks only the closing event comes, so code waiting for it also works with an empty
  // list.
  EXPECT_EQ(log.Events().size(), 1u);
  encoder.ClearTasks();
  EXPECT_FALSE(encoder.Working());
}

TEST(EncoderSetOutput, HookWordsInOptionsChangeNothing) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  int hookCalls = 0;
  encoder.OnVideoInputHook = [&](void *, PHookInfo) { ++hookCalls; };
  ASSERT_EQ(encoder.AddTask(clip), 0);
  TOutputOptions out;
  InitOutputOptions(&out);
  // The hook words are accepted in any letter case and with extra spaces. They must be taken out
  // of the options, since an unknown one makes SetOutput fail, but they install no hook.
  out.FileOptions = std::string(kOut) + " -VIDEOINPUTHOOK  -join -frameOutputHook";
  ASSERT_GE(encoder.SetOutput(0, dir + "/a.mkv", &out), 0) << encoder.LastErrorMessage;
  EXPECT_FALSE(encoder.Task(0)->HookInstalled(hsVideoInput));
  EXPECT_FALSE(encoder.Task(0)->HookInstalled(hsFrameOutput));
  encoder.StartTask(0);
  EXPECT_EQ(hookCalls, 0);
  // 0.4 seconds of clip hold 10 frames, so the file was encoded in full despite the extra words.
  EXPECT_EQ(FrameHashes(dir + "/a.mkv").size(), 10u);
}

}  // namespace
}  // namespace lumo::test
