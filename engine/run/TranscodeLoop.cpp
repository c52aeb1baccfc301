// The transcode loop: pick the output stream that lags most, read one packet for it, fix its
// time stamps and pass it on; then flush, write the trailers and close the codecs.

#include <cinttypes>

#include "engine/FFmpeg.h"
#include "engine/setup/CrashSafeOutput.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libavutil/timestamp.h>
}

namespace lumo {

namespace {
const char *kSeeLog = "Please check error log message(reported by RORuvodo) to find out more detail information.";

// Shields the job's writes from a stop for as long as it runs (see WritingOutput).
class TWritingOutput {
 public:
  // The destructor clears the flag on a normal return and on an exception alike, so no way out of
  // the guarded scope leaves it set.
  explicit TWritingOutput(bool &flag) : flag_(flag) { flag_ = true; }
  ~TWritingOutput() { flag_ = false; }
  // Copying is barred because the end of a copy would clear the flag while the first guard still
  // runs.
  TWritingOutput(const TWritingOutput &) = delete;
  TWritingOutput &operator=(const TWritingOutput &) = delete;

 private:
  // Only a reference is held, so the flag must outlive the guard.
  bool &flag_;
};
}  // namespace

// Runs one job from opening to closing. Failures while finishing do not interrupt it: the first
// one is kept in writeError and raised at the very end, after the files and codecs are closed.
void TCustomFFmpeg::Transcode() {
  LastErrMsg.clear();
  Finished = false;
  // A stop at any point, even while the encoders open or the header is written, ends the job at
  // the loop's top once the first picture is out, and the file is still completed.
  const TWritingOutput writing(WritingOutput);
  // The marks of an earlier run are cleared here, before anything can read or set them. An old
  // stopSeenAt_ would make the wait in StopHonoured look expired at once.
  frameHandedOn_ = false;
  stopSeenAt_ = AV_NOPTS_VALUE;
  keepCaptured_ = false;
  liveReadError_.clear();
  int ret = 0;
  try {
    ret = TranscodeInit();
  } catch (...) {
    FreePassFiles();
    throw;
  }
  if (ret < 0) {
    // A message already set during the initialisation is more precise than the bare return code,
    // so it is kept.
    if (LastErrMsg.empty()) LastErrMsg = ErrorText("transcode_init() error", ret) + ". " + kSeeLog;
    FreePassFiles();
    throw FFmpegException(LastErrMsg);
  }
  // A negative TotalDuration counts as not set and is replaced by the length of the longest input.
  if (TotalDuration < 0) TotalDuration = LongestInput;

  const int64_t start = av_gettime();
  SegmentIndex = 0;
  SetActiveRange();
  while (!StopHonoured()) {
    WaitWhilePaused();
    // The stop is tested again because it may have arrived during the pause. Without this test one
    // more step would run after it.
    if (StopHonoured()) break;
    if (!NeedOutput()) {
      Log(llVerbose, "No more output streams to write to, finishing.");
      break;
    }
    ret = TranscodeStep();
    // AVERROR_EOF and EAGAIN only mean that this step gave nothing: the loop goes round and
    // NeedOutput decides whether work is left. Another error leaves the loop, yet the flushing and
    // the trailers below still run.
    if (ret >= 0) {
      PrintReport(SegmentIndex, false, av_gettime(), start);
    } else if (ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) {
      Log(llError, ErrorText("Error while filtering", ret));
      break;
    }
  }

  // A stop ends the loop, not the file: what the capture devices took before it, the filters'
  // last frames, the encoders' delayed packets and the trailer still reach it.
  if (IOBroken && HasLiveInput()) {
    keepCaptured_ = true;
    // Pictures taken after the stop would lengthen the drain without end while the encoder runs
    // behind the capture.
    EndCapture();
    DrainLiveInputs(start);
  }
  for (auto &ist : InputStreams) {
    // Streams of a file that reached its end were already flushed by ProcessInputPacket or
    // SwitchSegment. For the others the null packet tells the decoder to give up its delayed
    // frames.
    if (InputFiles[ist->FileIndex]->EofReached || !ist->DecodingNeeded || ist->Flushed) continue;
    OutputPacket(*ist, nullptr);
  }
  // The filters come before the encoders: a frame still held in a graph could not be encoded once
  // its encoder has been flushed.
  ReapFilters(true);
  FlushEncoders();
  // The file is only complete once its trailer and its last bytes reached the disk: a failure
  // there (a full disk) is an error of the job, not a success.
  std::string writeError;
  // In join mode all segments go into the first output file, so only that one gets a trailer and
  // is closed. With no output files the count is 0 and both loops are skipped.
  const size_t nfiles = JoinMode ? std::min<size_t>(1, OutputFiles.size()) : OutputFiles.size();
  for (size_t i = 0; i < nfiles; ++i) {
    // WriteStart holds the clock time only while the trailer is being written. INT64_MAX means
    // that no write is under way.
    WriteStart = av_gettime();
    const int trailer = av_write_trailer(OutputFiles[i]->Ctx.get());
    WriteStart = INT64_MAX;
    if (trailer < 0 && writeError.empty()) writeError = ErrorText("av_write_trailer()", trailer) + ". " + kSeeLog;
  }
  PrintReport(-1, true, av_gettime(), start);
  for (size_t i = 0; i < nfiles; ++i) {
    const AVFormatContext *oc = OutputFiles[i]->Ctx.get();
    // The name is copied before the file is closed, so the message and the path below do not
    // depend on the context afterwards.
    const std::string name = oc->url ? oc->url : "";
    const int closed = CloseOutputFile(*OutputFiles[i]);
    if (closed < 0 && writeError.empty())
      writeError = ErrorText("Error closing output file " + name, closed) + ". " + kSeeLog;
    const std::string path = LocalOutputPath(name);
    // The rewrite needs a file closed without error and a local path; an empty path skips it.
    if (OutputFiles[i]->FinishFragmented && writeError.empty() && !path.empty()) {
      // The fragmented file plays as it is: a failure to rewrite it is only worth a warning.
      std::string error;
      if (FinishFragmentedMp4(path, error) < 0) Log(llWarning, error);
    }
  }
  CloseCodecs();
  Finished = !IOBroken;
  FreePassFiles();
  // The file is complete; a stream the capture lost on the way still makes the job an error.
  if (writeError.empty()) writeError = liveReadError_;
  if (!writeError.empty()) FatalError(writeError);
}

// Tells whether a stop request may take effect now. It is held back until FirstFramesOut agrees,
// but for no longer than kFirstFrameWaitUs, so an input that gives no picture cannot block the
// stop for good.
bool TCustomFFmpeg::StopHonoured() {
  if (!IOBroken) return false;
  if (FirstFramesOut()) return true;
  const int64_t now = av_gettime();
  // The wait counts from the first call that sees the stop, not from the request itself. Later
  // calls must leave this time alone or the limit would never be reached.
  if (stopSeenAt_ == AV_NOPTS_VALUE) stopSeenAt_ = now;
  return now - stopSeenAt_ > kFirstFrameWaitUs;
}

bool TCustomFFmpeg::HasLiveInput() const {
  for (const auto &f : InputFiles)
    if (f->Live) return true;
  return false;
}

// Reads what the capture devices still hold after a stop. One deadline is shared by all live
// inputs, so several devices do not add up their waiting times. The relative clock keeps a change
// of the system time out of the calculation.
void TCustomFFmpeg::DrainLiveInputs(int64_t start) {
  const int64_t deadline = av_gettime_relative() + kStopDrainUs;
  for (size_t i = 0; i < InputFiles.size(); ++i) {
    TInFile &f = *InputFiles[i];
    if (!f.Live) continue;
    // A device given a pause flag ends its capture on EndCapture.
    int64_t pauseFlag = 0;
    // The child search reaches the private options of the device. If the option is missing or
    // zero, the end of the capture is not certain and the deadline applies; otherwise the file is
    // read until it ends.
    const bool ended =
        av_opt_get_int(f.Ctx.get(), "pause_pointer", AV_OPT_SEARCH_CHILDREN, &pauseFlag) >= 0 && pauseFlag != 0;
    while (!f.EofReached && (ended || av_gettime_relative() < deadline)) {
      // Any negative result ends the drain of this input, including the EAGAIN that
      // ProcessInputPacket returns at the end of a file.
      if (ProcessInputPacket(static_cast<int>(i)) < 0 || ReapFilters() < 0) break;
      PrintReport(SegmentIndex, false, av_gettime(), start);
    }
  }
}

// With unfinished video in the active range, each such stream must have counted a frame;
// frameHandedOn_ is then ignored. It decides only when no such video stream exists, as in a
// sound-only job.
bool TCustomFFmpeg::FirstFramesOut() const {
  bool video = false;
  for (int i = firstActive_; i <= lastActive_; ++i) {
    const TOutStream &ost = *OutputStreams[i];
    // A finished stream gets no more frames, so waiting for its first one would be pointless.
    if (ost.St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || ost.Finished) continue;
    video = true;
    if (ost.FrameNumber == 0) return false;
  }
  return video || frameHandedOn_;
}

// Sets the inclusive range of output streams that the loop works on. With JoinStreamCount 2 and
// SegmentIndex 1 it is 2 to 3. Outside join mode it covers all streams, and with none the last
// index is -1, so the loops over it do nothing.
void TCustomFFmpeg::SetActiveRange() {
  if (JoinMode) {
    firstActive_ = SegmentIndex * JoinStreamCount;
    lastActive_ = firstActive_ + JoinStreamCount - 1;
  } else {
    firstActive_ = 0;
    lastActive_ = static_cast<int>(OutputStreams.size()) - 1;
  }
}

void TCustomFFmpeg::CloseCodecs() {
  // In join mode the encoders of the first segment's streams serve all segments, since
  // SwitchSegment reopens them, so only those are closed here.
  const size_t nost = JoinMode ? std::min<size_t>(JoinStreamCount, OutputStreams.size()) : OutputStreams.size();
  for (size_t i = 0; i < nost; ++i) {
    TOutStream &ost = *OutputStreams[i];
    if (!ost.EncodingNeeded || !ost.EncoderOpened || ost.EncoderClosed) continue;
    // For an encoder stats_in belongs to the caller, and avcodec_close does not free it.
    av_freep(&ost.EncCtx->stats_in);
    avcodec_close(ost.EncCtx.get());
    ost.EncoderClosed = true;
    RemoveOpenEncoder(&ost);
  }
  for (auto &ist : InputStreams) {
    if (!ist->DecodingNeeded || ist->DecoderClosed || !ist->DecCtx) continue;
    ist->DecoderClosed = true;
    avcodec_close(ist->DecCtx.get());
    RemoveOpenDecoder(ist.get());
  }
}

// Returns true at the first active stream that can still take data. It also has a side effect: a
// stream that reached MaxFrames ends all streams of its file.
bool TCustomFFmpeg::NeedOutput() {
  for (int i = firstActive_; i <= lastActive_; ++i) {
    TOutStream &ost = *OutputStreams[i];
    TOutFile &of = *OutputFiles[ost.FileIndex];
    AVIOContext *pb = of.Ctx->pb;
    // The size limit is compared with the current write position. Formats that do their own output
    // have no pb, so the limit is not applied to them.
    if (ost.Finished || (pb && avio_tell(pb) >= of.LimitFilesize)) continue;
    if (ost.FrameNumber >= ost.MaxFrames) {
      CloseAllOutputStreams(ost.FileIndex);
      continue;
    }
    return true;
  }
  return false;
}

void TCustomFFmpeg::CloseAllOutputStreams(int fileIndex) {
  for (auto &ost : OutputStreams)
    if (ost->FileIndex == fileIndex) CloseOutputStream(*ost);
}

// Marks the stream as ended. With Shortest set it also lowers the file's RecordingTime to this
// stream's length, and CheckRecordingTime then ends the encoded companions at the same point.
void TCustomFFmpeg::CloseOutputStream(TOutStream &ost) {
  ost.Finished = 1;
  TOutFile &of = *OutputFiles[ost.FileIndex];
  if (of.Shortest && ost.EncCtx) {
    // SyncOpts less FirstPts is the length in encoder ticks: 250 ticks of 1/25 s become 10,000,000
    // microseconds. The minimum keeps a longer stream that ends later from raising the limit
    // again.
    const int64_t end = av_rescale_q(ost.SyncOpts - ost.FirstPts, ost.EncCtx->time_base, AV_TIME_BASE_Q);
    of.RecordingTime = std::min(of.RecordingTime, end);
  }
}

// Gives the encoded length in microseconds. The stream must have an encoder context, as its time
// base is read without a test.
int64_t TCustomFFmpeg::WrittenLength(const TOutStream &ost) const {
  return av_rescale_q(ost.SyncOpts - ost.FirstPts, ost.EncCtx->time_base, AV_TIME_BASE_Q);
}

bool TCustomFFmpeg::CheckRecordingTime(TOutStream &ost) {
  const TOutFile &of = *OutputFiles[ost.FileIndex];
  // INT64_MAX stands for no limit. Reaching the limit exactly already closes the stream: with a
  // time base of 1/25 and a limit of 2,000,000 microseconds, 49 ticks pass and 50 end it.
  if (of.RecordingTime != INT64_MAX &&
      av_compare_ts(ost.SyncOpts - ost.FirstPts, ost.EncCtx->time_base, of.RecordingTime, AV_TIME_BASE_Q) >= 0) {
    CloseOutputStream(ost);
    return true;
  }
  return false;
}

TOutStream *TCustomFFmpeg::ChooseOutput() {
  TOutStream *best = nullptr;
  int64_t bestDts = INT64_MAX;
  for (int i = firstActive_; i <= lastActive_; ++i) {
    TOutStream &ost = *OutputStreams[i];
    if (ost.Unavailable || ost.Finished) continue;
    // Streams have different time bases, so the last written DTS values are compared in
    // microseconds: 90000 at 1/90000 is 1 s, 24000 at 1/48000 is 0.5 s, and the second is chosen.
    // A stream that has written nothing gets the lowest value and goes first.
    const int64_t dts =
        ost.LastMuxDts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(ost.LastMuxDts, ost.St->time_base, AV_TIME_BASE_Q);
    if (!best || dts < bestDts) {
      best = &ost;
      bestDts = dts;
    }
  }
  return best;
}

// Does one round of work: asks the chosen stream's filter graph for a frame, and reads a packet
// only if the graph lacks input. A result of 0 may also mean that nothing was ready and the caller
// should try again.
int TCustomFFmpeg::TranscodeStep() {
  TOutStream *ost = ChooseOutput();
  if (!ost) {
    bool anyUnavailable = false;
    for (int i = firstActive_; i <= lastActive_; ++i) anyUnavailable |= OutputStreams[i]->Unavailable;
    // No stream was eligible, but some are only waiting for input. The marks on files and streams
    // are cleared together so that both are tried again, and the short sleep keeps the loop from
    // spinning.
    if (anyUnavailable) {
      for (auto &f : InputFiles) f->EAgain = false;
      for (auto &o : OutputStreams) o->Unavailable = false;
      av_usleep(kTryAgainSleepUs);
      return 0;
    }
    Log(llVerbose, "No more inputs to read from, finishing.");
    return AVERROR_EOF;
  }

  TInStream *ist = nullptr;
  if (ost->Filter && ost->Filter->Graph->Graph) {
    TGraphRec &graph = *ost->Filter->Graph;
    int ret = avfilter_graph_request_oldest(graph.Graph.get());
    // Success means that a frame waits at a sink, so nothing needs to be read in this round.
    if (ret >= 0) return ReapFilters();
    if (ret == AVERROR_EOF) {
      // The last frames are collected before the streams are closed, and their result is returned
      // once all outputs of the graph are marked.
      ret = ReapFilters();
      for (auto &out : graph.Outputs) CloseOutputStream(*out->Ost);
      return ret;
    }
    if (ret != AVERROR(EAGAIN)) return ret;
    // The graph needs input. The source with the most failed requests is the one it has missed
    // most: with counts 0, 3 and 3 the second is taken, as a tie keeps the earlier one.
    unsigned mostFailed = 0;
    for (auto &in : graph.Inputs) {
      const TInFile &f = *InputFiles[in->Ist->FileIndex];
      if (f.EofReached || f.EAgain) continue;
      const unsigned failed = av_buffersrc_get_nb_failed_requests(in->Filter);
      if (!ist || failed > mostFailed) {
        ist = in->Ist;
        mostFailed = failed;
      }
    }
    if (!ist) {
      // All inputs of this graph have ended or have nothing ready, so its outputs are set aside
      // and ChooseOutput can turn to other streams.
      for (auto &out : graph.Outputs) out->Ost->Unavailable = true;
      return 0;
    }
  } else {
    if (ost->SourceIndex < 0) FatalError("Assertion failed: an output stream without filter needs a source");
    ist = InputStreams[ost->SourceIndex].get();
  }

  const int ret = ProcessInputPacket(ist->FileIndex);
  if (ret == AVERROR(EAGAIN)) {
    // EAGAIN has several causes. Only when the demuxer had no data is the stream set aside; after
    // an ended file or a first capture failure it may be chosen again at once.
    if (InputFiles[ist->FileIndex]->EAgain) ost->Unavailable = true;
    return 0;
  }
  if (ret < 0) return ret == AVERROR_EOF ? 0 : ret;
  return ReapFilters();
}

// Reads one packet, corrects its time stamps and hands it to OutputPacket. EAGAIN means that no
// packet was used, either because none was ready or because the file has just ended. A packet that
// is skipped on purpose returns 0.
int TCustomFFmpeg::ProcessInputPacket(int fileIndex) {
  TInFile &ifile = *InputFiles[fileIndex];
  AVFormatContext *ic = ifile.Ctx.get();
  if (!ifile.ReadPacket) ifile.ReadPacket.reset(av_packet_alloc());
  if (!ifile.ReadPacket) return AVERROR(ENOMEM);
  TPacketUse pkt(ifile.ReadPacket.get());
  ReadStart = av_gettime();
  int ret = av_read_frame(ic, pkt.get());
  ReadStart = INT64_MAX;
  // A looped input is rewound and read once more within the same call. If the rewind fails, ret is
  // still AVERROR_EOF and the file ends normally.
  if (ret == AVERROR_EOF && ifile.Loop != 0 && RewindLoopedInput(ifile) >= 0) {
    ReadStart = av_gettime();
    ret = av_read_frame(ic, pkt.get());
    ReadStart = INT64_MAX;
  }
  if (ret == AVERROR(EAGAIN)) {
    ifile.EAgain = true;
    return ret;
  }
  if (ret < 0) {
    if (ret != AVERROR_EOF) {
      std::string text = ErrorText(ic->url, ret);
      // A capture device may say in words what failed (a display or sound server lost).
      uint8_t *reason = nullptr;
      if (ifile.Live && av_opt_get(ic, "failure_reason", AV_OPT_SEARCH_CHILDREN, &reason) >= 0 && reason && *reason)
        text += std::string(": ") + reinterpret_cast<const char *>(reason);
      // av_opt_get returns an allocated string that the caller must free; a null pointer is
      // harmless here.
      av_free(reason);
      if (ExitOnError) FatalError(text);
      // The reads after a live stream's loss fail alike: the loss is logged once.
      if (!ifile.Live || text != liveReadError_) Log(llError, text);
      // A capture device reports the loss of one stream and goes on with the others; the job
      // records what it still gives and ends with the error. A second failure in a row is its end.
      if (ifile.Live) {
        if (liveReadError_.empty()) liveReadError_ = text;
        if (!ifile.ReadFailed) {
          ifile.ReadFailed = true;
          return AVERROR(EAGAIN);
        }
      }
    }
    ifile.EofReached = true;
    // Each joined file except the last hands over to the next segment. SwitchSegment drains the
    // decoders itself, so the flushing below is skipped.
    if (JoinMode && fileIndex < static_cast<int>(InputFiles.size()) - 1) {
      SwitchSegment(fileIndex);
      return 0;
    }
    for (unsigned j = 0; j < ic->nb_streams; ++j) {
      TInStream &ist = *InputStreams[ifile.IstIndex + j];
      if (ist.DecodingNeeded) OutputPacket(ist, nullptr);
      for (auto &ost : OutputStreams) {
        if (ost->SourceIndex != ifile.IstIndex + static_cast<int>(j)) continue;
        // Copied and subtitle streams are closed here directly. Streams behind a filter graph stay
        // open, because the graph may still hold frames; TranscodeStep closes them when it reports
        // its end.
        if (ost->StreamCopy || (ost->Enc && ost->Enc->type == AVMEDIA_TYPE_SUBTITLE)) CloseOutputStream(*ost);
      }
    }
    return AVERROR(EAGAIN);
  }

  // A good read ends the series, so only two failures without a packet between them end a live
  // input.
  ifile.ReadFailed = false;
  for (auto &f : InputFiles) f->EAgain = false;
  for (auto &o : OutputStreams) o->Unavailable = false;
  if (DoPktDump) av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt.get(), DoHexDump, ic->streams[pkt->stream_index]);

