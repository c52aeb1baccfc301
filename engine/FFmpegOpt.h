#pragma once
// TCustomFFmpegOpt: the base of one transcoding job. It holds the option table, the parsing
// state, the job-wide settings and every setup record of the job.
//
// Threads: construction, the table, parsing and file setup run on the caller's thread (the main
// thread), one file at a time; the job later runs on its worker thread. The interrupt checks run
// on whichever thread is inside FFmpeg; another thread may set IOBroken or the start stamps.

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/FFLog.h"
#include "engine/AVHandles.h"
#include "engine/DataModel.h"
#include "engine/ErrorText.h"
#include "engine/FFmpegException.h"
#include "engine/options/OptionSet.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

using TBeforeFindStreamInfoEvent = std::function<void(void *Sender, AVFormatContext *ctx)>;

class TCustomFFmpegOpt {
 public:
  // Milliseconds a blocking open, read or write may take before the interrupt check stops it.
  static constexpr int kDefaultTimeoutMs = 30000;
  // The video sync method that lets the muxer decide.
  static constexpr int kVsyncAuto = -1;

  TCustomFFmpegOpt();
  virtual ~TCustomFFmpegOpt();
  TCustomFFmpegOpt(const TCustomFFmpegOpt &) = delete;
  TCustomFFmpegOpt &operator=(const TCustomFFmpegOpt &) = delete;

  // --- Job-wide settings, written by the global options.
  std::string VStatsFilename;
  float AudioDriftThreshold = 0.1f;
  float DtsDeltaThreshold = 10;
  float DtsErrorThreshold = 3600 * 30;
  int AudioVolume = 256;  // 256 leaves the volume unchanged
  int AudioSyncMethod = 0;
  int VideoSyncMethod = kVsyncAuto;  // 0 passthrough, 1 cfr, 2 vfr, 255 drop
  int DoDeinterlace = 0;
  int DoHexDump = 0;
  int DoPktDump = 0;
  int CopyTs = 0;
  int CopyTb = -1;
  int ExitOnError = 0;
  int PrintStats = -1;
  int QpHist = 0;
  int FrameBitsPerRawSample = 0;
  int IntraOnly = 0;
  int FileOverwrite = 0;
  int NoFileOverwrite = 0;
  int VideoDiscard = 0;
  int IntraDcPrecision = 8;
  int DoPsnr = 0;
  int InputSync = 0;
  TAVIOContextPtr ProgressAvio;

  // --- Job-wide state.
  const TOptionEntry *OptionTable = nullptr;  // set once BuildOptionTable has run
  std::unique_ptr<TFFOptions> FFOptions;
  std::vector<std::unique_ptr<TInStream>> InputStreams;  // of all input files, flat
  std::vector<std::unique_ptr<TInFile>> InputFiles;
  std::vector<std::unique_ptr<TOutStream>> OutputStreams;
  std::vector<std::unique_ptr<TOutFile>> OutputFiles;
  std::vector<std::unique_ptr<TGraphRec>> FilterGraphs;

  bool StrictOptions = true;
  bool JoinMode = false;
  int JoinStreamCount = 0;
  std::atomic<bool> IOBroken{false};
  // Set by the job on its worker while it writes its output files, from the header to the
  // trailer. A stop then ends the job at the loop's top instead of breaking a write, which would
  // leave a file without header or trailer; a write time-out still breaks the write.
  bool WritingOutput = false;
  int ReadTimeout = kDefaultTimeoutMs;  // 0 or less: no time-out
  int WriteTimeout = kDefaultTimeoutMs;
  AVIOInterruptCB InputInterrupt;
  AVIOInterruptCB OutputInterrupt;
  // Wall-clock microseconds when the timed operation started; INT64_MAX: none is timed; 0: the
  // next check cancels.
  std::atomic<int64_t> ReadStart{INT64_MAX};
  std::atomic<int64_t> WriteStart{INT64_MAX};
  int64_t LongestInput = 0;
  int64_t TotalDuration = 0;
  std::string LastErrMsg;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

