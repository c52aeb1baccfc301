// Parsing one file's option text into the option sets, the job-wide settings and the file's
// TFileOptions.

#include <cassert>
#include <cstring>

#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/options/ParserMessage.h"
#include "engine/options/SplitArgs.h"
#include "engine/options/ValueConvert.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/parseutils.h>
}

namespace lumo {

namespace {

using TOptionValue = std::variant<std::string, int, int64_t, float, double>;

// The end row FindOption answers with before the table has been built.
const TOptionEntry kEndRow{};

// Converts arg by the row's value flags, raising FFmpegException with the conversion's message.
TOptionValue ConvertValue(const TOptionEntry &po, const std::string &opt, const std::string &arg) {
  const uint32_t flags = po.Flags;
  // The first matching flag decides the variant's type. It has to agree with the row's target,
  // because WriteOption reads the value with std::get, which throws on a mismatch.
  if (flags & OPT_STRING) return arg;
  if (flags & (OPT_BOOL | OPT_INT)) {
    int32_t v;
    if (!TryStrToInt(arg, v)) {
      throw FFmpegException("Expected integer for \"" + opt + "\" but found \"" + arg + "\"");
    }
    return static_cast<int>(v);
  }
  if (flags & OPT_INT64) {
    int64_t v;
    if (!TryStrToInt64(arg, v)) throw FFmpegException("Expected int64 for \"" + opt + "\" but found \"" + arg + "\"");
    return v;
  }
  if (flags & OPT_TIME) {
    int64_t us;
    // The last argument 1 asks for a duration: "00:01:30" gives 90000000 microseconds. Text with
    // an embedded NUL is refused, not cut short.
    if (std::strlen(arg.c_str()) != arg.size() || av_parse_time(&us, arg.c_str(), 1) < 0) {
      throw FFmpegException("Invalid duration specification for \"" + opt + "\": \"" + arg + "\"");
    }
    return us;
  }
  if (flags & OPT_FLOAT) {
    double v;
    if (!TryStrToFloat(arg, v)) throw FFmpegException("Expected float for \"" + opt + "\" but found \"" + arg + "\"");
    return static_cast<float>(v);
  }
  if (flags & OPT_DOUBLE) {
    double v;
    if (!TryStrToFloat(arg, v)) throw FFmpegException("Expected double for \"" + opt + "\" but found \"" + arg + "\"");
    return v;
  }
  // A row without any type flag keeps its text.
  return arg;
}

// Stores value into a TFileOptions field whose type matches the row's flags.
struct TFieldWriter {
  TFileOptions &o;
  const TOptionValue &value;
  // std::visit picks the overload by the type of the member pointer.
  void operator()(int TFileOptions::*f) const { o.*f = std::get<int>(value); }
  void operator()(int64_t TFileOptions::*f) const { o.*f = std::get<int64_t>(value); }
  void operator()(float TFileOptions::*f) const { o.*f = std::get<float>(value); }
  void operator()(std::string TFileOptions::*f) const { o.*f = std::get<std::string>(value); }
  // Needed so that the visitor covers every field type; WriteOption sends OPT_SPEC rows down
  // another branch.
  void operator()(TSpecList TFileOptions::*) const { assert(false && "per-stream rows carry OPT_SPEC"); }
};

}  // namespace

// Never returns null: an unknown name yields the end row, so callers test Name. The specifier is
// ignored, and "codec:v:0" is looked up as "codec".
const TOptionEntry *TCustomFFmpegOpt::FindOption(const std::string &name) const {
  const std::string base = name.substr(0, name.find(':'));
  if (!OptionTable) return &kEndRow;
  const TOptionEntry *po = OptionTable;
  for (; po->Name; ++po) {
    if (base == po->Name) break;
  }
  return po;
}

// Applies one option by calling the row's handler or by converting and storing the value. o is
// null for job-wide options. Handler errors come back as codes, while conversion errors throw
// FFmpegException.
int TCustomFFmpegOpt::WriteOption(TFileOptions *o, const TOptionEntry &po, const std::string &opt,
                                  const std::string &arg) {
  if (const auto *handler = std::get_if<TOptionHandler>(&po.Target)) {
    // Cleared so that any text found after a failure comes from this handler.
    ParserMessage().clear();
    const int ret = (this->*(*handler))(o, opt, arg);
    if (ret < 0) {
      const std::string text = "Failed to set value \"" + arg + "\" for option \"" + opt + "\"";
      std::string &message = ParserMessage();
      // The handler's reason comes first. Handlers that forward through ParseOption pass here
      // twice, so the message names the inner option and then the outer one.
      message = message.empty() ? text : message + "\r\n" + text;
      LogFmt(llError, "Failed to set value \"%s\" for option \"%s\"\n", arg.c_str(), opt.c_str());
      return ret;
    }
    return 0;
  }

  // Conversion comes before any store, so a bad value leaves the target untouched.
  const TOptionValue value = ConvertValue(po, opt, arg);
  if (po.Flags & (OPT_SPEC | OPT_OFFSET)) {
    // Only rows of a file carry these bits, and they are only applied with a file.
    assert(o);
    if (!o) return AVERROR_BUG;
    const TFileField &field = std::get<TFileField>(po.Target);
    // Per-stream rows gain an entry each time, keeping earlier ones; other file fields are
    // overwritten.
    if (po.Flags & OPT_SPEC) {
      TSpecList &list = o->*std::get<TSpecList TFileOptions::*>(field);
      TSpecValue &e = GrowArrayByOne(list);
      const size_t colon = opt.find(':');
      // Everything after the first colon is kept: "codec:v:0" gives "v:0".
      if (colon != std::string::npos) e.Specifier = opt.substr(colon + 1);
      e.Value = value;
    } else {
      std::visit(TFieldWriter{*o, value}, field);
    }
  } else if (int *const *setting = std::get_if<int *>(&po.Target)) {
    **setting = std::get<int>(value);
  } else if (float *const *fsetting = std::get_if<float *>(&po.Target)) {
    **fsetting = std::get<float>(value);
  }
  return 0;
}

// Applies a single option at once, without the split stage; handlers use it to forward aliases.
// Returns 1 if the row takes an argument, 0 if not, or a negative code.
int TCustomFFmpegOpt::ParseOption(TFileOptions *o, const std::string &opt, const char *arg) {
  const TOptionEntry *po = FindOption(opt);
  // The "no" form is tried only when the full name is not in the table, so a row whose own name
  // starts with "no" wins.
  if (!po->Name && opt.compare(0, 2, "no") == 0) {
    po = FindOption(opt.substr(2));
    if (po->Name && (po->Flags & OPT_BOOL)) arg = "0";
  } else if (po->Flags & OPT_BOOL) {
    // A plain boolean is switched on whatever argument was passed.
    arg = "1";
  }
  // Last resort: a row named "default", if the table has one, receives names nothing else matched.
  if (!po->Name) po = FindOption("default");
  if (!po->Name) return FailWithParserMessage("Unrecognized option \"" + opt + "\"");
  if ((po->Flags & OPT_HAS_ARG) && !arg) return FailWithParserMessage("Missing argument for option \"" + opt + "\"");
  const int ret = WriteOption(o, *po, opt, arg ? arg : "");
  if (ret < 0) return ret;
  return (po->Flags & OPT_HAS_ARG) ? 1 : 0;
}

// Sorts the words without applying table options: those are queued, while library options are
// stored at once. Each name is tried in the table, then in the libraries, then as a negated
// boolean. The first error ends the split.
int TCustomFFmpegOpt::SplitOptions(const std::vector<std::string> &args) {
  TFFOptions &store = *FFOptions;
  auto append = [&](const TOptionEntry *po, const std::string &name, const std::string &value) {
    // Global rows are queued apart because they are applied first and without a file.
    TOptionSet &set = po->IsGlobal() ? store.GlobalOpts : store.CurrentOpts;
    TMatchedOption &m = GrowArrayByOne(set.Opts);
    // Points into the option table, which must outlive the queued entry.
    m.Opt = po;
    m.Key = name;
    m.Val = value;
  };

  Log(llDebug, "Parsing the options.\n");
  const size_t count = args.size();
  for (size_t i = 0; i < count;) {
    const std::string &arg = args[i];
    LogFmt(llDebug, "Reading option \"%s\" ... ", arg.c_str());
    // Every word in option position needs a dash and a name, so a lone "-" or a stray value ends
    // the parse.
    if (arg.size() < 2 || arg[0] != '-') {
      if (arg.empty()) {
        ParserMessage() = "Failed to parse options";
        Log(llError, "Failed to parse options\n");
      } else {
        ParserMessage() = "Failed to parse options on " + arg;
        LogFmt(llError, "Failed to parse options on %s\n", arg.c_str());
      }
      return AVERROR(EINVAL);
    }
    const std::string name = arg.substr(1);

    const TOptionEntry *po = FindOption(name);
    if (po->Name) {
      std::string value = "1";
      if (po->Flags & OPT_HAS_ARG) {
        if (i + 1 >= count) {
          LogFmt(llError, "Missing argument for option \"%s\".\n", name.c_str());
          return AVERROR(EINVAL);
        }
        // The next word is taken as it is, even with a leading dash, so negative numbers work as
        // values.
        value = args[i + 1];
        i += 2;
      } else {
        i += 1;
      }
      append(po, name, value);
      LogFmt(llDebug, "matched as option \"%s\" (%s) with argument \"%s\".\n", po->Name, po->Help, value.c_str());
      continue;
    }

    // Library options always need a value, so the last word cannot be one.
    if (i + 1 < count) {
      const int ret = SetLibraryOption(name, args[i + 1]);
      if (ret >= 0) {
        LogFmt(llDebug, "matched as AVOption \"%s\" with argument \"%s\".\n", name.c_str(), args[i + 1].c_str());
        i += 2;
        continue;
      }
      // Only "not found" goes on to the negated form; a refused value is final.
      if (ret != AVERROR_OPTION_NOT_FOUND) {
        LogFmt(llError, "Error parsing option \"%s\" with argument \"%s\".\n", name.c_str(), args[i + 1].c_str());
        return ret;
      }
    }

    if (name.compare(0, 2, "no") == 0) {
      po = FindOption(name.substr(2));
      if (po->Name && (po->Flags & OPT_BOOL)) {
        // The key keeps its "no" for messages; the value "0" does the switching off.
        append(po, name, "0");
        LogFmt(llDebug, "matched as option \"%s\" (%s) with argument 0.\n", po->Name, po->Help);
        i += 1;
        continue;
      }
    }

    LogFmt(llError, "Unrecognized option \"%s\".\n", name.c_str());
    return AVERROR_OPTION_NOT_FOUND;
  }

  // Reached only when every word was accepted; the error returns above skip it.
  store.FinishPending();
  Log(llDebug, "Finished parsing the options.\n");
  return 0;
}

// Applies queued options in the order given and stops at the first failure, with the earlier ones
// already in effect. o is null for the global set.
int TCustomFFmpegOpt::ApplyOptionSet(TFileOptions *o, const TOptionSet &set, const std::string &label) {
  LogFmt(llDebug, "Parsing a group of options: %s.\n", label.c_str());
  for (const TMatchedOption &m : set.Opts) {
    LogFmt(llDebug, "Applying option %s (%s) with argument %s.\n", m.Key.c_str(), m.Opt->Help, m.Val.c_str());
    const int ret = WriteOption(o, *m.Opt, m.Key, m.Val);
    if (ret < 0) return ret;
  }
  Log(llDebug, "Successfully parsed a group of options.\n");
  return 0;
}

// Runs a file's whole parse: log level, split, global options, presets, then the file's own
// options. Call InitFileOptions first, since handlers write through o.g. An FFmpegException from a
// conversion or handler passes straight through, skipping the error report at the end.
int TCustomFFmpegOpt::ParseFileOptions(TFileOptions &o, const std::string &options, const std::string &label,
                                       const std::string &presets) {
  int ret;
  if (options.empty()) {
    // A message left by an earlier file must not be reported for this one.
    ParserMessage().clear();
    ret = ApplyPresetText(o, label, presets);
  } else {
    LogFmt(llInfo, "ParseOptions for %s: %s", label.c_str(), options.c_str());
    const std::vector<std::string> args = SplitArgs(options);

    // The log level applies before anything else is looked at, so the rest is traced with it.
    const std::string *level = nullptr;
    const std::string *verbosity = nullptr;
    // The first "loglevel" wins and ends the scan; failing that, the first "v" is used.
    for (size_t i = 0; i < args.size() && !level; ++i) {
      if (args[i].size() < 2 || args[i][0] != '-') continue;
      const TOptionEntry *po = FindOption(args[i].substr(1));
      if (!po->Name || !(po->Flags & OPT_HAS_ARG)) continue;
      if (i + 1 < args.size()) {
        if (std::strcmp(po->Name, "loglevel") == 0) level = &args[i + 1];
        if (std::strcmp(po->Name, "v") == 0 && !verbosity) verbosity = &args[i + 1];
      }
      // Steps over the option's value, so that a value that looks like "-v" is not taken for an
      // option.
      ++i;
    }
    if (!level) level = verbosity;
    // The result is ignored: a refused level does not stop the parse here, and its message is
    // cleared before the split.
    if (level) OptLogLevel(nullptr, "loglevel", *level);

    ParserMessage().clear();
    ret = SplitOptions(args);
    if (ret >= 0 && !FFOptions->GlobalOpts.Opts.empty()) ret = ApplyOptionSet(nullptr, FFOptions->GlobalOpts, "global");
    // Presets come before the file's own options, so a single-value field set by both ends up with
    // the file's value.
    if (ret >= 0) ret = ApplyPresetText(o, label, presets);
    if (ret >= 0 && !FFOptions->CurrentOpts.Opts.empty()) ret = ApplyOptionSet(&o, FFOptions->CurrentOpts, label);
  }

  if (ret < 0) {
    const std::string text = ErrorText("", ret);
    Log(llFatal, text);
    // LastErrMsg is filled only in strict mode; otherwise the failure shows in the log and the
    // returned code.
    if (StrictOptions) {
      const std::string &message = ParserMessage();
      LastErrMsg = message.empty() ? text : message + "\r\n" + text;
    }
  }
  return ret;
}

}  // namespace lumo
