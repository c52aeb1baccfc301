#include "recorder/QtMainThreadCaller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace lumo {

TQtMainThreadCaller::TQtMainThreadCaller() = default;

TQtMainThreadCaller::~TQtMainThreadCaller() {
  // A worker still waiting would otherwise wait for ever.
  ProcessPending();
}

bool TQtMainThreadCaller::IsMainThread() const {
  return QThread::currentThread() == receiver_.thread();
}

void TQtMainThreadCaller::CallAndWait(const std::function<void()> &fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  TPendingCall call{&fn, false, nullptr};
  std::unique_lock lock(pendingLock_);
  pending_.push_back(&call);
  QMetaObject::invokeMethod(
      &receiver_, [this] { ProcessPending(); }, Qt::QueuedConnection);
  pendingDone_.wait(lock, [&call] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

bool TQtMainThreadCaller::ProcessPending() {
  bool ran = false;
  std::unique_lock lock(pendingLock_);
  while (!pending_.empty()) {
    TPendingCall *call = pending_.front();
    pending_.pop_front();
    lock.unlock();
    // The failure belongs to the waiting worker; raised here it would leave that worker waiting.
    std::exception_ptr error;
    try {
      (*call->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    call->error = error;
    call->done = true;
    ran = true;
    ++processed_;
    pendingDone_.notify_all();
  }
  return ran;
}

bool TQtMainThreadCaller::WaitAndProcess(int timeoutMs) {
  const uint64_t before = processed_;
  ProcessPending();
  // The timer ends the wait for more events at the latest after timeoutMs; a queued call, a timer
  // tick or any other event of the window ends it earlier.
  QTimer timeout;
  timeout.setSingleShot(true);
  timeout.start(timeoutMs < 0 ? 0 : timeoutMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  ProcessPending();
  return processed_ != before;
}

}  // namespace lumo
