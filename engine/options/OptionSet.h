#pragma once
// Rows of the option table and the option sets one parsed text fills. Used on the thread that
// sets up the file (the caller's thread), one file at a time.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/AVHandles.h"
#include "engine/DataModel.h"

namespace lumo {

class TCustomFFmpegOpt;

// Flag bits of a table row that decide behaviour.
enum TOptionFlag : uint32_t {
  OPT_HAS_ARG = 0x0001,  // the next argument is the value; otherwise the value is "1"
  OPT_BOOL = 0x0002,     // 32-bit int; the "no" prefix stores 0
  OPT_STRING = 0x0008,   // owned copy of the argument
  OPT_INT = 0x0080,
  OPT_FLOAT = 0x0100,
  OPT_INT64 = 0x0400,
  OPT_PERFILE = 0x2000,  // belongs to the file being parsed; the handler gets its TFileOptions
  OPT_OFFSET = 0x4000,   // target is a field of TFileOptions
  OPT_SPEC = 0x8000,     // target is a TSpecList; the name's text after ":" is the specifier
  OPT_TIME = 0x10000,    // a duration, stored as 64-bit microseconds
  OPT_DOUBLE = 0x20000,
};

// A handler: (file options or nullptr for global rows, option name as written, argument) -> 0 or
// more on success, a negative FFmpeg error code on failure.
using TOptionHandler = int (TCustomFFmpegOpt::*)(TFileOptions *o, const std::string &opt, const std::string &arg);

using TFileField = std::variant<int TFileOptions::*, int64_t TFileOptions::*, float TFileOptions::*,
                                std::string TFileOptions::*, TSpecList TFileOptions::*>;

// Where a row writes: nothing, a job-wide setting, a field of TFileOptions, or a handler bound to
// the transcoder that owns the table.
using TOptionTarget = std::variant<std::monostate, int *, float *, TFileField, TOptionHandler>;

struct TOptionEntry {
  const char *Name = nullptr;  // without the leading "-"; nullptr ends the table
  uint32_t Flags = 0;
  TOptionTarget Target;
  const char *Help = "";
  const char *ArgName = "";

  bool IsGlobal() const { return !(Flags & (OPT_PERFILE | OPT_OFFSET | OPT_SPEC)); }
};

struct TMatchedOption {
  const TOptionEntry *Opt = nullptr;
  std::string Key;  // the name as written, may carry ":" and a stream specifier
  std::string Val;
};

struct TOptionSet {
  std::vector<TMatchedOption> Opts;
  TAVDict CodecOpts;
  TAVDict FormatOpts;
  TAVDict ResampleOpts;  // stays empty: nothing is routed to the resample library
  TSwsContextPtr SwsOpts;
  TAVDict SwrOpts;

  void Clear();
};

// Where SetLibraryOption stores what a library knows.
struct TLibraryTargets {
  TAVDict &CodecOpts;
  TAVDict &FormatOpts;
  TSwsContextPtr &SwsOpts;
  TAVDict &SwrOpts;
};

// The option-set store, one per transcoder.
struct TFFOptions {
  // SWS_BICUBIC: FFmpeg's default scaler.
  static constexpr int kDefaultSwsFlags = 4;

  TFFOptions();

  int SwsFlags = kDefaultSwsFlags;
  TSwsContextPtr SwsOpts;  // pending scaler settings (an option holder only)
  TAVDict SwrOpts;
  TAVDict FormatOpts;
  TAVDict CodecOpts;
  TAVDict ResampleOpts;
  TOptionSet GlobalOpts;
  TOptionSet CurrentOpts;

  TLibraryTargets Pending() { return {CodecOpts, FormatOpts, SwsOpts, SwrOpts}; }
  // Moves the pending settings into the current set and starts a fresh scaler holder.
  void FinishPending();
  // Frees both option sets and all pending settings.
  void Reset();
  // A fresh scaler context used only to hold scaler settings.
  TSwsContextPtr NewSwsHolder() const;
};

}  // namespace lumo
