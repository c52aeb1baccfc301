/*
 * Puts FFmpeg's process-wide log callback in the hands of one collector at a time. The callback is
 * static and gets no pointer to its object, so it finds it through the atomic current, set before
 * the callback is installed. Logging threads and readers share lines_ under linesLock_.
 */
#include "LogCollector.h"

#include <atomic>
#include <cstdio>

namespace lumo::test {

namespace {
std::atomic<TLogCollector *> current{nullptr};
}

TLogCollector::TLogCollector() {
  current = this;
  av_log_set_level(AV_LOG_DEBUG);
  av_log_set_callback(Callback);
}

TLogCollector::~TLogCollector() {
  av_log_set_callback(av_log_default_callback);
  current = nullptr;
}

void TLogCollector::Callback(void *, int level, const char *format, va_list args) {
  // Longer messages are cut to 1023 characters.
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  TLogCollector *collector = current;
  if (collector == nullptr) return;
  std::lock_guard guard(collector->linesLock_);
  collector->lines_.push_back({level, text});
}

std::vector<TLogLine> TLogCollector::Lines() const {
  std::lock_guard guard(linesLock_);
  return lines_;
}

int TLogCollector::Count(const std::string &text, int level) const {
  std::lock_guard guard(linesLock_);
  int n = 0;
  for (const TLogLine &line : lines_) {
    // FFmpeg's levels are lower for graver messages: with AV_LOG_WARNING (24), errors (16) count
    // and info (32) does not.
    if (line.level <= level && line.text.find(text) != std::string::npos) ++n;
  }
  return n;
}

std::string TLogCollector::All(int level) const {
  std::lock_guard guard(linesLock_);
  std::string all;
  for (const TLogLine &line : lines_) {
    if (line.level <= level) all += line.text;
  }
  return all;
}

void TLogCollector::Clear() {
  std::lock_guard guard(linesLock_);
  lines_.clear();
}

}  // namespace lumo::test
