// Events besides termination: preview pictures, the stream-information event, a run that fails,
// and a component destroyed while it works.

#include <atomic>
#include <chrono>
#include <thread>

#include "EncoderTestSupport.h"
#include "base/MainThreadCall.h"
#include "encoder/FFDecode.h"
#include "platform/Event.h"

namespace lumo::test {
namespace {

// The pictures go into a plain vector without a lock. That holds because the handler runs on the
// main thread, which its first check confirms for each call.
TEST(EncoderEvents, PreviewBitmapIsThrottledAndRunsOnTheMainThread) {
  const std::string clip = SharedClip("one_second.mkv", 1);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  // Set on the encoder before the job is added; the PreviewBitmapSwitch check after AddJob shows
  // that the new task took the setting over.
  encoder.SetPreviewBitmap(true);
  std::vector<TPreviewInfo> previews;
  encoder.OnPreviewBitmap = [&](void *, const TPreviewInfo &info) {
    EXPECT_TRUE(MainThreadCaller().IsMainThread());
    EXPECT_EQ(info.Bitmap->Width(), 160);
    EXPECT_EQ(info.Bitmap->BitsPixel(), 24);
    // Keeps a copy of the record. After the handler has returned, only its numbers are read, not
    // the bitmap it points to.
    previews.push_back(info);
  };
  TOutputOptions out;
  InitOutputOptions(&out);
  out.VideoHookBitsPixel = 24;
  ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/a.mkv", "-c:v ffv1", &out), 0);
  EXPECT_TRUE(encoder.Task(0)->PreviewBitmapSwitch());
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());
  // One second of frames paced in real time, at most one picture per 100 ms.
  EXPECT_GE(previews.size(), 4u);
  // Ten intervals of 100 ms fit into one second, and the picture at the very start makes eleven.
  // The lower bound is loose, so that a slow machine still passes.
  EXPECT_LE(previews.size(), 11u);
  for (size_t i = 1; i < previews.size(); ++i) {
    // At 25 frames a second a frame lasts 40 ms, so 100 ms normally spans three frames. A gap of
    // two is accepted for uneven pacing; a gap of one would mean no throttling.
    EXPECT_GE(previews[i].FrameNumber - previews[i - 1].FrameNumber, 2) << i;
    EXPECT_GT(previews[i].PTS, previews[i - 1].PTS);
  }
  // Fatal, because the lines below read the first element.
  ASSERT_FALSE(previews.empty());
  EXPECT_EQ(previews[0].FrameNumber, 1);
  EXPECT_EQ(previews[0].TaskIndex, 0);
}

// There is no StartTask here: the event fires inside AddTask, so both captured pointers are set by
// the time it returns.
TEST(EncoderEvents, BeforeFindStreamInfoGetsTheTaskAndTheContext) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  TFFEncoder encoder;
  void *sender = nullptr;
  AVFormatContext *context = nullptr;
  encoder.OnBeforeFindStreamInfo = [&](void *s, AVFormatContext *c) {
    sender = s;
    context = c;
  };
  ASSERT_EQ(encoder.AddTask(clip), 0);
  // The sender is the task, not the encoder, and the task can already be reached by its index.
  EXPECT_EQ(sender, encoder.Task(0));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context, encoder.Task(0)->Decoder(0).FormatContext());
  EXPECT_EQ(encoder.Task(0)->Decoder(0).StreamCount(), 1);
  EXPECT_EQ(encoder.Task(0)->Decoder(0).StreamType(0), AVMEDIA_TYPE_VIDEO);
}

TEST(EncoderEvents, FailingRunReportsItsError) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  TOutputOptions out;
  InitOutputOptions(&out);
  // The option alone is enough to fail the run: no OnVideoInputHook handler is assigned.
  out.VideoInputHook = true;
  // AddJob still accepts the contradictory options and returns index 0; the error comes up only
  // when the task runs.
  ASSERT_EQ(AddJob(encoder, clip, "", dir + "/a.mkv", "-c:v copy", &out), 0);
  ASSERT_EQ(AddJob(encoder, clip, "", dir + "/b.mkv", "-c:v ffv1"), 1);
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());
  const auto events = log.Events();
  // One event for each of the two tasks, then the final one.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0].Exception);
  EXPECT_NE(events[0].ExceptionMsg.find("-vcodec copy and VideoHook are incompatible"), std::string::npos)
      << events[0].ExceptionMsg;
  // Later tasks still run.
  EXPECT_TRUE(events[1].Finished);
  EXPECT_FALSE(events[1].Exception);
}

