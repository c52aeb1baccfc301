// Creating output streams: the common part (encoder choice, settings, bit-stream filters,
// quality) and the forms for each media type.

#include <cstdio>
#include <cstring>

#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/options/CodecTag.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace lumo {

namespace {

// Entries of a quantiser matrix.
constexpr int kMatrixSize = 64;
// The largest numerator and denominator an "aspect" ratio may have.
constexpr int kMaxAspectPart = 255;

// Reads 64 comma-separated numbers into dest; the index of the last number read when fewer.
int ParseMatrix(const std::string &text, uint16_t *dest) {
  // atoi stops at the comma, and text that is not a number reads as 0. For "8,16" both values are
  // stored, but no comma follows the second, so the result is 1. Anything after the 64th number is
  // ignored.
  const char *p = text.c_str();
  for (int i = 0; i < kMatrixSize; ++i) {
    dest[i] = static_cast<uint16_t>(std::atoi(p));
    if (i < kMatrixSize - 1) {
      p = std::strchr(p, ',');
      if (!p) return i;
      ++p;
    }
  }
  return kMatrixSize;
}

}  // namespace

// Adds one stream to both the muxer and OutputStreams, with the settings that all media types
// share. The New...Stream methods call it first and then add their own. source is an index into
// InputStreams, or negative when no input stream feeds the output.
TOutStream *TCustomFFmpegOpt::CreateOutputStream(TFileOptions &o, AVFormatContext *oc, AVMediaType type, int source) {
  AVStream *st = avformat_new_stream(oc, nullptr);
  if (!st) FatalError("Could not alloc stream.");
  // Ids are handed out by position: with two ids given, the third stream keeps the one that the
  // muxer chooses.
  if (st->index < static_cast<int>(o.StreamIds.size())) st->id = o.StreamIds[st->index];

  auto &slot = GrowArrayByOne(OutputStreams);
  slot = std::make_unique<TOutStream>();
  TOutStream *ost = slot.get();
  // The record of this file is not in OutputFiles yet, so the current size is the index it will
  // get: 2 when two files are already open.
  ost->FileIndex = static_cast<int>(OutputFiles.size());
  ost->Index = st->index;
  ost->St = st;
  // Has to be set before the options are matched, because specifiers such as "v" or "a:0" are
  // tested against the stream's type.
  st->codecpar->codec_type = type;

  std::string codecName;
  // Three cases follow. With "copy", Enc stays null and no codec id is chosen here. Any other name
  // must be an encoder of this type. Without a name the container's default is used, and Enc can
  // still be null if FFmpeg was built without an encoder for it.
  MatchPerStream(oc, st, o.CodecNames, codecName);
  if (codecName == "copy") {
    ost->StreamCopy = 1;
  } else if (!codecName.empty()) {
    ost->Enc = FindCodecOrDie(codecName, type, true);
    st->codecpar->codec_id = ost->Enc->id;
  } else {
    st->codecpar->codec_id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
    ost->Enc = avcodec_find_encoder(st->codecpar->codec_id);
  }

  // Needs the codec id and encoder chosen above, since they decide which of the general codec
  // options belong to this stream.
  ost->EncoderOpts = FilterCodecOpts(o.g->CodecOpts, st->codecpar->codec_id, oc, st, ost->Enc);
  ost->OwnsEncoderOpts = true;

  // A null Enc is allowed and gives a context with general defaults, so copied streams have a
  // context too.
  AVCodecContext *enc = avcodec_alloc_context3(ost->Enc);
  if (!enc) FatalError("av_mallocz() failed");
  ost->EncCtx.reset(enc, [](AVCodecContext *ctx) { avcodec_free_context(&ctx); });
  enc->codec_type = type;
  enc->codec_id = st->codecpar->codec_id;
  ost->OwnsCodecContext = true;

  MatchPerStream(oc, st, o.MaxFrames, ost->MaxFrames);
  MatchPerStream(oc, st, o.CopyPriorStart, ost->CopyPriorStart);
  MatchPerStream(oc, st, o.Dispositions, ost->Disposition);
  // The global method is the default, and a per-stream "fps_mode" can replace it.
  ost->VsyncMethod = VideoSyncMethod;
  std::string fpsMode;
  MatchPerStream(oc, st, o.FpsModes, fpsMode);
  if (!fpsMode.empty() && !ParseVsyncMethod(fpsMode, ost->VsyncMethod))
    FatalErrorFmt("Invalid value \"%s\" for option \"fps_mode\"", fpsMode.c_str());
  int queueSize = 0;
  MatchPerStream(oc, st, o.MaxMuxingQueueSize, queueSize);
  // Headers are written before the first packet, so no packet ever waits for the muxer: any
  // queue size the ffmpeg program takes is met.
  if (queueSize < 0) FatalErrorFmt("Invalid value %d for option \"max_muxing_queue_size\"", queueSize);

  std::string bsfs;
  MatchPerStream(oc, st, o.BitstreamFilters, bsfs);
  size_t start = 0;
  // For "a,b" the first pass ends at the comma and the second at the end of the text, which puts
  // start past the size and stops the loop. The filters keep the order of the list. A trailing
  // comma leaves an empty name, which is refused as unknown.
  while (!bsfs.empty() && start <= bsfs.size()) {
    const size_t comma = std::min(bsfs.find(',', start), bsfs.size());
    const std::string name = bsfs.substr(start, comma - start);
    start = comma + 1;
    const AVBitStreamFilter *filter = av_bsf_get_by_name(name.c_str());
    AVBSFContext *bsf = nullptr;
    if (!filter || av_bsf_alloc(filter, &bsf) < 0) FatalErrorFmt("Unknown bitstream filter \"%s\"", name.c_str());
    ost->BitstreamFilters.emplace_back(bsf);
  }

  std::string tag;
  MatchPerStream(oc, st, o.CodecTags, tag);
  if (!tag.empty()) {
    // The tag goes into both the codec context and the stream parameters, so that the two agree.
    enc->codec_tag = ParseCodecTag(tag);
    st->codecpar->codec_tag = enc->codec_tag;
  }

  double qscale = -1;
  MatchPerStream(oc, st, o.QScale, qscale);
  // The preset -1 survives when no entry matches, so 0 still counts as a given quality. The scale
  // factor is 118: a qscale of 5 becomes 590.
  if (qscale >= 0) {
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = static_cast<int>(FF_QP2LAMBDA * qscale);
  }

  // Containers with this flag keep the codec headers in one place, so the encoder must put them
  // into extradata instead of repeating them in the packets.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  int64_t swsFlags = 0;
  if (o.g->SwsOpts) av_opt_get_int(o.g->SwsOpts.get(), "sws_flags", 0, &swsFlags);
  ost->SwsFlags = swsFlags;
  ost->SwrOpts = o.g->SwrOpts;
  // FFmpeg carries 24-bit audio in 32-bit samples, so the resampler has to be told how many bits
  // count. Enc is null for copied streams, hence the first test.
  if (ost->Enc && av_get_exact_bits_per_sample(ost->Enc->id) == 24) ost->SwrOpts.Set("output_sample_bits", "24");
  ost->ResampleOpts = o.g->ResampleOpts;

  ost->SourceIndex = source;
  // Using an input stream also switches it on: clearing Discard and restoring the demuxer's
  // default lets its packets through. Streams that no output uses are not touched here.
  if (source >= 0) {
    TInStream *ist = InputStreams[source].get();
    ost->SyncIst = ist;
    ist->Discard = 0;
    ist->St->discard = AVDISCARD_DEFAULT;
  }
  return ost;
}

