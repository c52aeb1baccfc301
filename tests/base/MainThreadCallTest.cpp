/*
 * Tests the queue through which a worker has a function run on the main thread and waits for it.
 * CallAndWait blocks the worker until the main thread pumps, so the tests pump until a flag says
 * the workers are done, and only then join them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/MainThreadCall.h"

namespace lumo {
namespace {

using Clock = std::chrono::steady_clock;

// Pumps until done is true or a generous deadline passes.
void PumpUntil(IMainThreadCaller &caller, const std::atomic<bool> &done) {
  // Setting done wakes nobody, so the loop looks at it again at least every 100 ms.
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!done && Clock::now() < deadline) caller.WaitAndProcess(100);
}

TEST(QueuedMainThreadCaller, WorkerCallRunsOnMainThreadAndWorkerWaitsForIt) {
  TQueuedMainThreadCaller caller;
  EXPECT_TRUE(caller.IsMainThread());
  std::thread::id ranOn;
  std::atomic<int> step{0};
  std::atomic<bool> workerReturned{false};
  int stepWhenReturned = -1;
  std::thread worker([&] {
    EXPECT_FALSE(caller.IsMainThread());
    caller.CallAndWait([&] {
      ranOn = std::this_thread::get_id();
      step = 1;
    });
    // Reads 1 only if CallAndWait returned after the function had run.
    stepWhenReturned = step;
    workerReturned = true;
  });
  // Nothing runs the call until the main thread pumps.
  EXPECT_TRUE(caller.WaitAndProcess(30000));
  PumpUntil(caller, workerReturned);
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(stepWhenReturned, 1);
}

TEST(QueuedMainThreadCaller, CallOnMainThreadRunsAtOnce) {
  TQueuedMainThreadCaller caller;
  bool ran = false;
  caller.CallAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);
  // The call ran directly and left nothing in the queue.
  EXPECT_FALSE(caller.ProcessPending());
}

TEST(QueuedMainThreadCaller, WaitWithNothingPendingTimesOut) {
  TQueuedMainThreadCaller caller;
  auto start = Clock::now();
  EXPECT_FALSE(caller.WaitAndProcess(50));
  // Allows 5 ms for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
}

TEST(QueuedMainThreadCaller, CallsOfSeveralWorkersAllRunInEachWorkersOrder) {
  TQueuedMainThreadCaller caller;
  constexpr int kWorkers = 4, kCalls = 50;
  std::vector<std::vector<int>> seen(kWorkers);
  std::atomic<int> finished{0};
  std::atomic<bool> allFinished{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // seen needs no lock: the pushes all run on the main thread, one after another.
      for (int i = 0; i < kCalls; ++i) caller.CallAndWait([&, w, i] { seen[w].push_back(i); });
      // Only the last worker to finish gets 4 here.
      if (++finished == kWorkers) allFinished = true;
    });
  }
  PumpUntil(caller, allFinished);
  for (std::thread &t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    ASSERT_EQ(seen[w].size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[w][i], i);
  }
}

TEST(QueuedMainThreadCaller, ExceptionReachesTheWaitingWorker) {
  TQueuedMainThreadCaller caller;
  std::atomic<bool> done{false};
  std::string caught;
  std::thread worker([&] {
    try {
      // Thrown on the main thread, caught on the worker; the pump itself must not throw.
      caller.CallAndWait([] { throw std::runtime_error("handler failed"); });
    } catch (const std::runtime_error &e) {
      caught = e.what();
    }
    done = true;
  });
  PumpUntil(caller, done);
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

TEST(MainThreadCaller, HostCallerReplacesTheDefaultUntilCleared) {
  IMainThreadCaller &standard = MainThreadCaller();
  TQueuedMainThreadCaller host;
  SetMainThreadCaller(&host);
  EXPECT_EQ(&MainThreadCaller(), &host);
  // Null brings back the default; host is local and must not stay registered.
  SetMainThreadCaller(nullptr);
  EXPECT_EQ(&MainThreadCaller(), &standard);
}

}  // namespace
}  // namespace lumo
