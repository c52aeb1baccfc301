#pragma once
// The records of one transcoding job: the per-file option record filled while one file's option
// text is parsed, and the input, output and filter graph records file setup builds from it. All
// of them are set up on the caller's thread (one file at a time) and then used by the job's
// worker thread; nothing here is shared between threads at the same time.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/AVHandles.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace lumo {

struct TOptionSet;
struct TInStream;
struct TOutStream;
struct TGraphRec;

// One occurrence of a per-stream option: the text after the first ":" of the name as written
// (empty without a colon) and the value, whose type the option's row decides.
struct TSpecValue {
  std::string Specifier;
  std::variant<std::string, int, int64_t, float, double> Value;
};
using TSpecList = std::vector<TSpecValue>;

struct TMapEntry {
  bool Disabled = false;  // a negative map
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
  std::string LinkLabel;  // set instead of the indices when the map names a filter output
};

struct TChannelMapEntry {
  int FileIndex = 0;
  int StreamIndex = 0;
  int ChannelIndex = 0;  // -1 mutes the channel
  int OFileIndex = 0;    // -1 any
  int OStreamIndex = 0;  // -1 any
};

// Filled while one file's option text is parsed; lives for the opening of that file only.
// Construct it through TCustomFFmpegOpt::InitFileOptions, which also sets the defaults.
struct TFileOptions {
  TOptionSet *g = nullptr;  // the current file's option set (codec, format, scaler, resampler)

  int64_t StartTime = 0;  // "ss": input seek position / output start of the recorded part
  std::string Format;     // "f"
  TSpecList CodecNames;   // "c": "copy" means stream copy
  TSpecList AudioChannels;
  TSpecList AudioSampleRate;
  TSpecList FrameRates;
  TSpecList FrameSizes;
  TSpecList FramePixFmts;
  int64_t InputTsOffset = 0;  // "itsoffset"
  int RateEmu = 0;            // "re"
  int AccurateSeek = 0;       // "accurate_seek"
  int StreamLoop = 0;         // "stream_loop": further passes over the input, -1 for ever
  TSpecList TsScale;
  TSpecList DumpAttachment;

  std::vector<TMapEntry> StreamMaps;
  std::vector<TChannelMapEntry> AudioChannelMaps;
  int MetadataGlobalManual = 0;
  int MetadataStreamsManual = 0;
  int MetadataChaptersManual = 0;
  std::vector<std::string> Attachments;

  int ChaptersInputFile = INT_MAX;  // INT_MAX: automatic
  int64_t RecordingTime = INT64_MAX;
  int64_t StopTime = INT64_MAX;
  int64_t LimitFilesize = INT64_MAX;
  float MuxPreload = 0;
  float MuxMaxDelay = 0.7f;
  int Shortest = 0;
  int VideoDisable = 0;
  int AudioDisable = 0;
  int SubtitleDisable = 0;
  int DataDisable = 0;

  std::vector<int> StreamIds;  // by output stream index

  TSpecList Metadata;  // key=value texts
  TSpecList MaxFrames;
  TSpecList BitstreamFilters;
  TSpecList CodecTags;
  TSpecList SampleFmts;
  TSpecList QScale;
  TSpecList ForcedKeyFrames;
  TSpecList ForceFps;
  TSpecList FrameAspectRatios;
  TSpecList RcOverrides;
  TSpecList IntraMatrices;
  TSpecList InterMatrices;
  TSpecList TopFieldFirst;
  TSpecList MetadataMap;
  TSpecList CopyInitialNonkeyframes;
  TSpecList CopyPriorStart;
  TSpecList Filters;
  TSpecList ReinitFilters;
  TSpecList FixSubDuration;
  TSpecList Passes;
  TSpecList PassLogFiles;
  TSpecList GuessLayoutMax;
  TSpecList Dispositions;
  TSpecList FpsModes;
  TSpecList MaxMuxingQueueSize;
};

