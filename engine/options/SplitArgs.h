#pragma once
// Splitting one option text into arguments, the way the Windows C run-time splits a command
// line (the option texts the recorder and its users write rely on these rules). Any thread.

#include <string>
#include <vector>

namespace lumo {

// Blanks (space, tab) separate arguments; double quotes group, "" inside a quoted part gives one
// literal quote and ends that part; 2n backslashes before a quote give n and the quote toggles
// quoting, 2n+1 give n and a literal quote; other backslashes stay. The text ends at its first
// zero byte. Multi-byte UTF-8 characters never contain a blank, quote or backslash byte, so they
// pass through whole.
std::vector<std::string> SplitArgs(const std::string &text);

}  // namespace lumo
