/*
 * Walks the text once with a single pointer and builds one argument per outer round; a quoted
 * empty part still yields an argument.
 */
#include "engine/options/SplitArgs.h"

namespace lumo {

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
}  // namespace

std::vector<std::string> SplitArgs(const std::string &text) {
  std::vector<std::string> args;
  const char *p = text.c_str();
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) break;
    std::string arg;
    bool inQuote = false;
    while (*p && (inQuote || !IsBlank(*p))) {
      // What a run of backslashes means depends on the character after it, so the run is counted
      // first. Three before a quote give one backslash and a literal quote.
      size_t slashes = 0;
      while (*p == '\\') {
        ++p;
        ++slashes;
      }
      if (*p == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
        } else if (inQuote && p[1] == '"') {
          arg += '"';
          inQuote = false;
          ++p;
        } else {
          inQuote = !inQuote;
        }
        ++p;
      } else {
        arg.append(slashes, '\\');
        if (*p && (inQuote || !IsBlank(*p))) arg += *p++;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace lumo