  if (pkt->stream_index >= ifile.NbStreams) {
    // A stream that appeared after opening has no entry in InputStreams, so its packets are
    // dropped. Raising NbStreamsWarn gives one warning for it: with 2 known streams, index 2 warns
    // and sets 3, and its later packets stay silent.
    if (pkt->stream_index >= ifile.NbStreamsWarn) {
      char dts[AV_TS_MAX_STRING_SIZE];
      av_ts_make_time_string(dts, pkt->dts, &ic->streams[pkt->stream_index]->time_base);
      av_log(nullptr, AV_LOG_WARNING, "New %s stream %d:%d at pos:%" PRId64 " and DTS:%ss\n",
             av_get_media_type_string(ic->streams[pkt->stream_index]->codecpar->codec_type), fileIndex,
             pkt->stream_index, pkt->pos, dts);
      ifile.NbStreamsWarn = pkt->stream_index + 1;
    }
    return 0;
  }
  TInStream &ist = *InputStreams[ifile.IstIndex + pkt->stream_index];
  if (ist.Discard) return 0;

  FixPacketTimestamps(ifile, ist, pkt.get());
  // This must follow the correction, since the heartbeat is given the packet's pts.
  if (pkt->pts != AV_NOPTS_VALUE) Sub2VideoHeartbeat(ist, pkt->pts);
  ret = OutputPacket(ist, pkt.get());
  // A packet that cannot be decoded is logged and the job goes on, unless ExitOnError is set; the
  // error is not returned to the loop.
  if (ret < 0) {
    char text[512];
    std::snprintf(text, sizeof text, "Error while decoding stream #%d:%d: %s", ist.FileIndex, pkt->stream_index,
                  ErrorText("", ret).c_str());
    if (ExitOnError) FatalError(text);
    Log(llError, text);
  }
  return 0;
}

