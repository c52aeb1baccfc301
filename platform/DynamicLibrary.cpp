#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace lumo::platform {

namespace {

namespace fs = std::filesystem;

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
  // By its absolute path, leaving the current directory alone: other threads of the process
  // may be opening files by relative names at this moment.
  dlerror();
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
