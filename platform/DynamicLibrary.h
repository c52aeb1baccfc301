#pragma once
// A shared object loaded by path (dlopen) and its entry points (dlsym). Any thread may call any
// member.

#include <memory>
#include <string>
#include <utility>

namespace lumo::platform {

class TDynamicLibrary {
 public:
  // Loads fileName. A name with a "/" is taken relative to the current directory and loaded by
  // its absolute path; the current directory is never changed (a library finds what lies beside
  // it through $ORIGIN, as the loader resolves it). A bare name goes to the system's library
  // search. Returns nullptr and sets errorText to the loader's text on failure.
  static std::unique_ptr<TDynamicLibrary> Load(const std::string &fileName, std::string &errorText);

  // The absolute path a name with a "/" is loaded from; a bare name is returned as it is.
  static std::string ResolvedName(const std::string &fileName);

  ~TDynamicLibrary();
  TDynamicLibrary(const TDynamicLibrary &) = delete;
  TDynamicLibrary &operator=(const TDynamicLibrary &) = delete;

  // The address of the exported symbol, or nullptr when the library has none of that name.
  void *Symbol(const char *name) const;
  const std::string &FileName() const { return fileName_; }

 private:
  TDynamicLibrary(void *handle, std::string fileName) : handle_(handle), fileName_(std::move(fileName)) {}

  void *handle_;
  std::string fileName_;
};

}  // namespace lumo::platform
