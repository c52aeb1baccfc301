// Opening one input file: demuxer settings, forced decoders, probing, seeking and the file's
// records.

#include <new>
#include <vector>

#include "base/UnicodeProtocol.h"
#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/setup/FormatRegistry.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace lumo {

namespace {

// The value of the last element of list, whatever its specifier; nullptr for an empty list.
template <class T>
const T *LastValue(const TSpecList &list) {
  // Before the file is open there are no streams to match a specifier against, so the last value
  // given wins. T must be the type the option was stored with.
  return list.empty() ? nullptr : &std::get<T>(list.back().Value);
}

// Whether the demuxer's own option table has an option named name.
bool HasPrivateOption(const AVInputFormat *fmt, const char *name) {
  if (!fmt || !fmt->priv_class) return false;
  const AVClass *cls = fmt->priv_class;
  return av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// A format without a private class counts as no device, since the category is read from that
// class.
bool IsCaptureDevice(const AVInputFormat *fmt) {
  if (!fmt || !fmt->priv_class) return false;
  const AVClassCategory category = fmt->priv_class->category;
  return category == AV_CLASS_CATEGORY_DEVICE_INPUT || category == AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT ||
         category == AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT;
}

// Frees the per-stream probe settings in every case.
struct TProbeOptions {
  std::vector<AVDictionary *> Dicts;
  ~TProbeOptions() {
    for (AVDictionary *&d : Dicts) av_dict_free(&d);
  }
};

}  // namespace

// Returns the new file's index in InputFiles, or a negative error code. Other failures leave
// through FatalError as an exception, so what is allocated on the way must have an owner or be
// freed by hand.
int TCustomFFmpegOpt::OpenInput(TFileOptions &o, const std::string &options, const std::string &filename,
                                const std::string &presets) {
  int ret = ParseFileOptions(o, options, "input file", presets);
  if (ret < 0) return ret;
  // -t and -to of an input limit what is read from it, as for an output.
  if (o.StopTime != INT64_MAX && o.RecordingTime != INT64_MAX) {
    o.StopTime = INT64_MAX;
    Log(llWarning, "-t and -to cannot be used together; using -t.");
  } else if (o.StopTime != INT64_MAX) {
    if (o.StopTime <= o.StartTime) FatalError("-to value smaller than -ss; aborting.");
    // With -ss 10 and -to 25 the input is read for 15 seconds.
    o.RecordingTime = o.StopTime - o.StartTime;
  }

  const AVInputFormat *fmt = nullptr;
  if (!o.Format.empty()) {
    fmt = FindInputFormat(o.Format);
    if (!fmt) {
      LastErrMsg = "Unknown input format: \"" + o.Format + "\"";
      Log(llFatal, LastErrMsg);
      return AVERROR(EINVAL);
    }
  }

  AVFormatContext *ic = avformat_alloc_context();
  if (!ic) {
    LastErrMsg = "avformat_alloc_context() failed";
    Log(llFatal, LastErrMsg);
    return AVERROR(ENOMEM);
  }

  TAVDict &formatOpts = o.g->FormatOpts;
  if (const int *rate = LastValue<int>(o.AudioSampleRate)) formatOpts.Set("sample_rate", std::to_string(*rate));
  // Channels and frame rate only go to a demuxer that declares them.
  if (const int *channels = LastValue<int>(o.AudioChannels); channels && HasPrivateOption(fmt, "channels")) {
    formatOpts.Set("channels", std::to_string(*channels));
  }
  // With no format forced, fmt is null and HasPrivateOption answers false, so neither channels nor
  // frame rate is passed on; the demuxer is not known until the file is open.
  if (const std::string *rate = LastValue<std::string>(o.FrameRates); rate && HasPrivateOption(fmt, "framerate")) {
    formatOpts.Set("framerate", *rate);
  }
  if (const std::string *size = LastValue<std::string>(o.FrameSizes)) formatOpts.Set("video_size", *size);
  if (const std::string *pixFmt = LastValue<std::string>(o.FramePixFmts)) formatOpts.Set("pixel_format", *pixFmt);

  const std::string videoCodec = CodecNameForType(o, AVMEDIA_TYPE_VIDEO);
  const std::string audioCodec = CodecNameForType(o, AVMEDIA_TYPE_AUDIO);
  const std::string subtitleCodec = CodecNameForType(o, AVMEDIA_TYPE_SUBTITLE);
  // ic is still a raw pointer here and FindCodecOrDie throws for an unknown name or a wrong type,
  // so the context is freed before the exception goes on.
  try {
    ic->video_codec_id =
        videoCodec.empty() ? AV_CODEC_ID_NONE : FindCodecOrDie(videoCodec, AVMEDIA_TYPE_VIDEO, false)->id;
    ic->audio_codec_id =
        audioCodec.empty() ? AV_CODEC_ID_NONE : FindCodecOrDie(audioCodec, AVMEDIA_TYPE_AUDIO, false)->id;
    ic->subtitle_codec_id =
        subtitleCodec.empty() ? AV_CODEC_ID_NONE : FindCodecOrDie(subtitleCodec, AVMEDIA_TYPE_SUBTITLE, false)->id;
  } catch (...) {
    avformat_free_context(ic);
    throw;
  }

  ic->flags |= AVFMT_FLAG_NONBLOCK;
  ic->interrupt_callback = InputInterrupt;
  InstallUnicodeIO(ic);

  const std::string name = ToFFmpegName(filename);
  AVIOContext *customIO = nullptr;
  // A format with AVFMT_NOFILE does its own input, so it gets no IO context even for a name of
  // this kind.
  if (IsUnicodeURL(name.c_str()) && !(fmt && (fmt->flags & AVFMT_NOFILE))) {
    // FFmpeg cannot open these names itself.
    ReadStart = av_gettime();
    ret = UnicodeIOOpen(&customIO, name.c_str(), AVIO_FLAG_READ);
    if (ret < 0) {
      avformat_free_context(ic);
      LastErrMsg = ErrorText(filename, ret);
      Log(llFatal, LastErrMsg);
      return ret;
    }
    ic->pb = customIO;
  }

  // avformat_open_input removes the entries it uses, so it gets a copy and formatOpts stays
  // complete.
  TAVDict openOpts = formatOpts;
  ReadStart = av_gettime();
  ret = avformat_open_input(&ic, name.c_str(), fmt, openOpts.out());
  // On failure avformat_open_input has already freed ic, but not an IO context supplied by the
  // caller, so only customIO is closed here.
  if (ret < 0) {
    CloseIO(&customIO);
    LastErrMsg = ErrorText(filename, ret);
    Log(llFatal, LastErrMsg);
    return ret;
  }
  // From here input owns the context and ic is just a view of it. The deleter is told whether the
  // IO context was opened here, because FFmpeg leaves such a context open when it closes the
  // input.
  TInputContextPtr input(ic, TInputContextDeleter{customIO != nullptr});

  // What is left in openOpts was recognised by neither the format layer nor the demuxer. The first
  // such entry is named, as an error with StrictOptions and as a warning without.
  if (const AVDictionaryEntry *t = av_dict_get(openOpts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    if (StrictOptions) FatalErrorFmt("Option %s not found.", t->key);
    LogFmt(llWarning, "Option %s not found.", t->key);
  }

  // Called for its effect on codec_id: a forced decoder must be in place before the options are
  // filtered by codec and before probing decodes anything.
  for (unsigned i = 0; i < ic->nb_streams; ++i) ChooseDecoder(o, ic, ic->streams[i]);

  TProbeOptions probe;
  try {
    // avformat_find_stream_info expects one dictionary for each stream known at this point; a null
    // entry means no options.
    probe.Dicts.resize(ic->nb_streams, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      AVStream *st = ic->streams[i];
      TAVDict filtered = FilterCodecOpts(o.g->CodecOpts, st->codecpar->codec_id, ic, st, nullptr);
      av_dict_copy(&probe.Dicts[i], filtered.get(), 0);
    }
  } catch (const std::bad_alloc &) {
    Log(llError, "Could not alloc memory for stream options.");
    probe.Dicts.clear();
  }

  if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(this, ic);

  ReadStart = av_gettime();
  ret = avformat_find_stream_info(ic, probe.Dicts.empty() ? nullptr : probe.Dicts.data());
  if (ret < 0) {
    input.reset();
    LastErrMsg = filename + ": could not find codec parameters";
    Log(llFatal, LastErrMsg);
    return ret;
  }

  int64_t timestamp = o.StartTime;
  // Option times count from the start of the file, while a seek needs the file's own timestamps.
  // With start_time at 1.4 s and -ss 10 the target is 11.4 s.
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  if (o.StartTime != 0) {
    ReadStart = av_gettime();
    // The target is also the upper limit, so the seek lands on it or earlier. A failed seek is
    // only a warning and reading goes on from where the demuxer stands.
    if (avformat_seek_file(ic, -1, INT64_MIN, timestamp, timestamp, 0) < 0) {
      LogFmt(llWarning, "%s: could not seek to position %0.3f", filename.c_str(),
             static_cast<double>(timestamp) / AV_TIME_BASE);
    }
  }

  // The file record comes first so that the streams never outlive the context they point into.
  const int fileIndex = static_cast<int>(InputFiles.size());
  auto &file = GrowArrayByOne(InputFiles);
  file = std::make_unique<TInFile>();
  file->Ctx = std::move(input);
  file->IstIndex = static_cast<int>(InputStreams.size());
  // Shifts the seek target to zero: for a target of 11.4 s the offset is -11.4 s plus the input
  // offset. With CopyTs the file's timestamps are kept and just the input offset applies.
  file->TsOffset = o.InputTsOffset - (CopyTs ? 0 : timestamp);
  file->NbStreams = static_cast<int>(ic->nb_streams);
  file->RateEmu = o.RateEmu;
  file->Live = IsCaptureDevice(ic->iformat);
  file->RecordingTime = o.RecordingTime;
  file->StartTime = o.StartTime;
  file->AccurateSeek = o.AccurateSeek;
  file->Loop = o.StreamLoop;

  // Needs the file record to be the last one in InputFiles, since the index of the file is taken
  // from there.
  AddInputStreams(o, ic);

  av_dump_format(ic, fileIndex, filename.c_str(), 0);

  if (ic->duration != AV_NOPTS_VALUE && ic->duration - o.StartTime > LongestInput) {
    LongestInput = ic->duration - o.StartTime;
  }

  for (const TSpecValue &e : o.DumpAttachment) {
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      // A negative match is a malformed specifier, 0 is no match. One specifier may match several
      // streams, and each is dumped.
      const int match = avformat_match_stream_specifier(ic, ic->streams[i], e.Specifier.c_str());
      if (match < 0) FatalError(ErrorText("check_stream_specifier", match));
      if (match > 0) DumpAttachment(fileIndex, ic->streams[i], std::get<std::string>(e.Value));
    }
  }
  return fileIndex;
}

}  // namespace lumo
