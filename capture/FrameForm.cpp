#include "capture/FrameForm.h"

#include <algorithm>

#include "capture/CaptureResources.h"
#include "platform/Thread.h"
#include "platform/x11/ShapedWindow.h"
#include "platform/x11/WindowGeometry.h"

namespace lumo {

namespace {

// How often the ring changes colour once recording runs.
constexpr auto kFlashInterval = std::chrono::milliseconds(500);
// Least time between two raises on an X event: two rings over each other would otherwise raise
// each other without end and flood the X server that the grabbers read from.
constexpr auto kLeastRaiseInterval = std::chrono::milliseconds(100);
// Longest time the grabber waits for the ring to follow a moved window: a flash thread starved
// longer than this costs one frame with the ring in it rather than more lost frames.
constexpr auto kFollowWait = std::chrono::milliseconds(200);

// Which colour the next flash shows; shared by every border of the process.
std::atomic<int> flashIndex{1};

}  // namespace

TFlashThread::TFlashThread(TFrameForm *form) : form_(form), thread_([this] { Execute(); }) {}

TFlashThread::~TFlashThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

void TFlashThread::Terminate() {
  terminated_.store(true);
  form_->Wake();
}

void TFlashThread::Execute() {
  platform::SetCurrentThreadName("lumo-border");
  threadId_.store(platform::CurrentThreadId());
  using Clock = std::chrono::steady_clock;
  auto nextFlash = Clock::now() + kFlashInterval;
  while (!terminated_.load()) {
    // The thread sleeps until the blink is due or the server reports that the recorded window
    // moved or that a window came over the ring.
    const bool changed = form_->WaitForChanges(nextFlash);
    if (terminated_.load()) break;
    const auto now = Clock::now();
    if (now >= nextFlash) {
      form_->Flash();
      nextFlash = std::max(nextFlash + kFlashInterval, now);
    }
    if (changed || form_->FollowAsked()) form_->Reposition();
  }
}

TFrameForm::TFrameForm(TCaptureContext *c) : captureContext_(c) {}

std::unique_ptr<TFrameForm> TFrameForm::Create(TCaptureContext *c) {
  std::unique_ptr<TFrameForm> form(new TFrameForm(c));
  const int b = form->borderWidth_;
  // Made with a placeholder position that FramePosition corrects, as it needs the display.
  form->window_ = platform::x11::TShapedWindow::Create(c->offsetX - b, c->offsetY - b, c->width + 2 * b,
                                                       c->height + 2 * b, b, kColours[0]);
  if (!form->window_) return nullptr;
  int x = 0, y = 0;
  if (form->FramePosition(&x, &y) && (x != form->window_->x() || y != form->window_->y())) {
    form->window_->MoveTo(x, y);
  }
  form->place_.x = form->window_->x();
  form->place_.y = form->window_->y();
  Window watched = 0;
  if (c->windowHandle != 0) {
    int errorCode = 0;
    watched = platform::x11::SourceWindow(form->window_->display(), static_cast<Window>(c->windowHandle),
                                          c->clientArea != 0, &errorCode);
  }
  form->window_->Watch(watched);
  form->flashThread_ = std::make_unique<TFlashThread>(form.get());
  return form;
}

TFrameForm::~TFrameForm() {
  flashThread_.reset();
  window_.reset();
}

unsigned long TFrameForm::WindowId() const {
  return window_->id();
}

uint32_t TFrameForm::FlashThreadId() const {
  return flashThread_->ThreadId();
}

bool TFrameForm::WaitForChanges(std::chrono::steady_clock::time_point deadline) {
  return window_->WaitForChanges(deadline);
}

void TFrameForm::Wake() {
  window_->Wake();
}

bool TFrameForm::FramePosition(int *x, int *y) {
  const TCaptureContext *c = captureContext_;
  int originX = 0, originY = 0;
  if (window_->Lost()) return false;
  if (c->windowHandle != 0) {
    Display *d = window_->display();
    int errorCode = 0;
    const Window source =
        platform::x11::SourceWindow(d, static_cast<Window>(c->windowHandle), c->clientArea != 0, &errorCode);
    platform::x11::TRect rect;
    if (source == 0 || !platform::x11::WindowRect(d, source, &rect, &errorCode)) return false;
    originX = rect.x;
    originY = rect.y;
  }
  *x = originX + c->offsetX - borderWidth_;
  *y = originY + c->offsetY - borderWidth_;
  return true;
}

void TFrameForm::FollowBeforeRead(const platform::TRect &window) {
  const int x = window.x + captureContext_->offsetX - borderWidth_;
  const int y = window.y + captureContext_->offsetY - borderWidth_;
  std::unique_lock lock(placeLock_);
  if (place_.x == x && place_.y == y) return;
  const uint64_t asked = ++place_.followsAsked;
  window_->Wake();
  placeChanged_.wait_for(lock, kFollowWait,
                         [&] { return (place_.x == x && place_.y == y) || place_.followsDone >= asked; });
}

bool TFrameForm::FollowAsked() {
  std::lock_guard lock(placeLock_);
  return place_.followsDone < place_.followsAsked;
}

void TFrameForm::Reposition() {
  int expected = 0;
  if (!busy_.compare_exchange_strong(expected, 1)) return;
  uint64_t asked = 0;
  {
    std::lock_guard lock(placeLock_);
    asked = place_.followsAsked;
  }
  int x = 0, y = 0;
  if (FramePosition(&x, &y)) {
    if (x == window_->x() && y == window_->y()) {
      const auto now = std::chrono::steady_clock::now();
      if (now - lastRaise_ >= kLeastRaiseInterval && !window_->OnTop()) {
        window_->Raise();
        lastRaise_ = now;
      }
    } else {
      window_->MoveTo(x, y);
    }
  }
  {
    // MoveTo waited for the server, so a grab after this sees the ring at its new place.
    std::lock_guard lock(placeLock_);
    place_.x = window_->x();
    place_.y = window_->y();
    place_.followsDone = asked;
  }
  placeChanged_.notify_all();
  busy_.store(0);
}

void TFrameForm::Flash() {
  if (captureContext_->owned->started.load() != 0) {
    const int index = flashIndex.load();
    window_->SetColour(kColours[index]);
    flashIndex.store(1 - index);
  }
  window_->Raise();
  lastRaise_ = std::chrono::steady_clock::now();
}

}  // namespace lumo
