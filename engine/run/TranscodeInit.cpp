// Transcode initialisation: turns the opened inputs and outputs into a running pipeline (codec
// parameters, encoders, decoders, headers) and prints the stream mapping.

#include <cstring>
#include <filesystem>

#include "base/UnicodeProtocol.h"
#include "engine/FFmpeg.h"
#include "engine/setup/CrashSafeOutput.h"
#include "engine/setup/OpenCodecList.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

namespace lumo {

namespace {
// Programs of an input that no used stream belongs to are not demuxed.
constexpr AVDiscard kDiscardUnusedProgram = AVDISCARD_ALL;
// The buffer av_sdp_create writes into.
constexpr int kSdpBufferSize = 16384;

}  // namespace

const char *MediaTypeName(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return "Video";
    case AVMEDIA_TYPE_AUDIO: return "Audio";
    case AVMEDIA_TYPE_DATA: return "Data";
    case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
    default: return "Unknown";
  }
}

// INT64_MAX tells the interrupt checks that no clock is running, so nothing times out before a
// read or write has begun.
TCustomFFmpeg::TCustomFFmpeg() : openCodecs_(std::make_unique<TOpenCodecList>()) {
  ReadStart = INT64_MAX;
  WriteStart = INT64_MAX;
}

TCustomFFmpeg::~TCustomFFmpeg() {
  EmptyOpenCodecLists();
  Cleanup();
}

// Option handler: the file options and the option's name play no part, only the argument that
// describes the module. A failure is logged and passed back.
int TCustomFFmpeg::VHook(TFileOptions * /*o*/, const std::string & /*opt*/, const std::string &arg) {
  std::string errorText;
  const int ret = VHookModules.Add(arg, errorText);
  if (ret < 0) Log(llError, errorText);
  return ret;
}

void TCustomFFmpeg::SetVideoHookBitsPixel(int bitsPixel) {
  VideoHookBitsPixel = bitsPixel;
}

