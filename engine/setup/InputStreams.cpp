// The records of one input file's streams, the decoder chosen for each, and saving attachment
// streams to files.

#include <cstdlib>
#include <filesystem>

#include "base/UnicodeProtocol.h"
#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/options/CodecTag.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

namespace lumo {

namespace {

// Channel layout text buffer; layout descriptions are short.
constexpr size_t kLayoutTextSize = 256;

// Only a native layout has a mask; custom, ambisonic and unspecified ones give 0.
uint64_t LayoutMask(const AVChannelLayout &layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// A capture device that takes the frame rate as its own setting paces its frames itself and
// stamps them with their capture times.
bool DeviceTakesFrameRate(const AVInputFormat *fmt) {
  // Audio devices are left out by the category test. Both conditions must hold: a file demuxer
  // with a framerate option is not a device, and a device without that option does not pace by it.
  if (!fmt || !fmt->priv_class) return false;
  const AVClassCategory category = fmt->priv_class->category;
  if (category != AV_CLASS_CATEGORY_DEVICE_INPUT && category != AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT) return false;
  const AVClass *cls = fmt->priv_class;
  return av_opt_find(&cls, "framerate", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

}  // namespace

// "0x31637661" and "avc1" give the same tag, as the characters are read in little-endian order.
// Base 0 accepts decimal, octal and hexadecimal; text made only of digits, such as "1234", is
// taken as a number. An empty text gives 0.
uint32_t ParseCodecTag(const std::string &tag) {
  char *next = nullptr;
  const unsigned long value = std::strtoul(tag.c_str(), &next, 0);
  if (*next == '\0' && next != tag.c_str()) return static_cast<uint32_t>(value);
  // Not a number: the first four characters as a four-character code (short names padded).
  unsigned char fourcc[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < tag.size(); ++i) fourcc[i] = static_cast<unsigned char>(tag[i]);
  return AV_RL32(fourcc);
}

// A forced decoder also overwrites the stream's codec_id, so later lookups and option filtering
// follow the choice. Without one the result is the default decoder for the id, or null when FFmpeg
// has none.
const AVCodec *TCustomFFmpegOpt::ChooseDecoder(TFileOptions &o, AVFormatContext *s, AVStream *st) {
  std::string name;
  MatchPerStream(s, st, o.CodecNames, name);
  if (!name.empty()) {
    const AVCodec *codec = FindCodecOrDie(name, st->codecpar->codec_type, false);
    st->codecpar->codec_id = codec->id;
    return codec;
  }
  return avcodec_find_decoder(st->codecpar->codec_id);
}

// The file's record must already be the last in InputFiles. Records are appended in stream order,
// so a stream's position in InputStreams is the file's IstIndex plus its index in the file.
void TCustomFFmpegOpt::AddInputStreams(TFileOptions &o, AVFormatContext *ic) {
  const int fileIndex = static_cast<int>(InputFiles.size()) - 1;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream *st = ic->streams[i];
    AVCodecParameters *par = st->codecpar;
    auto &slot = GrowArrayByOne(InputStreams);
    slot = std::make_unique<TInStream>();
    TInStream &ist = *slot;
    ist.FileIndex = fileIndex;
    ist.St = st;
    // Streams start out discarded, in the record and in the demuxer; whatever uses a stream must
    // clear both, as join mode does when it binds a source.
    ist.Discard = 1;
    st->discard = AVDISCARD_ALL;
    MatchPerStream(ic, st, o.TsScale, ist.TsScale);

    std::string tag;
    MatchPerStream(ic, st, o.CodecTags, tag);
    // Must come before avcodec_parameters_to_context, which copies the tag into the decoder
    // context.
    if (!tag.empty()) par->codec_tag = ParseCodecTag(tag);

    // Comes before the options are filtered, because it may change par->codec_id.
    ist.Dec = ChooseDecoder(o, ic, st);
    ist.DecoderOpts = FilterCodecOpts(o.g->CodecOpts, par->codec_id, ic, st, ist.Dec);
    MatchPerStream(ic, st, o.ReinitFilters, ist.ReinitFilters);

    // Dec may be null when no decoder exists. The context is allocated all the same, so the
    // stream's parameters remain available.
    ist.DecCtx.reset(avcodec_alloc_context3(ist.Dec));
    if (!ist.DecCtx) FatalError("av_mallocz() failed");
    const int ret = avcodec_parameters_to_context(ist.DecCtx.get(), par);
    if (ret < 0) FatalError(ErrorText("avcodec_parameters_to_context", ret));
    AVCodecContext *dec = ist.DecCtx.get();

    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        // FFmpeg 5.1 has no emulated-edge flag: its decoders handle low resolution themselves.
        ist.ResampleHeight = dec->height;
        ist.ResampleWidth = dec->width;
        ist.ResamplePixFmt = dec->pix_fmt;
        std::string rate;
        MatchPerStream(ic, st, o.FrameRates, rate);
        if (!rate.empty() && av_parse_video_rate(&ist.FrameRate, rate.c_str()) < 0) {
          FatalErrorFmt("Error parsing framerate %s.", rate.c_str());
        }
        // A rate must have been given for this stream: FrameRate.num stays 0 without one, and then
        // the source is not treated as pacing itself.
        ist.PacedBySource = ist.FrameRate.num && DeviceTakesFrameRate(ic->iformat);
        MatchPerStream(ic, st, o.TopFieldFirst, ist.TopFieldFirst);
        break;
      }
      case AVMEDIA_TYPE_AUDIO: {
        MatchPerStream(ic, st, o.GuessLayoutMax, ist.GuessLayoutMax);
        const int channels = dec->ch_layout.nb_channels;
        // Guesses only when the file gives a channel count but no layout, and the count is within
        // the limit. Two channels become stereo. The guess goes into both the decoder context and
        // the stream's parameters so that the two agree.
        if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && channels > 0 && channels <= ist.GuessLayoutMax) {
          AVChannelLayout guessed;
          av_channel_layout_default(&guessed, channels);
          av_channel_layout_copy(&dec->ch_layout, &guessed);
          av_channel_layout_copy(&par->ch_layout, &guessed);
          char text[kLayoutTextSize];
          av_channel_layout_describe(&guessed, text, sizeof text);
          LogFmt(llWarning, "Guessed Channel Layout for  Input Stream #%d.%d : %s", fileIndex, st->index, text);
          av_channel_layout_uninit(&guessed);
        }
        ist.ResampleSampleFmt = dec->sample_fmt;
        ist.ResampleSampleRate = dec->sample_rate;
        ist.ResampleChannels = dec->ch_layout.nb_channels;
        ist.ResampleChannelLayout = LayoutMask(dec->ch_layout);
        break;
      }
      case AVMEDIA_TYPE_DATA:
      // Data streams share the subtitle case and take the same setting.
      case AVMEDIA_TYPE_SUBTITLE: MatchPerStream(ic, st, o.FixSubDuration, ist.FixSubDuration); break;
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN: break;
      default: FatalError("Never occur");
    }
  }
}

