#pragma once
// TCustomFFmpeg: runs one transcoding job on the records TCustomFFmpegOpt set up: transcode
// initialisation, the transcode loop with its time-stamp rules, progress reports and the job's
// clean-up.
//
// Threads: setup (the inherited parsing and file opening) runs on the caller's thread; Transcode,
// Cleanup and every virtual hook below run on the task's worker thread. Other threads touch a
// running job only through IOBroken (Stop) and the start stamps of the interrupt checks. The
// open-codec lists of all transcoders share one process-wide lock (setup/OpenCodecLists.cpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/VideoHookModules.h"
#include "engine/FFmpegOpt.h"
#include "engine/ProgressInfo.h"

namespace lumo {

class TOpenCodecList;

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown", as the job's messages name them.
const char *MediaTypeName(AVMediaType type);

class TCustomFFmpeg : public TCustomFFmpegOpt {
 public:
  // Microseconds between two progress reports unless the encoder sets its own interval.
  static constexpr int64_t kDefaultProgressInterval = 500000;
  // Microseconds the loop sleeps when every input answered "try again".
  static constexpr int kTryAgainSleepUs = 10000;
  // Microseconds a stop that came before the first picture waits for it: a file without any
  // frame is unreadable in most formats, and a capture's first frame comes within a frame
  // period of the first read.
  static constexpr int64_t kFirstFrameWaitUs = 3000000;
  // Microseconds a stop may spend on what a capture device that goes on capturing after it (one
  // given no pause flag, so that EndCapture cannot end its capture) queued before it. A device whose
  // capture ended is read to its end: its queue is finite, and while the encoder runs behind, it
  // holds up to the real-time buffer's second and more, read no faster than the encoder takes it.
  static constexpr int64_t kStopDrainUs = 1000000;

  TCustomFFmpeg();
  ~TCustomFFmpeg() override;

  // The whole job: initialise, loop, flush, trailers, final report, close the codecs. Raises
  // FFmpegException for the errors that end the job; LastErrMsg holds the text.
  void Transcode();
  // True when the last Transcode ended without IOBroken.
  bool Finished = false;

  // Transcode initialisation; 0 or a negative FFmpeg error code.
  int TranscodeInit();
  // Frees every record of the job; safe to call again.
  void Cleanup();
  // Flushes and closes an output's file (once); 0, or the error of a write that failed on the way
  // or of the close.
  int CloseOutputFile(TOutFile &of);
  // Closes the decoders and encoders the open-codec lists still hold (after an error).
  void EmptyOpenCodecLists();

  // Microseconds; the encoder sets it from its ProgressInterval.
  int64_t ProgressInterval = kDefaultProgressInterval;
  // Receives every progress record that passes the throttle, and the final one (FileIndex -1).
  TProgressEvent OnProgress;

  // --- Counters of the run (read by the progress report and tests).
  int64_t VideoSize = 0;
  int64_t AudioSize = 0;
  int64_t SubtitleSize = 0;
  int64_t ExtraSize = 0;
  int NbFramesDup = 0;
  int NbFramesDrop = 0;
  bool DupOrDropChanged = false;
  int SegmentIndex = 0;

  // One progress report (index: the segment or -1; now and start: wall-clock microseconds).
  void PrintReport(int index, bool isLast, int64_t now, int64_t start);
  // The line and key=value block the last report built.
  const std::string &LastReportLine() const { return lastReportLine_; }
  const std::string &LastProgressBlock() const { return lastProgressBlock_; }

  // --- Pieces of the loop that tests drive on records filled by hand.
  // How many copies of a frame at frameTime the video sync method writes; may move SyncOpts.
  // previousCopies (when given) gets how many of them, the first ones, are copies of the previous
  // picture, filling the places between it and this frame's own time.
  int VideoSyncFrameCount(TOutStream &ost, double frameTime, double duration, int method,
                          int *previousCopies = nullptr);
  // The sync method -1 resolves to for this output file.
  int ResolveVideoSync(const TOutStream &ost) const;
  // Raises a packet's decode time above the last written one (and its presentation time to at
  // least that), as the muxer requires; stream time base.
  void ClipPacketTimes(TOutStream &ost, AVPacket *pkt);
  // Writes pkt to the output stream's file (bit-stream filters, clipping, frame counting).
  void WriteFrame(TOutStream &ost, AVPacket *pkt);
  // The time-stamp fixing of one read packet: wrap, offset, scale, discontinuities.
  void FixPacketTimestamps(TInFile &ifile, TInStream &ist, AVPacket *pkt);
  // Writes count pictures for a filtered video frame (the frame loop of video output): the first
  // previousCopies repeat the previous picture, the rest are the frame.
  void DoVideoOut(TOutStream &ost, AVFrame *frame, int count, int previousCopies = 0);
  // Closes an output stream; applies "shortest" to its file.
  void CloseOutputStream(TOutStream &ost);

