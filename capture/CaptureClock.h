#pragma once
// The clock of the capture: microseconds of the monotonic clock, for the start time, the packets'
// time stamps and the grabber's frame deadlines. A step of the wall clock (a time-zone change, an
// NTP correction, a user setting the date) moves none of them.
//
// Threads: any.

#include <chrono>
#include <cstdint>

namespace lumo {

using TCaptureClock = std::chrono::steady_clock;

inline int64_t CaptureClockNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(TCaptureClock::now().time_since_epoch()).count();
}

// The moment of the capture clock at microseconds us.
inline TCaptureClock::time_point CaptureClockAt(int64_t us) {
  return TCaptureClock::time_point(std::chrono::duration_cast<TCaptureClock::duration>(std::chrono::microseconds(us)));
}

}  // namespace lumo
