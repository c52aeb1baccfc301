/*
 * Hands a function from a worker to the main thread and blocks the worker until it has run there.
 * The worker queues a pointer to a record on its own stack; the pumping thread takes it off, runs
 * the function with the lock released, then stores the outcome and wakes the waiters. One
 * condition variable announces both new and finished calls, so the waits test their own condition.
 */
#include "base/MainThreadCall.h"

#include <atomic>
#include <chrono>

namespace lumo {

void TMainThreadCallQueue::PostAndWait(const std::function<void()> &fn, const std::function<void()> &wake) {
  TPendingCall call{&fn, false, nullptr};
  std::unique_lock lock(pendingLock_);
  pending_.push_back(&call);
  pendingChanged_.notify_all();
  // wake runs with pendingLock_ held, so it must not call back into this queue; it can just signal
  // the host's loop.
  if (wake) wake();
  pendingChanged_.wait(lock, [&call] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

int TMainThreadCallQueue::RunPending() {
  int ran = 0;
  std::unique_lock lock(pendingLock_);
  while (!pending_.empty()) {
    TPendingCall *call = pending_.front();
    pending_.pop_front();
    lock.unlock();
    // The failure belongs to the waiting caller; raised here it would leave that caller waiting forever.
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    // Error and done change under one lock: as soon as the worker can see done it returns, and the
    // record on its stack is gone.
    call->error = error;
    call->done = true;
    ++ran;
    pendingChanged_.notify_all();
  }
  return ran;
}

bool TMainThreadCallQueue::WaitForCall(int timeoutMs) {
  std::unique_lock lock(pendingLock_);
  return pendingChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !pending_.empty(); });
}

TQueuedMainThreadCaller::TQueuedMainThreadCaller() : mainThread_(std::this_thread::get_id()) {}

bool TQueuedMainThreadCaller::IsMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

void TQueuedMainThreadCaller::CallAndWait(const std::function<void()> &fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  queue_.PostAndWait(fn, {});
}

bool TQueuedMainThreadCaller::ProcessPending() {
  return queue_.RunPending() > 0;
}

bool TQueuedMainThreadCaller::WaitAndProcess(int timeoutMs) {
  queue_.WaitForCall(timeoutMs);
  return ProcessPending();
}

namespace {
// Created during static initialisation, so on the main thread.
TQueuedMainThreadCaller gDefaultCaller;
std::atomic<IMainThreadCaller *> gCaller{nullptr};
}  // namespace

IMainThreadCaller &MainThreadCaller() {
  IMainThreadCaller *caller = gCaller.load();
  return caller ? *caller : gDefaultCaller;
}

void SetMainThreadCaller(IMainThreadCaller *caller) {
  gCaller.store(caller);
}

}  // namespace lumo
