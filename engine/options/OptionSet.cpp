/*
 * Empties the option sets and moves pending library settings into the current one, keeping a
 * scaler holder ready for the next options.
 */
#include "engine/options/OptionSet.h"

#include <cassert>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace lumo {

namespace {
// The holder's geometry only has to be valid; it never scales anything.
constexpr int kSwsHolderSize = 16;
}  // namespace

// The scaler context ends up null here, not as a fresh holder, which is the state FinishPending
// asserts for the current set.
void TOptionSet::Clear() {
  Opts.clear();
  CodecOpts.Clear();
  FormatOpts.Clear();
  ResampleOpts.Clear();
  SwsOpts.reset();
  SwrOpts.Clear();
}

// SwsFlags is declared before SwsOpts in the class, so it already has its value when the holder is
// built from it.
TFFOptions::TFFOptions() : SwsOpts(NewSwsHolder()) {}

TSwsContextPtr TFFOptions::NewSwsHolder() const {
  const auto fmt = static_cast<AVPixelFormat>(0);
  return TSwsContextPtr(sws_getContext(kSwsHolderSize, kSwsHolderSize, fmt, kSwsHolderSize, kSwsHolderSize, fmt,
                                       SwsFlags, nullptr, nullptr, nullptr));
}

void TFFOptions::FinishPending() {
  // The moves below would replace whatever the current set still holds, so it must be empty on
  // entry.
  assert(CurrentOpts.CodecOpts.Empty() && CurrentOpts.FormatOpts.Empty() && CurrentOpts.ResampleOpts.Empty() &&
         CurrentOpts.SwrOpts.Empty() && !CurrentOpts.SwsOpts);
  CurrentOpts.CodecOpts = std::move(CodecOpts);
  CurrentOpts.FormatOpts = std::move(FormatOpts);
  CurrentOpts.ResampleOpts = std::move(ResampleOpts);
  CurrentOpts.SwsOpts = std::move(SwsOpts);
  CurrentOpts.SwrOpts = std::move(SwrOpts);
  SwsOpts = NewSwsHolder();
}

// SwsFlags keeps its value, and the new holder is built with it.
void TFFOptions::Reset() {
  GlobalOpts.Clear();
  CurrentOpts.Clear();
  CodecOpts.Clear();
  FormatOpts.Clear();
  ResampleOpts.Clear();
  SwrOpts.Clear();
  SwsOpts = NewSwsHolder();
}

}  // namespace lumo
