#pragma once
// Waiting for a worker without blocking the main thread's queue: on the main thread the wait keeps
// running the calls other threads hand to it, so a handler synchronised to the main thread can
// never block the wait. Any thread.

#include <functional>

#include "platform/Event.h"

namespace lumo {

// Milliseconds between two tests of the event while the main thread serves its queue.
constexpr int kStopPollMs = 20;

void WaitPumping(const platform::TEvent &event);
// The same for any wait: waitFor(timeoutMs) waits up to timeoutMs (negative: without limit) and
// says whether the condition holds.
void WaitPumping(const std::function<bool(int timeoutMs)> &waitFor);

}  // namespace lumo
