// Metadata and chapters of an output: "map_metadata", "map_chapters" and "metadata".

#include <cstdlib>

#include "engine/FFmpegOpt.h"

namespace lumo {

namespace {

// The format must contain exactly one %s. Text beyond 511 characters is cut off.
std::string Format(const char *format, const std::string &a) {
  char text[512];
  std::snprintf(text, sizeof text, format, a.c_str());
  return text;
}

// The same for a format with exactly one %d.
std::string Format(const char *format, int a) {
  char text[512];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

}  // namespace

// Splits a specifier into type and detail: "s:a:0" gives type 's' with StreamSpec "a:0", and "c:3"
// gives type 'c' with Index 3. An empty one succeeds and keeps the defaults of TMetaSpecifier. On
// false, LastErrMsg is already set, so callers just return -1.
bool TCustomFFmpegOpt::ParseMetaSpecifier(const std::string &arg, TMetaSpecifier &spec) {
  spec = TMetaSpecifier();
  if (arg.empty()) return true;
  spec.Type = arg[0];
  switch (arg[0]) {
    case 'g': return true;
    case 's':
      // Something like "sub" is refused here rather than read as "s". A plain "s" leaves
      // StreamSpec empty, which matches every stream.
      if (arg.size() > 1 && arg[1] != ':') {
        LastErrMsg = Format("Invalid metadata specifier %s.", arg);
        Log(llFatal, LastErrMsg);
        return false;
      }
      spec.StreamSpec = arg.size() > 1 ? arg.substr(2) : std::string();
      return true;
    case 'c':
    case 'p':
      // Base 0 also accepts hexadecimal, so "c:0x10" is chapter 16. Without digits, as in "c:",
      // the index is 0.
      if (arg.size() > 1 && arg[1] == ':') spec.Index = static_cast<int>(std::strtol(arg.c_str() + 2, nullptr, 0));
      return true;
    default:
      LastErrMsg = Format("Invalid metadata type %s.", arg);
      Log(llFatal, LastErrMsg);
      return false;
  }
}

// Copies one dictionary of the input to one or more places in the output. Existing keys are never
// overwritten, so of several maps that supply the same key the first one wins.
int TCustomFFmpegOpt::CopyMetadata(const std::string &outspec, const std::string &inspec, AVFormatContext *oc,
                                   AVFormatContext *ic, TFileOptions &o) {
  TMetaSpecifier out, in;
  if (!ParseMetaSpecifier(outspec, out) || !ParseMetaSpecifier(inspec, in)) return -1;

  // Without an input nothing is copied; the map only switches off the automatic copying for the
  // type named. An empty outspec switches off all three kinds.
  if (!ic) {
    if (out.Type == 'g' || outspec.empty()) o.MetadataGlobalManual = 1;
    if (out.Type == 's' || outspec.empty()) o.MetadataStreamsManual = 1;
    if (out.Type == 'c' || outspec.empty()) o.MetadataChaptersManual = 1;
    return 0;
  }
  // Either side is enough: a map from an input stream to the global metadata sets both the global
  // and the stream flag.
  if (in.Type == 'g' || out.Type == 'g') o.MetadataGlobalManual = 1;
  if (in.Type == 's' || out.Type == 's') o.MetadataStreamsManual = 1;
  if (in.Type == 'c' || out.Type == 'c') o.MetadataChaptersManual = 1;

  auto badIndex = [&](const char *what, int index) {
    char text[256];
    std::snprintf(text, sizeof text, "Invalid %s index %d while processing metadata maps.", what, index);
    return FailOutput(text);
  };

  AVDictionary *source = nullptr;
  switch (in.Type) {
    case 'g': source = ic->metadata; break;
    case 'c':
      if (in.Index < 0 || in.Index >= static_cast<int>(ic->nb_chapters)) return badIndex("chapter", in.Index);
      source = ic->chapters[in.Index]->metadata;
      break;
    case 'p':
      if (in.Index < 0 || in.Index >= static_cast<int>(ic->nb_programs)) return badIndex("program", in.Index);
      source = ic->programs[in.Index]->metadata;
      break;
    case 's': {
      bool found = false;
      // Only the first matching stream serves as the source. A negative match means that the
      // specifier itself is malformed, which differs from finding no stream.
      for (unsigned i = 0; i < ic->nb_streams && !found; ++i) {
        const int match = avformat_match_stream_specifier(ic, ic->streams[i], in.StreamSpec.c_str());
        if (match < 0) return FailOutput(ErrorText("check_stream_specifier", match));
        if (match > 0) {
          source = ic->streams[i]->metadata;
          found = true;
        }
      }
      if (!found) return FailOutput(Format("Stream specifier %s does not match  any streams.", in.StreamSpec));
      break;
    }
  }

  switch (out.Type) {
    case 'g': av_dict_copy(&oc->metadata, source, AV_DICT_DONT_OVERWRITE); break;
    case 'c':
      if (out.Index < 0 || out.Index >= static_cast<int>(oc->nb_chapters)) return badIndex("chapter", out.Index);
      av_dict_copy(&oc->chapters[out.Index]->metadata, source, AV_DICT_DONT_OVERWRITE);
      break;
    case 'p':
      if (out.Index < 0 || out.Index >= static_cast<int>(oc->nb_programs)) return badIndex("program", out.Index);
      av_dict_copy(&oc->programs[out.Index]->metadata, source, AV_DICT_DONT_OVERWRITE);
      break;
    // Unlike the input side, every matching stream receives the metadata, and finding none is not
    // an error.
    case 's':
      for (unsigned i = 0; i < oc->nb_streams; ++i) {
        const int match = avformat_match_stream_specifier(oc, oc->streams[i], out.StreamSpec.c_str());
        if (match < 0) return FailOutput(ErrorText("check_stream_specifier", match));
        if (match > 0) av_dict_copy(&oc->streams[i]->metadata, source, AV_DICT_DONT_OVERWRITE);
      }
      break;
  }
  return 0;
}

// The option's specifier names the place in the output, its value the input: "1:s:0" reads from
// stream 0 of input 1, and a plain "0" leaves inspec empty.
int TCustomFFmpegOpt::ApplyMetadataMaps(TFileOptions &o, AVFormatContext *oc) {
  for (const TSpecValue &e : o.MetadataMap) {
    const std::string &value = std::get<std::string>(e.Value);
    char *p = nullptr;
    const long index = std::strtol(value.c_str(), &p, 0);
    // Only the upper bound is an error. A negative index is valid and becomes a null input, which
    // tells CopyMetadata to set the flags alone.
    if (index >= static_cast<long>(InputFiles.size())) {
      return FailOutput(Format("Invalid input file index %d while processing metadata maps", static_cast<int>(index)));
    }
    const std::string inspec = *p ? std::string(p + 1) : std::string();
    AVFormatContext *ic = index >= 0 ? InputFiles[index]->Ctx.get() : nullptr;
    if (CopyMetadata(e.Specifier, inspec, oc, ic, o) < 0) return -1;
  }
  return 0;
}

// Shifts the chapters to the output's time line and cuts them to its limits. With a start of 10 s,
// no TsOffset and a time base of 1/1000, tsOff is 10000, so a chapter from 5000 to 15000 becomes 0
// to 5000.
int TCustomFFmpegOpt::CopyChapters(const TInFile &ifile, TOutFile &ofile, bool copyMetadata) {
  AVFormatContext *is = ifile.Ctx.get();
  AVFormatContext *os = ofile.Ctx.get();
  for (unsigned i = 0; i < is->nb_chapters; ++i) {
    const AVChapter *in = is->chapters[i];
    const int64_t tsOff = av_rescale_q(ofile.StartTime - ifile.TsOffset, AV_TIME_BASE_Q, in->time_base);
    const int64_t rt =
        ofile.RecordingTime == INT64_MAX ? INT64_MAX : av_rescale_q(ofile.RecordingTime, AV_TIME_BASE_Q, in->time_base);
    // Chapters that end before the output starts are skipped, but the first one that begins after
    // its end stops the loop. That relies on the input listing its chapters by start time.
    if (in->end < tsOff) continue;
    if (rt != INT64_MAX && in->start > rt + tsOff) break;

    auto *out = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
    if (!out) return AVERROR(ENOMEM);
    out->id = in->id;
    out->time_base = in->time_base;
    out->start = std::max<int64_t>(0, in->start - tsOff);
    // Without a limit rt is INT64_MAX, so the minimum leaves the chapter's own end in place.
    out->end = std::min(rt, in->end - tsOff);
    if (copyMetadata) av_dict_copy(&out->metadata, in->metadata, 0);
    // On failure the old array is still valid and stays with the muxer, so only the new chapter is
    // freed. The count goes up only once the pointer is stored.
    auto *grown = static_cast<AVChapter **>(
        av_realloc_array(os->chapters, static_cast<size_t>(os->nb_chapters) + 1, sizeof(AVChapter *)));
    if (!grown) {
      av_dict_free(&out->metadata);
      av_free(out);
      return AVERROR(ENOMEM);
    }
    os->chapters = grown;
    os->chapters[os->nb_chapters++] = out;
  }
  return 0;
}

// INT_MAX means that no input was chosen, and the first one with chapters is taken. A negative
// number asks for no chapters at all.
int TCustomFFmpegOpt::CopyChapterMaps(TFileOptions &o, TOutFile &of) {
  if (o.ChaptersInputFile != INT_MAX && o.ChaptersInputFile >= static_cast<int>(InputFiles.size())) {
    return FailOutput(Format("Invalid input file index %d in chapter mapping.", o.ChaptersInputFile));
  }
  int source = o.ChaptersInputFile;
  if (source == INT_MAX) {
    source = -1;
    for (size_t i = 0; i < InputFiles.size() && source < 0; ++i) {
      if (InputFiles[i]->Ctx->nb_chapters) source = static_cast<int>(i);
    }
  }
  if (source < 0) return 0;
  // Chapter times are copied even when a map has taken over the chapter metadata; then only the
  // metadata is left out.
  const int ret = CopyChapters(*InputFiles[source], of, !o.MetadataChaptersManual);
  if (ret < 0) return FailOutput(ErrorText("", ret));
  return 0;
}

// Sets single keys with flags 0, so a value given here replaces one that was copied or mapped
// before.
int TCustomFFmpegOpt::ApplyMetadataOptions(TFileOptions &o, AVFormatContext *oc) {
  for (const TSpecValue &e : o.Metadata) {
    const std::string &text = std::get<std::string>(e.Value);
    // Only the first "=" splits the text: "title=a=b" sets "title" to "a=b".
    const size_t eq = text.find('=');
    if (eq == std::string::npos) return FailOutput(Format("No \"=\" character in metadata string %s.", text));
    const std::string key = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    // An empty value removes the key.
    const char *v = value.empty() ? nullptr : value.c_str();

    TMetaSpecifier spec;
    if (!ParseMetaSpecifier(e.Specifier, spec)) return -1;
    switch (spec.Type) {
      case 's':
        for (unsigned i = 0; i < oc->nb_streams; ++i) {
          const int match = avformat_match_stream_specifier(oc, oc->streams[i], spec.StreamSpec.c_str());
          if (match < 0) return FailOutput(ErrorText("check_stream_specifier", match));
          if (match > 0) av_dict_set(&oc->streams[i]->metadata, key.c_str(), v, 0);
        }
        break;
      // The index counts the output's own chapters, so it depends on what CopyChapters kept.
      case 'c':
        if (spec.Index < 0 || spec.Index >= static_cast<int>(oc->nb_chapters)) {
          return FailOutput(Format("Invalid chapter index %d in metadata specifier.", spec.Index));
        }
        av_dict_set(&oc->chapters[spec.Index]->metadata, key.c_str(), v, 0);
        break;
      case 'g': av_dict_set(&oc->metadata, key.c_str(), v, 0); break;
      // The parser accepts 'p', but a program cannot be the target here, so it ends up in this
      // error.
      default: return FailOutput(Format("Invalid metadata specifier %s.", e.Specifier));
    }
  }
  return 0;
}

}  // namespace lumo
