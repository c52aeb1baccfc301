// Handlers of the stream selection options: "map", "map_channel", "streamid" and "attach". Maps
// refer to the inputs opened before the output's options are parsed.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/options/ValueConvert.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lumo {

namespace {

// Stream ids are limited to what the muxers accept.
constexpr int kMaxStreamIdIndex = 1023;

// The input file index at the start of text (any base); end receives the first unread character.
long ReadFileIndex(const char *text, const char **end) {
  char *stop = nullptr;
  // Base 0 reads "0x1" as hexadecimal and "010" as octal 8. Without digits the result is 0 and the
  // end stays at the start, so ":a" refers to file 0. The end points into the given text, which
  // must outlive it.
  const long value = std::strtol(text, &stop, 0);
  *end = stop;
  return value;
}

}  // namespace

// Adds one map entry per matching stream, adds one for a filter output label, or disables earlier
// entries when the text starts with "-". For "0:v,1:a:0" the part before the comma picks the
// streams and the part after it picks the sync stream.
int TCustomFFmpegOpt::OptMap(TFileOptions *o, const std::string &, const std::string &arg) {
  // A trailing "?" makes the map optional: matching no stream is then no error.
  const bool optional = !arg.empty() && arg.back() == '?';
  const std::string text = optional ? arg.substr(0, arg.size() - 1) : arg;
  const char *map = text.c_str();
  const bool negative = *map == '-';
  if (negative) ++map;

  auto matches = [&](AVFormatContext *ctx, AVStream *st, const char *spec) {
    const int ret = avformat_match_stream_specifier(ctx, st, spec);
    if (ret < 0) FatalError(ErrorText("check_stream_specifier", ret));
    return ret > 0;
  };
  auto validFile = [&](long index) { return index >= 0 && index < static_cast<long>(InputFiles.size()); };

  std::string mapPart = map;
  int syncFile = -1;
  int syncStream = -1;
  const size_t comma = mapPart.find(',');
  if (comma != std::string::npos) {
    const std::string sync = mapPart.substr(comma + 1);
    mapPart.resize(comma);
    const char *spec = nullptr;
    const long index = ReadFileIndex(sync.c_str(), &spec);
    // An index without a specifier leaves an empty one, which matches every stream, so "1" maps
    // the whole of file 1.
    if (*spec == ':') ++spec;
    if (!validFile(index)) FatalErrorFmt("Invalid sync file index: %ld.", index);
    AVFormatContext *ctx = InputFiles[index]->Ctx.get();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      if (matches(ctx, ctx->streams[i], spec)) {
        syncFile = static_cast<int>(index);
        syncStream = static_cast<int>(i);
        // The first matching stream becomes the sync stream for all entries this map adds.
        break;
      }
    }
    // The trailing "?" does not cover the sync part: a sync specifier without a match is an error
    // even in an optional map.
    if (syncStream < 0) FatalErrorFmt("Sync stream specification in map %s does not match any streams.", arg.c_str());
  }

  bool touched = false;
  if (!mapPart.empty() && mapPart[0] == '[') {
    const size_t close = mapPart.find(']');
    // A closing bracket at position 1 means an empty label, "[]".
    if (close == std::string::npos || close == 1) FatalErrorFmt("Invalid output link label: %s.", mapPart.c_str());
    TMapEntry &m = GrowArrayByOne(o->StreamMaps);
    m.LinkLabel = mapPart.substr(1, close - 1);
    touched = true;
  } else {
    const char *spec = nullptr;
    const long index = ReadFileIndex(mapPart.c_str(), &spec);
    if (*spec == ':') ++spec;
    if (!validFile(index)) FatalErrorFmt("Invalid input file index: %ld.", index);
    AVFormatContext *ctx = InputFiles[index]->Ctx.get();
    if (negative) {
      for (TMapEntry &m : o->StreamMaps) {
        // Label entries refer to no input stream, and the index check guards the stream lookup
        // below. A negative map therefore acts on entries added before it, so the order of the map
        // options matters.
        if (!m.LinkLabel.empty() || m.FileIndex != index || m.StreamIndex >= static_cast<int>(ctx->nb_streams)) {
          continue;
        }
        if (matches(ctx, ctx->streams[m.StreamIndex], spec)) {
          // The entry stays in the list and is marked, so the positions of the other entries do
          // not change.
          m.Disabled = true;
          touched = true;
        }
      }
    } else {
      for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (!matches(ctx, ctx->streams[i], spec)) continue;
        TMapEntry &m = GrowArrayByOne(o->StreamMaps);
        m.FileIndex = static_cast<int>(index);
        m.StreamIndex = static_cast<int>(i);
        // Without a sync part, each mapped stream is its own sync reference.
        m.SyncFileIndex = syncStream >= 0 ? syncFile : static_cast<int>(index);
        m.SyncStreamIndex = syncStream >= 0 ? syncStream : static_cast<int>(i);
        touched = true;
      }
    }
  }
  if (!touched && optional) {
    LogFmt(llVerbose, "Stream map \"%s\" matches no streams; ignoring.", text.c_str());
  } else if (!touched) {
    FatalErrorFmt("Stream map \"%s\" matches no streams.", arg.c_str());
  }
  return 0;
}

