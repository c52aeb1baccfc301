/*
 * Hooks the logger that FFLogger returns for as long as the object lives: the handler appends each
 * line under linesLock_. Text and Count work on the copy that Lines makes, and Contains on Text,
 * so no search holds up a logging thread.
 */
#include "LogCapture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace lumo::test {

TLogCapture::TLogCapture(TLogLevel level, bool libraries) : libraries_(libraries) {
  TRORuvodo &logger = FFLogger();
  logger.SetActive(true);
  // Lines arrive on the thread that logs: a test seldom runs the main thread's queue.
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(level);
  logger.SetOnLog([this](const void *, int, TLogLevel, const std::string &text) {
    std::lock_guard lock(linesLock_);
    lines_.push_back(text);
  });
  if (libraries_) logger.ConnectLibraries();
}

TLogCapture::~TLogCapture() {
  // The handler holds this, so it comes off before lines_ is destroyed.
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetLogLevel(llInfo);
  if (libraries_) {
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(AV_LOG_WARNING);
  }
}

std::vector<std::string> TLogCapture::Lines() {
  std::lock_guard lock(linesLock_);
  return lines_;
}

std::string TLogCapture::Text() {
  std::string text;
  for (const std::string &line : Lines()) {
    text += line;
    // A line that brings its own break gets no second one: "a\n" and "b" give "a\nb\n".
    if (text.empty() || text.back() != '\n') text += '\n';
  }
  return text;
}

bool TLogCapture::Contains(const std::string &text) {
  return Text().find(text) != std::string::npos;
}

int TLogCapture::Count(const std::string &text) {
  int n = 0;
  for (const std::string &line : Lines()) {
    if (line.find(text) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace lumo::test