 protected:
  // --- Points where the encoder component attaches its hooks. Defaults do nothing.
  // Pause: called at the top of every loop turn; returns when the job may go on.
  virtual void WaitWhilePaused() {}
  // Stop: called once, when the loop has ended on a stop and before what the capture devices
  // queued is drained; from here on they take nothing more.
  virtual void EndCapture() {}
  virtual bool HasVideoInputHook() const { return false; }
  virtual bool HasFrameInputHook() const { return false; }
  virtual bool HasVideoOutputHook() const { return false; }
  virtual bool HasFrameOutputHook() const { return false; }
  virtual bool HasAudioInputHook() const { return false; }
  virtual bool HasAudioOutputHook() const { return false; }
  virtual bool PreviewOn() const { return false; }
  // Pictures in the frame are writable during these calls; pts in microseconds.
  virtual void VideoInputHook(AVFrame * /*frame*/, int64_t /*pts*/, int64_t /*frameNumber*/) {}
  virtual void VideoOutputHook(AVFrame * /*frame*/, int64_t /*pts*/, int64_t /*frameNumber*/) {}
  // The picture handed to the preview while a preview switch is on; changed: the output hook
  // drew on it.
  virtual void PreviewPicture(const AVFrame * /*frame*/, int64_t /*pts*/, int64_t /*frameNumber*/, bool /*changed*/) {}
  virtual void AudioInputHook(const uint8_t * /*data*/, AVSampleFormat, int /*channels*/, int /*rate*/, int /*size*/,
                              int64_t /*pts*/) {}
  virtual void AudioOutputHook(const uint8_t * /*data*/, AVSampleFormat, int /*channels*/, int /*rate*/, int /*size*/,
                               int64_t /*pts*/) {}

  int VHook(TFileOptions *o, const std::string &opt, const std::string &arg) override;
  void SetVideoHookBitsPixel(int bitsPixel) override;

  TVideoHookModules VHookModules;
  int VideoHookBitsPixel = 24;

 private:
  // Initialisation (run/TranscodeInit.cpp, run/StreamParams.cpp).
  int InitOutputStreamCopy(TOutStream &ost, TInStream *ist);
  int InitOutputStreamEncode(TOutStream &ost, TInStream *ist, std::string &error);
  int OpenEncoder(TOutStream &ost, std::string &error);
  int InitInputStream(TInStream &ist, std::string &error);
  void ParseForcedKeyFrames(TOutStream &ost, const std::string &text);
  int SetupPassLogFile(TOutStream &ost);
  void PrintStreamMapping();
  void PrintSdp();
  void CheckUnusedOptions(const TAVDict &opts);
  void FreePassFiles();

  // The loop: reading, choosing the next output, stopping, segments (run/TranscodeLoop.cpp).
  // True once a stop (IOBroken) ends the loop: at once when every video output stream has
  // taken a frame (any stream, without video), else when kFirstFrameWaitUs have passed since
  // the loop first saw it.
  bool StopHonoured();
  // Whether an input of the job is a capture device.
  bool HasLiveInput() const;
  // After a stop honoured in a job with a capture device: reads what the devices queued before the
  // stop, until they answer "try again" (or, for a device still capturing, kStopDrainUs have
  // passed), reporting progress from start (the loop's av_gettime).
  void DrainLiveInputs(int64_t start);
  bool FirstFramesOut() const;
  bool NeedOutput();
  TOutStream *ChooseOutput();
  int TranscodeStep();
  int ProcessInputPacket(int fileIndex);
  void CloseAllOutputStreams(int fileIndex);
  bool CheckRecordingTime(TOutStream &ost);
  void RateEmuSleep(TInStream &ist);
  void SwitchSegment(int fileIndex);
  void SetActiveRange();
  void CloseCodecs();
  int64_t WrittenLength(const TOutStream &ost) const;
  // Drains the input's decoders (their filters go on) and rewinds it for its next pass (run/StreamLoop.cpp).
  int RewindLoopedInput(TInFile &ifile);

