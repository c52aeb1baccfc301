// Calls handed to the GUI thread through the Qt event loop, and the main thread's waiting pump.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/Event.h"
#include "recorder/QtMainThreadCaller.h"

namespace lumo::test {

class QtMainThreadCallerTest : public QObject {
  Q_OBJECT

 private slots:
  void workerCallRunsOnTheGuiThreadFromTheEventLoop() {
    TQtMainThreadCaller caller;
    QVERIFY(caller.IsMainThread());
    QThread *ranOn = nullptr;
    std::atomic<bool> returned{false};
    // Starts as true so that the later check passes only if the worker really stored false.
    bool workerSawMainThread = true;
    QEventLoop loop;
    std::thread worker([&] {
      workerSawMainThread = caller.IsMainThread();
      caller.CallAndWait([&] { ranOn = QThread::currentThread(); });
      returned = true;
      // Queued, so quit runs on the loop's own thread, after returned has been set.
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    worker.join();
    QVERIFY(returned);
    QVERIFY(!workerSawMainThread);
    QCOMPARE(ranOn, QThread::currentThread());
  }

  void callOnTheGuiThreadRunsAtOnce() {
    TQtMainThreadCaller caller;
    int runs = 0;
    caller.CallAndWait([&] { ++runs; });
    QCOMPARE(runs, 1);
    // The call already ran inline, before any pumping, so nothing may be left pending.
    QVERIFY(!caller.ProcessPending());
  }

  void errorOfTheCallReachesTheWorker() {
    TQtMainThreadCaller caller;
    std::string caught;
    platform::TEvent finished;
    std::thread worker([&] {
      try {
        caller.CallAndWait([] { throw std::runtime_error("handler failed"); });
      } catch (const std::runtime_error &error) {
        caught = error.what();
      }
      // Set outside the try, so the pump loop below ends whether or not the exception arrived.
      finished.Set();
    });
    while (!finished.IsSet()) caller.WaitAndProcess(20);
    worker.join();
    QCOMPARE(QString::fromStdString(caught), QString("handler failed"));
  }

  // The shape of the encoder's waiting Stop: the main thread waits for a worker that itself waits
  // for the main thread; timers of the window keep running meanwhile.
  void waitingMainThreadServesWorkerCallsAndTimers() {
    TQtMainThreadCaller caller;
    platform::TEvent finished;
    platform::TEvent ticked;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      ticked.Set();
    });
    timer.start(5);
    int handled = 0;
    bool tickedWhileWaiting = false;
    std::thread worker([&] {
      for (int i = 0; i < 20; ++i) caller.CallAndWait([&] { ++handled; });
      // The main thread stays in its wait until a tick of the timer came (or a long time passed).
      tickedWhileWaiting = ticked.WaitFor(10000);
      finished.Set();
    });
    bool anyRan = false;
    while (!finished.IsSet()) anyRan = caller.WaitAndProcess(20) || anyRan;
    worker.join();
    QCOMPARE(handled, 20);
    QVERIFY(anyRan);
    QVERIFY2(tickedWhileWaiting && ticks > 0, "timer events are served while the main thread waits");
  }

  void waitWithNothingToDoEndsAfterItsTimeout() {
    TQtMainThreadCaller caller;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!caller.WaitAndProcess(50));
    // Only a generous upper bound, so a loaded machine does not fail the 50 ms wait.
    QVERIFY(clock.elapsed() < 10000);
  }

  void scopeInstallsAndRestoresTheCaller() {
    IMainThreadCaller *before = &MainThreadCaller();
    {
      TQtMainThreadCallerScope scope;
      QVERIFY(&MainThreadCaller() != before);
      QVERIFY(dynamic_cast<TQtMainThreadCaller *>(&MainThreadCaller()) != nullptr);
    }
    QCOMPARE(&MainThreadCaller(), before);
  }
};

}  // namespace lumo::test

QTEST_GUILESS_MAIN(lumo::test::QtMainThreadCallerTest)
#include "QtMainThreadCallerTest.moc"