// Works in a fixed order: undo a counter wrap, add the file offset, apply the scale, add the
// length of earlier loop passes, then compare with the expected DTS. The comparison needs the
// finished value, and its offset changes carry over to later packets of the file.
void TCustomFFmpeg::FixPacketTimestamps(TInFile &ifile, TInStream &ist, AVPacket *pkt) {
  AVFormatContext *ic = ifile.Ctx.get();
  AVStream *st = ist.St;
  const AVRational tb = st->time_base;

  if (!ist.WrapCorrectionDone && ic->start_time != AV_NOPTS_VALUE && st->pts_wrap_bits < 64) {
    // The start time is corrected only before NextDts is known and while the offset still equals
    // the negated container start. The earliest start among the streams in use then replaces it,
    // so a discarded stream does not delay the others.
    if (ist.NextDts == AV_NOPTS_VALUE && ifile.TsOffset == -ic->start_time && (ic->iformat->flags & AVFMT_TS_DISCONT)) {
      int64_t newStart = INT64_MAX;
      for (unsigned j = 0; j < ic->nb_streams; ++j) {
        const AVStream *s = ic->streams[j];
        if (s->discard == AVDISCARD_ALL || s->start_time == AV_NOPTS_VALUE) continue;
        newStart = std::min(newStart, av_rescale_q(s->start_time, s->time_base, AV_TIME_BASE_Q));
      }
      if (newStart != INT64_MAX && newStart > ic->start_time) {
        av_log(ic, AV_LOG_VERBOSE, "Correcting start time by %" PRId64 "\n", newStart - ic->start_time);
        ifile.TsOffset = -newStart;
      }
    }
    const int64_t stime = av_rescale_q(ic->start_time, AV_TIME_BASE_Q, tb);
    const int64_t stime2 = stime + (1ULL << st->pts_wrap_bits);
    ist.WrapCorrectionDone = true;
    // A stamp more than half the counter range after the start is taken as one from before the
    // wrap. With 33 bits and a start of 1000, a DTS of 8589934000 becomes -592.
    if (stime2 > stime && pkt->dts != AV_NOPTS_VALUE && pkt->dts > stime + (1LL << (st->pts_wrap_bits - 1))) {
      pkt->dts -= 1ULL << st->pts_wrap_bits;
      // A wrapped stamp keeps the correction active for the next packet. It stops after the first
      // packet that needs none.
      ist.WrapCorrectionDone = false;
    }
    if (stime2 > stime && pkt->pts != AV_NOPTS_VALUE && pkt->pts > stime + (1LL << (st->pts_wrap_bits - 1))) {
      pkt->pts -= 1ULL << st->pts_wrap_bits;
      ist.WrapCorrectionDone = false;
    }
  }

  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += av_rescale_q(ifile.TsOffset, AV_TIME_BASE_Q, tb);
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += av_rescale_q(ifile.TsOffset, AV_TIME_BASE_Q, tb);
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = llrint(static_cast<double>(pkt->pts) * ist.TsScale);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = llrint(static_cast<double>(pkt->dts) * ist.TsScale);
  // The loop offset is added after the scaling, so TsScale does not change it. The largest and
  // smallest pts recorded below therefore include the earlier passes.
  const int64_t passOffset = av_rescale_q(ifile.LoopDuration, ifile.LoopTimeBase, tb);
  if (pkt->pts != AV_NOPTS_VALUE) {
    pkt->pts += passOffset;
    ist.LoopMaxPts = std::max(ist.LoopMaxPts, pkt->pts);
    ist.LoopMinPts = std::min(ist.LoopMinPts, pkt->pts);
  }
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += passOffset;

  // Without a DTS or an expected value there is nothing to compare, and CopyTs keeps the input's
  // own jumps.
  if (pkt->dts == AV_NOPTS_VALUE || ist.NextDts == AV_NOPTS_VALUE || CopyTs) return;
  const bool subtitle = st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
  const int64_t pktDts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
  int64_t delta = pktDts - ist.NextDts;
  if (ic->iformat->flags & AVFMT_TS_DISCONT) {
    const double limit = static_cast<double>(DtsDeltaThreshold) * AV_TIME_BASE;
    // These formats may jump legitimately, so the file offset absorbs the jump. With an expected 5
    // s, a DTS of 65 s and a threshold of 10, the offset drops by 60 s and the packet lands on 5 s
    // again. Subtitles may have long gaps, so a forward jump is accepted for them.
    if (delta < -limit || (delta > limit && !subtitle) || pktDts + 1 < ist.Pts) {
      ifile.TsOffset -= delta;
      LogFmt(llDebug, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta, ifile.TsOffset);
      pkt->dts -= av_rescale_q(delta, AV_TIME_BASE_Q, tb);
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= av_rescale_q(delta, AV_TIME_BASE_Q, tb);
    }
  } else {
    const double limit = static_cast<double>(DtsErrorThreshold) * AV_TIME_BASE;
    // In other formats a far-off stamp counts as damaged: it alone is removed and the offset
    // stays. The PTS is tested separately below, also against NextDts, so one of the two may
    // survive.
    if (delta < -limit || (delta > limit && !subtitle)) {
      LogFmt(llWarning, "DTS %" PRId64 ", next:%" PRId64 " st:%d invalid dropping", pkt->dts, ist.NextDts,
             pkt->stream_index);
      pkt->dts = AV_NOPTS_VALUE;
    }
    if (pkt->pts != AV_NOPTS_VALUE) {
      const int64_t pktPts = av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q);
      delta = pktPts - ist.NextDts;
      if (delta < -limit || (delta > limit && !subtitle)) {
        LogFmt(llWarning, "PTS %" PRId64 ", next:%" PRId64 " invalid dropping st:%d", pkt->pts, ist.NextDts,
               pkt->stream_index);
        pkt->pts = AV_NOPTS_VALUE;
      }
    }
  }
}