TEST(EncoderEvents, DestroyedWhileWorkingRaisesNoEvent) {
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  // Declared outside the inner block, because the handlers hold references to the counters and
  // these must outlive the encoder.
  std::atomic<int> terminates{0};
  std::atomic<int> progress{0};
  {
    TFFEncoder encoder;
    encoder.OnTerminate = [&](void *, const TTerminateInfo &) { ++terminates; };
    encoder.OnProgress = [&](void *, PProgressInfo) { ++progress; };
    // Paced by -re, the four-second clip is still being encoded when the first progress report
    // ends the loop below, so the closing brace destroys a working encoder.
    ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/a.mkv", "-c:v ffv1"), 0);
    encoder.StartTask(1);
    while (progress == 0) MainThreadCaller().WaitAndProcess(20);
  }
  // Taken before the queue is pumped again. A nonzero value here would mean an event raised during
  // destruction; one that appears only after the pumping would mean a call left in the queue.
  const int after = terminates;
  MainThreadCaller().WaitAndProcess(100);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(terminates, 0);
  // The interrupted job still leaves a file with frames that can be decoded.
  EXPECT_FALSE(FrameHashes(dir + "/a.mkv").empty());
}

// A host that goes away while a task runs takes its handlers off first: from then on no main-thread
// handler runs, and once the waiting Stop has returned no hook does either.
TEST(EncoderEvents, DetachWhileWorkingEndsEveryHandler) {
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  // Atomic because the hook counts on the worker while this thread reads.
  std::atomic<int> terminates{0}, progress{0}, hooks{0};
  TFFEncoder encoder;
  encoder.OnTerminate = [&](void *, const TTerminateInfo &) { ++terminates; };
  encoder.OnProgress = [&](void *, PProgressInfo) { ++progress; };
  encoder.OnVideoInputHook = [&](void *, PHookInfo) { ++hooks; };
  TOutputOptions out;
  InitOutputOptions(&out);
  out.VideoInputHook = true;
  ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/a.mkv", "-c:v ffv1", &out), 0);
  encoder.StartTask(1);
  while (progress == 0 || hooks == 0) MainThreadCaller().WaitAndProcess(20);

  // Comes before Stop, so that the end of the stopped task reaches no handler and terminates stays
  // 0.
  encoder.DetachEvents();
  // Progress is delivered on this thread, so its count is exact here. The hook count can still
  // grow by a call already under way.
  const int progressAtDetach = progress, hooksAtDetach = hooks;
  encoder.Stop(true);
  const int hooksAtStop = hooks;
  // 300 ms is more than seven frames at 25 frames a second, so a worker that was still going would
  // show up in the counters.
  MainThreadCaller().WaitAndProcess(300);
  EXPECT_EQ(progress, progressAtDetach);
  EXPECT_EQ(terminates, 0);
  // A hook the worker had entered before the detach may still have ended.
  EXPECT_LE(hooksAtStop - hooksAtDetach, 1);
  EXPECT_EQ(hooks, hooksAtStop);
  EXPECT_TRUE(encoder.AllDone());
  EXPECT_FALSE(FrameHashes(dir + "/a.mkv").empty());
}

}  // namespace
}  // namespace lumo::test

namespace lumo::test {
namespace {

// A preview window that the user closes after its second picture.
class TClosingPreviewer : public IPreviewer {
 public:
  explicit TClosingPreviewer(std::atomic<int> &shows) : shows_(shows) {}
  bool Show(const THookBitmap &bitmap, int64_t) override {
    EXPECT_EQ(bitmap.Width(), 160);
    // The first call counts to 1 and returns true; the second counts to 2 and returns false, which
    // stands for the closed window.
    return ++shows_ < 2;
  }

