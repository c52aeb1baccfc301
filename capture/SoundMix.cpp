#include "capture/SoundMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace lumo {

namespace {

// The two timelines are continuous between breaks (a source set anew after a suspend, sound lost
// for want of a buffer): a stamp difference beyond this between a piece of the first and the
// second's next frame is such a break, and the second is moved into place; below it (rounding of
// the stamps) the frames simply follow on, since moving them would be a click.
constexpr int64_t kRealignUs = 1000;
// Stamps are whole microseconds computed from frame counts: two that mean the same frame may differ by this.
constexpr int64_t kStampRoundingUs = 1;
// The most of the second's sound kept unmixed; older sound goes when the first stalls this long.
constexpr int64_t kSecondStoreUs = 2000000;

int16_t LoadS16(const uint8_t *at) {
  int16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Adds frames of other into into, saturating at full scale.
void AddSaturated(AVSampleFormat format, uint8_t *into, const uint8_t *other, size_t bytes) {
  if (format == AV_SAMPLE_FMT_U8) {
    for (size_t i = 0; i < bytes; ++i) {
      const int sum = (into[i] - 128) + (other[i] - 128);
      into[i] = static_cast<uint8_t>(std::clamp(sum, -128, 127) + 128);
    }
    return;
  }
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const int sum = LoadS16(into + i) + LoadS16(other + i);
    const auto clipped = static_cast<int16_t>(
        std::clamp(sum, int{std::numeric_limits<int16_t>::min()}, int{std::numeric_limits<int16_t>::max()}));
    std::memcpy(into + i, &clipped, sizeof clipped);
  }
}

}  // namespace

TSoundMix::TSoundMix(AVSampleFormat format, int channels, int sampleRate, TEmit emit)
    : format_(format),
      sampleRate_(sampleRate),
      frameBytes_(std::max(1, av_get_bytes_per_sample(format) * channels)),
      emit_(std::move(emit)) {}

int64_t TSoundMix::SecondStamp() const {
  return secondBase_ + av_rescale(secondFrames_, 1000000, sampleRate_);
}

void TSoundMix::DropSecond(int64_t frames) {
  frames = std::clamp<int64_t>(frames, 0, SecondUnread());
  secondRead_ += static_cast<size_t>(frames * frameBytes_);
  secondFrames_ += frames;
}

void TSoundMix::AnchorSecond(int64_t pts) {
  second_.clear();
  secondRead_ = 0;
  secondBase_ = pts;
  secondFrames_ = 0;
}

bool TSoundMix::AddFirst(int64_t pts, const uint8_t *data, size_t bytes, int64_t now) {
  std::lock_guard guard(mixLock_);
  first_.push_back({pts, std::vector<uint8_t>(data, data + bytes), now});
  return EmitReady(now);
}

bool TSoundMix::AddSecond(int64_t pts, const uint8_t *data, size_t bytes, int64_t now) {
  std::lock_guard guard(mixLock_);
  if (!secondStarted_ || SecondUnread() == 0) {
    AnchorSecond(pts);
    secondStarted_ = true;
  } else {
    const int64_t gap = pts - SecondEnd();
    if (gap > kRealignUs) {
      // Sound the second lost: silence in its place keeps the frames after it at their time.
      const int64_t frames = av_rescale(gap, sampleRate_, 1000000);
      second_.resize(second_.size() + static_cast<size_t>(frames * frameBytes_),
                     format_ == AV_SAMPLE_FMT_U8 ? 0x80 : 0);
    } else if (gap < -kRealignUs) {
      // Its timeline was set anew behind what is stored: the new sound holds.
      AnchorSecond(pts);
    }
  }
  second_.insert(second_.end(), data, data + bytes);
  const int64_t excess = SecondUnread() - av_rescale(kSecondStoreUs, sampleRate_, 1000000);
  if (excess > 0) DropSecond(excess);
  return EmitReady(now);
}

void TSoundMix::SetFirstOffset(double offsetUs) {
  std::lock_guard guard(mixLock_);
  firstOffset_ = offsetUs;
}

int64_t TSoundMix::SecondMeasured(int64_t measured) const {
  std::lock_guard guard(mixLock_);
  return measured + std::llround(firstOffset_);
}

int64_t TSoundMix::UnmatchedFrames() const {
  std::lock_guard guard(mixLock_);
  return unmatchedFrames_;
}

bool TSoundMix::Flush() {
  std::lock_guard guard(mixLock_);
  return EmitReady(0, true);
}

bool TSoundMix::EmitReady(int64_t now, bool all) {
  bool ok = true;
  while (ok && !first_.empty()) {
    const TPiece &piece = first_.front();
    const int64_t end = piece.pts + av_rescale(Frames(piece.data.size()), 1000000, sampleRate_);
    const bool covered = secondStarted_ && SecondEnd() + kStampRoundingUs >= end;
    if (!all && !covered && now - piece.arrived < kMixWaitUs) break;
    Mix(piece);
    ok = emit_(piece.pts, mixed_.data(), mixed_.size());
    first_.pop_front();
  }
  // The read part of the store goes once it is the larger part, so copying stays rare.
  if (secondRead_ > 0 && secondRead_ >= second_.size() / 2) {
    second_.erase(second_.begin(), second_.begin() + static_cast<std::ptrdiff_t>(secondRead_));
    secondRead_ = 0;
  }
  return ok;
}

void TSoundMix::Mix(const TPiece &piece) {
  mixed_ = piece.data;
  const int64_t frames = Frames(piece.data.size());
  int64_t lead = 0;  // first frames before the second's sound begins
  if (secondStarted_) {
    const int64_t difference = piece.pts - SecondStamp();
    if (difference > kRealignUs) {
      DropSecond(av_rescale(difference, sampleRate_, 1000000));
      // Should the store have run out before the piece's time, the second's next sound is anchored anew.
      if (SecondUnread() == 0) secondStarted_ = false;
    } else if (difference < -kRealignUs) {
      lead = std::min(frames, av_rescale(-difference, sampleRate_, 1000000));
    }
  }
  const int64_t shared = secondStarted_ ? std::min(frames - lead, SecondUnread()) : 0;
  if (shared > 0) {
    AddSaturated(format_, mixed_.data() + lead * frameBytes_, second_.data() + secondRead_,
                 static_cast<size_t>(shared * frameBytes_));
    DropSecond(shared);
  }
  unmatchedFrames_ += frames - shared;
}

}  // namespace lumo