  // --- Option table (options/OptionTable.cpp). Builds the rows once; later calls do nothing.
  void BuildOptionTable();

  // --- Parser (options/OptionParser.cpp, options/LibraryOption.cpp, options/Presets.cpp).
  // The whole treatment of one file's option text; label is "input file" or "output file".
  // Returns 0 or more, or a negative error code (LastErrMsg says why). Conversion failures and
  // fatal errors raise FFmpegException.
  int ParseFileOptions(TFileOptions &o, const std::string &options, const std::string &label,
                       const std::string &presets);
  // Sorts args into the store's global and current option sets.
  int SplitOptions(const std::vector<std::string> &args);
  int ApplyOptionSet(TFileOptions *o, const TOptionSet &set, const std::string &label);
  // The row named like name up to its first ":", or the end row.
  const TOptionEntry *FindOption(const std::string &name) const;
  int WriteOption(TFileOptions *o, const TOptionEntry &po, const std::string &opt, const std::string &arg);
  // Parses one name and argument (arg nullptr: none); 1 when the row takes an argument, 0 when
  // not, negative on error.
  int ParseOption(TFileOptions *o, const std::string &opt, const char *arg);
  // Routes a name the table lacks to the codec, format, scaler or resampler settings.
  int SetLibraryOption(const std::string &opt, const std::string &arg);
  int SetLibraryOption(TLibraryTargets targets, const std::string &opt, const std::string &arg);
  // The entries of opts that apply to the encoder (muxer context) or decoder of one stream.
  TAVDict FilterCodecOpts(const TAVDict &opts, AVCodecID codecId, AVFormatContext *s, AVStream *st,
                          const AVCodec *codec) const;
  // Applies preset lines (key=value) to the file's options.
  int ApplyPresetText(TFileOptions &o, const std::string &label, const std::string &presets);

  // --- Per-file options (options/FileOptions.cpp).
  void InitFileOptions(TFileOptions &o);
  void FreeFileOptions(TFileOptions &o);
  // Replaces value by each element of list whose specifier matches st; the last match wins.
  template <class T>
  void MatchPerStream(AVFormatContext *s, AVStream *st, const TSpecList &list, T &value);
  // The last "c" value written with the specifier "v", "a" or "s" for type; empty when none.
  std::string CodecNameForType(const TFileOptions &o, AVMediaType type) const;

  // --- Input setup (setup/InputFile.cpp, setup/InputStreams.cpp). Main thread.
  // Opens one input: its index (0 for the first), or a negative error code with LastErrMsg set.
  // Fatal errors raise FFmpegException.
  int OpenInput(TFileOptions &o, const std::string &options, const std::string &filename, const std::string &presets);

  // --- Codec lookup by name (setup/CodecLookup.cpp): the encoder or decoder of that name, else the one
  // for the codec descriptor of that name; fatal when unknown or of another media type.
  const AVCodec *FindCodecOrDie(const std::string &name, AVMediaType type, bool encoder);

  // --- Output setup (setup/OutputFile.cpp, setup/OutputStream.cpp, setup/OutputMetadata.cpp, setup/JoinSegments.cpp).
  // Main thread. Opens one output: its index, or a negative code (-1 for most failures) with
  // LastErrMsg set.
  int OpenOutput(TFileOptions &o, const std::string &options, bool join, const std::string &filename,
                 const std::string &presets);
  // A new output stream of type in oc fed by input stream source (-1: none). Fatal errors raise.
  TOutStream *CreateOutputStream(TFileOptions &o, AVFormatContext *oc, AVMediaType type, int source);
  TOutStream *NewVideoStream(TFileOptions &o, AVFormatContext *oc, int source);
  TOutStream *NewAudioStream(TFileOptions &o, AVFormatContext *oc, int source);
  TOutStream *NewSubtitleStream(TFileOptions &o, AVFormatContext *oc, int source);
  TOutStream *NewDataStream(TFileOptions &o, AVFormatContext *oc, int source);
  TOutStream *NewAttachmentStream(TFileOptions &o, AVFormatContext *oc, int source);
  // Fatal when a filter is given for a stream that is copied.
  void RefuseStreamCopyFilter(const TFileOptions &o, AVFormatContext *oc, const TOutStream &ost, const char *type);

