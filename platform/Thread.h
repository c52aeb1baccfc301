#pragma once
// Thread helpers. Any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumo::platform {

// A small, stable id of the calling thread (the kernel thread id), as logged in "[%.8x]".
uint32_t CurrentThreadId();

// Thread priorities as nice values; a refusal by the system is ignored.
enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };
void SetCurrentThreadPriority(TThreadPriority priority);

// Names the calling thread as a stack dump or `top -H` shows it; the system keeps at most
// kThreadNameMax characters, so a longer name is cut there.
inline constexpr size_t kThreadNameMax = 15;
void SetCurrentThreadName(std::string_view name);

void SleepMs(int milliseconds);

// Number of processors the calling thread may run on (its affinity), else of those online; at
// least 1.
int ProcessorCount();

}  // namespace lumo::platform
