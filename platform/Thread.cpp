#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace lumo::platform {

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

void SetCurrentThreadPriority(TThreadPriority priority) {
  // A lower nice value wins more processor time; the range is -20 to 19, and going down usually
  // needs a privilege.
  int nice = 0;
  switch (priority) {
    case TThreadPriority::Idle: nice = 19; break;
    case TThreadPriority::Lowest: nice = 10; break;
    case TThreadPriority::Lower: nice = 5; break;
    case TThreadPriority::Normal: nice = 0; break;
    case TThreadPriority::Higher: nice = -5; break;
    case TThreadPriority::Highest: nice = -10; break;
    case TThreadPriority::TimeCritical: nice = -20; break;
  }
  // On Linux a nice value set for a thread id applies to that thread alone.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), nice);
}

void SetCurrentThreadName(std::string_view name) {
  const std::string shortName(name.substr(0, kThreadNameMax));
  // A refused name leaves the inherited one, which is only less helpful.
  (void)::pthread_setname_np(::pthread_self(), shortName.c_str());
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int ProcessorCount() {
  // The cores this process may run on (taskset, a container's cpuset), not every core online:
  // threads beyond them only take turns on the same cores.
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) == 0) {
    const int n = CPU_COUNT(&usable);
    if (n > 0) return n;
  }
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace lumo::platform
