/*
 * Escapes a value twice, for the option parser first, because the graph parser removes the outer
 * level of backslashes before the filter's option parser reads the text.
 */
#include "engine/filter/FilterArgument.h"

#include <new>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

namespace lumo {

namespace {

std::string Escape(const std::string &text, const char *special) {
  char *escaped = nullptr;
  if (av_escape(&escaped, text.c_str(), special, AV_ESCAPE_MODE_BACKSLASH, 0) < 0) throw std::bad_alloc();
  std::string result = escaped;
  av_free(escaped);
  return result;
}

}  // namespace

std::string EscapeFilterArgument(const std::string &value) {
  return Escape(Escape(value, ":="), "[],;");
}

}  // namespace lumo
