#include "capture/SoundTiming.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lumo {

namespace {

// An offset this large is no drift: the latency reports jitter by a millisecond or so.
constexpr int64_t kResyncUs = 4000;
// Beyond it, the offset is either late measurements (a thread of this process or of the sound
// server held up when a timing report was made; the report is carried forward until the next one,
// 1.5 s later) or a break the device did not see (a clock set): a break once it has lasted longer
// than such a report stands, over this many measurements, and then the timeline is set anew
// instead of being bent back at the correction's slow pace. Until then the far measurements are
// not followed.
constexpr int64_t kResyncSpanUs = 2500000;
constexpr int kResyncCount = 3;
// The latency reports jitter by a millisecond or two; offsets are averaged over about this time.
constexpr double kSmoothingUs = 2000000.0;
// An offset is worked off in about this time.
constexpr double kHorizonUs = 5000000.0;
// The drift itself is learnt over about this time, so that a steady drift leaves no offset; with the
// horizon above the correction settles without overshoot.
constexpr double kDriftLearningUs = 20000000.0;
// The largest correction: 0.1 % is far below what an ear hears as a change of pitch, and several
// times the drift of any sound card.
constexpr double kMaxCorrectionPpm = 1000.0;
// The correction is spread over this many seconds of output, set anew with each buffer.
constexpr int kCompensationSeconds = 10;

}  // namespace

TSoundTiming::TSoundTiming(AVSampleFormat format, int channels, int sampleRate)
    : format_(format),
      channels_(channels),
      sampleRate_(sampleRate),
      frameBytes_(av_get_bytes_per_sample(format) * channels) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  if (swr_alloc_set_opts2(&swr_, &layout, format, sampleRate, &layout, format, sampleRate, 0, nullptr) < 0 ||
      av_opt_set(swr_, "flags", "res", 0) < 0 || swr_init(swr_) < 0) {
    swr_free(&swr_);
  }
  av_channel_layout_uninit(&layout);
}

TSoundTiming::~TSoundTiming() {
  swr_free(&swr_);
}

int64_t TSoundTiming::StampOf(int64_t frames) const {
  return base_ + av_rescale(frames, 1000000, sampleRate_);
}

void TSoundTiming::Follow(int64_t offset, int64_t measured) {
  const double elapsed = followed_ ? static_cast<double>(measured - lastMeasured_) : 0.0;
  lastMeasured_ = measured;
  followed_ = true;
  const double weight = std::clamp(elapsed / kSmoothingUs, 0.0, 1.0);
  smoothedOffset_ += weight * (static_cast<double>(offset) - smoothedOffset_);
  const double proportional = -smoothedOffset_ / kHorizonUs * 1e6;
  driftPpm_ = std::clamp(driftPpm_ + proportional * elapsed / kDriftLearningUs, -kMaxCorrectionPpm, kMaxCorrectionPpm);
  correctionPpm_ = std::clamp(proportional + driftPpm_, -kMaxCorrectionPpm, kMaxCorrectionPpm);
  if (swr_ == nullptr) return;
  const int distance = sampleRate_ * kCompensationSeconds;
  const auto delta = static_cast<int>(std::llround(correctionPpm_ * 1e-6 * distance));
  swr_set_compensation(swr_, delta, distance);
}

void TSoundTiming::NoteBreaks(uint64_t breaks) {
  if (breaks == breaks_) return;
  breaks_ = breaks;
  measuredAnchor_ = false;
}

int64_t TSoundTiming::Convert(const uint8_t *in, int frames, int64_t measured, bool trusted, int64_t gapUs,
                              std::vector<uint8_t> *out) {
  const int64_t pending = swr_ != nullptr ? swr_get_delay(swr_, sampleRate_) : 0;
  if (!anchored_) {
    base_ = measured;
    anchored_ = true;
    measuredAnchor_ = trusted;
  } else {
    base_ += gapUs;
    if (trusted) {
      int64_t offset = StampOf(outFrames_ + pending) - measured;
      const bool far = std::llabs(offset) > kResyncUs;
      if (!far) {
        farOffsets_ = 0;
      } else if (farOffsets_ == 0 || (offset > 0) != (farLargest_ > 0)) {
        farOffsets_ = 1;
        farSince_ = measured;
        farLargest_ = offset;
      } else {
        ++farOffsets_;
        // Late measurements only make the offset smaller: the one nearest the truth is the largest.
        farLargest_ = std::max(farLargest_, offset);
      }
      const bool broken = farOffsets_ >= kResyncCount && measured - farSince_ >= kResyncSpanUs;
      if (!measuredAnchor_ || broken) {
        const int64_t step = measuredAnchor_ ? farLargest_ : offset;
        farOffsets_ = 0;
        base_ -= step;
        smoothedOffset_ = 0;
        followed_ = false;
        offset -= step;
        measuredAnchor_ = true;
      }
      lastOffset_ = offset;
      if (farOffsets_ == 0) Follow(offset, measured);
    }
  }
  const int64_t stamp = StampOf(outFrames_);
  int produced = frames;
  if (swr_ != nullptr) {
    const int room = swr_get_out_samples(swr_, frames) + 16;
    out->resize(static_cast<size_t>(room) * static_cast<size_t>(frameBytes_));
    uint8_t *outPlanes[1] = {out->data()};
    const uint8_t *inPlanes[1] = {in};
    produced = swr_convert(swr_, outPlanes, room, inPlanes, frames);
    if (produced < 0) produced = 0;
  } else {
    out->resize(static_cast<size_t>(frames) * static_cast<size_t>(frameBytes_));
    if (frames > 0) std::memcpy(out->data(), in, out->size());
  }
  out->resize(static_cast<size_t>(produced) * static_cast<size_t>(frameBytes_));
  outFrames_ += produced;
  return stamp;
}

}  // namespace lumo
