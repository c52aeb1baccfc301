/*
 * Converts option texts to numbers and accepts a text only as a whole. The integer functions share
 * one 64-bit parser and differ in the range they pass; on failure the caller's value stays
 * unchanged.
 */
#include "engine/options/ValueConvert.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace lumo {

namespace {

bool ParseInteger(const std::string &text, int64_t lo, int64_t hi, int64_t &value) {
  const char *p = text.c_str();
  // A zero byte inside the text would end the scan early and hide what follows it.
  if (text.size() != std::strlen(p)) return false;
  bool negative = false;
  // The sign comes before the base prefix, so "-$10" is -16.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (*p == '$') {
    base = 16;
    ++p;
  } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Rejects the empty text, a lone sign and a prefix without digits.
  if (!*p) return false;
  uint64_t magnitude = 0;
  for (; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (base == 16 && *p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (base == 16 && *p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      return false;
    }
    // Tested before the multiplication, because unsigned arithmetic would wrap around unnoticed.
    if (magnitude > (UINT64_MAX - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  if (negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // The magnitude 2^63 fits just as a negative number, and negating it as int64_t would
    // overflow, so it is set directly.
    value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = static_cast<int64_t>(magnitude);
  }
  return value >= lo && value <= hi;
}

}  // namespace

bool TryStrToInt(const std::string &text, int32_t &value) {
  int64_t v;
  if (!ParseInteger(text, INT32_MIN, INT32_MAX, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(const std::string &text, int64_t &value) {
  return ParseInteger(text, INT64_MIN, INT64_MAX, value);
}

bool TryDecimalToInt(const std::string &text, int32_t &value) {
  const char *p = text.c_str();
  if (*p == '+' || *p == '-') ++p;
  // Refuses the "$" and "0x" prefixes that TryStrToInt would accept.
  if (!*p || std::strspn(p, "0123456789") != std::strlen(p)) return false;
  return TryStrToInt(text, value);
}

bool TryStrToFloat(const std::string &text, double &value) {
  const char *p = text.c_str();
  if (text.empty() || text.size() != std::strlen(p)) return false;
  // Only plain decimal notation: no hexadecimal floats, infinities or NaNs.
  if (std::strspn(p, "0123456789+-.eE") != text.size()) return false;
  const char *first = p;
  const char *last = p + text.size();
  // from_chars takes a leading minus but no plus, so "+1.5" is passed on as "1.5".
  if (*first == '+') ++first;
  if (first == last || *first == '+') return false;
  // from_chars ignores the process locale, so a value reads the same whatever the user's locale.
  double v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v);
  // Stopping before the end rejects texts such as "1.5.2", and the error code covers values out of
  // range.
  if (ec != std::errc() || ptr != last) return false;
  value = v;
  return true;
}

}  // namespace lumo