// Opening a codec takes the options it knows out of the dictionary, so whatever is left was not
// recognised. Call this after the open; in strict mode the first leftover ends the job.
void TCustomFFmpeg::CheckUnusedOptions(const TAVDict &opts) {
  if (!StrictOptions) return;
  if (const AVDictionaryEntry *e = av_dict_get(opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
    FatalErrorFmt("Option %s not found.", e->key);
}

// The steps build on each other: graphs before encoder parameters, parameters before opening,
// encoders before headers. Failures in `error` skip the later steps but still print the mapping;
// other failures return straight away with LastErrMsg set.
int TCustomFFmpeg::TranscodeInit() {
  // 1. Native-rate inputs start their clocks now.
  for (auto &ifile : InputFiles) {
    if (!ifile->RateEmu) continue;
    for (unsigned j = 0; j < ifile->Ctx->nb_streams; ++j) InputStreams[ifile->IstIndex + j]->Start = av_gettime();
  }

  // 2. Every output must carry a stream unless its format needs none.
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    AVFormatContext *oc = OutputFiles[i]->Ctx.get();
    if (oc->nb_streams == 0 && !(oc->oformat->flags & AVFMT_NOSTREAMS)) {
      av_dump_format(oc, static_cast<int>(i), oc->url, 1);
      LastErrMsg = "Output file #" + std::to_string(i) + " does not contain any stream";
      Log(llError, LastErrMsg);
      return AVERROR(EINVAL);
    }
  }

  // 3. Complex filter graphs.
  for (auto &graph : FilterGraphs) {
    // A graph without a description is a simple one, which InitOutputStreamEncode configures
    // itself. The complex ones must be ready before step 4 reads their sinks.
    if (graph->GraphDesc.empty()) continue;
    const int ret = ConfigureFilterGraph(*graph);
    if (ret < 0) return ret;
  }

  // Every input stream gets its codec context from the demuxer's parameters.
  for (auto &ist : InputStreams) {
    if (ist->DecCtx) {
      // The decoders stamp their output (subtitles in particular) from the packets' time base.
      if (!ist->DecCtx->pkt_timebase.num) ist->DecCtx->pkt_timebase = ist->St->time_base;
      continue;
    }
    // Streams that are only copied need a context too, because InitOutputStreamCopy reads the
    // decoder's time base from it.
    ist->DecCtx.reset(avcodec_alloc_context3(ist->Dec));
    if (!ist->DecCtx) {
      LastErrMsg = "av_mallocz() failed";
      return AVERROR(ENOMEM);
    }
    const int ret = avcodec_parameters_to_context(ist->DecCtx.get(), ist->St->codecpar);
    if (ret < 0) {
      LastErrMsg = ErrorText("avcodec_parameters_to_context", ret);
      return ret;
    }
    ist->DecCtx->pkt_timebase = ist->St->time_base;
    ist->DecCtx->framerate = ist->St->avg_frame_rate;
  }

  // 4. Codec parameters of every output stream.
  std::string error;
  int ret = 0;
  for (auto &ost : OutputStreams) {
    // An attachment is neither encoded nor copied from an input, so it gets no codec context;
    // later steps must allow for a null EncCtx.
    if (!ost->AttachmentFilename.empty()) continue;
    // An output fed by a complex graph may have no single source. `ist` is then null and nothing
    // is inherited from an input.
    TInStream *ist = ost->SourceIndex >= 0 ? InputStreams[ost->SourceIndex].get() : nullptr;
    if (!ost->EncCtx) {
      ost->EncCtx.reset(avcodec_alloc_context3(ost->StreamCopy ? nullptr : ost->Enc), TCodecContextDeleter());
      if (!ost->EncCtx) {
        LastErrMsg = "av_mallocz() failed";
        return AVERROR(ENOMEM);
      }
      ost->EncCtx->codec_type = ost->St->codecpar->codec_type;
    }
    if (ist) {
      ost->St->disposition = ist->St->disposition;
    }
    if (!ost->Disposition.empty()) {
      // "+flag" and "-flag" change the input's disposition, a plain list replaces it.
      const AVClass *cls = av_stream_get_class();
      // The search runs on the class alone, with the class pointer posing as the object, so no
      // real stream is needed to find the option.
      const AVOption *opt = av_opt_find(&cls, "disposition", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
      if (!opt || av_opt_eval_flags(&cls, opt, ost->Disposition.c_str(), &ost->St->disposition) < 0) {
        LastErrMsg = "Invalid disposition: " + ost->Disposition + ".";
        Log(llFatal, LastErrMsg);
        return AVERROR(EINVAL);
      }
    }
    if (ist) {
      // Only a starting value: InitOutputStreamEncode replaces the sample depth when the filters
      // change the picture.
      ost->EncCtx->bits_per_raw_sample = ist->DecCtx->bits_per_raw_sample;
      ost->EncCtx->chroma_sample_location = ist->DecCtx->chroma_sample_location;
    }
    if (ost->StreamCopy) {
      ret = InitOutputStreamCopy(*ost, ist);
      if (ret < 0) return ret;
    } else {
      ret = InitOutputStreamEncode(*ost, ist, error);
      // A text in `error` leaves the loop but not the method, so that the mapping is still shown;
      // streams after this one stay unprepared.
      if (ret < 0 && !error.empty()) break;
      if (ret < 0) return ret;
    }
  }

  // 5. Open the encoders.
  if (error.empty()) {
    // In join mode the first JoinStreamCount streams own the encoders and the later segments reuse
    // them, so opening the rest would open the same contexts again.
    const size_t n = JoinMode ? static_cast<size_t>(JoinStreamCount) : OutputStreams.size();
    for (size_t i = 0; i < n && i < OutputStreams.size(); ++i) {
      TOutStream &ost = *OutputStreams[i];
      if (ost.EncodingNeeded) {
        ret = OpenEncoder(ost, error);
        if (ret < 0) break;
      } else if (ost.EncCtx) {
        // No codec is opened for a copied stream, so its options are applied to the context
        // directly.
        av_opt_set_dict(ost.EncCtx.get(), ost.EncoderOpts.out());
      }
    }
  }

  // 6. Open the decoders.
  if (error.empty()) {
    for (auto &ist : InputStreams) {
      ret = InitInputStream(*ist, error);
      if (ret < 0) {
        const size_t n = JoinMode ? static_cast<size_t>(JoinStreamCount) : OutputStreams.size();
        // A decoder failed, so the encoders opened above are closed at once. EncoderClosed keeps
        // Cleanup from handling them a second time.
        for (size_t i = 0; i < n && i < OutputStreams.size(); ++i) {
          TOutStream &ost = *OutputStreams[i];
          if (!ost.EncoderOpened || ost.EncoderClosed) continue;
          avcodec_close(ost.EncCtx.get());
          ost.EncoderClosed = true;
          RemoveOpenEncoder(&ost);
        }
        break;
      }
    }
  }
  for (auto &ist : InputStreams) {
    ist->NextDts = AV_NOPTS_VALUE;
    ist->NextPts = AV_NOPTS_VALUE;
    ist->IsStart = 1;
  }

  if (error.empty()) {
    // 7. Programs whose streams are all unused are discarded.
    for (auto &ifile : InputFiles) {
      AVFormatContext *ic = ifile->Ctx.get();
      for (unsigned j = 0; j < ic->nb_programs; ++j) {
        AVProgram *p = ic->programs[j];
        // A program starts as unwanted, and a single stream in use is enough to keep it. A program
        // without streams is dropped as well.
        AVDiscard discard = kDiscardUnusedProgram;
        for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
          if (!InputStreams[ifile->IstIndex + p->stream_index[k]]->Discard) {
            discard = AVDISCARD_DEFAULT;
            break;
          }
        }
        p->discard = discard;
      }
    }

    // 8. Headers. A recording of a capture device is written so that it stays readable if the
    // process dies.
    const bool live = HasLiveInput();
    const size_t nfiles = JoinMode ? std::min<size_t>(1, OutputFiles.size()) : OutputFiles.size();
    for (size_t i = 0; i < nfiles; ++i) {
      TOutFile &of = *OutputFiles[i];
      AVFormatContext *oc = of.Ctx.get();
      oc->interrupt_callback = OutputInterrupt;
      // Starts the clock for CheckWriteInterrupt, so a muxer that blocks while connecting is given
      // up after WriteTimeout milliseconds. It restarts for each file.
      WriteStart = av_gettime();
      // The muxer removes the options it accepts, so it works on this local dictionary and not on
      // `of.Opts`. The crash-safe layout has to go in before the header, which fixes the layout of
      // the file.
      TAVDict opts = of.Opts;
      if (live) of.FinishFragmented = ApplyCrashSafeLayout(oc, opts);
      ret = avformat_write_header(oc, opts.out());
      if (ret < 0) {
        error = "Could not write header for output file #" + std::to_string(i) +
                " (incorrect codec parameters ?): " + ErrorText("", ret);
        // The caller sees one general code; the muxer's own error survives in the text.
        ret = AVERROR(EINVAL);
        break;
      }
      // A session description makes sense only if every output is RTP, so one other format
      // switches it off.
      if (std::strcmp(oc->oformat->name, "rtp") != 0) wantSdp_ = false;
    }
  }

  // 9. The mapping is printed even when something failed, to show what was attempted.
  PrintStreamMapping();

  // 10.
  if (ret != 0 && !error.empty()) {
    // Both tests are needed: avformat_write_header may return a positive value on success, so a
    // nonzero `ret` without a text is no failure.
    Log(llError, error);
    LastErrMsg = error;
    return ret;
  }
  if (wantSdp_) PrintSdp();
  return 0;
}

// Opens one encoder that InitOutputStreamEncode has prepared and passes its final parameters on to
// the stream. On failure `error` holds the text, and the stream counts as opened only after
// avcodec_open2 has succeeded.
int TCustomFFmpeg::OpenEncoder(TOutStream &ost, std::string &error) {
  AVCodecContext *enc = ost.EncCtx.get();
  TInStream *ist = ost.SourceIndex >= 0 ? InputStreams[ost.SourceIndex].get() : nullptr;
  if (ist && ist->DecCtx && ist->DecCtx->subtitle_header) {
    const int size = ist->DecCtx->subtitle_header_size;
    // The extra zeroed byte ends the header as a string without being counted in its size. The
    // buffer comes from FFmpeg's allocator because the codec context takes it over.
    enc->subtitle_header = static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(size) + 1));
    if (!enc->subtitle_header) {
      error = "av_malloc failed";
      return AVERROR(ENOMEM);
    }
    std::memcpy(enc->subtitle_header, ist->DecCtx->subtitle_header, static_cast<size_t>(size));
    enc->subtitle_header_size = size;
  }
  if (JoinMode) {
    // Saved before avcodec_open2 takes entries out of the dictionary and before the thread
    // defaults below are added.
    ost.JoinCodecId = ost.Enc->id;
    ost.JoinEncoderOpts = ost.EncoderOpts;
    ost.JoinThreads = enc->thread_count;
  }
  // Set before the default, so that this encoder runs on one thread and does not get "auto".
  if (std::strcmp(ost.Enc->name, "mjpeg") == 0) ost.EncoderOpts.Set("threads", "1");
  if (!ost.EncoderOpts.Get("threads")) ost.EncoderOpts.Set("threads", "auto");
  // Key frame settings count only if they are in place before the encoder is opened.
  if (HasLiveInput()) ApplyCrashSafeKeyFrames(OutputFiles[ost.FileIndex]->Ctx->oformat, enc, ost.EncoderOpts);

  const int ret = avcodec_open2(enc, ost.Enc, ost.EncoderOpts.out());
  if (ret < 0) {
    if (ret == AVERROR_EXPERIMENTAL) FatalError("abort codec experimental");
    char text[512];
    std::snprintf(text, sizeof text,
                  "Error while opening encoder for output stream #%d:%d (%s) - maybe incorrect parameters such as "
                  "bit_rate, rate, width or height. Please check error log message(reported by RORuvodo) to "
                  "find out more detail information.",
                  ost.FileIndex, ost.Index, MediaTypeName(enc->codec_type));
    error = text;
    return ret;
  }
  ost.EncoderOpened = true;
  // The frame size is known only after opening. Such an encoder needs exactly that many samples at
  // a time, 1024 for common AAC, so the sink is told to cut the sound to fit.
  if (ost.Enc->type == AVMEDIA_TYPE_AUDIO && !(ost.Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
      ost.Filter && ost.Filter->Filter)
    av_buffersink_set_frame_size(ost.Filter->Filter, static_cast<unsigned>(enc->frame_size));
  // The encoder is listed before the option check, which can end the job, so that it is already
  // known to the list of open codecs by then.
  AddOpenEncoder(&ost);
  CheckUnusedOptions(ost.EncoderOpts);
  // Comes after the check, because the restored options would all look unused to it.
  if (JoinMode) ost.EncoderOpts = ost.JoinEncoderOpts;
  // Catches 128 typed for 128000. Zero means no rate was given and is not reported.
  if (enc->bit_rate && enc->bit_rate < 1000)
    Log(llWarning, "The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
  // Counted for the "global headers" figure and the overhead in the final report.
  ExtraSize += enc->extradata_size;

  // The muxer reads the encoder's parameters from the stream.
  const int pret = avcodec_parameters_from_context(ost.St->codecpar, enc);
  if (pret < 0) {
    error = ErrorText("avcodec_parameters_from_context", pret);
    return pret;
  }
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO) ost.St->avg_frame_rate = enc->framerate;
  // Only a proposal: writing the header may change the stream's time base, so packets must be
  // rescaled to the value found afterwards.
  ost.St->time_base = enc->time_base;
  return 0;
}

