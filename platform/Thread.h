#pragma once
// Thread helpers. Any thread may call them.

#include <cstdint>

namespace lumo::platform {

// A small, stable id of the calling thread (the kernel thread id), as logged in "[%.8x]".
uint32_t CurrentThreadId();

// Thread priorities as nice values; a refusal by the system is ignored.
enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };
void SetCurrentThreadPriority(TThreadPriority priority);

void SleepMs(int milliseconds);

// Number of processors, at least 1.
int ProcessorCount();

}  // namespace lumo::platform