  // Decoding and the input hooks (run/Decode.cpp).
  int OutputPacket(TInStream &ist, const AVPacket *pkt);
  // Sends pkt (nullptr flushes) to the stream's decoder and hands each frame it returns to onFrame,
  // which gives 0 or an error that ends the call; at the decoder's end the filters get theirs.
  int ReceiveDecodedFrames(TInStream &ist, AVPacket *pkt, const std::function<int(AVFrame *)> &onFrame);
  int DecodeVideo(TInStream &ist, AVPacket *pkt, bool &gotOutput);
  int DecodeAudio(TInStream &ist, AVPacket *pkt, bool &gotOutput);
  int DecodeSubtitle(TInStream &ist, AVPacket *pkt, bool &gotOutput);
  // The input hooks, or without them the processing modules, on a writable decoded picture.
  void PreProcessHooks(TInStream &ist, AVFrame *frame);
  int SendFramesToFilters(TInStream &ist, AVFrame *frame);
  void SendEofToFilters(TInStream &ist);
  // Subtitles on a video canvas (filter/Sub2Video.cpp).
  void Sub2VideoPaint(AVFrame *frame, const AVSubtitleRect &rect);
  void Sub2VideoPush(TInStream &ist, int64_t pts);
  void Sub2VideoUpdate(TInStream &ist, const AVSubtitle *sub);
  void Sub2VideoHeartbeat(TInStream &ist, int64_t pts);
  void Sub2VideoFlush(TInStream &ist);

  // Filtered frames to the encoders and the muxer, stream copy, flushing (run/Encode.cpp).
  int ReapFilters(bool flush = false);
  void DoAudioOut(TOutStream &ost, AVFrame *frame);
  void DoSubtitleOut(TOutStream &ost, AVSubtitle *sub);
  int EncodeAndWrite(TOutStream &ost, AVFrame *frame, bool &wrote);
  void DoStreamCopy(TInStream &ist, TOutStream &ost, const AVPacket *pkt);
  void FlushEncoders();
  // The stream whose encoder the output stream at index uses.
  const TOutStream &EncoderOwner(int index) const;

  // Progress (run/Progress.cpp).
  void WriteVideoStats(TOutStream &ost, int frameSize, int pictType);

  // The open-codec lists (setup/OpenCodecLists.cpp).
  void AddOpenDecoder(TInStream *ist);
  void AddOpenEncoder(TOutStream *ost);
  void RemoveOpenDecoder(TInStream *ist);
  void RemoveOpenEncoder(TOutStream *ost);

  std::unique_ptr<TOpenCodecList> openCodecs_;
  bool wantSdp_ = true;
  // A frame went to an encoder or a packet to a muxer in this run.
  bool frameHandedOn_ = false;
  // Wall-clock microseconds when the loop first saw the stop; AV_NOPTS_VALUE before.
  int64_t stopSeenAt_ = AV_NOPTS_VALUE;
  // Set once a stop ended the loop of a job with a capture device: the end steps write every
  // frame and sample captured up to the stop instead of discarding them.
  bool keepCaptured_ = false;
  // The first read error of a capture device in this run: the job ends with it once the file is
  // complete.
  std::string liveReadError_;
  // Set while a looped input's decoders are drained: their filters must not see an end.
  bool loopDrain_ = false;
  // Encoded subtitles of one pass; allocated on first use.
  static constexpr size_t kSubtitleOutSize = 1024 * 1024;
  std::vector<uint8_t> subtitleOut_;
  int firstActive_ = 0;
  int lastActive_ = -1;
  int64_t lastReportTime_ = -1;
  std::array<int, 52> qpHistogram_{};
  TFilePtr vstatsFile_;
  std::string lastReportLine_;
  std::string lastProgressBlock_;
};

}  // namespace lumo
