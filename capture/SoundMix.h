#pragma once
// TSoundMix: mixes the sound of a second source into the first one's, for a sum "audio=A+B".
//
// Both sources come already stamped: the first on the recording's clock, the second resampled onto
// the first one's clock (its TSoundTiming follows it against the first's timeline, see
// SecondMeasured). So the mix pairs the frames that carry the same stamp: the second's frames go into
// a store, and each piece of the first is mixed with the second's frames of its time as soon as the
// store holds them, or with silence where the second has not delivered them within kMixWaitUs. The
// output keeps the first one's stamps and frame count, so the stream's timeline is the first's.
//
// Level: plain sum with saturation, so each source keeps its own level in the mix (halving would
// lower both by 6 dB); only where the two together pass full scale are samples clipped.
//
// Threads: the two sources' completion threads call AddFirst and AddSecond at once; mixLock_ guards
// everything, and the emit function runs under it, so mixed pieces go out in order.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

namespace lumo {

// Sound of the first source is held at most this long for the second's sound of the same time; a
// source that stalls or fails delays the mix by no more than this, and its missing sound is silence.
inline constexpr int64_t kMixWaitUs = 250000;

class TSoundMix {
 public:
  // Hands a mixed piece out (stamp, packed frames); false when it could not be queued.
  using TEmit = std::function<bool(int64_t pts, const uint8_t *data, size_t bytes)>;

  // format: AV_SAMPLE_FMT_U8 or AV_SAMPLE_FMT_S16, packed, the same for both sources.
  TSoundMix(AVSampleFormat format, int channels, int sampleRate, TEmit emit);

  // A piece of the first source: its stamp (microseconds), its packed frames, and the capture-clock
  // time it arrived. Mixes and emits what can be mixed; false when emitting failed.
  bool AddFirst(int64_t pts, const uint8_t *data, size_t bytes, int64_t now);
  // A piece of the second source on the first's timeline; mixes what it completes.
  bool AddSecond(int64_t pts, const uint8_t *data, size_t bytes, int64_t now);

  // The first source's timeline against the recording clock (stamp minus measured time, as its
  // TSoundTiming last learnt it); set by the first's thread after each piece.
  void SetFirstOffset(double offsetUs);
  // A measured time of the second source (recording clock) moved onto the first one's timeline:
  // what the second's TSoundTiming follows, so that its drift is followed against the first.
  int64_t SecondMeasured(int64_t measured) const;

  // Emits every piece of the first source at once, mixed with what the second delivered of its
  // time: once both sources have handed over all they recorded (a stop, a pause), nothing more of
  // the second is coming for them. False when emitting failed.
  bool Flush();

  // Frames of the first source mixed with silence for want of the second's sound, in all.
  int64_t UnmatchedFrames() const;

 private:
  struct TPiece {
    int64_t pts;
    std::vector<uint8_t> data;
    int64_t arrived;
  };
  // Lock held: emits the first's pieces in order while the second covers them or they waited long
  // enough; all of them when all is set.
  bool EmitReady(int64_t now, bool all = false);
  // Lock held: mixes piece with the second's frames of its time into mixed_.
  void Mix(const TPiece &piece);
  int64_t Frames(size_t bytes) const { return static_cast<int64_t>(bytes) / frameBytes_; }
  // Lock held: the second's unread frames, the stamp of the first of them and of their end.
  int64_t SecondUnread() const { return Frames(second_.size() - secondRead_); }
  int64_t SecondStamp() const;
  int64_t SecondEnd() const { return SecondStamp() + av_rescale(SecondUnread(), 1000000, sampleRate_); }
  // Lock held: passes over frames of the second's store (at most what it holds).
  void DropSecond(int64_t frames);
  // Lock held: empties the store; the next frame stored has stamp pts.
  void AnchorSecond(int64_t pts);

  AVSampleFormat format_;
  int sampleRate_;
  int frameBytes_;
  TEmit emit_;

  mutable std::mutex mixLock_;  // guards all below
  std::deque<TPiece> first_;
  std::vector<uint8_t> second_;  // the second's frames, unread from secondRead_ on
  size_t secondRead_ = 0;
  // The stamp of the frame at secondRead_ is secondBase_ plus secondFrames_ frames: counted, as the
  // second's own stamps are, so that an hour of frames adds no rounding.
  int64_t secondBase_ = 0;
  int64_t secondFrames_ = 0;
  bool secondStarted_ = false;
  double firstOffset_ = 0;
  int64_t unmatchedFrames_ = 0;
  std::vector<uint8_t> mixed_;
};

}  // namespace lumo
