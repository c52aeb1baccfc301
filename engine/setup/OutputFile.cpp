// Opening one output file: the muxer, the choice of streams, attachments, time limits, the file
// itself, metadata and chapters, and undoing all of it when a step fails.

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/UnicodeProtocol.h"
#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/options/StreamChoice.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace lumo {

namespace {

// Types outside the four cases, such as attachments, are never reported as disabled, so
// ChooseOutputStreams passes them on to NewStreamOfType.
bool TypeDisabled(const TFileOptions &o, AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return o.VideoDisable;
    case AVMEDIA_TYPE_AUDIO: return o.AudioDisable;
    case AVMEDIA_TYPE_SUBTITLE: return o.SubtitleDisable;
    case AVMEDIA_TYPE_DATA: return o.DataDisable;
    default: return false;
  }
}

// The part of an attachment's path after the last "/", else after the last "\".
std::string AttachmentTagName(const std::string &path) {
  // A backslash counts only when the path has no "/": "fonts\a.ttf" gives "a.ttf", "dir/x\a.ttf"
  // gives "x\a.ttf", and a bare "a.ttf" comes back whole.
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// The result is always -1, so a caller can report and leave in one statement. Nothing is rolled
// back here; OpenOutput does that once the -1 from SetupOutput reaches it.
int TCustomFFmpegOpt::FailOutput(const std::string &text) {
  LastErrMsg = text;
  Log(llError, text);
  return -1;
}

// source is an index into InputStreams, which runs across all inputs, not a stream number within
// one file. A null result means that the type has no form here, and the caller must turn it into
// an error.
TOutStream *TCustomFFmpegOpt::NewStreamOfType(TFileOptions &o, AVFormatContext *oc, AVMediaType type, int source) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return NewVideoStream(o, oc, source);
    case AVMEDIA_TYPE_AUDIO: return NewAudioStream(o, oc, source);
    case AVMEDIA_TYPE_SUBTITLE: return NewSubtitleStream(o, oc, source);
    case AVMEDIA_TYPE_DATA: return NewDataStream(o, oc, source);
    case AVMEDIA_TYPE_ATTACHMENT: return NewAttachmentStream(o, oc, source);
    default: return nullptr;
  }
}

