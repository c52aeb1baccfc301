#pragma once
// Picking a window by clicking it: the pointer is taken over with a cross-hair until the user
// clicks a window (picked), or presses Escape, clicks the right button or clicks no window
// (cancelled). The caller waits for the descriptor to turn readable and then lets the pick take
// its events, so its own event loop keeps running meanwhile.
//
// Threads: one thread begins, takes and ends a pick.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ScreenSource.h"

namespace lumo::platform {

enum class TPickState { Waiting, Picked, Cancelled };

struct TPickedWindow {
  uint64_t window = 0;  // the window's handle, as the capture input's name takes it
  TRect rect{};         // where it stands on the screen at the click
};

class TWindowPick {
 public:
  virtual ~TWindowPick() = default;  // gives the pointer and the keyboard back

  // Readable when the pick may have events to take.
  virtual int EventDescriptor() const = 0;
  // Takes every waiting event. Once the pick has ended it stays in its end state and gives the
  // pointer back; *picked is filled when it is Picked.
  virtual TPickState Take(TPickedWindow *picked) = 0;
};

// Takes over the pointer; null and the reason when it cannot (no display, the pointer held by
// another program).
std::unique_ptr<TWindowPick> BeginWindowPick(std::string *error);

// Whether a picked window is still there (false also when there is no display).
bool PickedWindowExists(uint64_t window);

}  // namespace lumo::platform
