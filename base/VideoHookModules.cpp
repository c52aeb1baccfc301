/*
 * Loads video hook modules and runs pictures through them. An added value is split into words; the
 * first names the library, and all of them become the argument vector for Configure, whose context
 * is then passed to Process for each picture and to Release at the end. A module enters the list
 * only after its set-up has worked, so Process needs no checks. Libraries sit in a process-wide
 * table under one lock and outlive the lists that use them.
 */
#include "base/VideoHookModules.h"

#include <map>
#include <mutex>

#include "platform/DynamicLibrary.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace lumo {

namespace {

using platform::TDynamicLibrary;

// Libraries once loaded stay loaded for the process and are found again by file name.
std::mutex loadedLibrariesLock;

std::map<std::string, std::shared_ptr<TDynamicLibrary>> &LoadedLibraries() {
  static std::map<std::string, std::shared_ptr<TDynamicLibrary>> libraries;
  return libraries;
}

std::shared_ptr<TDynamicLibrary> LoadLibraryOnce(const std::string &fileName) {
  // The lock spans search and load, so two callers asking for the same library at once cannot both
  // load it; a failed load is not remembered and is tried again next time.
  std::lock_guard lock(loadedLibrariesLock);
  auto &libraries = LoadedLibraries();
  const std::string key = TDynamicLibrary::ResolvedName(fileName);
  if (auto found = libraries.find(key); found != libraries.end()) return found->second;
  std::string errorText;
  std::shared_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(fileName, errorText);
  if (!library) {
    av_log(nullptr, AV_LOG_ERROR, "%s\n", errorText.c_str());
    return nullptr;
  }
  libraries.emplace(key, library);
  return library;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

struct TVideoHookModules::TModule {
  std::shared_ptr<TDynamicLibrary> library;
  TVhookConfigureFn Configure = nullptr;
  TVhookProcessFn Process = nullptr;
  TVhookReleaseFn Release = nullptr;
  void *context = nullptr;
  // The arguments stay alive with the module: a module may keep the pointers it was configured with.
  std::vector<std::string> words;
  std::vector<char *> argv;

  // The body runs before the members are destroyed, so library, argv and words still exist while
  // Release executes.
  ~TModule() {
    if (Release) Release(context);
  }
};

std::vector<std::string> SplitVhookValue(const std::string &value) {
  const bool atBars = value.find('|') != std::string::npos;
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && words.size() < kMaxVhookWords) words.push_back(word);
    word.clear();
  };
  for (char c : value) {
    // With a bar anywhere in the value, blanks are ordinary characters: "a.so|x y" gives "a.so"
    // and "x y", while "a.so x y" gives three words.
    if (atBars ? c == '|' : IsBlank(c))
      flush();
    else
      word += c;
  }
  flush();
  return words;
}

TVideoHookModules::TVideoHookModules() = default;

TVideoHookModules::~TVideoHookModules() {
  Clear();
}

void TVideoHookModules::Clear() {
  // Reset one by one, because the vector itself does not promise an order of destruction.
  for (auto &module : modules_) module.reset();
  modules_.clear();
}

int TVideoHookModules::Add(const std::string &value, std::string &errorText) {
  int result = AddWords(SplitVhookValue(value));
  if (result < 0) errorText = "Failed to add video hook function: " + value;
  return result;
}

int TVideoHookModules::AddWords(std::vector<std::string> words) {
  // Without a file name there is nothing to load; a null name would open the program itself.
  if (words.empty()) return AVERROR(EINVAL);
  auto module = std::make_unique<TModule>();
  module->library = LoadLibraryOnce(words[0]);
  if (!module->library) return kLoadFailed;
  module->Configure = reinterpret_cast<TVhookConfigureFn>(module->library->Symbol("Configure"));
  module->Process = reinterpret_cast<TVhookProcessFn>(module->library->Symbol("Process"));
  TVhookReleaseFn release = reinterpret_cast<TVhookReleaseFn>(module->library->Symbol("Release"));
  const std::string &fileName = words[0];
  if (!module->Process) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n", fileName.c_str());
    return kEntryPointMissing;
  }
  // Configure may be missing as long as there are no arguments for it to receive.
  if (!module->Configure && words.size() > 1) {
    av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n", fileName.c_str());
    return kEntryPointMissing;
  }
  module->words = std::move(words);
  // The pointers are taken after the move into the module, from strings that no longer change
  // place; argc leaves out the closing null.
  for (std::string &word : module->words) module->argv.push_back(word.data());
  module->argv.push_back(nullptr);
  if (module->Configure &&
      module->Configure(&module->context, static_cast<int>(module->words.size()), module->argv.data()) != 0) {
    // A module that failed to configure has no context to release.
    av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", module->words[0].c_str());
    return AVERROR(EINVAL);
  }
  // Set last, since the destructor calls Release whenever it is set, and the failed returns above
  // destroy the module as well.
  module->Release = release;
  modules_.push_back(std::move(module));
  return 0;
}

void TVideoHookModules::Process(TAVPicture *picture, AVPixelFormat pixFmt, int width, int height, int64_t pts) const {
  for (const auto &module : modules_) module->Process(module->context, picture, pixFmt, width, height, pts);
}

size_t TVideoHookModules::LoadedLibraryCount() {
  std::lock_guard lock(loadedLibrariesLock);
  return LoadedLibraries().size();
}

}  // namespace lumo
