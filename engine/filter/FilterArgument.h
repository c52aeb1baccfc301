#pragma once
// Placing a value (a file name for "movie=", for instance) into a filter graph text as one filter
// argument, so that no character of it can end the argument, add options or filters, or change
// the graph's links. Any thread.

#include <string>

namespace lumo {

// Escaped for the filter's option parser (":", "=", quotes, backslashes, outer blanks), then for
// the graph parser ("[", "]", ",", ";", quotes, backslashes). "C:/logo.png" gives "C\\:/logo.png".
std::string EscapeFilterArgument(const std::string &value);

}  // namespace lumo
