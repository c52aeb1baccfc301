#pragma once
// Reading a "tag" option value. Any thread.

#include <cstdint>
#include <string>

namespace lumo {

// A number in any base, or else the first four characters as a little-endian four-character code.
uint32_t ParseCodecTag(const std::string &tag);

}  // namespace lumo