void TCustomFFmpegOpt::RefuseStreamCopyFilter(const TFileOptions &o, AVFormatContext *oc, const TOutStream &ost,
                                              const char *type) {
  // A copied stream is never decoded, so a filter given for it could only be ignored silently.
  std::string filter;
  MatchPerStream(oc, ost.St, o.Filters, filter);
  if (filter.empty()) return;
  LogFmt(llError, "Filtergraph '%s' was defined for %s output stream %d:%d but codec copy was selected.",
         filter.c_str(), type, ost.FileIndex, ost.Index);
  FatalError("Filtering and streamcopy cannot be used together.");
}

// The frame rate is read for copied streams as well. Everything after the early return concerns
// encoding only.
TOutStream *TCustomFFmpegOpt::NewVideoStream(TFileOptions &o, AVFormatContext *oc, int source) {
  TOutStream *ost = CreateOutputStream(o, oc, AVMEDIA_TYPE_VIDEO, source);
  AVStream *st = ost->St;
  AVCodecContext *enc = ost->EncCtx.get();

  std::string rate;
  MatchPerStream(oc, st, o.FrameRates, rate);
  if (!rate.empty() && av_parse_video_rate(&ost->FrameRate, rate.c_str()) < 0) {
    FatalErrorFmt("Invalid framerate value: %s", rate.c_str());
  }

  if (ost->StreamCopy) {
    RefuseStreamCopyFilter(o, oc, *ost, "video");
    MatchPerStream(oc, st, o.CopyInitialNonkeyframes, ost->CopyInitialNonkeyframes);
    return ost;
  }

  std::string size;
  MatchPerStream(oc, st, o.FrameSizes, size);
  if (!size.empty() && av_parse_video_size(&enc->width, &enc->height, size.c_str()) < 0) {
    FatalErrorFmt("Invalid frame size: %s.", size.c_str());
  }

  std::string aspect;
  MatchPerStream(oc, st, o.FrameAspectRatios, aspect);
  if (!aspect.empty()) {
    AVRational q;
    // A ratio can parse and still have a zero or negative part, so the sign is tested separately.
    // "16:9" is stored as about 1.778.
    if (av_parse_ratio(&q, aspect.c_str(), kMaxAspectPart, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0) {
      FatalErrorFmt("Invalid aspect ratio: %s", aspect.c_str());
    }
    ost->FrameAspectRatio = static_cast<float>(av_q2d(q));
  }

  enc->bits_per_raw_sample = FrameBitsPerRawSample;

  std::string pixFmt;
  MatchPerStream(oc, st, o.FramePixFmts, pixFmt);
  // A leading "+" sets KeepPixFmt and is not part of the name: "+yuv420p" looks up "yuv420p". A
  // lone "+" sets only the flag and leaves pix_fmt as it was.
  if (!pixFmt.empty() && pixFmt[0] == '+') {
    ost->KeepPixFmt = 1;
    pixFmt.erase(0, 1);
  }
  if (!pixFmt.empty()) {
    enc->pix_fmt = av_get_pix_fmt(pixFmt.c_str());
    if (enc->pix_fmt == AV_PIX_FMT_NONE) FatalErrorFmt("Unknown pixel format requested: %s.", pixFmt.c_str());
  }
  st->sample_aspect_ratio = enc->sample_aspect_ratio;

  // A group size of 0 makes every frame an intra frame.
  if (IntraOnly) enc->gop_size = 0;

  // Leaves dest alone when no matrix is given, so the encoder uses its own. The buffer comes from
  // av_mallocz because the codec context takes it over and frees it with FFmpeg's allocator.
  auto readMatrix = [&](const TSpecList &list, uint16_t *&dest, const char *what) {
    std::string text;
    MatchPerStream(oc, st, list, text);
    if (text.empty()) return;
    dest = static_cast<uint16_t *>(av_mallocz(sizeof(uint16_t) * kMatrixSize));
    if (!dest) FatalErrorFmt("Could not allocate memory for %s matrix.", what);
    const int read = ParseMatrix(text, dest);
    if (read < kMatrixSize) FatalErrorFmt("Syntax error in matrix \"%s\" at coeff %d", text.c_str(), read);
  };
  readMatrix(o.IntraMatrices, enc->intra_matrix, "intra");
  readMatrix(o.InterMatrices, enc->inter_matrix, "inter");

  std::string overrides;
  MatchPerStream(oc, st, o.RcOverrides, overrides);
  // Entries are separated by "/", each with first frame, last frame and q. "0,100,5/101,200,-50"
  // fixes the quantiser at 5 for frames 0 to 100 and sets a quality factor of 0.5 for 101 to 200.
  // A trailing "/" leaves an empty entry, which is an error.
  for (size_t pos = 0; !overrides.empty() && pos <= overrides.size();) {
    const size_t slash = std::min(overrides.find('/', pos), overrides.size());
    const std::string triple = overrides.substr(pos, slash - pos);
    pos = slash + 1;
    int startFrame, endFrame, q;
    if (std::sscanf(triple.c_str(), "%d,%d,%d", &startFrame, &endFrame, &q) != 3)
      FatalError("error parsing rc_override");
    // The array is grown with FFmpeg's allocator because it belongs to the codec context.
    auto *grown = static_cast<RcOverride *>(
        av_realloc_array(enc->rc_override, static_cast<size_t>(enc->rc_override_count) + 1, sizeof(RcOverride)));
    if (!grown) FatalError("error parsing rc_override");
    enc->rc_override = grown;
    RcOverride &r = enc->rc_override[enc->rc_override_count++];
    r.start_frame = startFrame;
    r.end_frame = endFrame;
    if (q > 0) {
      r.qscale = q;
      r.quality_factor = 1.0f;
    } else {
      r.qscale = 0;
      r.quality_factor = -q / 100.0f;
    }
  }

  // The option counts bits while the encoder counts from 8: 8 becomes 0 and 10 becomes 2.
  enc->intra_dc_precision = IntraDcPrecision - 8;
  if (DoPsnr) enc->flags |= AV_CODEC_FLAG_PSNR;

  int pass = 0;
  MatchPerStream(oc, st, o.Passes, pass);
  // pass is a bit mask: 1 is the first pass, 2 the second, and 3 does both at once. AV_DICT_APPEND
  // adds to a "flags" text already in the options, so flags given by the user are kept.
  if (pass & 1) {
    enc->flags |= AV_CODEC_FLAG_PASS1;
    ost->EncoderOpts.Set("flags", "+pass1", AV_DICT_APPEND);
  }
  if (pass & 2) {
    enc->flags |= AV_CODEC_FLAG_PASS2;
    ost->EncoderOpts.Set("flags", "+pass2", AV_DICT_APPEND);
  }
  MatchPerStream(oc, st, o.PassLogFiles, ost->LogfilePrefix);
  MatchPerStream(oc, st, o.ForcedKeyFrames, ost->ForcedKeyframes);
  MatchPerStream(oc, st, o.ForceFps, ost->ForceFps);
  MatchPerStream(oc, st, o.TopFieldFirst, ost->TopFieldFirst);

  std::string filter;
  MatchPerStream(oc, st, o.Filters, filter);
  // "null" passes frames through unchanged, so an encoded stream always has a filter text.
  ost->Avfilter = filter.empty() ? "null" : filter;
  return ost;
}

TOutStream *TCustomFFmpegOpt::NewAudioStream(TFileOptions &o, AVFormatContext *oc, int source) {
  TOutStream *ost = CreateOutputStream(o, oc, AVMEDIA_TYPE_AUDIO, source);
  AVStream *st = ost->St;
  AVCodecContext *enc = ost->EncCtx.get();

  if (!ost->StreamCopy) {
    int channels = 0;
    MatchPerStream(oc, st, o.AudioChannels, channels);
    // Only the number of channels is known here, so the layout's order is left unspecified. A
    // count of 0 means that none was given and keeps the context's layout.
    if (channels) {
      av_channel_layout_uninit(&enc->ch_layout);
      enc->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
      enc->ch_layout.nb_channels = channels;
    }
    std::string sampleFmt;
    MatchPerStream(oc, st, o.SampleFmts, sampleFmt);
    if (!sampleFmt.empty()) {
      enc->sample_fmt = av_get_sample_fmt(sampleFmt.c_str());
      if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) FatalErrorFmt("Invalid sample format \"%s\"", sampleFmt.c_str());
    }
    MatchPerStream(oc, st, o.AudioSampleRate, enc->sample_rate);
    std::string filter;
    MatchPerStream(oc, st, o.Filters, filter);
    ost->Avfilter = filter.empty() ? "anull" : filter;
  } else {
    RefuseStreamCopyFilter(o, oc, *ost, "audio");
  }

  if (source >= 0) {
    const TInStream *ist = InputStreams[source].get();
    // Each matching entry adds the next output channel, so the order of the entries is the channel
    // order: entries for channels 1 and 0 swap a stereo pair. This also runs for copied streams,
    // but not without a source.
    for (const TChannelMapEntry &m : o.AudioChannelMaps) {
      // A ChannelIndex of -1 stands for a silent channel and therefore fits any source. In the
      // output fields, -1 means every file or every stream.
      const bool fromSource =
          m.ChannelIndex == -1 || (ist->FileIndex == m.FileIndex && ist->St->index == m.StreamIndex);
      const bool toThis = (m.OFileIndex == -1 || m.OFileIndex == ost->FileIndex) &&
                          (m.OStreamIndex == -1 || m.OStreamIndex == ost->Index);
      if (!fromSource || !toThis) continue;
      // Entries beyond the fixed size of the array are reported and not stored.
      if (ost->AudioChannelsMapped < kMaxAudioChannelMap) {
        ost->AudioChannelsMap[ost->AudioChannelsMapped++] = m.ChannelIndex;
      } else {
        LogFmt(llFatal, "Max channel mapping for output %d.%d reached", ost->FileIndex, ost->Index);
      }
    }
  }
  return ost;
}

