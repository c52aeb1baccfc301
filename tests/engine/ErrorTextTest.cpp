/*
 * Checks the texts ErrorText gives for FFmpeg codes, for system and socket numbers, and for
 * numbers it has no text for, which are printed as they are. An empty first argument leaves the
 * prefix off.
 */
#include <gtest/gtest.h>

#include "engine/ErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lumo {
namespace {

TEST(ErrorText, FFmpegCodesGiveTheLibrarysOwnTexts) {
  // The expected text is asked from the linked library at run time, so a change of its wording
  // does not break this loop.
  for (int code :
       {AVERROR_BSF_NOT_FOUND, AVERROR_BUG, AVERROR_BUG2, AVERROR_BUFFER_TOO_SMALL, AVERROR_DECODER_NOT_FOUND,
        AVERROR_DEMUXER_NOT_FOUND, AVERROR_ENCODER_NOT_FOUND, AVERROR_EOF, AVERROR_EXIT, AVERROR_EXTERNAL,
        AVERROR_FILTER_NOT_FOUND, AVERROR_INVALIDDATA, AVERROR_MUXER_NOT_FOUND, AVERROR_OPTION_NOT_FOUND,
        AVERROR_PATCHWELCOME, AVERROR_PROTOCOL_NOT_FOUND, AVERROR_STREAM_NOT_FOUND, AVERROR_UNKNOWN}) {
    char expected[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, expected, sizeof expected);
    EXPECT_EQ(ErrorText("", code), expected) << code;
  }
  // This one keeps the longer text that tells the user what to do.
  EXPECT_EQ(ErrorText("", AVERROR_EXPERIMENTAL),
            "Requested feature is flagged experimental. Set strict_std_compliance if you really want to use it.");
}

TEST(ErrorText, SystemAndSocketRows) {
  struct TRow {
    int Code;
    const char *Text;
  };
  // The numbers are written out so that the rows do not depend on the errno values of the
  // platform. A system number and its socket counterpart can share a text, as -4 and -10004 do,
  // while some socket numbers give just their constant's name.
  const TRow rows[] = {
      {-2, "No such file or directory"},
      {-4, "Interrupted function call"},
      {-10004, "Interrupted function call"},
      {-11, "Resource temporarily unavailable / Try again"},
      {-22, "Invalid argument / Invalid data found when processing input"},
      {-10022, "Invalid argument / Invalid data found when processing input"},
      {-36, "File name too long"},
      {-10063, "File name too long"},
      {-81, ".lib section in a.out corrupted"},
      {-110, "Connection timed out"},
      {-131, "State not recoverable"},
      {-10035, "WSAEWOULDBLOCK"},
      {-11004, "WSANO_DATA"},
      {-10112, "WSAEREFUSED"},
  };
  for (const TRow &row : rows) EXPECT_EQ(ErrorText("", row.Code), row.Text) << row.Code;
}

TEST(ErrorText, UnknownCodesAndPrefix) {
  EXPECT_EQ(ErrorText("", -41), "Error number -41 occurred");  // a gap in the system numbers
  // A positive number is no error code, yet it is printed with its sign unchanged.
  EXPECT_EQ(ErrorText("", 5), "Error number 5 occurred");
  EXPECT_EQ(ErrorText("check_stream_specifier", AVERROR(EINVAL)),
            "check_stream_specifier: Invalid argument / Invalid data found when processing input");
  EXPECT_EQ(ErrorText("x", -99999), "x: Error number -99999 occurred");
}

}  // namespace
}  // namespace lumo
