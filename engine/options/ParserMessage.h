#pragma once
// The parser's last message, one text shared by all transcoders. Used only on the thread that
// sets files up (the main thread), one file at a time.

#include <string>

namespace lumo {

std::string &ParserMessage();

}  // namespace lumo
