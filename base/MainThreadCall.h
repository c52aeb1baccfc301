#pragma once
// Handing a call to the main thread and waiting for it.
//
// Workers call CallAndWait; the main thread runs the calls when it pumps (ProcessPending), and
// whenever it waits on a worker it must keep pumping, so a worker waiting here never deadlocks it.
// The recorder installs a Qt implementation; without one, a queue that the host pumps is used.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace lumo {

class IMainThreadCaller {
 public:
  virtual ~IMainThreadCaller() = default;
  // Runs fn on the main thread and returns once it has run. On the main thread it runs at once.
  // An exception that fn throws is raised again in the calling thread.
  virtual void CallAndWait(const std::function<void()> &fn) = 0;
  // Main thread only: runs the calls waiting now; returns whether any ran.
  virtual bool ProcessPending() = 0;
  // Main thread only: waits up to timeoutMs for a call to arrive and runs what is waiting.
  virtual bool WaitAndProcess(int timeoutMs) = 0;
  virtual bool IsMainThread() const = 0;
};

// The calls waiting for the main thread, shared by every implementation of IMainThreadCaller.
class TMainThreadCallQueue {
 public:
  // Worker side: queues fn, calls wake (so that the host's loop looks at the queue; may be empty)
  // and waits until the main thread has run it; an exception of fn is raised again here.
  void PostAndWait(const std::function<void()> &fn, const std::function<void()> &wake);
  // Main thread: runs every queued call; returns how many ran.
  int RunPending();
  // Main thread: waits up to timeoutMs until a call is queued; returns whether one is.
  bool WaitForCall(int timeoutMs);

 private:
  struct TPendingCall {
    const std::function<void()> *fn;
    bool done;
    std::exception_ptr error;
  };
  std::mutex pendingLock_;
  std::condition_variable pendingChanged_;
  std::deque<TPendingCall *> pending_;  // pendingLock_, as is each call's done and error
};

// The default: a plain queue. The main thread is the thread that created it.
class TQueuedMainThreadCaller : public IMainThreadCaller {
 public:
  TQueuedMainThreadCaller();
  void CallAndWait(const std::function<void()> &fn) override;
  bool ProcessPending() override;
  bool WaitAndProcess(int timeoutMs) override;
  bool IsMainThread() const override;

 private:
  std::thread::id mainThread_;
  TMainThreadCallQueue queue_;
};

// The caller in force; the default queue until the host installs its own (nullptr restores it).
IMainThreadCaller &MainThreadCaller();
void SetMainThreadCaller(IMainThreadCaller *caller);

}  // namespace lumo