void TCustomFFmpeg::RateEmuSleep(TInStream &ist) {
  if (!InputFiles[ist.FileIndex]->RateEmu) return;
  const int64_t elapsed = av_gettime() - ist.Start;
  // Waits only when the stream is ahead of real time. At a Dts of 2,000,000 with 1,500,000
  // microseconds elapsed it sleeps for 500,000; a late stream goes on at once.
  if (ist.Dts > elapsed) av_usleep(static_cast<unsigned>(ist.Dts - elapsed));
}

// Moves a join job from an ended file to the next one. The order matters: the old decoders,
// filters and encoders are emptied before the encoders are reopened, and the counters are carried
// over before new packets arrive.
void TCustomFFmpeg::SwitchSegment(int fileIndex) {
  TInFile &ifile = *InputFiles[fileIndex];
  // 1. The ending file's decoders are drained and closed.
  for (unsigned j = 0; j < ifile.Ctx->nb_streams; ++j) {
    TInStream &ist = *InputStreams[ifile.IstIndex + j];
    if (!ist.DecodingNeeded || ist.Flushed) continue;
    OutputPacket(ist, nullptr);  // marks the stream flushed
    if (ist.DecCtx) avcodec_flush_buffers(ist.DecCtx.get());
    // The frames just released by the decoder are taken through the filters before its context is
    // freed.
    ReapFilters(true);
    if (!ist.DecoderClosed) {
      ist.DecoderClosed = true;
      RemoveOpenDecoder(&ist);
      ist.DecCtx.reset();
    }
    ist.DecodedFrame.reset();
    ist.Released = true;
  }
  // 2. The segment's encoders are drained.
  FlushEncoders();
  // SetActiveRange overwrites firstActive_, and step 5 still needs the range of the finished
  // segment.
  const int prevFirst = firstActive_;
  ++SegmentIndex;
  SetActiveRange();
  // 3. The encoders of the first segment are reopened for the next one.
  for (int i = 0; i < JoinStreamCount; ++i) {
    TOutStream &ost = *OutputStreams[i];
    if (!ost.EncodingNeeded) continue;
    // Closing forgets the channel layout; the segment's encoder gets the same one again.
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &ost.EncCtx->ch_layout);
    avcodec_close(ost.EncCtx.get());
    av_channel_layout_copy(&ost.EncCtx->ch_layout, &layout);
    av_channel_layout_uninit(&layout);
    ost.EncCtx->codec_id = ost.JoinCodecId;
    // avcodec_open2 removes the options it recognises from the dictionary, so each opening needs a
    // fresh copy of the saved ones.
    ost.EncoderOpts = ost.JoinEncoderOpts;
    ost.EncCtx->thread_count = ost.JoinThreads;
    ost.EncCtx->sample_aspect_ratio = av_d2q(av_q2d(ost.St->sample_aspect_ratio), 255);
    if (std::string(ost.Enc->name) == "mjpeg") ost.EncoderOpts.Set("threads", "1");
    // This comes after the mjpeg case, so the single thread set there is kept.
    if (!ost.EncoderOpts.Get("threads")) ost.EncoderOpts.Set("threads", "auto");
    RemoveOpenEncoder(&ost);
    const int ret = avcodec_open2(ost.EncCtx.get(), ost.Enc, ost.EncoderOpts.out());
    if (ret == AVERROR_EXPERIMENTAL) FatalError("abort codec experimental");
    if (ret < 0)
      FatalErrorFmt(
          "Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters such as "
          "bit_rate, rate, width or height. Please check error log message(reported by RORuvodo) to find "
          "out more detail information.",
          ost.FileIndex, ost.Index, MediaTypeName(ost.EncCtx->codec_type));
    AddOpenEncoder(&ost);
  }
  for (int i = firstActive_; i <= lastActive_ && i < static_cast<int>(OutputStreams.size()); ++i) {
    TOutStream &ost = *OutputStreams[i];
    // Such an encoder needs frames of exactly frame_size samples, 1024 for typical AAC. The size
    // is known only after avcodec_open2, so the sinks are set after the reopening.
    if (ost.Enc && ost.Enc->type == AVMEDIA_TYPE_AUDIO && !(ost.Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
        ost.Filter && ost.Filter->Filter)
      av_buffersink_set_frame_size(ost.Filter->Filter, static_cast<unsigned>(ost.EncCtx->frame_size));
  }
  // 4. The next segment's streams continue where the previous ones stopped.
  int64_t endTime = 0;
  for (int i = firstActive_; i <= lastActive_ && i < static_cast<int>(OutputStreams.size()); ++i) {
    TOutStream &ost = *OutputStreams[i];
    // SegmentIndex is at least 1 here, so the matching stream of the segment before exists.
    TOutStream &prev = *OutputStreams[i - JoinStreamCount];
    // The counters and last time stamps continue, so the joined file sees rising stamps instead of
    // a restart at zero.
    ost.SyncOpts = prev.SyncOpts;
    ost.FrameNumber = prev.FrameNumber;
    ost.LastMuxDts = prev.LastMuxDts;
    ost.LastMuxPts = prev.LastMuxPts;
    ost.EndPts = prev.EndPts;
    if (ost.SyncIst && prev.SyncIst) ost.SyncIst->Pts = prev.SyncIst->Pts;
  }
  // 5. The next file's time stamps start after the longest stream of this segment.
  double longest = 0;
  for (int i = prevFirst; i < prevFirst + JoinStreamCount; ++i) {
    TOutStream &ost = *OutputStreams[i];
    // EndPts was itself carried over at each switch, so the result counts from the start of the
    // output. If video ends at 10.0 s and audio at 10.02 s, the next file is moved by 10,020,000
    // microseconds and overlaps neither.
    if (ost.EndPts != AV_NOPTS_VALUE) longest = std::max(longest, ost.EndPts * av_q2d(ost.St->time_base));
    ost.SegmentDone = true;
  }
  endTime = llround(longest * AV_TIME_BASE);
  // The end time is added to the offset the file already has, so a correction for its own start
  // time is kept.
  if (fileIndex + 1 < static_cast<int>(InputFiles.size())) InputFiles[fileIndex + 1]->TsOffset += endTime;
}

}  // namespace lumo
