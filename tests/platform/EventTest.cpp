#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/Thread.h"

using lumo::platform::TEvent;
using Clock = std::chrono::steady_clock;

TEST(Event, TimedWaitOnUnsignalledEventTimesOut) {
  TEvent event;
  auto start = Clock::now();
  EXPECT_FALSE(event.WaitFor(50));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
}

TEST(Event, StaysSignalledUntilReset) {
  TEvent event;
  event.Set();
  EXPECT_TRUE(event.WaitFor(0));
  EXPECT_TRUE(event.WaitFor(0));
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.WaitFor(0));
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
  TEvent event;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Set();
  });
  auto start = Clock::now();
  EXPECT_TRUE(event.WaitFor(5000));
  // The limit lies far above the setter's 20 ms and below the 5000 ms timeout, so a wait that
  // merely ran out would fail.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
  setter.join();
}

// The stop of a task waits on an event and then frees it: the setter must be done with it by then.
TEST(Event, WaiterMayDestroyTheEventOnceWoken) {
  constexpr int kRounds = 500;
  for (int i = 0; i < kRounds; ++i) {
    auto event = std::make_unique<TEvent>();
    std::thread setter([raw = event.get()] { raw->Set(); });
    // Looking without blocking, the waiter sees the event signalled as early as it can be seen.
    while (!event->WaitFor(0)) {
    }
    event.reset();
    setter.join();
  }
}

TEST(Thread, IdsDifferBetweenThreads) {
  uint32_t mine = lumo::platform::CurrentThreadId();
  uint32_t other = 0;
  std::thread([&] { other = lumo::platform::CurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
  EXPECT_GE(lumo::platform::ProcessorCount(), 1);
}

// Under taskset the count is that of the cores left to the thread, not of every core online: a
// thread count taken from it must not crowd more threads than cores.
TEST(Thread, ProcessorCountFollowsTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(lumo::platform::ProcessorCount(), CPU_COUNT(&all));
  std::vector<int> cores;
  for (int i = 0; i < CPU_SETSIZE && cores.size() < 2; ++i)
    if (CPU_ISSET(i, &all)) cores.push_back(i);
  for (size_t n = 1; n <= cores.size(); ++n) {
    int counted = 0;
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (size_t i = 0; i < n; ++i) CPU_SET(cores[i], &some);
      if (sched_setaffinity(0, sizeof some, &some) == 0) counted = lumo::platform::ProcessorCount();
    }).join();
    EXPECT_EQ(counted, static_cast<int>(n));
  }
}

TEST(Thread, NamesAreSetAndCutToTheSystemLimit) {
  auto nameOf = [](const char *name) {
    std::string result;
    std::thread([&] {
      lumo::platform::SetCurrentThreadName(name);
      char buffer[64] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      result = buffer;
    }).join();
    return result;
  };
  EXPECT_EQ(nameOf("lumo-grab"), "lumo-grab");
  EXPECT_EQ(nameOf("lumo-task-123456789"), "lumo-task-12345");
}
