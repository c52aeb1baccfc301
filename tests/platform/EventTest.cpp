/*
 * Checks that an event stays signalled for later waits until it is reset, that a timed wait gives
 * false on timeout, and that setting it from another thread ends a wait early; also that thread
 * ids are nonzero and differ.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

TEST(Thread, IdsDifferBetweenThreads) {
  uint32_t mine = lumo::platform::CurrentThreadId();
  uint32_t other = 0;
  std::thread([&] { other = lumo::platform::CurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
  EXPECT_GE(lumo::platform::ProcessorCount(), 1);
}
