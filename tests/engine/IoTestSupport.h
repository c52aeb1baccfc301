#pragma once
// Shared pieces of the file setup tests: a transcoder that can be built, media fixtures made at
// test time with the ffmpeg program, and a capture of the log with the libraries' lines.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "engine/FFmpegOpt.h"

namespace lumo::test {

class TIoTranscoder : public TCustomFFmpegOpt {
 public:
  TIoTranscoder() { BuildOptionTable(); }
  ~TIoTranscoder() override;

  // OpenInput / OpenOutput with a fresh TFileOptions, as the encoder component calls them.
  int Input(const std::string &options, const std::string &filename);
  int Output(const std::string &options, const std::string &filename, bool join = false);

 protected:
  int VHook(TFileOptions *, const std::string &, const std::string &) override { return 0; }
  void SetVideoHookBitsPixel(int) override {}
};

// Small media files made once per test run in a temporary folder.
struct TFixtures {
  static const TFixtures &Get();
  std::string Dir;
  std::string AvMkv;     // 320x240 25 fps video, 44.1 kHz stereo audio, a subtitle track, two
                         // chapters, an attachment, title "Fixture"; 2 s
  std::string Av2Mkv;    // like AvMkv without subtitles, chapters and attachment; 1 s
  std::string VideoMp4;  // video only, 1 s
  std::string SubMkv;    // subtitles only
  std::string Png;       // a 32x32 picture for the watermark
  std::string Attachment;
  std::string Pcm;       // raw s16le stereo samples
  std::string Timecode;  // video and a timecode data stream
};

// A fresh path in the fixture folder that does not exist yet.
std::string TempPath(const std::string &name);

// Everything the logger and FFmpeg's log receive while it lives (one line per message).
class TIoLogCapture : public TLogCapture {
 public:
  TIoLogCapture() : TLogCapture(llVerbose, true) {}
};

}  // namespace lumo::test