  // --- Filter graphs (filter/FilterGraph.cpp, filter/FilterGraphInput.cpp, filter/FilterGraphOutput.cpp). Set up on
  // the main thread; rebuilt on the job's worker thread.
  // A graph that carries frames from ist to ost (the job's initialisation makes these).
  TGraphRec *CreateSimpleGraph(TInStream *ist, TOutStream *ost);
  // Builds or rebuilds the FFmpeg graph: 0 or a negative FFmpeg error.
  int ConfigureFilterGraph(TGraphRec &fg);
  // Configures, in order, every graph that has no FFmpeg graph yet; stops at the first error.
  int ConfigurePendingComplexGraphs();
  // Makes the output stream for a complex-graph output that is still waiting for one.
  void BindGraphOutput(TGraphOutput &ofilter, TFileOptions &o, AVFormatContext *oc);
  bool GraphUsesInputStream(const TGraphRec &fg, const TInStream *ist) const;
  // The pixel format the encoder takes for target (see the rules in filter/FilterGraphOutput.cpp).
  static AVPixelFormat ChoosePixelFormat(const AVCodecContext *enc, const AVCodec *codec, AVPixelFormat target);
  // Moves enc's sample format to the codec's first one when the codec does not take it.
  static void ChooseSampleFormat(AVCodecContext *enc, const AVCodec *codec);

