/*
 * Runs texts through the number converters and checks the success flag, plus the value where
 * conversion succeeds. Rows of a table go through one loop, and the failing text is printed with
 * each mismatch. The whole text has to be a number: blanks, a lone sign or prefix, and trailing
 * characters all fail.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/options/ValueConvert.h"

namespace lumo {
namespace {

TEST(ValueConvert, Integers) {
  struct TCase {
    const char *Text;
    bool Ok;
    int32_t Value;
  };
  // The lowest value passes although its digits, 2147483648, fail without the minus, so the sign
  // must count in the range check.
  const TCase cases[] = {
      {"0", true, 0},
      {"+5", true, 5},
      {"-17", true, -17},
      {"0x1F", true, 31},
      {"0XfF", true, 255},
      {"$10", true, 16},
      {"-$10", true, -16},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"--5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1.0", false, 0},
      {"12k", false, 0},
      {"0x1G", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const TCase &c : cases) {
    // The preset differs from every expected value, so a success that leaves v unwritten shows up.
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("9223372036854775807", big));
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));

  // Unlike TryStrToInt, this one refuses both hex prefixes.
  int32_t d = 0;
  EXPECT_TRUE(TryDecimalToInt("-8", d));
  EXPECT_EQ(d, -8);
  EXPECT_FALSE(TryDecimalToInt("0x10", d));
  EXPECT_FALSE(TryDecimalToInt("$10", d));
}

TEST(ValueConvert, Floats) {
  struct TCase {
    const char *Text;
    bool Ok;
    double Value;
  };
  // C's strtod would take "inf", "nan" and "0x10"; here they fail, as does 1e999, which overflows
  // a double.
  const TCase cases[] = {
      {"0.7", true, 0.7}, {"+2.5", true, 2.5}, {"-1e3", true, -1000}, {".5", true, 0.5},
      {"5.", true, 5},    {"10", true, 10},    {"", false, 0},        {"+", false, 0},
      {"1e", false, 0},   {"0,7", false, 0},   {"inf", false, 0},     {"nan", false, 0},
      {"0x10", false, 0}, {"1..2", false, 0},  {"++1", false, 0},     {"1e999", false, 0},
  };
  for (const TCase &c : cases) {
    double v = -1;
    EXPECT_EQ(TryStrToFloat(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
}

}  // namespace
}  // namespace lumo
