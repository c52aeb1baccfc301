#pragma once
// The pause flag a host hands to a "gdicapture" input. The option "pause_pointer" carries the
// flag's number, never an address: an option text can only name a flag that code registered, so
// a wrong number fails the open instead of making the capture read foreign memory.
//
// Threads: any thread may create, set and drop a flag and look one up; the capture's threads read
// the flag they were given for as long as the input is open, even after the host dropped it.

#include <atomic>
#include <cstdint>
#include <memory>

namespace lumo {

// Written by the flag's owner alone; read by the capture's threads.
struct TPauseFlagState {
  std::atomic<int32_t> paused{0};
  // Capture-clock microseconds of the pauses that have ended, and when the running one began.
  std::atomic<int64_t> endedPausesUs{0};
  std::atomic<int64_t> pausedSince{0};
  std::atomic<int64_t> resumedAt{0};  // when the last pause ended; 0 before
  // Microseconds spent paused up to now (a capture-clock time): the ended pauses and the running one.
  int64_t PausedUs(int64_t now) const;
};

class TPauseFlag {
 public:
  TPauseFlag();
  ~TPauseFlag();
  TPauseFlag(const TPauseFlag &) = delete;
  TPauseFlag &operator=(const TPauseFlag &) = delete;

  // While set, the inputs opened with this flag take no frames and keep no sound; their stamps
  // leave the paused time out, so that a recording goes on after a pause with no gap.
  void Set(bool paused);
  // The value for the option "pause_pointer" (never 0, which means no flag).
  int64_t Id() const { return id_; }

 private:
  std::shared_ptr<TPauseFlagState> state_;
  int64_t id_;
};

// The registered flag with this number, or null.
std::shared_ptr<const TPauseFlagState> FindPauseFlag(int64_t id);

}  // namespace lumo
