#pragma once
// Media files for tests, made and read with the ffmpeg and ffprobe programs. Any thread (ADD_FAILURE
// reports to the running test).

#include <string>

namespace lumo::test {

// A clip of ffmpeg's test picture at 25 fps and, with audio, a 1 kHz stereo tone at 44100 Hz.
struct TClip {
  double Seconds = 5;
  bool Audio = true;
  std::string Extra;                        // more output options (a second stream, another rate)
  std::string Size = "640x480";             // the picture's size
  std::string Video = "-c:v mpeg4 -q:v 3";  // how the picture is encoded
};

// Writes the clip to path (its extension picks the container); a failure fails the test.
void MakeClip(const std::string &path, const TClip &clip);

// ffprobe's value of entry for the first stream of a type ("v", "a", "s"), or of the format when
// stream is empty; without the trailing line break.
std::string Probe(const std::string &path, const std::string &stream, const std::string &entry);

}  // namespace lumo::test
