/*
 * Feeds option and preset text to Parse and checks where the values land: in the job, in fo_, or
 * in the codec, format, scaler and resampler sets behind fo_.g. Failures are looked for in the
 * return code, the captured log and job_->LastErrMsg, while values that do not convert raise
 * FFmpegException. Parse starts from a fresh fo_ but keeps the same job_, so job fields carry over
 * between calls of one test. Global options apply first, then presets, then the file's own
 * options.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "capture/GDICapture.h"
#include "engine/options/ParserMessage.h"
#include "engine/setup/FormatRegistry.h"
#include "tests/engine/EngineTestSupport.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace lumo::test {
namespace {

// The text that AVERROR(EINVAL) adds at the end of LastErrMsg. A more specific message, if there
// is one, stands before it on its own line.
const std::string kInvalidArgument = "Invalid argument / Invalid data found when processing input";

class OptionParser : public EngineTest {};

TEST_F(OptionParser, NoPrefixClearsABooleanAndUnknownNoNamesFail) {
  ASSERT_EQ(job_->PrintStats, -1);
  EXPECT_EQ(Parse("-nostats"), 0) << LogDump();
  EXPECT_EQ(job_->PrintStats, 0);
  // Also with an argument after it, which the library router sees first and leaves alone.
  job_->PrintStats = -1;
  EXPECT_EQ(Parse("-nostats -y"), 0);
  EXPECT_EQ(job_->PrintStats, 0);
  EXPECT_EQ(job_->FileOverwrite, 1);

  // The message keeps the name as typed, "nofoo" and not "foo". It goes to the log, while the
  // general text for the code is what reaches LastErrMsg.
  EXPECT_EQ(Parse("-nofoo"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_TRUE(Logged(llError, "Unrecognized option \"nofoo\".\n")) << LogDump();
  EXPECT_TRUE(Logged(llFatal, "Option not found"));
  EXPECT_EQ(job_->LastErrMsg, "Option not found");
}

TEST_F(OptionParser, NamesOutsideTheTableRouteToTheLibraries) {
  ASSERT_EQ(Parse("-threads 2 -flags +global_header -flags +ildct -sws_flags lanczos -dither_method triangular"), 0)
      << LogDump();
  const TOptionSet &set = *fo_.g;
  EXPECT_STREQ(set.CodecOpts.Get("threads"), "2");
  // A flag set adds to what is there.
  EXPECT_STREQ(set.CodecOpts.Get("flags"), "+global_header+ildct");
  // A codec option must not leak into the format set; a name lands in both when both layers know
  // it, as strict does further down.
  EXPECT_EQ(set.FormatOpts.Get("threads"), nullptr);
  int64_t swsFlags = 0;
  // The scaler options live in an option object and not in a dictionary, so the value is read back
  // through the AVOption API, with the name lanczos already resolved to its flag.
  ASSERT_GE(av_opt_get_int(set.SwsOpts.get(), "sws_flags", 0, &swsFlags), 0);
  EXPECT_EQ(swsFlags, SWS_LANCZOS);
  EXPECT_STREQ(set.SwrOpts.Get("dither_method"), "triangular");
  EXPECT_TRUE(Logged(llDebug, "matched as AVOption \"threads\" with argument \"2\".\n"));
  // The pending store is empty again for the next text.
  EXPECT_TRUE(job_->FFOptions->CodecOpts.Empty());
  EXPECT_TRUE(job_->FFOptions->SwsOpts != nullptr);
}

TEST_F(OptionParser, AStreamSpecifierStaysOnTheLibraryName) {
  // The specifier is not resolved while parsing: it stays part of the key, to be matched against
  // streams later.
  ASSERT_EQ(Parse("-vb 100k -crf:v 23"), 0) << LogDump();
  EXPECT_STREQ(fo_.g->CodecOpts.Get("vb"), "100k");
  EXPECT_STREQ(fo_.g->CodecOpts.Get("crf:v"), "23");
}

TEST_F(OptionParser, CaptureOptionsRouteToTheFormatLayer) {
  ASSERT_EQ(Parse("-capture_offset 10,20 -capture_flags +showframe -capture_flags +cursor", "input file"), 0)
      << LogDump();
  EXPECT_STREQ(fo_.g->FormatOpts.Get("capture_offset"), "10,20");
  EXPECT_STREQ(fo_.g->FormatOpts.Get("capture_flags"), "+showframe+cursor");
  EXPECT_EQ(fo_.g->CodecOpts.Get("capture_offset"), nullptr);
}

TEST_F(OptionParser, PrivateOptionsOfAnUnregisteredFormatAreUnknown) {
  ASSERT_EQ(Parse("-fixture_depth 3", "input file"), 0);
  EXPECT_STREQ(fo_.g->FormatOpts.Get("fixture_depth"), "3");
  // The same text parses before this call and fails after it, so the name search has to ask the
  // registry at every parse.
  UnregisterCaptureInputFormat(CaptureOptionsFormat());
  EXPECT_EQ(Parse("-fixture_depth 3", "input file"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_TRUE(Logged(llError, "Unrecognized option \"fixture_depth\".\n")) << LogDump();
}

TEST_F(OptionParser, OwnFormatsComeBeforeFFmpegsAndTheFirstOfANameStays) {
  RegisterGDICapture();
  const AVInputFormat *ffmpegs = av_find_input_format("matroska");
  ASSERT_NE(ffmpegs, nullptr);
  // Zeroed formats with just a name are enough, because the lookups below compare addresses. Both
  // must be unregistered before they go out of scope, as the registry hands back the very pointers
  // it was given.
  AVInputFormat sameAsCapture{};
  sameAsCapture.name = "gdicapture";
  AVInputFormat sameAsFFmpegs{};
  sameAsFFmpegs.name = "matroska";
  // The name gdicapture is already taken, so this entry must not displace the first. The matroska
  // entry has no rival in the registry and hides FFmpeg's format until it is removed.
  RegisterCaptureInputFormat(&sameAsCapture);
  RegisterCaptureInputFormat(&sameAsFFmpegs);
  // From here on the checks are EXPECT and not ASSERT, so a failed one cannot skip the
  // unregistering.
  EXPECT_EQ(FindInputFormat("gdicapture"), GDICaptureInputFormat());
  EXPECT_EQ(FindInputFormat("matroska"), &sameAsFFmpegs);
  EXPECT_EQ(FindInputFormat("lumo_capture_fixture"), CaptureOptionsFormat());
  UnregisterCaptureInputFormat(&sameAsFFmpegs);
  UnregisterCaptureInputFormat(&sameAsCapture);
  EXPECT_EQ(FindInputFormat("matroska"), ffmpegs);
  EXPECT_EQ(FindInputFormat("no_such_format"), nullptr);
}

TEST_F(OptionParser, BothLayersTakeANameBothKnow) {
  // "fflags" is a format option; "flags" of the codec class does not match it, "probesize" neither.
  ASSERT_EQ(Parse("-strict -2 -probesize 5000000"), 0) << LogDump();
  EXPECT_STREQ(fo_.g->CodecOpts.Get("strict"), "-2");
  EXPECT_STREQ(fo_.g->FormatOpts.Get("strict"), "-2");
  EXPECT_TRUE(Logged(llVerbose, "Routing strict to codec and muxer layer\n")) << LogDump();
  EXPECT_STREQ(fo_.g->FormatOpts.Get("probesize"), "5000000");
  EXPECT_EQ(fo_.g->CodecOpts.Get("probesize"), nullptr);
}

TEST_F(OptionParser, BadLibraryValueFailsTheFile) {
  EXPECT_EQ(Parse("-sws_flags nonsense"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Error setting option \"sws_flags\"\n"));
  EXPECT_TRUE(Logged(llError, "Error parsing option \"sws_flags\" with argument \"nonsense\".\n")) << LogDump();
  // Two errors are logged, but just the first reaches LastErrMsg, without its newline and followed
  // by the text for the code.
  EXPECT_EQ(job_->LastErrMsg, "Error setting option \"sws_flags\"\r\n" + kInvalidArgument);
}

// One failing option text with its expected result, one log line at Level, and the whole of
// LastErrMsg. Name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
struct TFailCase {
  const char *Name;
  const char *Options;
  int Result;
  TLogLevel Level;
  const char *Logged;
  const char *LastErrMsg;
};

class OptionParserFailures : public OptionParser, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(OptionParserFailures, FailTheFileWithTheirMessage) {
  const TFailCase &c = GetParam();
  EXPECT_EQ(Parse(c.Options), c.Result);
  EXPECT_TRUE(Logged(c.Level, c.Logged)) << LogDump();
  EXPECT_EQ(job_->LastErrMsg, c.LastErrMsg);
}

// In "-r 15 30" the 15 belongs to r, so 30 is left without an option; after -y, which takes no
// argument, a lone dash or an empty word is left over in the same way. An unknown name or a
// missing argument puts only the code's text in LastErrMsg. Leftover words put their own message
// first, and the vsync handler adds one more ahead of that, which makes three parts.
const TFailCase kFailCases[] = {
    {"UnknownOption", "-foo 1", AVERROR_OPTION_NOT_FOUND, llError, "Unrecognized option \"foo\".\n",
     "Option not found"},
    {"MissingArgument", "-r 15 -s", AVERROR(EINVAL), llError, "Missing argument for option \"s\".\n",
     "Invalid argument / Invalid data found when processing input"},
    {"StrayWord", "-r 15 30", AVERROR(EINVAL), llError, "Failed to parse options on 30\n",
     "Failed to parse options on 30\r\nInvalid argument / Invalid data found when processing input"},
    {"LoneDash", "-y -", AVERROR(EINVAL), llError, "Failed to parse options on -\n",
     "Failed to parse options on -\r\nInvalid argument / Invalid data found when processing input"},
    {"EmptyArgument", "-y \"\"", AVERROR(EINVAL), llError, "Failed to parse options\n",
     "Failed to parse options\r\nInvalid argument / Invalid data found when processing input"},
    {"HandlerFailure", "-vsync 3", AVERROR(EINVAL), llError, "Failed to set value \"3\" for option \"vsync\"\n",
     "The value for \"vsync\" was \"3\" which is invalid\r\nFailed to set value \"3\" for option \"vsync\"\r\n"
     "Invalid argument / Invalid data found when processing input"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OptionParserFailures, ::testing::ValuesIn(kFailCases),
                         [](const ::testing::TestParamInfo<TFailCase> &info) { return info.param.Name; });

// Malformed numbers leave Parse as an exception, not as a negative result. 9999999999 fails
// because it exceeds the int maximum of 2147483647, and 0,7 because a comma is no decimal
// separator. The catch inside the loop lets the remaining cases run.
TEST_F(OptionParser, ConversionFailuresRaise) {
  struct TCase {
    const char *Options;
    const char *Message;
  };
  const TCase cases[] = {
      {"-ar 44.1k", "Expected integer for \"ar\" but found \"44.1k\""},
      {"-async 9999999999", "Expected integer for \"async\" but found \"9999999999\""},
      {"-fs 10MB", "Expected int64 for \"fs\" but found \"10MB\""},
      {"-t 1:xx", "Invalid duration specification for \"t\": \"1:xx\""},
      {"-muxdelay 0,7", "Expected float for \"muxdelay\" but found \"0,7\""},
      {"-itsscale:v fast", "Expected double for \"itsscale:v\" but found \"fast\""},
      {"-TimeStart 2.5s", "'2.5s' is not a valid floating point value"},
  };
  for (const TCase &c : cases) {
    try {
      Parse(c.Options);
      ADD_FAILURE() << c.Options << " did not raise";
    } catch (const FFmpegException &e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

TEST_F(OptionParser, ValuesReachTheirTargets) {
  ASSERT_EQ(Parse("-ar 0x10 -ac $2 -t 1:30 -to_microsecond 5000 -fs 1048576 -muxdelay 0.25 -itsscale:a 1.5 "
                  "-f mp4 -re -an -async -1 -dts_delta_threshold 2.5 -copyinkf:v -nocopyinkf:a"),
            0)
      << LogDump();
  // The extra parentheses keep the commas in the template arguments and braces from splitting the
  // macro's arguments. The pairs hold a stream specifier, empty if none was given, and the value;
  // 0x10 is read as hexadecimal, hence 16.
  EXPECT_EQ((Values<int>(fo_.AudioSampleRate)), (std::vector<std::pair<std::string, int>>{{"", 16}}));
  EXPECT_EQ((Values<int>(fo_.AudioChannels)), (std::vector<std::pair<std::string, int>>{{"", 2}}));
  // 1:30 is 90 seconds, stored as 90 * 1000000 microseconds. The _microsecond form is stored
  // unscaled, so 5000 stays 5000.
  EXPECT_EQ(fo_.RecordingTime, 90000000);
  EXPECT_EQ(fo_.StopTime, 5000);
  EXPECT_EQ(fo_.LimitFilesize, 1048576);
  EXPECT_FLOAT_EQ(fo_.MuxMaxDelay, 0.25f);
  EXPECT_EQ((Values<double>(fo_.TsScale)), (std::vector<std::pair<std::string, double>>{{"a", 1.5}}));
  EXPECT_EQ(fo_.Format, "mp4");
  EXPECT_EQ(fo_.RateEmu, 1);
  EXPECT_EQ(fo_.AudioDisable, 1);
  EXPECT_EQ(job_->AudioSyncMethod, -1);
  EXPECT_FLOAT_EQ(job_->DtsDeltaThreshold, 2.5f);
  // The no prefix and a specifier work together: nocopyinkf:a becomes the entry "a" with 0.
  EXPECT_EQ((Values<int>(fo_.CopyInitialNonkeyframes)), (std::vector<std::pair<std::string, int>>{{"v", 1}, {"a", 0}}));
}

TEST_F(OptionParser, PresetTextAppliesLinesAfterTheGlobalOptions) {
  // A preset line ends at the literal text <CRLF> or at a real line break. The # line and the line
  // of blanks are skipped, which leaves b, g and vcodec.
  ASSERT_EQ(Parse("-y", "output file", "b=100k<CRLF>#comment<CRLF>g=12\r\n  \r\nvcodec=mpeg4"), 0) << LogDump();
  EXPECT_STREQ(fo_.g->CodecOpts.Get("b"), "100k");
  EXPECT_STREQ(fo_.g->CodecOpts.Get("g"), "12");
  // The value of vcodec is stored as a codec name with the specifier v, just as -c:v stores it.
  EXPECT_EQ((Values<std::string>(fo_.CodecNames)), (std::vector<std::pair<std::string, std::string>>{{"v", "mpeg4"}}));
  EXPECT_TRUE(Logged(llInfo, "ParsePresets for output file:\r\nb=100k<CRLF>#comment<CRLF>g=12\r\n  \r\nvcodec=mpeg4"))
      << LogDump();
  EXPECT_TRUE(Logged(llDebug, "Applying preset g with argument 12.\n"));
}

TEST_F(OptionParser, PresetLinesThatFail) {
  EXPECT_EQ(Parse("-y", "output file", "b=100k\nnovalue"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Invalid syntax: \"novalue\"")) << LogDump();
  EXPECT_EQ(job_->LastErrMsg, "Invalid syntax: \"novalue\"\r\n" + kInvalidArgument);

  EXPECT_EQ(Parse("-y", "output file", "=5"), AVERROR(EINVAL));
  // An empty name is bad syntax too. The message about "novalue" is gone, so a new failure
  // replaces LastErrMsg and does not add to it.
  EXPECT_EQ(job_->LastErrMsg, "Invalid syntax: \"=5\"\r\n" + kInvalidArgument);

  EXPECT_EQ(Parse("-y", "output file", "nosuchoption=5"), AVERROR_OPTION_NOT_FOUND);
  const std::string invalid = "Invalid option or argument: \"nosuchoption=5\", parsed as \"nosuchoption\" = \"5\"";
  EXPECT_TRUE(Logged(llError, invalid)) << LogDump();
  EXPECT_EQ(job_->LastErrMsg, invalid + "\r\nOption not found");
}

TEST_F(OptionParser, EmptyOptionTextAppliesOnlyThePresets) {
  EXPECT_EQ(Parse("", "input file", ""), 0);
  EXPECT_TRUE(lines_.empty()) << LogDump();
  ASSERT_EQ(Parse("", "input file", "threads=3"), 0) << LogDump();
  // Preset names are routed like option text, which is how threads gets to the codec set.
  EXPECT_STREQ(fo_.g->CodecOpts.Get("threads"), "3");
  EXPECT_FALSE(Logged(llInfo, "ParseOptions for input file: "));
}

TEST_F(OptionParser, ExplicitParseOption) {
  EXPECT_EQ(job_->ParseOption(&fo_, "nore", nullptr), 0);
  EXPECT_EQ(fo_.RateEmu, 0);
  EXPECT_EQ(job_->ParseOption(&fo_, "shortest", "0"), 0);  // a boolean row always stores 1
  EXPECT_EQ(fo_.Shortest, 1);
  EXPECT_EQ(job_->ParseOption(&fo_, "metadata", "creation_time=now"), 1);
  // A direct call reports an unknown name as EINVAL, where Parse returns AVERROR_OPTION_NOT_FOUND.
  // The text is left in ParserMessage, without a newline.
  EXPECT_EQ(job_->ParseOption(&fo_, "nothing", "1"), AVERROR(EINVAL));
  EXPECT_EQ(ParserMessage(), "Unrecognized option \"nothing\"");
  EXPECT_EQ(job_->ParseOption(&fo_, "s", nullptr), AVERROR(EINVAL));
  EXPECT_EQ(ParserMessage(), "Missing argument for option \"s\"");
}

TEST_F(OptionParser, FindOptionMatchesTheWholeNameBeforeAColon) {
  // The name is cut at the first colon, then compared whole and with regard to case. A miss still
  // returns a row, one whose Name is null, so callers must test Name and not the pointer.
  EXPECT_STREQ(job_->FindOption("c:v:0")->Name, "c");
  EXPECT_STREQ(job_->FindOption("qscale")->Name, "qscale");
  EXPECT_EQ(job_->FindOption("qscal")->Name, nullptr);
  EXPECT_EQ(job_->FindOption("C")->Name, nullptr);
  EXPECT_STREQ(job_->FindOption("-help")->Name, "-help");
}

TEST_F(OptionParser, GlobalRowsGoToTheGlobalSetAndApplyFirst) {
  ASSERT_EQ(Parse("-c:v mpeg4 -y -vsync 2 -threads 1"), 0);
  const auto &global = job_->FFOptions->GlobalOpts.Opts;
  const auto &file = job_->FFOptions->CurrentOpts.Opts;
  // threads goes to the library store and counts in neither list. A boolean such as y is stored
  // with the value 1.
  ASSERT_EQ(global.size(), 2u);
  EXPECT_EQ(global[0].Key, "y");
  EXPECT_EQ(global[0].Val, "1");
  EXPECT_EQ(global[1].Key, "vsync");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].Key, "c:v");
  EXPECT_EQ(file[0].Val, "mpeg4");
  EXPECT_TRUE(Logged(llDebug, "Parsing a group of options: global.\n"));
  EXPECT_TRUE(Logged(llDebug, "Parsing a group of options: output file.\n"));
  EXPECT_TRUE(Logged(llInfo, "ParseOptions for output file: -c:v mpeg4 -y -vsync 2 -threads 1"));
}

TEST_F(OptionParser, StepsRunInOrderAndStopAtTheFirstFailure) {
  // Presets apply after the global options and before the file's own.
  ASSERT_EQ(Parse("-c:v libx264 -vsync 2", "output file", "vcodec=mpeg4"), 0);
  EXPECT_EQ((Values<std::string>(fo_.CodecNames)),
            (std::vector<std::pair<std::string, std::string>>{{"v", "mpeg4"}, {"v", "libx264"}}));
  // A failing global option leaves the presets and the file's options unapplied.
  EXPECT_EQ(Parse("-c:v libx264 -report", "output file", "vcodec=mpeg4"), AVERROR(EINVAL));
  // The previous call left two entries here, so an empty list shows both that fo_ was reset and
  // that neither later step ran.
  EXPECT_TRUE(fo_.CodecNames.empty());
  // A failing preset leaves the file's options unapplied.
  EXPECT_EQ(Parse("-c:v libx264", "output file", "broken"), AVERROR(EINVAL));
  EXPECT_TRUE(fo_.CodecNames.empty());
}

TEST_F(OptionParser, NotStrictKeepsLastErrMsg) {
  job_->StrictOptions = false;
  job_->LastErrMsg = "before";
  // Without StrictOptions a failure still comes back as the code, but its text does not reach
  // LastErrMsg.
  EXPECT_EQ(Parse("-foo 1"), AVERROR_OPTION_NOT_FOUND);
  EXPECT_EQ(job_->LastErrMsg, "before");
}

}  // namespace
}  // namespace lumo::test