// Opens the decoder if some output needs decoded frames. Streams that are only copied or unused
// return 0 and need no decoder to exist.
int TCustomFFmpeg::InitInputStream(TInStream &ist, std::string &error) {
  if (!ist.DecodingNeeded) return 0;
  if (!ist.Dec) {
    char text[256];
    std::snprintf(text, sizeof text, "Decoder (codec %s) not found for input stream #%d:%d",
                  avcodec_get_name(ist.St->codecpar->codec_id), ist.FileIndex, ist.St->index);
    error = text;
    return AVERROR(EINVAL);
  }
  if (!ist.DecoderOpts.Get("threads")) ist.DecoderOpts.Set("threads", "auto");
  const int ret = avcodec_open2(ist.DecCtx.get(), ist.Dec, ist.DecoderOpts.out());
  if (ret < 0) {
    if (ret == AVERROR_EXPERIMENTAL) FatalError("abort codec experimental");
    error = "Error while opening decoder for input stream #" + std::to_string(ist.FileIndex) + ":" +
            std::to_string(ist.St->index);
    return ret;
  }
  AddOpenDecoder(&ist);
  CheckUnusedOptions(ist.DecoderOpts);
  return 0;
}

// Lists graph inputs, then each output with its source. It also runs after a failed step, so
// decoders and encoders may be missing and are shown as "?".
void TCustomFFmpeg::PrintStreamMapping() {
  const size_t nfiles = JoinMode ? std::min<size_t>(1, OutputFiles.size()) : OutputFiles.size();
  for (size_t i = 0; i < nfiles; ++i) {
    AVFormatContext *oc = OutputFiles[i]->Ctx.get();
    av_dump_format(oc, static_cast<int>(i), oc->url, 1);
  }
  Log(llInfo, "Stream mapping:");
  const bool severalGraphs = FilterGraphs.size() > 1;
  for (auto &ist : InputStreams) {
    for (TGraphInput *in : ist->Filters) {
      // Simple graphs are left out here, since their streams appear below as a direct input to
      // output line.
      if (in->Graph->GraphDesc.empty() || in->Name.empty()) continue;
      std::string line = "  Stream #" + std::to_string(ist->FileIndex) + ":" + std::to_string(ist->St->index) + " (" +
                         (ist->Dec ? ist->Dec->name : "?") + ") -> " + in->Name;
      if (severalGraphs) line += " (graph " + std::to_string(in->Graph->Index) + ")";
      Log(llInfo, line);
    }
  }
  for (auto &ost : OutputStreams) {
    // All segments are written through the first file's muxer, so that is the file named as their
    // target.
    const int fileIndex = JoinMode ? 0 : ost->FileIndex;
    const std::string target = "#" + std::to_string(fileIndex) + ":" + std::to_string(ost->Index);
    if (!ost->AttachmentFilename.empty()) {
      Log(llInfo, "  File " + ost->AttachmentFilename + " -> Stream " + target);
      continue;
    }
    if (ost->Filter && !ost->Filter->Graph->GraphDesc.empty() && !ost->Filter->Name.empty()) {
      std::string line = "  " + ost->Filter->Name;
      if (severalGraphs) line += " (graph " + std::to_string(ost->Filter->Graph->Index) + ")";
      line += " -> Stream " + target + " (" + (ost->Enc ? ost->Enc->name : "?") + ")";
      Log(llInfo, line);
      continue;
    }
    if (ost->SourceIndex < 0) continue;
    const TInStream &ist = *InputStreams[ost->SourceIndex];
    std::string line =
        "  Stream #" + std::to_string(ist.FileIndex) + ":" + std::to_string(ist.St->index) + " -> " + target;
    // The sync stream is named only when it differs from the source.
    if (ost->SyncIst && ost->SyncIst != &ist)
      line +=
          " [sync #" + std::to_string(ost->SyncIst->FileIndex) + ":" + std::to_string(ost->SyncIst->St->index) + "]";
    if (ost->StreamCopy)
      line += " (copy)";
    else
      line += std::string(" (") + (ist.Dec ? ist.Dec->name : "?") + " -> " + (ost->Enc ? ost->Enc->name : "?") + ")";
    line += std::string(" (") + MediaTypeName(ost->St->codecpar->codec_type) + ")";
    Log(llInfo, line);
  }
}

