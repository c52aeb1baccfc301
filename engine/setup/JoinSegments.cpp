// Join mode: the output's streams repeated for every further input, so that the inputs are
// written one after another into one file.

#include "base/UnicodeProtocol.h"
#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/options/StreamChoice.h"

namespace lumo {

namespace {

// A copy of a first-segment stream for a later segment: it shares the stream and the encoder
// context, and owns copies of the settings and of its bit-stream filter chain.
std::unique_ptr<TOutStream> CloneForJoin(const TOutStream &src, int fileIndex) {
  // The clone has no source yet: SourceIndex is -1 and SyncIst is unset until PrepareJoinSegments
  // binds an input stream to it.
  auto c = std::make_unique<TOutStream>();
  c->FileIndex = fileIndex;
  c->Index = src.Index;
  c->SourceIndex = -1;
  c->St = src.St;
  // The encoder context is shared so that one encoder runs through all segments. OwnsCodecContext
  // is false below to mark the first segment's stream as its owner.
  c->Enc = src.Enc;
  c->EncCtx = src.EncCtx;
  c->MaxFrames = src.MaxFrames;
  c->FrameRate = src.FrameRate;
  c->ForceFps = src.ForceFps;
  c->TopFieldFirst = src.TopFieldFirst;
  c->FrameAspectRatio = src.FrameAspectRatio;
  c->ForcedKeyframes = src.ForcedKeyframes;
  std::copy(std::begin(src.AudioChannelsMap), std::end(src.AudioChannelsMap), std::begin(c->AudioChannelsMap));
  c->AudioChannelsMapped = src.AudioChannelsMapped;
  c->LogfilePrefix = src.LogfilePrefix;
  c->Avfilter = src.Avfilter;
  c->SwsFlags = src.SwsFlags;
  c->EncoderOpts = src.EncoderOpts;
  c->SwrOpts = src.SwrOpts;
  c->ResampleOpts = src.ResampleOpts;
  c->Finished = src.Finished;
  c->StreamCopy = src.StreamCopy;
  c->AttachmentFilename = src.AttachmentFilename;
  c->CopyInitialNonkeyframes = src.CopyInitialNonkeyframes;
  c->CopyPriorStart = src.CopyPriorStart;
  c->Disposition = src.Disposition;
  c->VsyncMethod = src.VsyncMethod;
  c->KeepPixFmt = src.KeepPixFmt;
  c->OwnsCodecContext = false;
  for (const TBSFContextPtr &bsf : src.BitstreamFilters) {
    AVBSFContext *copy = nullptr;
    if (av_bsf_alloc(bsf->filter, &copy) < 0) throw FFmpegException("av_mallocz() failed");
    c->BitstreamFilters.emplace_back(copy);
  }
  return c;
}

}  // namespace

// Input 0 feeds the output already prepared at fileIndex. Each further input gets one clone of
// each of that output's streams, a source for each clone, and an output file record sharing the
// same muxer context. With 2 streams and 3 inputs, 4 clones and 2 records are added. Returns 0, or
// the result of FailOutput when an input does not fit.
int TCustomFFmpegOpt::PrepareJoinSegments(TFileOptions &o, int fileIndex) {
  const TOutFile &first = *OutputFiles[fileIndex];
  AVFormatContext *oc = first.Ctx.get();
  JoinStreamCount = static_cast<int>(oc->nb_streams);

  for (size_t k = 1; k < InputFiles.size(); ++k) {
    // Taken before the record exists: the segment's TOutFile is appended at the end of this pass,
    // and nothing may be added to OutputFiles in between or the clones would carry the wrong
    // index.
    const int segFile = static_cast<int>(OutputFiles.size());
    const size_t firstCopy = OutputStreams.size();
    for (int i = 0; i < JoinStreamCount; ++i) {
      GrowArrayByOne(OutputStreams) = CloneForJoin(*OutputStreams[first.OstIndex + i], segFile);
    }

    // Gives the source to the first clone of its type that has none yet, so the order of the calls
    // decides the pairing: the second audio source goes to the second audio stream. A source with
    // no free clone is dropped and stays discarded.
    auto bind = [&](int source) {
      if (source < 0) return;
      TInStream *ist = InputStreams[source].get();
      const AVMediaType type = ist->St->codecpar->codec_type;
      for (size_t i = firstCopy; i < OutputStreams.size(); ++i) {
        TOutStream &c = *OutputStreams[i];
        if (c.SyncIst || c.St->codecpar->codec_type != type) continue;
        c.SyncIst = ist;
        c.SourceIndex = source;
        ist->Discard = false;
        ist->St->discard = AVDISCARD_DEFAULT;
        return;
      }
    };

    const TInFile &in = *InputFiles[k];
    const int firstIst = in.IstIndex;
    const int lastIst = in.IstIndex + in.NbStreams;
    if (!o.StreamMaps.empty()) {
      for (const TMapEntry &m : o.StreamMaps) {
        // Only maps that name this input count. Disabled maps and those that take a filter graph's
        // output have no input stream to bind.
        if (m.Disabled || !m.LinkLabel.empty() || m.FileIndex != static_cast<int>(k)) continue;
        const int source = firstIst + m.StreamIndex;
        const AVMediaType type = InputStreams[source]->St->codecpar->codec_type;
        switch (type) {
          case AVMEDIA_TYPE_VIDEO:
          case AVMEDIA_TYPE_AUDIO:
          case AVMEDIA_TYPE_SUBTITLE:
          case AVMEDIA_TYPE_DATA:
          case AVMEDIA_TYPE_ATTACHMENT: break;
          default: {
            char text[128];
            std::snprintf(text, sizeof text, "Cannot map stream #%d:%d - unsupported type.", m.FileIndex,
                          m.StreamIndex);
            return FailOutput(text);
          }
        }
        if ((type == AVMEDIA_TYPE_VIDEO && o.VideoDisable) || (type == AVMEDIA_TYPE_AUDIO && o.AudioDisable) ||
            (type == AVMEDIA_TYPE_SUBTITLE && o.SubtitleDisable) || (type == AVMEDIA_TYPE_DATA && o.DataDisable)) {
          continue;
        }
        bind(source);
      }
    } else {
      // The same automatic choice for each type, limited to this input's range of streams. A type
      // the output does not have finds no clone and is ignored by bind.
      bind(BestVideoStream(oc->oformat, InputStreams, firstIst, lastIst));
      bind(BestAudioStream(InputStreams, firstIst, lastIst));
      bind(FirstSubtitleStream(InputStreams, firstIst, lastIst));
    }

    for (size_t i = firstCopy; i < OutputStreams.size(); ++i) {
      // Each clone needs a source. If the output has two audio streams and this input supplies
      // one, the second clone stays unbound and the join fails.
      if (!OutputStreams[i]->SyncIst) return FailOutput("Cannot join files with diffrent steams state");
    }

    auto &slot = GrowArrayByOne(OutputFiles);
    slot = std::make_unique<TOutFile>();
    TOutFile &seg = *slot;
    const TOutFile &base = *OutputFiles[fileIndex];
    // The segments share one muxer context, which is what puts them into one file. OstIndex points
    // to this segment's clones, not to the first segment's streams.
    seg.Ctx = base.Ctx;
    seg.Opts = base.Opts;
    seg.OstIndex = static_cast<int>(firstCopy);
    seg.RecordingTime = base.RecordingTime;
    seg.StartTime = base.StartTime;
    seg.LimitFilesize = base.LimitFilesize;
    seg.Shortest = base.Shortest;
  }

  int64_t total = 0;
  for (const auto &in : InputFiles) {
    // Inputs of unknown length add nothing to the sum. Inputs of 60 s and 90 s give 150000000 us,
    // and -1 stands for no known length at all.
    if (in->Ctx->duration != AV_NOPTS_VALUE) total += in->Ctx->duration;
  }
  TotalDuration = total == 0 ? -1 : total;
  return 0;
}

// Drops all output records, not just the clones. Since the segments share one context, closing the
// IO through the first file closes it for all of them, and it must be closed before the file can
// be removed.
void TCustomFFmpegOpt::UndoJoin(const std::string &filename) {
  if (!OutputFiles.empty()) {
    AVFormatContext *oc = OutputFiles[0]->Ctx.get();
    if (!(oc->oformat->flags & AVFMT_NOFILE) && oc->pb) {
      CloseIO(&oc->pb);
      RemoveEmptyFile(FromFFmpegName(filename));
    }
  }
  // Graph outputs must not keep pointing at the streams freed here.
  for (auto &fg : FilterGraphs) {
    for (auto &out : fg->Outputs) out->Ost = nullptr;
  }
  // Streams go before the files, as their St pointers lead into the context that the file records
  // hold.
  OutputStreams.clear();
  OutputFiles.clear();
  JoinMode = false;
  JoinStreamCount = 0;
}

}  // namespace lumo