// Takes "file.stream.channel" with an optional ":file.stream" for the output, or -1 in place of
// the input channel. "0.1.0:0.2" takes channel 0 of input stream 0.1 for output stream 0.2.
int TCustomFFmpegOpt::OptMapChannel(TFileOptions *o, const std::string &, const std::string &arg) {
  TChannelMapEntry m;
  int n = std::sscanf(arg.c_str(), "%d:%d.%d", &m.ChannelIndex, &m.OFileIndex, &m.OStreamIndex);
  // An ordinary text such as "0.1.2" also gets through the first scan with one number, so the
  // value -1 is what tells the two forms apart.
  if ((n == 1 || n == 3) && m.ChannelIndex == -1) {
    m.FileIndex = -1;
    m.StreamIndex = -1;
    if (n == 1) m.OFileIndex = m.OStreamIndex = -1;
    GrowArrayByOne(o->AudioChannelMaps) = m;
    return 0;
  }

  n = std::sscanf(arg.c_str(), "%d.%d.%d:%d.%d", &m.FileIndex, &m.StreamIndex, &m.ChannelIndex, &m.OFileIndex,
                  &m.OStreamIndex);
  if (n != 3 && n != 5) FatalError("Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
  // An output of -1 records that the text named none.
  if (n == 3) m.OFileIndex = m.OStreamIndex = -1;

  // The checks run from file to stream to channel because each index is used to look up what the
  // next one is checked against.
  if (m.FileIndex < 0 || m.FileIndex >= static_cast<int>(InputFiles.size())) {
    FatalErrorFmt("mapchan: invalid input file index: %d", m.FileIndex);
  }
  AVFormatContext *ctx = InputFiles[m.FileIndex]->Ctx.get();
  if (m.StreamIndex < 0 || m.StreamIndex >= static_cast<int>(ctx->nb_streams)) {
    FatalErrorFmt("mapchan: invalid input file stream index #%d.%d", m.FileIndex, m.StreamIndex);
  }
  const AVCodecParameters *par = ctx->streams[m.StreamIndex]->codecpar;
  if (par->codec_type != AVMEDIA_TYPE_AUDIO) {
    FatalErrorFmt("mapchan: stream #%d.%d is not an audio stream.", m.FileIndex, m.StreamIndex);
  }
  if (m.ChannelIndex < 0 || m.ChannelIndex >= par->ch_layout.nb_channels) {
    FatalErrorFmt("mapchan: invalid audio channel #%d.%d.%d", m.FileIndex, m.StreamIndex, m.ChannelIndex);
  }
  GrowArrayByOne(o->AudioChannelMaps) = m;
  return 0;
}

// For "3:256" the entry at index 3 becomes 256. Both halves must be plain decimal numbers, so
// "0x10" is refused.
int TCustomFFmpegOpt::OptStreamId(TFileOptions *o, const std::string &opt, const std::string &arg) {
  const size_t colon = arg.find(':');
  int32_t index;
  int32_t value;
  if (colon == std::string::npos || !TryDecimalToInt(arg.substr(0, colon), index) ||
      !TryDecimalToInt(arg.substr(colon + 1), value)) {
    return FailWithParserMessage("Invalid value \"" + arg + "\" for option \"" + opt +
                                 "\", required syntax is \"index:value\"");
  }
  // The upper limit also bounds the array, which is sized by the index below.
  if (index < 0 || index > kMaxStreamIdIndex) {
    return FailWithParserMessage("The value for \"streamid\" was \"" + arg + "\" which is not within 0 - " +
                                 std::to_string(kMaxStreamIdIndex));
  }
  if (value < 0) {
    return FailWithParserMessage("The value for \"streamid\" was \"" + arg + "\" which is not within 0 - " +
                                 std::to_string(INT_MAX));
  }
  // Index 3 needs four entries before it can be written.
  GrowArray(o->StreamIds, static_cast<size_t>(index) + 1);
  o->StreamIds[index] = value;
  return 0;
}

// The name is stored as given; whether the file exists is not checked at this point.
int TCustomFFmpegOpt::OptAttach(TFileOptions *o, const std::string &, const std::string &arg) {
  GrowArrayByOne(o->Attachments) = arg;
  return 0;
}

}  // namespace lumo
