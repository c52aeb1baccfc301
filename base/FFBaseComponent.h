#pragma once
// Common base of the engine's components (the logger, the encoder). Main thread, unless a
// derived class says otherwise.

#include <string>

namespace lumo {

class TFFBaseComponent {
 public:
  // Time-outs handed to every transcoder the encoder creates.
  static constexpr int kDefaultTimeoutMs = 30000;

  virtual ~TFFBaseComponent() = default;

  std::string About;
  const std::string &Version() const { return version_; }
  std::string LastErrorMessage;
  int ReadTimeout = kDefaultTimeoutMs;
  int WriteTimeout = kDefaultTimeoutMs;

 private:
  std::string version_ = "5.2";
};

}  // namespace lumo
