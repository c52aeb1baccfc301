#pragma once
// Reads a recording of lumo_flash_beep back: when the square turned white in the picture and when
// each beep starts in the sound, and the offset of every beep against its flash.

#include <string>
#include <vector>

namespace lumo::test {

struct TSyncAnalysis {
  std::vector<double> flashes;  // seconds at which each flash began, from the first frame showing it
  std::vector<double> beeps;    // seconds of the first loud sample of each beep
  std::vector<double> offsets;  // beep minus flash in milliseconds, one per flash with a beep near it
  double videoEnd = 0;          // end of the last frame, seconds
  double audioEnd = 0;          // end of the last sample, seconds
  double frameDuration = 0;     // seconds of one frame at the stream's rate
  // Root mean square of each 10 ms of the sound (-1..1), from 0 on the file's time line: samples
  // lie at their stamps, so a gap in the stamps shows as silence.
  std::vector<double> loudness;
};

// x, y: a pixel inside the square, in the recorded picture. False with *error set when the file
// cannot be read.
bool AnalyseSync(const std::string &file, int x, int y, TSyncAnalysis *result, std::string *error);

}  // namespace lumo::test