// The frame size is read only for encoding; a copied subtitle keeps what its source has.
TOutStream *TCustomFFmpegOpt::NewSubtitleStream(TFileOptions &o, AVFormatContext *oc, int source) {
  TOutStream *ost = CreateOutputStream(o, oc, AVMEDIA_TYPE_SUBTITLE, source);
  MatchPerStream(oc, ost->St, o.CopyInitialNonkeyframes, ost->CopyInitialNonkeyframes);
  if (!ost->StreamCopy) {
    std::string size;
    MatchPerStream(oc, ost->St, o.FrameSizes, size);
    AVCodecContext *enc = ost->EncCtx.get();
    if (!size.empty() && av_parse_video_size(&enc->width, &enc->height, size.c_str()) < 0) {
      FatalErrorFmt("Invalid frame size: %s.", size.c_str());
    }
  }
  return ost;
}

// Data can only be passed through, so without the codec name "copy" for this stream the job ends
// here.
TOutStream *TCustomFFmpegOpt::NewDataStream(TFileOptions &o, AVFormatContext *oc, int source) {
  TOutStream *ost = CreateOutputStream(o, oc, AVMEDIA_TYPE_DATA, source);
  if (!ost->StreamCopy) FatalError("Data stream encoding not supported yet (only streamcopy)");
  return ost;
}

// Copying is forced whatever codec the options name. AddAttachments turns it off again for streams
// whose content comes from a file.
TOutStream *TCustomFFmpegOpt::NewAttachmentStream(TFileOptions &o, AVFormatContext *oc, int source) {
  TOutStream *ost = CreateOutputStream(o, oc, AVMEDIA_TYPE_ATTACHMENT, source);
  ost->StreamCopy = 1;
  return ost;
}

}  // namespace lumo
