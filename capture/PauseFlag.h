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

using TPauseFlagState = std::atomic<int32_t>;

class TPauseFlag {
 public:
  TPauseFlag();
  ~TPauseFlag();
  TPauseFlag(const TPauseFlag &) = delete;
  TPauseFlag &operator=(const TPauseFlag &) = delete;

  // While set, the inputs opened with this flag take no frames and keep no sound.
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