// Without map entries at most one video, one audio and one subtitle stream are picked, and are
// created in that order. With map entries, their order decides the order of the streams. Finding
// nothing to add is no error: the result is still 0.
int TCustomFFmpegOpt::ChooseOutputStreams(TFileOptions &o, AVFormatContext *oc, bool useJoin) {
  // In join mode the first segment's streams come from input 0 only.
  const int last = useJoin ? InputFiles[0]->IstIndex + InputFiles[0]->NbStreams : static_cast<int>(InputStreams.size());

  if (o.StreamMaps.empty()) {
    // av_guess_codec gives AV_CODEC_ID_NONE when the container has no default codec for the type,
    // so an audio-only format gets no video stream unless a map entry asks for one.
    if (!o.VideoDisable &&
        av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO) != AV_CODEC_ID_NONE) {
      const int idx = BestVideoStream(oc->oformat, InputStreams, 0, last);
      if (idx >= 0) NewVideoStream(o, oc, idx);
    }
    if (!o.AudioDisable &&
        av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO) != AV_CODEC_ID_NONE) {
      const int idx = BestAudioStream(InputStreams, 0, last);
      if (idx >= 0) NewAudioStream(o, oc, idx);
    }
    // Naming a subtitle codec asks for a subtitle stream even if the container has no default one.
    // Only the exact specifier "s" counts; "s:0" does not.
    bool subtitleCodecGiven = false;
    for (const TSpecValue &e : o.CodecNames) subtitleCodecGiven |= e.Specifier == "s";
    if (!o.SubtitleDisable &&
        (av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_SUBTITLE) != AV_CODEC_ID_NONE ||
         subtitleCodecGiven)) {
      const int idx = FirstSubtitleStream(InputStreams, 0, last);
      if (idx >= 0) NewSubtitleStream(o, oc, idx);
    }
    return 0;
  }

  for (const TMapEntry &m : o.StreamMaps) {
    if (m.Disabled) continue;
    // An entry with a label takes the output of a filter graph rather than an input stream. Only
    // outputs that still have an OutTmp with a name can be found.
    if (!m.LinkLabel.empty()) {
      TGraphOutput *found = nullptr;
      for (auto &fg : FilterGraphs) {
        for (auto &out : fg->Outputs) {
          if (out->OutTmp && out->OutTmp->name && m.LinkLabel == out->OutTmp->name) {
            found = out.get();
            break;
          }
        }
        if (found) break;
      }
      if (!found) {
        return FailOutput("Output with label \"" + m.LinkLabel +
                          "\" does not exist in any defined filter graph, or was already used elsewhere.");
      }
      BindGraphOutput(*found, o, oc);
      continue;
    }
    if (useJoin && m.FileIndex != 0) continue;
    // Turns the file's own stream number into the overall one: with IstIndex 2 and StreamIndex 1
    // the source is InputStreams[3]. Both indexes of the entry must already be in range.
    const int source = InputFiles[m.FileIndex]->IstIndex + m.StreamIndex;
    const AVMediaType type = InputStreams[source]->St->codecpar->codec_type;
    // A mapped stream of a disabled type is dropped without a message. SetupOutput also sets these
    // flags when it binds an unlabelled graph output, so such an output suppresses mapped input
    // streams of its type too.
    if (TypeDisabled(o, type)) continue;
    TOutStream *ost = NewStreamOfType(o, oc, type, source);
    if (!ost) {
      char text[128];
      std::snprintf(text, sizeof text, "Cannot map stream #%d:%d - unsupported type.", m.FileIndex, m.StreamIndex);
      return FailOutput(text);
    }
    // Replaces the default from CreateOutputStream, which syncs a stream to its own source.
    ost->SyncIst = InputStreams[InputFiles[m.SyncFileIndex]->IstIndex + m.SyncStreamIndex].get();
  }
  return 0;
}

// Each file becomes one stream whose whole content is held as extradata. No packets follow, which
// is why the stream is marked finished at once.
int TCustomFFmpegOpt::AddAttachments(TFileOptions &o, AVFormatContext *oc) {
  for (const std::string &name : o.Attachments) {
    ReadStart = av_gettime();
    AVIOContext *pb = nullptr;
    if (OpenIO(&pb, name.c_str(), AVIO_FLAG_READ, &InputInterrupt, nullptr) < 0) {
      return FailOutput("Could not open attachment file " + name + ".");
    }
    // Holds the open file from here on, so that the early returns below also close it.
    TAVIOContextPtr file(pb);
    const int64_t size = avio_size(pb);
    // A negative size means that the protocol cannot tell it; an empty file is refused as well.
    if (size <= 0) return FailOutput("Could not get size of the attachment " + name + ".");
    // extradata_size is an int, so size plus padding has to stay below INT_MAX. The zeroed padding
    // is required by FFmpeg, whose readers may run past the end of the data. A file that is too
    // large and a failed allocation both end as null and share one message.
    uint8_t *data = size < INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE
                        ? static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE))
                        : nullptr;
    if (!data) return FailOutput("Attachment " + name + " too large to fit into memory.");
    // A short read counts as a failure. No context owns the buffer yet, so it has to be freed by
    // hand; once it is in enc->extradata, it is freed with the codec context.
    if (avio_read(pb, data, static_cast<int>(size)) != size) {
      av_free(data);
      return FailOutput("Could not open attachment file " + name + ".");
    }

    // The source -1 marks a stream without an input stream, so the later copying of stream
    // metadata passes over it.
    TOutStream *ost = NewAttachmentStream(o, oc, -1);
    ost->StreamCopy = false;
    ost->Finished = 1;
    ost->AttachmentFilename = name;
    AVCodecContext *enc = ost->EncCtx.get();
    enc->extradata = data;
    enc->extradata_size = static_cast<int>(size);
    // The muxer reads the attachment from the stream's own parameters.
    AVCodecParameters *par = ost->St->codecpar;
    // This has to be a second buffer, because the codec context and the stream parameters each
    // free their own extradata.
    par->extradata = static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return FailOutput("Attachment " + name + " too large to fit into memory.");
    std::memcpy(par->extradata, data, static_cast<size_t>(size));
    par->extradata_size = static_cast<int>(size);
    // A "filename" that is already set stays. ApplyMetadataOptions runs later and can still
    // replace this one.
    av_dict_set(&ost->St->metadata, "filename", AttachmentTagName(name).c_str(), AV_DICT_DONT_OVERWRITE);
  }
  return 0;
}

