#pragma once
// Number conversions of option values. Any thread.

#include <cstdint>
#include <string>

namespace lumo {

// Decimal, or hexadecimal with a "0x" or "$" prefix, with an optional sign; the whole text must
// be the number and it must fit.
bool TryStrToInt(const std::string &text, int32_t &value);
bool TryStrToInt64(const std::string &text, int64_t &value);
// A decimal number with "." as decimal separator (whatever the locale) and an optional exponent.
bool TryStrToFloat(const std::string &text, double &value);
// The whole text is an optionally signed decimal number.
bool TryDecimalToInt(const std::string &text, int32_t &value);

}  // namespace lumo