struct TInFile {
  TInputContextPtr Ctx;
  bool EofReached = false;
  bool EAgain = false;  // the last read answered "try again"
  int IstIndex = 0;     // first stream of this file in the input stream array
  int64_t TsOffset = 0;
  int NbStreams = 0;  // streams known at open time
  int NbStreamsWarn = 0;
  int RateEmu = 0;
  // A capture device: what it captured before a stop still goes into the file.
  bool Live = false;
  // The last read of a capture device failed: one of its streams broke, the others may go on.
  bool ReadFailed = false;
  int64_t RecordingTime = INT64_MAX;  // input "-t" (or "-to" less "-ss")
  int64_t StartTime = 0;              // input "-ss"
  int AccurateSeek = 0;               // "-accurate_seek": frames before "-ss" are decoded and dropped
  int Loop = 0;                       // passes still to read after this one ("-stream_loop"; -1 for ever)
  int64_t LoopDuration = 0;           // how long the earlier passes last, added to the next pass,
  AVRational LoopTimeBase = {1, 1};   // in this time base
  TPacketPtr ReadPacket;              // every read goes into this one packet
};

struct TGraphInput {
  AVFilterContext *Filter = nullptr;  // owned by the graph
  TInStream *Ist = nullptr;
  TGraphRec *Graph = nullptr;
  std::string Name;
};

struct TGraphOutput {
  AVFilterContext *Filter = nullptr;  // owned by the graph
  TOutStream *Ost = nullptr;
  TGraphRec *Graph = nullptr;
  std::string Name;
  TFilterInOutPtr OutTmp;  // only between parsing a complex graph and binding it to a stream
};

struct TInStream {
  int FileIndex = 0;
  AVStream *St = nullptr;  // owned by the file's demuxer context
  bool Discard = true;     // until an output stream or a filter uses it
  const AVCodec *Dec = nullptr;
  // The decoder's context, filled from the probed stream parameters (streams carry no context).
  TCodecContextPtr DecCtx;
  int DecodingNeeded = 0;  // output streams and filter inputs that decode from it
  int64_t FilterInRescaleDeltaLast = AV_NOPTS_VALUE;
  double TsScale = 1.0;
  TAVDict DecoderOpts;  // codec settings filtered for this stream
  AVRational FrameRate{0, 0};
  // A capture device took FrameRate as its own pace and stamps every frame with its capture
  // time: the stamps stay, so that lost or held frames keep their place against the sound.
  bool PacedBySource = false;
  // The frames reach the filters with a capture device's own times (no forced rate renumbers
  // them): each picture belongs at its own time against the sound.
  bool CaptureTimes = false;
  int TopFieldFirst = -1;
  int GuessLayoutMax = INT_MAX;
  // Decoder format at open time, to notice changes.
  int ResampleHeight = 0;
  int ResampleWidth = 0;
  int ResamplePixFmt = 0;
  int ResampleSampleFmt = 0;
  int ResampleSampleRate = 0;
  int ResampleChannels = 0;
  uint64_t ResampleChannelLayout = 0;
  int FixSubDuration = 0;
  // Subtitle-to-video state.
  int64_t Sub2VideoLastPts = AV_NOPTS_VALUE;
  int64_t Sub2VideoEndPts = AV_NOPTS_VALUE;
  TFramePtr Sub2VideoFrame;
  int Sub2VideoW = 0;
  int Sub2VideoH = 0;
  std::vector<TGraphInput *> Filters;  // the filter inputs it feeds (owned by their graphs)
  int ReinitFilters = -1;

  // --- Run-time state of the job (transcode initialisation and loop).
  int64_t Start = 0;  // wall clock when native-rate reading started
  int64_t Dts = 0;    // position of the current packet, microseconds
  int64_t Pts = 0;
  int64_t NextDts = AV_NOPTS_VALUE;  // of the next expected packet
  int64_t NextPts = AV_NOPTS_VALUE;
  bool SawFirstTs = false;
  bool WrapCorrectionDone = false;
  bool ShowedMultiPacketWarning = false;
  int64_t FramesDecoded = 0;  // frames handed to the input hooks
  // For "-stream_loop": the time stamps (stream time base) of this pass and the last sound
  // frame's sample count.
  int64_t LoopMinPts = INT64_MAX;
  int64_t LoopMaxPts = INT64_MIN;
  int LastFrameSamples = 0;
  bool DecoderClosed = false;
  bool Flushed = false;   // join mode
  bool Released = false;  // join mode
  TFramePtr DecodedFrame;
  TPacketPtr DecodePacket;  // the decoder's reference to the packet read, reused for every packet
  int64_t AudioRescaleDeltaLast = AV_NOPTS_VALUE;
  // Subtitle duration fixing holds back one subtitle until the next one is known.
  TSubtitle PrevSub;
  int PrevSubGotOutput = 0;
  int PrevSubRet = 0;
};

