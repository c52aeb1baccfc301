#include "IoTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/FFLog.h"

namespace lumo::test {

namespace {

// The -nostdin switch keeps ffmpeg off the terminal and -y answers the overwrite question, so a
// command can't stall waiting for input. A non-zero status becomes an exception that carries the
// whole command.
void Run(const std::string &command) {
  const std::string full = "ffmpeg -nostdin -hide_banner -loglevel error -y " + command;
  if (std::system(full.c_str()) != 0) throw std::runtime_error("fixture command failed: " + full);
}

void Write(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

TFixtures Make() {
  // The library's own chatter (format dumps) only where a test captures it.
  av_log_set_level(AV_LOG_WARNING);
  TFixtures f;
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/lumo-engine-io-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  f.Dir = pattern;
  const std::string d = f.Dir + "/";
  Write(d + "subs.srt", "1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,200 --> 00:00:01,800\nWorld\n");
  Write(d + "chapters.txt",
        ";FFMETADATA1\ntitle=Fixture\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n");
  f.Attachment = d + "notes.ttf";
  Write(f.Attachment, "attachment bytes");
  const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25:duration=";
  const std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=";
  f.AvMkv = d + "av.mkv";
  // Inputs count from 0: picture, tone, subtitles, chapter text. Mapping the first three makes
  // output streams 0 to 2, so the attachment becomes stream 3, the one -metadata:s:3 gives its
  // type. Input 3 supplies only metadata and chapters.
  Run(video + "2 " + audio + "2 -i " + d + "subs.srt -i " + d + "chapters.txt -map 0 -map 1 -map 2 " +
      "-map_metadata 3 -map_chapters 3 -attach " + f.Attachment +
      " -metadata:s:3 mimetype=application/x-truetype-font -c:v mpeg4 -c:a aac -ac 2 -c:s srt " + f.AvMkv);
  f.Av2Mkv = d + "av2.mkv";
  Run(video + "1 " + audio + "1 -c:v mpeg4 -c:a aac -ac 2 " + f.Av2Mkv);
  f.VideoMp4 = d + "video.mp4";
  Run(video + "1 -c:v mpeg4 " + f.VideoMp4);
  f.SubMkv = d + "sub.mkv";
  Run("-i " + d + "subs.srt -c:s srt " + f.SubMkv);
  f.Png = d + "logo.png";
  Run("-f lavfi -i color=c=red:size=32x32 -frames:v 1 " + f.Png);
  f.Timecode = d + "timecode.mov";
  Run(video + "0.4 -c:v mpeg4 -timecode 01:00:00:00 " + f.Timecode);
  f.Pcm = d + "tone.raw";
  Run(audio + "1 -ac 2 -f s16le " + f.Pcm);
  return f;
}

}  // namespace

TIoTranscoder::~TIoTranscoder() {
  // Graphs point at streams; drop them first, then the outputs, then the inputs.
  FilterGraphs.clear();
  OutputStreams.clear();
  OutputFiles.clear();
  InputStreams.clear();
  InputFiles.clear();
}

int TIoTranscoder::Input(const std::string &options, const std::string &filename) {
  TFileOptions o;
  InitFileOptions(o);
  try {
    const int ret = OpenInput(o, options, filename, "");
    FreeFileOptions(o);
    return ret;
  } catch (...) {
    FreeFileOptions(o);
    throw;
  }
}

int TIoTranscoder::Output(const std::string &options, const std::string &filename, bool join) {
  TFileOptions o;
  InitFileOptions(o);
  try {
    const int ret = OpenOutput(o, options, join, filename, "");
    FreeFileOptions(o);
    return ret;
  } catch (...) {
    FreeFileOptions(o);
    throw;
  }
}

const TFixtures &TFixtures::Get() {
  static const TFixtures fixtures = Make();
  // Declared after fixtures, so it is destroyed first and can still read Dir. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  static const struct TCleaner {
    ~TCleaner() {
      std::error_code ec;
      std::filesystem::remove_all(fixtures.Dir, ec);
    }
  } cleaner;
  return fixtures;
}

std::string TempPath(const std::string &name) {
  static int counter = 0;
  const std::string path = TFixtures::Get().Dir + "/" + std::to_string(++counter) + "-" + name;
  std::filesystem::remove(path);
  return path;
}

}  // namespace lumo::test