// An attachment's bytes are in the stream's extradata, so nothing has to be read from the file.
// Missing data, a file that may not be replaced and a failed open are logged and skipped; having
// no name at all is fatal.
void TCustomFFmpegOpt::DumpAttachment(int fileIndex, AVStream *st, const std::string &value) {
  const AVCodecParameters *par = st->codecpar;
  if (par->extradata_size <= 0) {
    LogFmt(llWarning, "No extradata to dump in stream #%d:%d.", fileIndex, st->index);
    return;
  }
  std::string filename = value;
  if (filename.empty()) {
    const AVDictionaryEntry *e = av_dict_get(st->metadata, "filename", nullptr, AV_DICT_MATCH_CASE);
    if (e && *e->value) {
      // The tag comes from the file: it names a file in the current folder, never another folder
      // or a protocol.
      filename = "file:" + std::filesystem::path(e->value).filename().string();
      // A tag such as "fonts/" has no last part, and "." or ".." name folders. They count as no
      // name, which leads to the error below.
      if (filename == "file:" || filename == "file:." || filename == "file:..") filename.clear();
    }
  }
  if (filename.empty()) {
    FatalErrorFmt("No filename specified and no \"filename\" tag in stream #%d:%d.", fileIndex, st->index);
  }

  const char *protocol = avio_find_protocol_name(filename.c_str());
  std::string localPath;
  if (!protocol || std::string(protocol) == "file") {
    localPath = filename.compare(0, 5, "file:") == 0 ? filename.substr(5) : filename;
  } else if (IsUnicodeURL(filename.c_str())) {
    localPath = FromFFmpegName(filename);
  }
  std::error_code ec;
  // localPath is empty for names of other protocols, which have nothing to check on disk. The
  // error_code overload keeps a failed check from throwing; it then counts as not existing.
  const bool exists = !localPath.empty() && std::filesystem::exists(localPath, ec);
  // An existing file is replaced only when FileOverwrite is set and NoFileOverwrite is not, so the
  // refusal wins when both are set.
  if (exists && !(FileOverwrite && !NoFileOverwrite)) {
    LogFmt(llWarning, "File \"%s\" already exists. Ignore.", filename.c_str());
    return;
  }

  // Set just before the open, so that OutputInterrupt does not work from the time of an earlier
  // write.
  WriteStart = av_gettime();
  AVIOContext *out = nullptr;
  if (OpenIO(&out, filename.c_str(), AVIO_FLAG_WRITE, &OutputInterrupt, nullptr) < 0) {
    LogFmt(llError, "Could not open file %s for writing.", filename.c_str());
    return;
  }
  TAVIOContextPtr file(out);
  avio_write(out, par->extradata, par->extradata_size);
  avio_flush(out);
}

}  // namespace lumo