struct TOutFile {
  // Shared: the records of join segments repeat the first segment's muxer context.
  std::shared_ptr<AVFormatContext> Ctx;
  TAVDict Opts;  // muxer settings, a copy of the file's format settings
  int OstIndex = 0;
  int64_t RecordingTime = INT64_MAX;
  int64_t StartTime = 0;
  int64_t LimitFilesize = INT64_MAX;
  bool Shortest = false;
  // Written fragmented while recording; rewritten as an ordinary file once complete.
  bool FinishFragmented = false;
};

// Number of audio channels one output stream can map by hand.
constexpr int kMaxAudioChannelMap = 32;
// The constants of a forced key frame expression: n, n_forced, prev_forced_n, prev_forced_t, t.
constexpr int kForcedKeyFrameConsts = 5;

struct TOutStream {
  int FileIndex = 0;
  int Index = 0;           // stream index within its file
  int SourceIndex = -1;    // -1: fed from a complex filter graph, or a join clone
  AVStream *St = nullptr;  // owned by the file's muxer context
  bool EncodingNeeded = false;
  int FrameNumber = 0;
  TInStream *SyncIst = nullptr;
  int64_t SyncOpts = 0;
  int64_t FirstPts = 0;
  std::vector<TBSFContextPtr> BitstreamFilters;  // applied in order
  const AVCodec *Enc = nullptr;                  // absent for stream copy or unknown codecs
  // The encoder's context; join segment copies share the first segment's.
  std::shared_ptr<AVCodecContext> EncCtx;
  int64_t MaxFrames = INT64_MAX;
  TFramePtr FilteredFrame;
  TPacketPtr EncodedPacket;  // what the encoder hands out, reused for every packet
  // The last picture sent to the encoder: constant-rate sync fills the places of frames that
  // never came with it, so that the next picture still appears at its own time.
  TFramePtr LastFrame;
  AVRational FrameRate{0, 0};
  int ForceFps = 0;
  int TopFieldFirst = -1;
  float FrameAspectRatio = 0;
  int LastQuality = 0;
  std::vector<int64_t> ForcedKfPts;
  int ForcedKfIndex = 0;
  std::string ForcedKeyframes;
  TExprPtr ForcedKeyframesPexpr;
  double ForcedKeyframesExprConstValues[kForcedKeyFrameConsts] = {};
  int AudioChannelsMap[kMaxAudioChannelMap] = {};
  int AudioChannelsMapped = 0;
  std::string LogfilePrefix;
  TFilePtr Logfile;
  TGraphOutput *Filter = nullptr;  // owned by its graph
  std::string Avfilter;            // simple filter graph description
  int64_t SwsFlags = 0;
  TAVDict EncoderOpts;
  TAVDict SwrOpts;
  TAVDict ResampleOpts;
  int Finished = 0;
  bool Unavailable = false;
  bool StreamCopy = false;
  std::string AttachmentFilename;
  int CopyInitialNonkeyframes = 0;
  int CopyPriorStart = -1;
  std::string Disposition;  // "disposition" text, applied once the input's is copied
  int VsyncMethod = -1;     // "fps_mode", else the job's "vsync"
  bool KeepPixFmt = false;
  int64_t LastMuxDts = AV_NOPTS_VALUE;
  int64_t LastFilterPts = AV_NOPTS_VALUE;
  bool OwnsCodecContext = true;
  bool EncoderOpened = false;

  // --- Run-time state of the job (transcode initialisation and loop).
  bool EncoderClosed = false;
  bool Flushed = false;
  bool SegmentDone = false;  // join mode
  int64_t LastMuxPts = AV_NOPTS_VALUE;
  int64_t EndPts = AV_NOPTS_VALUE;  // end of the last written packet, stream time base
  std::string PassStats;            // two-pass statistics read for pass 2
  // Join mode: the encoder settings saved to reopen it for the next segment.
  AVCodecID JoinCodecId = AV_CODEC_ID_NONE;
  TAVDict JoinEncoderOpts;
  int JoinThreads = 0;
};

struct TGraphRec {
  int Index = 0;
  std::string GraphDesc;  // the "filter_complex" text; empty for a simple graph
  TFilterGraphPtr Graph;
  bool Reconfiguration = false;  // configured once already
  std::vector<std::unique_ptr<TGraphInput>> Inputs;
  std::vector<std::unique_ptr<TGraphOutput>> Outputs;
};

}  // namespace lumo
