#pragma once
// Processing modules loaded by the "vhook" option: shared libraries with the entry points
// "Configure", "Process" and "Release", called with the C calling convention.
//
// Threads: Add runs while an output's options are parsed (the main thread), Process on the task's
// worker during the run, the destructor at the task's clean-up; they never overlap for one list.
// The process-wide list of loaded libraries is guarded by its own lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/AVPicture.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace lumo {

namespace platform {
class TDynamicLibrary;
}

extern "C" {
// Creates the module's context from its arguments (argv[0] is the module's file name); 0 on success.
using TVhookConfigureFn = int (*)(void **context, int argc, char *argv[]);
// Changes the picture in place; pts in microseconds.
using TVhookProcessFn = void (*)(void *context, TAVPicture *picture, enum AVPixelFormat pixFmt, int width, int height,
                                 int64_t pts);
using TVhookReleaseFn = void (*)(void *context);
}

// The module's file name and up to 62 arguments; further words are ignored.
constexpr int kMaxVhookWords = 63;

// Splits a "vhook" value into words: at "|" when it holds one (so that arguments may contain
// blanks), else at blanks. Empty words are dropped.
std::vector<std::string> SplitVhookValue(const std::string &value);

class TVideoHookModules {
 public:
  // Codes of Add besides 0 and AVERROR(EINVAL) (a failing "Configure", an empty value).
  static constexpr int kLoadFailed = -1;
  static constexpr int kEntryPointMissing = -2;

  TVideoHookModules();
  ~TVideoHookModules();
  TVideoHookModules(const TVideoHookModules &) = delete;
  TVideoHookModules &operator=(const TVideoHookModules &) = delete;

  // Loads (or reuses) the module the value names, configures it with the value's other words and
  // appends it. The module's own failures go to FFmpeg's log at error level; on failure the
  // result is negative and errorText becomes "Failed to add video hook function: " followed by
  // the value, for the caller's log.
  int Add(const std::string &value, std::string &errorText);

  // Calls each module's "Process" in the order they were added.
  void Process(TAVPicture *picture, AVPixelFormat pixFmt, int width, int height, int64_t pts) const;

  bool Empty() const { return modules_.empty(); }
  size_t Count() const { return modules_.size(); }

  // Calls each module's "Release", in list order, and empties the list.
  void Clear();

  // How many libraries the process holds in its list of loaded modules.
  static size_t LoadedLibraryCount();

 private:
  struct TModule;
  int AddWords(std::vector<std::string> words);

  std::vector<std::unique_ptr<TModule>> modules_;
};

}  // namespace lumo