 private:
  std::atomic<int> &shows_;
};

class TClosingFactory : public IPreviewerFactory {
 public:
  // Each previewer shares the factory's counter, so a window opened again after the close would
  // raise both counts above what the test expects.
  std::unique_ptr<IPreviewer> CreatePreviewer(int taskIndex) override {
    ++created;
    EXPECT_EQ(taskIndex, 0);
    return std::make_unique<TClosingPreviewer>(shows);
  }
  std::atomic<int> created{0};
  std::atomic<int> shows{0};
};

TEST(EncoderEvents, ClosedPreviewWindowTurnsThePreviewOff) {
  const std::string clip = SharedClip("one_second.mkv", 1);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  TClosingFactory factory;
  encoder.PreviewerFactory = &factory;
  encoder.SetPreview(true);
  ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/a.mkv", "-c:v ffv1"), 0);
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_EQ(factory.created, 1);
  // Exactly two, although the clip has 25 frames: after the false result Show is not called again.
  EXPECT_EQ(factory.shows, 2);
  // Closing the preview does not shorten the job; one second at 25 frames a second is complete in
  // the file.
  EXPECT_EQ(FrameHashes(dir + "/a.mkv").size(), 25u);
}

TEST(EncoderEvents, HandlersRunOnTheWorkerWithoutMainThreadDelivery) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  // Set before the start, so that no event of this run is queued for the main thread.
  encoder.TriggerEventInMainThread = false;
  encoder.SetProgressInterval(100);
  // The main thread blocks on this event instead of pumping its queue, so an event that needed the
  // queue would let the wait time out.
  platform::TEvent final;
  std::atomic<bool> progressOnMain{false};
  std::atomic<int> progressCalls{0};
  encoder.OnProgress = [&](void *, PProgressInfo info) {
    ++progressCalls;
    EXPECT_EQ(info->TaskIndex, 0);
    if (MainThreadCaller().IsMainThread()) progressOnMain = true;
  };
  encoder.OnTerminate = [&](void *, const TTerminateInfo &info) {
    EXPECT_FALSE(MainThreadCaller().IsMainThread());
    // Index -1 marks the end of the whole run; the event for task 0 comes earlier and must not
    // release the wait.
    if (info.TaskIndex == -1) final.Set();
  };
  ASSERT_EQ(AddJob(encoder, clip, "", dir + "/a.mkv", "-c:v ffv1"), 0);
  encoder.StartTask(1);
  // Nothing pumps the main thread's queue here: no event may need it.
  ASSERT_TRUE(final.WaitFor(30000));
  // Without -re the short clip may be done within one 100 ms interval, so a single report is
  // enough.
  EXPECT_GT(progressCalls, 0);
  EXPECT_FALSE(progressOnMain);
}

TEST(EncoderEvents, StopWithoutWaitingReturnsAtOnce) {
  const std::string clip = SharedClip("long.mkv", 4);
  const std::string dir = TempDir();
  TFFEncoder encoder;
  TTerminateLog log(encoder);
  std::atomic<int> progress{0};
  encoder.OnProgress = [&](void *, PProgressInfo) { ++progress; };
  ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/a.mkv", "-c:v ffv1"), 0);
  ASSERT_EQ(AddJob(encoder, clip, "-re", dir + "/b.mkv", "-c:v ffv1"), 1);
  encoder.StartTask(1);
  while (progress == 0) MainThreadCaller().WaitAndProcess(20);
  const auto before = std::chrono::steady_clock::now();
  encoder.Stop(false);
  // Each clip lasts four seconds in real time, so a Stop that let the running job play out would
  // exceed this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  ASSERT_TRUE(log.WaitFinal(std::chrono::seconds(10)));
  const auto events = log.Events();
  // The second job also reports its end, as not finished, even though the stop came while the
  // first was in progress.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].Finished);
  EXPECT_FALSE(events[1].Finished);
  EXPECT_FALSE(events[1].Exception);
  EXPECT_EQ(events[2].TaskIndex, -1);
}

}  // namespace
}  // namespace lumo::test
