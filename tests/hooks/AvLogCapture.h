/*
 * FFmpeg has one log callback for the whole process, so the collected text and its lock are static
 * and shared by instances: a new capture empties the text, and the end of a capture puts FFmpeg's
 * default callback back.
 */
#pragma once
// Collects what goes to FFmpeg's log at error level or above while it lives.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

class TAvLogCapture {
 public:
  TAvLogCapture() {
    std::lock_guard lock(textLock());
    text().clear();
    av_log_set_callback(Collect);
  }
  ~TAvLogCapture() { av_log_set_callback(av_log_default_callback); }
  TAvLogCapture(const TAvLogCapture &) = delete;
  TAvLogCapture &operator=(const TAvLogCapture &) = delete;

  std::string Text() const {
    std::lock_guard lock(textLock());
    return text();
  }

 private:
  static std::mutex &textLock() {
    static std::mutex lock;
    return lock;
  }
  static std::string &text() {
    static std::string collected;
    return collected;
  }
  static void Collect(void *, int level, const char *format, va_list args) {
    // FFmpeg's level numbers grow as messages get less serious: a warning (24) is dropped, a fatal
    // error (8) is kept.
    if (level > AV_LOG_ERROR) return;
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard lock(textLock());
    text() += line;
  }
};
