#include "capture/PauseFlag.h"

#include <map>
#include <mutex>

namespace lumo {

namespace {
std::mutex pauseFlagsLock;
std::map<int64_t, std::shared_ptr<TPauseFlagState>> pauseFlags;  // guarded by pauseFlagsLock
int64_t lastPauseFlagId = 0;                                     // guarded by pauseFlagsLock
}  // namespace

TPauseFlag::TPauseFlag() : state_(std::make_shared<TPauseFlagState>(0)) {
  std::lock_guard guard(pauseFlagsLock);
  id_ = ++lastPauseFlagId;
  pauseFlags[id_] = state_;
}

TPauseFlag::~TPauseFlag() {
  std::lock_guard guard(pauseFlagsLock);
  pauseFlags.erase(id_);
}

void TPauseFlag::Set(bool paused) {
  state_->store(paused ? 1 : 0, std::memory_order_release);
}

std::shared_ptr<const TPauseFlagState> FindPauseFlag(int64_t id) {
  std::lock_guard guard(pauseFlagsLock);
  const auto it = pauseFlags.find(id);
  return it == pauseFlags.end() ? nullptr : it->second;
}

}  // namespace lumo
