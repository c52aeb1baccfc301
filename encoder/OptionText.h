#pragma once
// The output option text as SetOutput hands it to the parser: the seven hook and join words in
// any letter case become the spelling of their option table rows. Any thread.

#include <string>

namespace lumo {

std::string NormalizeHookWords(const std::string &options);

}  // namespace lumo
