#pragma once
// The text of an FFmpeg error code. Any thread.

#include <string>

namespace lumo {

// The message for code, "Error number %d occurred" for a code the table lacks; with a
// non-empty prefix the result is prefix + ": " + message.
std::string ErrorText(const std::string &prefix, int code);

}  // namespace lumo
