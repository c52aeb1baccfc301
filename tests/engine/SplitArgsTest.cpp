/*
 * Feeds SplitArgs one option string per table row and compares the whole vector it returns, so a
 * missing, extra or reordered argument fails the row. The rows go from blanks through quotes and
 * backslashes to a full recorder text. The rows share no state, and each becomes a test of its
 * own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/options/SplitArgs.h"

namespace lumo {
namespace {

// Text is a std::string and not a C string because one row carries a zero byte: "-y\0-n" is built
// with length 5, and the wanted result ends at "-y".
struct TSplitCase {
  const char *Name;
  std::string Text;
  std::vector<std::string> Args;
};

class SplitArgsRules : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitArgsRules, SplitsLikeTheWindowsRuntime) {
  EXPECT_EQ(SplitArgs(GetParam().Text), GetParam().Args);
}

const TSplitCase kSplitCases[] = {
    {"Empty", "", {}},
    {"BlanksOnly", " \t  ", {}},
    {"BlanksAndTabsSeparate", "  -s\t640x480   -r 15 ", {"-s", "640x480", "-r", "15"}},
    {"QuotesGroupBlanks", "-metadata \"title=a b\"", {"-metadata", "title=a b"}},
    {"QuoteInsideWord", "a\"b c\"d e", {"ab cd", "e"}},
    {"EmptyQuotedArgument", "-vf \"\" x", {"-vf", "", "x"}},
    // Two quotes inside a quoted part give one quote and end the quoted part.
    {"DoubledQuoteEndsQuotedPart", "\"a\"\"b c\"", {"a\"b", "c"}},
    {"DoubledQuoteOutsideQuotes", "a\"\"b", {"ab"}},
    {"EvenBackslashesBeforeQuote", "\"a\\\\\" b", {"a\\", "b"}},
    {"OddBackslashesBeforeQuote", "a\\\"b", {"a\"b"}},
    {"ThreeBackslashesBeforeQuote", "a\\\\\\\"b", {"a\\\"b"}},
    {"FourBackslashesBeforeQuote", "\"a\\\\\\\\\" b", {"a\\\\", "b"}},
    {"BackslashesWithoutQuoteStay", "C:\\dir\\\\file x", {"C:\\dir\\\\file", "x"}},
    {"TrailingBackslashes", "a\\\\", {"a\\\\"}},
    {"UnterminatedQuoteRunsToEnd", "-vf \"a b", {"-vf", "a b"}},
    {"Utf8PassesWhole", "-metadata title=\xc3\xa9t\xc3\xa9", {"-metadata", "title=\xc3\xa9t\xc3\xa9"}},
    {"EndsAtZeroByte", std::string("-y\0-n", 5), {"-y"}},
    // The recorder's watermark item: blanks, semicolons and the escaped drive colon stay.
    {"RecorderWatermarkItem",
     " -vf \"movie=C\\\\:/img/logo.png [watermark]; [in] [watermark] "
     "overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]\" -sn",
     {"-vf",
      "movie=C\\\\:/img/logo.png [watermark]; [in] [watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]",
      "-sn"}},
};

// The row's Name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores, or googletest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Cases, SplitArgsRules, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<TSplitCase> &info) { return info.param.Name; });

}  // namespace
}  // namespace lumo
