#pragma once
// Collects the lines the logger hands out while alive, and with libraries also FFmpeg's own log
// (through the logger). The logger calls in on any thread; the test reads on its own.

#include <mutex>
#include <string>
#include <vector>

#include "base/FFLog.h"

namespace lumo::test {

class TLogCapture {
 public:
  explicit TLogCapture(TLogLevel level = llVerbose, bool libraries = false);
  ~TLogCapture();
  TLogCapture(const TLogCapture &) = delete;
  TLogCapture &operator=(const TLogCapture &) = delete;

  std::vector<std::string> Lines();
  // Every line, each ending with a line break.
  std::string Text();
  // Whether Text holds text (which may end with the line break, or span lines).
  bool Contains(const std::string &text);
  // The lines that hold text.
  int Count(const std::string &text);

 private:
  bool libraries_;
  std::mutex linesLock_;
  std::vector<std::string> lines_;
};

}  // namespace lumo::test
