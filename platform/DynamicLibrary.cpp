#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace lumo::platform {

namespace {

namespace fs = std::filesystem;

// Makes a folder the current directory for its lifetime. A folder that cannot be entered leaves
// the directory as it is: the load itself does not depend on it, only the library's initialisers
// might.
class TScopedCurrentDirectory {
 public:
  explicit TScopedCurrentDirectory(const fs::path &folder) {
    std::error_code error;
    previous_ = fs::current_path(error);
    if (error || folder.empty()) return;
    fs::current_path(folder, error);
    changed_ = !error;
  }
  ~TScopedCurrentDirectory() {
    if (!changed_) return;
    std::error_code ignored;  // nothing sensible remains to be done if the old folder is gone
    fs::current_path(previous_, ignored);
  }
  TScopedCurrentDirectory(const TScopedCurrentDirectory &) = delete;
  TScopedCurrentDirectory &operator=(const TScopedCurrentDirectory &) = delete;

 private:
  fs::path previous_;
  bool changed_ = false;
};

bool HasFolder(const std::string &fileName) {
  return fileName.find('/') != std::string::npos;
}

}  // namespace

std::string TDynamicLibrary::ResolvedName(const std::string &fileName) {
  if (!HasFolder(fileName)) return fileName;
  std::error_code error;
  fs::path absolute = fs::absolute(fileName, error);
  return error ? fileName : absolute.lexically_normal().string();
}

std::unique_ptr<TDynamicLibrary> TDynamicLibrary::Load(const std::string &fileName, std::string &errorText) {
  const std::string path = ResolvedName(fileName);
  void *handle = nullptr;
  {
    std::optional<TScopedCurrentDirectory> inFolder;
    if (HasFolder(path)) inFolder.emplace(fs::path(path).parent_path());
    dlerror();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) {
    const char *text = dlerror();
    errorText = text ? text : "cannot load " + path;
    return nullptr;
  }
  return std::unique_ptr<TDynamicLibrary>(new TDynamicLibrary(handle, path));
}

TDynamicLibrary::~TDynamicLibrary() {
  dlclose(handle_);
}

void *TDynamicLibrary::Symbol(const char *name) const {
  return dlsym(handle_, name);
}

}  // namespace lumo::platform