  // --- Errors (FFmpegOpt.cpp). Store the text in LastErrMsg, log it at fatal level and raise.
  [[noreturn]] void FatalError(const std::string &text);
  [[noreturn]] void FatalErrorFmt(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // --- Interrupt checks (run/InterruptCheck.cpp): nonzero interrupts the blocking call.
  int CheckReadInterrupt();
  int CheckWriteInterrupt();

 protected:
  // The handler of the option "vhook": loads a video processing module.
  virtual int VHook(TFileOptions *o, const std::string &opt, const std::string &arg) = 0;
  // Receives the value of the option "VideoHookBitsPixel": the pixel depth of hook pictures.
  virtual void SetVideoHookBitsPixel(int bitsPixel) = 0;

  // Logging through the job's log hook (FFmpegOpt.cpp).
  void Log(TLogLevel level, const std::string &text) const;
  void LogFmt(TLogLevel level, const char *format, ...) const __attribute__((format(printf, 3, 4)));

 private:
  // Handlers of the option table (options/OptionHandlers.cpp, options/TargetOption.cpp,
  // options/StreamSelection.cpp, options/Presets.cpp).
  int OptIgnored(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptRefused(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptAccepted(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptLogLevel(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptMaxAlloc(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptCpuFlags(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptMap(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptMapChannel(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptAttach(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptStreamId(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptRecordingTimestamp(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptTypeLetter(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVideoFilters(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptAudioFilters(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptAudioQScale(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptQScale(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptBitrate(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptProfile(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptChannelLayout(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptTimecode(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptTarget(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVsync(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptProgress(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptFilterComplex(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptSameq(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptDeinterlace(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVStats(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVStatsFile(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVideoChannel(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVideoStandard(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptPreset(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptVideoHookBitsPixel(TFileOptions *o, const std::string &opt, const std::string &arg);
  int OptTimeStart(TFileOptions *o, const std::string &opt, const std::string &arg);
  // A sync method as "vsync" and "fps_mode" name it ("auto" included); false when unknown.
  static bool ParseVsyncMethod(const std::string &arg, int &method);
  int OptTimeLength(TFileOptions *o, const std::string &opt, const std::string &arg);

  // Writes name = value into a per-file bitrate-like setting, warning on the ambiguous plain form.
  int StoreAmbiguousCodecOption(TFileOptions *o, const std::string &opt, const std::string &arg, const char *plain,
                                const char *warning);
  // Forwards seconds (decimal text) as microseconds to target.
  int ForwardSeconds(TFileOptions *o, const std::string &target, const std::string &arg);
  int ApplyPresetLines(TFileOptions &o, const std::string &text, const std::string &syntaxPrefix,
                       const std::string &invalidPrefix);
  // Stores a failure message in the shared parser message, logs it at error level and returns
  // AVERROR(EINVAL).
  int FailWithParserMessage(const std::string &text);

  // Input setup steps (setup/InputFile.cpp, setup/InputStreams.cpp).
  const AVCodec *ChooseDecoder(TFileOptions &o, AVFormatContext *s, AVStream *st);
  void AddInputStreams(TFileOptions &o, AVFormatContext *ic);
  void DumpAttachment(int fileIndex, AVStream *st, const std::string &value);

  // Output setup steps (setup/OutputFile.cpp, setup/OutputMetadata.cpp, setup/JoinSegments.cpp). Those returning
  // int answer 0, or -1 with LastErrMsg set (see FailOutput).
  struct TMetaSpecifier {
    char Type = 'g';  // g global, s stream, c chapter, p program
    int Index = 0;
    std::string StreamSpec;
  };
  int FailOutput(const std::string &text);
  TOutStream *NewStreamOfType(TFileOptions &o, AVFormatContext *oc, AVMediaType type, int source);
  int ChooseOutputStreams(TFileOptions &o, AVFormatContext *oc, bool useJoin);
  int AddAttachments(TFileOptions &o, AVFormatContext *oc);
  int ApplyCopyFlags(TFileOptions &o, AVFormatContext *oc, int firstOst);
  int SetupOutput(TFileOptions &o, const std::shared_ptr<AVFormatContext> &oc, bool useJoin,
                  const std::string &filename);
  void UndoOutput(const std::shared_ptr<AVFormatContext> &oc, size_t fileIndex, size_t firstOst,
                  const std::string &filename);
  static void RemoveEmptyFile(const std::string &filename);
  bool ParseMetaSpecifier(const std::string &arg, TMetaSpecifier &spec);
  int CopyMetadata(const std::string &outspec, const std::string &inspec, AVFormatContext *oc, AVFormatContext *ic,
                   TFileOptions &o);
  int ApplyMetadataMaps(TFileOptions &o, AVFormatContext *oc);
  // 0 or a negative FFmpeg error.
  int CopyChapters(const TInFile &ifile, TOutFile &ofile, bool copyMetadata);
  int CopyChapterMaps(TFileOptions &o, TOutFile &of);
  int ApplyMetadataOptions(TFileOptions &o, AVFormatContext *oc);
  int PrepareJoinSegments(TFileOptions &o, int fileIndex);
  void UndoJoin(const std::string &filename);

  // Filter graph steps (filter/FilterGraphInput.cpp, filter/FilterGraphOutput.cpp).
  void BindComplexInput(TGraphRec &fg, AVFilterInOut *in);
  int Sub2VideoPrepare(TInStream &ist);
  int ConfigureInputFilter(TGraphRec &fg, TGraphInput &ifilter, AVFilterInOut *in);
  // Appends a trim after last for an input's -t, -to and accurate -ss; last becomes the trim.
  int InsertInputTrim(TGraphRec &fg, const TInStream &ist, AVFilterContext *&last);
  int ConfigureOutputFilter(TGraphRec &fg, TGraphOutput &ofilter, AVFilterInOut *out);

  std::vector<TOptionEntry> optionRows_;
};

template <class T>
void TCustomFFmpegOpt::MatchPerStream(AVFormatContext *s, AVStream *st, const TSpecList &list, T &value) {
  for (const TSpecValue &e : list) {
    const int ret = avformat_match_stream_specifier(s, st, e.Specifier.c_str());
    if (ret > 0) {
      value = std::get<T>(e.Value);
    } else if (ret < 0) {
      FatalError(ErrorText("check_stream_specifier", ret));
    }
  }
}

}  // namespace lumo
