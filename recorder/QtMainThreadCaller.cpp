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
  queue_.PostAndWait(fn, [this] {
    QMetaObject::invokeMethod(
        &receiver_, [this] { ProcessPending(); }, Qt::QueuedConnection);
  });
}

bool TQtMainThreadCaller::ProcessPending() {
  const int ran = queue_.RunPending();
  processed_ += static_cast<uint64_t>(ran);
  return ran > 0;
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
