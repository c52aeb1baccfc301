#pragma once
// The exception raised where file setup cannot go on (fatal errors, conversion failures, array
// growth). The encoder component catches it; its message is what the caller reports.

#include <stdexcept>
#include <string>

namespace lumo {

class FFmpegException : public std::runtime_error {
 public:
  explicit FFmpegException(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace lumo
