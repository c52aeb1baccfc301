// Routing option names the table lacks to the FFmpeg libraries' settings, and picking the codec
// settings that apply to one stream.

#include <algorithm>

#include "engine/FFmpegOpt.h"
#include "engine/options/ParserMessage.h"
#include "engine/setup/FormatRegistry.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace lumo {

namespace {

// Option names longer than this are never library options.
constexpr size_t kMaxStrippedName = 127;

// av_opt_find expects an object whose first field is its class pointer; the address of cls plays
// that part, and the fake-object flag says no real object is behind it.
const AVOption *FindClassOption(const AVClass *cls, const char *name, int optFlags, int searchFlags) {
  return av_opt_find(&cls, name, nullptr, optFlags, searchFlags | AV_OPT_SEARCH_FAKE_OBJ);
}

// Flag sets add to what is stored already; any other value replaces it.
int DictFlagsFor(const AVOption *o) {
  // With the same key, "+a" followed by "+b" is stored as "+a+b", while "5" followed by "6" leaves
  // "6".
  return o->type == AV_OPT_TYPE_FLAGS ? AV_DICT_APPEND : 0;
}

struct TSwrContextDeleter {
  void operator()(SwrContext *ctx) const { swr_free(&ctx); }
};

}  // namespace

// Used while splitting: values go to the pending sets. OptChannelLayout calls the other overload
// to write into a file's own set.
int TCustomFFmpegOpt::SetLibraryOption(const std::string &opt, const std::string &arg) {
  return SetLibraryOption(FFOptions->Pending(), opt, arg);
}

// Returns 0 once a library takes the option, AVERROR_OPTION_NOT_FOUND when none knows the name,
// and another negative code when the scaler or resampler refuses the value. SplitOptions relies on
// that difference to decide whether to try further.
int TCustomFFmpegOpt::SetLibraryOption(TLibraryTargets targets, const std::string &opt, const std::string &arg) {
  if (opt == "debug" || opt == "fdebug") FFLogger().SetLogLevel(llDebug);

  // "b:v" gives "b". Without a colon, find returns npos and the length cap decides.
  const std::string stripped = opt.substr(0, std::min(opt.find(':'), kMaxStrippedName));
  bool consumed = false;

  const AVClass *codecClass = avcodec_get_class();
  const AVOption *o = FindClassOption(codecClass, stripped.c_str(), 0, AV_OPT_SEARCH_CHILDREN);
  if (!o && !stripped.empty() && (stripped[0] == 'a' || stripped[0] == 's' || stripped[0] == 'v')) {
    o = FindClassOption(codecClass, stripped.c_str() + 1, 0, 0);
  }
  if (o) {
    // Stored under the full name, specifier and media letter included; FilterCodecOpts strips them
    // once the stream is known. The value itself is not checked here.
    targets.CodecOpts.Set(opt, arg, DictFlagsFor(o));
    consumed = true;
  }

  // Not guarded by consumed: a name known to both layers is stored in both.
  if (const AVOption *fo = FindFormatOption(opt)) {
    targets.FormatOpts.Set(opt, arg, DictFlagsFor(fo));
    if (consumed) LogFmt(llVerbose, "Routing %s to codec and muxer layer\n", opt.c_str());
    consumed = true;
  }

  auto settingFailed = [&](int ret) {
    ParserMessage() = "Error setting option \"" + opt + "\"";
    LogFmt(llError, "Error setting option \"%s\"\n", opt.c_str());
    return ret;
  };

  // From here on the whole name is looked up, so one with a specifier finds nothing.
  if (!consumed && FindClassOption(sws_get_class(), opt.c_str(), 0, 0)) {
    if (!targets.SwsOpts) return settingFailed(AVERROR(ENOMEM));
    const int ret = av_opt_set(targets.SwsOpts.get(), opt.c_str(), arg.c_str(), 0);
    if (ret < 0) return settingFailed(ret);
    consumed = true;
  }

  if (!consumed) {
    if (const AVOption *ro = FindClassOption(swr_get_class(), opt.c_str(), 0, 0)) {
      // A throwaway resampler tries the value, so a bad one fails now; only the text is kept.
      std::unique_ptr<SwrContext, TSwrContextDeleter> probe(swr_alloc());
      if (!probe) return settingFailed(AVERROR(ENOMEM));
      const int ret = av_opt_set(probe.get(), opt.c_str(), arg.c_str(), 0);
      if (ret < 0) return settingFailed(ret);
      targets.SwrOpts.Set(opt, arg, DictFlagsFor(ro));
      consumed = true;
    }
  }

  return consumed ? 0 : AVERROR_OPTION_NOT_FOUND;
}

// Returns the entries that suit stream st, under plain names: for a video stream "b:v" becomes
// "b". An output format on s means encoding; otherwise decoder options are chosen.
TAVDict TCustomFFmpegOpt::FilterCodecOpts(const TAVDict &opts, AVCodecID codecId, AVFormatContext *s, AVStream *st,
                                          const AVCodec *codec) const {
  TAVDict ret;
  const bool encoding = s->oformat != nullptr;
  int flags = encoding ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  if (!codec) codec = encoding ? avcodec_find_encoder(codecId) : avcodec_find_decoder(codecId);

  char prefix = 0;
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      prefix = 'v';
      flags |= AV_OPT_FLAG_VIDEO_PARAM;
      break;
    case AVMEDIA_TYPE_AUDIO:
      prefix = 'a';
      flags |= AV_OPT_FLAG_AUDIO_PARAM;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      prefix = 's';
      flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
      break;
    default: break;
  }

  const AVClass *codecClass = avcodec_get_class();
  // Without a codec only the generic codec options can be recognised.
  const AVClass *privClass = codec ? codec->priv_class : nullptr;
  const AVDictionaryEntry *t = nullptr;
  // An empty key with the ignore-suffix flag matches every entry, which makes this a walk over the
  // whole dictionary.
  while ((t = av_dict_get(opts.get(), "", t, AV_DICT_IGNORE_SUFFIX))) {
    std::string key = t->key;
    const size_t colon = key.find(':');
    if (colon != std::string::npos) {
      const int match = avformat_match_stream_specifier(s, st, key.c_str() + colon + 1);
      // A malformed specifier discards the entire result, including entries already copied; a
      // valid one for another stream just skips its entry.
      if (match < 0) return TAVDict();
      if (match == 0) continue;
      key.resize(colon);
    }
    if (FindClassOption(codecClass, key.c_str(), flags, 0) ||
        (privClass && FindClassOption(privClass, key.c_str(), flags, 0))) {
      ret.Set(key, t->value);
    } else if (prefix && key.size() > 1 && key[0] == prefix && FindClassOption(codecClass, key.c_str() + 1, flags, 0)) {
      // The media letter is dropped here, and only generic codec options are tried this way. The
      // size test keeps a lone "v" from becoming an empty name.
      ret.Set(key.substr(1), t->value);
    }
  }
  return ret;
}

}  // namespace lumo
