// A processing module for the tests: Configure keeps its arguments, Process writes them into the
// picture's first row, Release frees the context. The events are kept for the tests to read.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/VideoHookModules.h"

namespace {

struct TEchoContext {
  std::string arguments;
};

std::string events;
std::string loadDirectory;

// Initialised after loadDirectory (same file, later), while the library loads.
struct TRememberLoadDirectory {
  TRememberLoadDirectory() {
    char folder[4096];
    if (getcwd(folder, sizeof folder)) loadDirectory = folder;
  }
} rememberLoadDirectory;

}  // namespace

extern "C" {

int Configure(void **context, int argc, char *argv[]) {
  auto *echo = new TEchoContext;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "fail") == 0) {
      delete echo;
      return 1;
    }
    echo->arguments += std::string(i > 1 ? "," : "") + "<" + argv[i] + ">";
  }
  events += "configure " + echo->arguments + ";";
  *context = echo;
  return 0;
}

// Appends "[arguments w h pts format]" to the text in the first row.
void Process(void *context, lumo::TAVPicture *picture, enum AVPixelFormat pixFmt, int width, int height, int64_t pts) {
  auto *echo = static_cast<TEchoContext *>(context);
  char *row = reinterpret_cast<char *>(picture->data[0]);
  size_t used = strnlen(row, picture->linesize[0]);
  std::snprintf(row + used, picture->linesize[0] - used, "[%s %d %d %lld %d]", echo->arguments.c_str(), width, height,
                static_cast<long long>(pts), static_cast<int>(pixFmt));
}

void Release(void *context) {
  auto *echo = static_cast<TEchoContext *>(context);
  events += "release " + echo->arguments + ";";
  delete echo;
}

const char *EchoEvents() {
  return events.c_str();
}
void EchoClearEvents() {
  events.clear();
}
const char *EchoLoadDirectory() {
  return loadDirectory.c_str();
}
}

static_assert(std::is_same_v<decltype(&Configure), lumo::TVhookConfigureFn>);
static_assert(std::is_same_v<decltype(&Process), lumo::TVhookProcessFn>);
static_assert(std::is_same_v<decltype(&Release), lumo::TVhookReleaseFn>);
