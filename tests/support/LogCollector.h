#pragma once
// Collects FFmpeg's log lines (formatted, with their levels) while alive, straight from the
// library's callback (no logger between). FFmpeg calls in on any thread; the test reads on its own.

#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace lumo::test {

struct TLogLine {
  int level;
  std::string text;
};

class TLogCollector {
 public:
  TLogCollector();
  ~TLogCollector();
  std::vector<TLogLine> Lines() const;
  // Lines at or above (more severe than or as severe as) level that contain text.
  int Count(const std::string &text, int level = AV_LOG_DEBUG) const;
  bool Has(const std::string &text, int level = AV_LOG_DEBUG) const { return Count(text, level) > 0; }
  // The lines at or above level, joined.
  std::string All(int level = AV_LOG_DEBUG) const;
  void Clear();

 private:
  static void Callback(void *avcl, int level, const char *format, va_list args);
  mutable std::mutex linesLock_;
  std::vector<TLogLine> lines_;
};

}  // namespace lumo::test