// Writes the "flags" codec options straight into the contexts of copied streams and attachments.
// Streams that are really encoded are skipped; they have their options in EncoderOpts.
int TCustomFFmpegOpt::ApplyCopyFlags(TFileOptions &o, AVFormatContext *oc, int firstOst) {
  for (size_t i = static_cast<size_t>(firstOst); i < OutputStreams.size(); ++i) {
    TOutStream &ost = *OutputStreams[i];
    if (!ost.StreamCopy && ost.AttachmentFilename.empty()) continue;
    const AVDictionaryEntry *e = nullptr;
    // AV_DICT_IGNORE_SUFFIX finds every key that begins with "flags". The rest of the key then
    // decides: "flags" applies to all streams, "flags:a:0" only to matching ones, and "flags2" is
    // a different option and is skipped.
    while ((e = av_dict_get(o.g->CodecOpts.get(), "flags", e, AV_DICT_IGNORE_SUFFIX))) {
      const char *rest = e->key + 5;
      if (*rest && *rest != ':') continue;
      if (*rest == ':') {
        const int match = avformat_match_stream_specifier(oc, ost.St, rest + 1);
        if (match < 0) return FailOutput(ErrorText("check_stream_specifier", match));
        if (match == 0) continue;
      }
      if (av_opt_set(ost.EncCtx.get(), "flags", e->value, 0) < 0) return FailOutput("failed to set flags");
    }
  }
  return 0;
}

// Returns the index of the new file in OutputFiles, or a negative value. Whatever SetupOutput adds
// before it fails is taken back here.
int TCustomFFmpegOpt::OpenOutput(TFileOptions &o, const std::string &options, bool join, const std::string &filename,
                                 const std::string &presets) {
  int ret = ParseFileOptions(o, options, "output file", presets);
  if (ret < 0) return ret;

  // A joined output must be the only one: after it no other may be opened, and it may not follow
  // another. With fewer than two inputs, join has no effect and an ordinary output is opened.
  if (JoinMode || (join && InputFiles.size() > 1 && !OutputFiles.empty())) {
    return FailOutput("Cannot join more than one output file.");
  }
  const bool useJoin = join && InputFiles.size() > 1;

  if (ConfigurePendingComplexGraphs() < 0) return FailOutput("Error configuring filters.");

  const std::string name = ToFFmpegName(filename);
  AVFormatContext *ocRaw = nullptr;
  ret = avformat_alloc_output_context2(&ocRaw, nullptr, o.Format.empty() ? nullptr : o.Format.c_str(), name.c_str());
  if (!ocRaw) return FailOutput(ErrorText(filename, ret < 0 ? ret : AVERROR(ENOMEM)));
  std::shared_ptr<AVFormatContext> oc(ocRaw, TFreeWith<FreeOutputContext>());
  ocRaw->interrupt_callback = OutputInterrupt;
  InstallUnicodeIO(ocRaw);

  // These sizes mark the state before the set-up. With 2 files and 5 streams present, UndoOutput
  // cuts OutputFiles back to 2 and detaches the streams from index 5 on.
  const size_t firstOst = OutputStreams.size();
  const size_t fileIndex = OutputFiles.size();
  // Set-up can fail by a return value or by an exception. Both must undo the same things, and the
  // exception then goes on to the caller.
  try {
    ret = SetupOutput(o, oc, useJoin, filename);
  } catch (...) {
    UndoOutput(oc, fileIndex, firstOst, filename);
    throw;
  }
  if (ret < 0) {
    UndoOutput(oc, fileIndex, firstOst, filename);
    return -1;
  }
  if (useJoin) {
    try {
      ret = PrepareJoinSegments(o, static_cast<int>(fileIndex));
    } catch (...) {
      UndoJoin(filename);
      throw;
    }
    if (ret < 0) {
      UndoJoin(filename);
      return -1;
    }
    // Set only after every step has succeeded, since it makes all later calls refuse another
    // output.
    JoinMode = true;
  }
  return static_cast<int>(fileIndex);
}

