#pragma once
// TSoundTiming: turns recorded sound into packets on the recording's clock.
//
// A packet's stamp follows from the number of sample frames before it, not from when its buffer
// happened to be completed, so a late completion is neither a gap nor an overlap. The sound server's
// clock drifts against the recording's (a null sink runs a few hundred ppm fast); each buffer's
// measured recording time (from the server's latency report) is compared with the time its sample
// count gives, and the sound is resampled by a fraction of a per mille toward the recording's clock
// so that the two never part, instead of jumping when they have parted far.
//
// The measurements come late when a thread that takes them is held up (a loaded machine), and a
// late one may stand for a while; so a far offset moves the timeline only once it has lasted
// longer than any such stall, and meanwhile it bends nothing. A break the device reports (a source
// suspended, moved, or its server's buffer overrun) sets the timeline anew at the next measurement.
//
// Threads: one thread at a time (the wave recorder's completion thread).

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct SwrContext;

namespace lumo {

class TSoundTiming {
 public:
  TSoundTiming(AVSampleFormat format, int channels, int sampleRate);
  ~TSoundTiming();
  TSoundTiming(const TSoundTiming &) = delete;
  TSoundTiming &operator=(const TSoundTiming &) = delete;

  // False when no resampler could be made: the sound then passes unchanged and the timeline is
  // set anew whenever it has lain more than a few milliseconds off the measurements for a few
  // seconds.
  bool Follows() const { return swr_ != nullptr; }

  // Converts frames of packed sound whose first frame was recorded at measured (recording-clock
  // microseconds) into *out and returns the stamp of out's first frame. trusted: measured comes
  // from the server's timing; otherwise it is a guess, used only to start the timeline. gapUs: sound
  // known to be missing just before these frames (lost for want of a buffer); the stamps skip it.
  int64_t Convert(const uint8_t *in, int frames, int64_t measured, bool trusted, int64_t gapUs,
                  std::vector<uint8_t> *out);

  // The device's count of breaks in its stream so far; when it has grown, the next trusted
  // measurement sets the timeline anew, however near it lies.
  void NoteBreaks(uint64_t breaks);

  // Stamp the next input frame would get minus its measured time, as last seen (microseconds).
  int64_t Offset() const { return lastOffset_; }
  // The same averaged over the last seconds: where the timeline lies against the measurements
  // without the latency reports' jitter (microseconds).
  double SmoothedOffset() const { return smoothedOffset_; }
  // Correction in force, in millionths (negative: fewer frames out than in).
  double CorrectionPpm() const { return correctionPpm_; }

 private:
  int64_t StampOf(int64_t frames) const;
  void Follow(int64_t offset, int64_t measured);

  AVSampleFormat format_;
  int channels_;
  int sampleRate_;
  int frameBytes_;
  SwrContext *swr_ = nullptr;
  bool anchored_ = false;
  bool measuredAnchor_ = false;  // the timeline was set from a measurement, not a guess
  int64_t base_ = 0;             // stamp of output frame 0, microseconds
  int64_t outFrames_ = 0;
  int64_t lastMeasured_ = 0;
  bool followed_ = false;  // lastMeasured_ holds a measurement
  double smoothedOffset_ = 0;
  double driftPpm_ = 0;  // the server clock's drift as learnt so far, negated
  double correctionPpm_ = 0;
  int64_t lastOffset_ = 0;
  uint64_t breaks_ = 0;
  // The measurements in a row that lay beyond kResyncUs on the same side: how many, the measured
  // time of the first, and the largest offset among them (the least late measurement's).
  int farOffsets_ = 0;
  int64_t farSince_ = 0;
  int64_t farLargest_ = 0;
};

}  // namespace lumo
