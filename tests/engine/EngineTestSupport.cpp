/*
 * Supplies what the engine tests share: a logger whose lines are kept in memory, a transcoder with
 * its option table, and an input format that exists to declare options. That format, its class and
 * its option list are linked by pointers, so a name found through the format leads to an offset in
 * a plain struct. SetUp registers the format before the transcoder builds its table, Parse starts
 * from fresh options and an empty log, and TearDown unregisters the same format again.
 */
#include "tests/engine/EngineTestSupport.h"

#include "capture/GDICapture.h"
#include "engine/options/ParserMessage.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {

namespace {

// The class pointer has to stay the first member, because the av_opt functions find an object's
// options through it.
struct TCaptureOptions {
  const AVClass *Class;
  char *Offset;
  int Flags;
  int Depth;
};

// The three named constants share the unit "capture_flags", so "showframe+cursor" gives 1 + 4 = 5
// and the default 7 is all three. The entry without a name ends the list.
const AVOption kCaptureOptions[] = {
    {"capture_offset",
     "offset",
     offsetof(TCaptureOptions, Offset),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     AV_OPT_FLAG_DECODING_PARAM,
     nullptr},
    {"capture_flags",
     "",
     offsetof(TCaptureOptions, Flags),
     AV_OPT_TYPE_FLAGS,
     {.i64 = 7},
     INT_MIN,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     "capture_flags"},
    {"showframe",
     "show frame",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = 1},
     INT_MIN,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     "capture_flags"},
    {"client",
     "client area",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = 2},
     INT_MIN,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     "capture_flags"},
    {"cursor",
     "capture cursor",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = 4},
     INT_MIN,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     "capture_flags"},
    {"fixture_depth",
     "known only to this fixture",
     offsetof(TCaptureOptions, Depth),
     AV_OPT_TYPE_INT,
     {.i64 = 0},
     0,
     64,
     AV_OPT_FLAG_DECODING_PARAM,
     nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_CONST, {.i64 = 0}, 0, 0, 0, nullptr},
};

AVClass MakeClass() {
  AVClass cls{};
  cls.class_name = "CaptureOptionsFixture";
  cls.item_name = av_default_item_name;
  cls.option = kCaptureOptions;
  cls.version = LIBAVUTIL_VERSION_INT;
  return cls;
}
const AVClass kCaptureClass = MakeClass();

AVInputFormat MakeFormat() {
  AVInputFormat fmt{};
  fmt.name = "lumo_capture_fixture";
  fmt.long_name = "capture options fixture";
  fmt.flags = AVFMT_NOFILE;
  fmt.priv_class = &kCaptureClass;
  return fmt;
}

}  // namespace

// A function static keeps one address for the whole run, so SetUp and TearDown pass the same
// pointer.
const AVInputFormat *CaptureOptionsFormat() {
  static const AVInputFormat fmt = MakeFormat();
  return &fmt;
}

TCaptureValues ConsumeCaptureOptions(const TAVDict &opts) {
  TCaptureValues values;
  TCaptureOptions obj{};
  obj.Class = &kCaptureClass;
  av_opt_set_defaults(&obj);
  values.Rest = opts;
  // av_opt_set_dict replaces the dictionary with the entries it found no option for, which is how
  // Rest comes to hold the leftovers.
  EXPECT_GE(av_opt_set_dict(&obj, values.Rest.out()), 0);
  // The default offset is null, which a std::string must not be built from. The text is copied
  // before av_opt_free releases it.
  values.Offset = obj.Offset ? obj.Offset : "";
  values.Flags = obj.Flags;
  av_opt_free(&obj);
  return values;
}

void EngineTest::SetUp() {
  logger_ = std::make_unique<TRORuvodo>();
  logger_->SetTriggerEventInMainThread(false);
  logger_->SetLogLevel(llDebug);
  logger_->SetOnLog([this](const void *, int, TLogLevel level, const std::string &text) {
    lines_.push_back({level, text});
  });
  RegisterCaptureInputFormat(CaptureOptionsFormat());
  job_ = std::make_unique<TTestTranscoder>();
  job_->BuildOptionTable();
  job_->InitFileOptions(fo_);
}

void EngineTest::TearDown() {
  job_->FreeFileOptions(fo_);
  // The logger goes last, so it outlives the transcoder and its callback still has lines_ to write
  // to.
  job_.reset();
  UnregisterCaptureInputFormat(CaptureOptionsFormat());
  ParserMessage().clear();
  logger_.reset();
}

int EngineTest::Parse(const std::string &options, const std::string &label, const std::string &presets) {
  job_->InitFileOptions(fo_);
  // A level option in an earlier text must not hide the trace of this one.
  logger_->SetLogLevel(llDebug);
  lines_.clear();
  return job_->ParseFileOptions(fo_, options, label, presets);
}

bool EngineTest::Logged(TLogLevel level, const std::string &text) const {
  for (const TLogLine &l : lines_) {
    if (l.Level == level && l.Text == text) return true;
  }
  return false;
}

std::string EngineTest::LogDump() const {
  std::string out;
  for (const TLogLine &l : lines_) out += std::string(LogLevelName(l.Level)) + ": " + l.Text + "\n";
  return out;
}

}  // namespace lumo::test
