/*
 * Keeps a table from numbers to shared pause states, and counts how long each flag has been up.
 * Constructing a flag enters its state, destroying it removes the entry, and a lookup hands out
 * shared ownership, so a reader's state outlives the flag. One mutex guards the table; the states
 * are read and written through atomics without it.
 */
#include "capture/PauseFlag.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "capture/CaptureClock.h"

namespace lumo {

namespace {
std::mutex pauseFlagsLock;
std::map<int64_t, std::shared_ptr<TPauseFlagState>> pauseFlags;  // guarded by pauseFlagsLock
int64_t lastPauseFlagId = 0;                                     // guarded by pauseFlagsLock
}  // namespace

TPauseFlag::TPauseFlag() : state_(std::make_shared<TPauseFlagState>()) {
  std::lock_guard guard(pauseFlagsLock);
  // Counting up before use makes the first number 1, which leaves 0 free.
  id_ = ++lastPauseFlagId;
  pauseFlags[id_] = state_;
}

TPauseFlag::~TPauseFlag() {
  std::lock_guard guard(pauseFlagsLock);
  pauseFlags.erase(id_);
}

void TPauseFlag::Set(bool paused) {
  const bool wasPaused = state_->paused.load(std::memory_order_acquire) != 0;
  if (paused == wasPaused) return;
  const int64_t now = CaptureClockNow();
  if (paused) {
    state_->pausedSince.store(now, std::memory_order_release);
  } else {
    // The ended pause is counted before the flag goes down, so a reader never loses it.
    state_->resumedAt.store(now, std::memory_order_release);
    state_->endedPausesUs.fetch_add(now - state_->pausedSince.load(std::memory_order_acquire),
                                    std::memory_order_acq_rel);
  }
  state_->paused.store(paused ? 1 : 0, std::memory_order_release);
}

int64_t TPauseFlagState::PausedUs(int64_t now) const {
  const int64_t ended = endedPausesUs.load(std::memory_order_acquire);
  if (paused.load(std::memory_order_acquire) == 0) return ended;
  // With 500 ended, a pause since 1000 and now at 1200, this gives 700; a now from before the
  // pause began adds nothing.
  return ended + std::max<int64_t>(0, now - pausedSince.load(std::memory_order_acquire));
}

std::shared_ptr<const TPauseFlagState> FindPauseFlag(int64_t id) {
  std::lock_guard guard(pauseFlagsLock);
  const auto it = pauseFlags.find(id);
  return it == pauseFlags.end() ? nullptr : it->second;
}

}  // namespace lumo