void TCustomFFmpeg::PrintSdp() {
  std::vector<AVFormatContext *> ctxs;
  for (auto &of : OutputFiles) ctxs.push_back(of->Ctx.get());
  // Zero-filled, so that the text ends properly even if av_sdp_create writes nothing. One
  // description covers all outputs together.
  std::vector<char> sdp(kSdpBufferSize, '\0');
  av_sdp_create(ctxs.data(), static_cast<int>(ctxs.size()), sdp.data(), kSdpBufferSize);
  std::string text(sdp.data());
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  Log(llInfo, "SDP:\r\n" + text);
}

void TCustomFFmpeg::FreePassFiles() {
  for (auto &ost : OutputStreams) {
    ost->Logfile.reset();
    ost->PassStats.clear();
    // av_freep also clears the pointer, so join segments that share a context do not free the
    // statistics twice.
    if (ost->EncCtx && ost->EncCtx->stats_in) av_freep(&ost->EncCtx->stats_in);
  }
}

namespace {
// Deletes a local output of zero bytes. Pipes and devices are no regular files and stay. The error
// code overloads do not throw, and a failed size query deletes nothing.
void RemoveEmptyOutput(const std::string &url) {
  const std::string path = LocalOutputPath(url);
  std::error_code ec;
  if (!path.empty() && std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
    std::filesystem::remove(path, ec);
}
}  // namespace

// Returns the first failure among the buffered writes and the close, or 0. Formats that do their
// own I/O and files already closed have nothing to do.
int TCustomFFmpeg::CloseOutputFile(TOutFile &of) {
  AVFormatContext *oc = of.Ctx.get();
  if (!oc || (oc->oformat->flags & AVFMT_NOFILE) || !oc->pb) return 0;
  // The buffered bytes go out first; a write that failed on the way is kept by the context.
  avio_flush(oc->pb);
  // Read before closing, since the I/O context that holds the error is gone afterwards. A full
  // disk is thus reported even if the close itself succeeds.
  const int buffered = oc->pb->error;
  const int closed = CloseIO(&oc->pb);
  // A file that received nothing is not left behind.
  RemoveEmptyOutput(oc->url ? oc->url : "");
  return buffered < 0 ? buffered : std::min(closed, 0);
}

// Releases what the job holds, in whatever state it stopped. It writes no trailer, so a file that
// needs one must have received it earlier. The lists end up empty, so the destructor finds no
// files left after an earlier call.
void TCustomFFmpeg::Cleanup() {
  FilterGraphs.clear();
  // Only the first segment's streams own encoders in join mode.
  const size_t nost = JoinMode ? std::min<size_t>(JoinStreamCount, OutputStreams.size()) : OutputStreams.size();
  for (size_t i = 0; i < nost; ++i) {
    TOutStream &ost = *OutputStreams[i];
    if (ost.EncCtx && ost.EncoderOpened && !ost.EncoderClosed) {
      // The list of open encoders is keyed by the stream's address, so the entry must go before
      // the stream is destroyed.
      RemoveOpenEncoder(&ost);
      ost.EncoderClosed = true;
    }
  }
  for (size_t i = 0; i < OutputFiles.size(); ++i) {
    TOutFile &of = *OutputFiles[i];
    AVFormatContext *oc = of.Ctx.get();
    if (!oc) continue;
    if (JoinMode && i > 0) continue;  // the segments share the first file's muxer
    CloseOutputFile(of);
  }
  // Files go before streams, so a stream's destructor must not look up its output file.
  OutputFiles.clear();
  OutputStreams.clear();
  for (auto &ist : InputStreams) {
    // Here too the entry is removed while the stream still exists. The flag skips decoders that
    // were closed during the run.
    if (ist->DecCtx && !ist->DecoderClosed) RemoveOpenDecoder(ist.get());
  }
  InputFiles.clear();
  InputStreams.clear();
  // Closes the statistics file; WriteVideoStats would open it anew and empty it if called again.
  vstatsFile_.reset();
  VHookModules.Clear();
}

}  // namespace lumo