// Leaves partly built state behind on failure and relies on OpenOutput to clear it. The order of
// the steps matters: streams exist before the file record, and metadata maps run before the
// automatic copies that they can switch off.
int TCustomFFmpegOpt::SetupOutput(TFileOptions &o, const std::shared_ptr<AVFormatContext> &ocPtr, bool useJoin,
                                  const std::string &filename) {
  AVFormatContext *oc = ocPtr.get();
  if (o.RecordingTime != INT64_MAX && o.RecordingTime > TotalDuration) TotalDuration = o.RecordingTime;

  for (auto &fg : FilterGraphs) {
    for (size_t i = 0; i < fg->Outputs.size(); ++i) {
      TGraphOutput &out = *fg->Outputs[i];
      // Unlabelled graph outputs go to this file without being asked for. Labelled ones wait for a
      // map entry with their name.
      if (!out.OutTmp || out.OutTmp->name) continue;
      // Disabling the type keeps ChooseOutputStreams from adding an input stream beside the
      // graph's output.
      switch (avfilter_pad_get_type(out.OutTmp->filter_ctx->output_pads, out.OutTmp->pad_idx)) {
        case AVMEDIA_TYPE_VIDEO: o.VideoDisable = 1; break;
        case AVMEDIA_TYPE_AUDIO: o.AudioDisable = 1; break;
        case AVMEDIA_TYPE_SUBTITLE: o.SubtitleDisable = 1; break;
        default: break;
      }
      BindGraphOutput(out, o, oc);
    }
  }

  if (ChooseOutputStreams(o, oc, useJoin) < 0) return -1;
  if (AddAttachments(o, oc) < 0) return -1;
  // The streams of this file are the last nb_streams entries: with 7 in OutputStreams and 3 in the
  // muxer, the first is number 4.
  const int firstOst = static_cast<int>(OutputStreams.size()) - static_cast<int>(oc->nb_streams);
  if (ApplyCopyFlags(o, oc, firstOst) < 0) return -1;

  // INT64_MAX stands for "not given". Times are in microseconds: a start of 10 s and a stop of 25
  // s give a RecordingTime of 15000000. A stop at or before the start is dropped, which leaves the
  // output unlimited.
  if (o.StopTime != INT64_MAX && o.RecordingTime != INT64_MAX) {
    o.StopTime = INT64_MAX;
    Log(llWarning, "-t and -to cannot be used together; using -t.");
  } else if (o.StopTime != INT64_MAX) {
    if (o.StopTime <= o.StartTime) {
      Log(llWarning, "-to value smaller than -ss; ignoring -to.");
      o.StopTime = INT64_MAX;
    } else {
      o.RecordingTime = o.StopTime - o.StartTime;
    }
  }

  // Must come after the streams are created, because CreateOutputStream takes the size of
  // OutputFiles as their FileIndex.
  auto &slot = GrowArrayByOne(OutputFiles);
  slot = std::make_unique<TOutFile>();
  TOutFile &of = *slot;
  of.Ctx = ocPtr;
  of.OstIndex = firstOst;
  of.RecordingTime = o.RecordingTime;
  of.StartTime = o.StartTime;
  of.LimitFilesize = o.LimitFilesize;
  of.Shortest = o.Shortest != 0;
  if (o.RecordingTime != INT64_MAX) oc->duration = o.RecordingTime;
  of.Opts = o.g->FormatOpts;

  // Formats that write numbered files need a pattern in the name: "img%03d.png" passes, "img.png"
  // is refused.
  if ((oc->oformat->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(oc->url)) {
    return FailOutput(ErrorText(filename, AVERROR(EINVAL)));
  }
  // Muxers with AVFMT_NOFILE do their own output, so pb stays unset for them.
  if (!(oc->oformat->flags & AVFMT_NOFILE)) {
    WriteStart = av_gettime();
    const int err = OpenIO(&oc->pb, oc->url, AVIO_FLAG_WRITE, &oc->interrupt_callback, of.Opts.out());
    if (err < 0) return FailOutput(ErrorText(filename, err));
  }

  // Both values are given in seconds and stored in microseconds, so 0.5 becomes 500000. A preload
  // of 0 is left out of the options.
  if (o.MuxPreload != 0) of.Opts.Set("preload", std::to_string(static_cast<int>(o.MuxPreload * AV_TIME_BASE)));
  oc->max_delay = static_cast<int>(o.MuxMaxDelay * AV_TIME_BASE);

  // The maps go first because they set the Manual flags, which CopyChapterMaps and the automatic
  // copies below then read.
  if (ApplyMetadataMaps(o, oc) < 0) return -1;
  if (CopyChapterMaps(o, of) < 0) return -1;

  // Global metadata comes from the first input only and yields to what a map has set. The source's
  // duration no longer holds for a limited output, and its creation time belongs to the source; a
  // null value deletes the key.
  if (!o.MetadataGlobalManual && !InputFiles.empty()) {
    av_dict_copy(&oc->metadata, InputFiles[0]->Ctx->metadata, AV_DICT_DONT_OVERWRITE);
    if (o.RecordingTime != INT64_MAX) av_dict_set(&oc->metadata, "duration", nullptr, 0);
    av_dict_set(&oc->metadata, "creation_time", nullptr, 0);
  }
  if (!o.MetadataStreamsManual) {
    for (size_t i = static_cast<size_t>(of.OstIndex); i < OutputStreams.size(); ++i) {
      TOutStream &ost = *OutputStreams[i];
      if (ost.SourceIndex < 0) continue;
      av_dict_copy(&ost.St->metadata, InputStreams[ost.SourceIndex]->St->metadata, AV_DICT_DONT_OVERWRITE);
    }
  }
  // Runs last so that metadata given explicitly overwrites anything copied, and can bring back a
  // removed key such as "creation_time".
  return ApplyMetadataOptions(o, oc);
}

void TCustomFFmpegOpt::UndoOutput(const std::shared_ptr<AVFormatContext> &oc, size_t fileIndex, size_t firstOst,
                                  const std::string &filename) {
  // Dropping the file record does not free the muxer, because the caller's shared pointer still
  // holds it for the steps below.
  if (OutputFiles.size() > fileIndex) OutputFiles.resize(fileIndex);
  const bool hadFile = !(oc->oformat->flags & AVFMT_NOFILE) && oc->pb;
  if (hadFile) {
    CloseIO(&oc->pb);
    RemoveEmptyFile(FromFFmpegName(filename));
  }
  // The streams stay for the job's clean-up, but the muxer that held their streams is gone.
  for (size_t i = firstOst; i < OutputStreams.size(); ++i) OutputStreams[i]->St = nullptr;
}

// Removal is a best effort: errors are swallowed, since a failure is already being reported.
// Devices, pipes and files with content are left alone.
void TCustomFFmpegOpt::RemoveEmptyFile(const std::string &filename) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(filename, ec) && std::filesystem::file_size(filename, ec) == 0 && !ec) {
    std::filesystem::remove(filename, ec);
  }
}

}  // namespace lumo
