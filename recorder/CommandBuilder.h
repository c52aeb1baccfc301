#pragma once
// The texts a recording is started with: the capture input's name and option text, the output's
// option text per format, the output file's name and the watermark filter. Pure functions of the
// choices handed in, except where a function says it looks at the file system. Main thread only
// (nothing here keeps state, so any thread would do).

#include <cstdint>
#include <functional>
#include <string>

namespace lumo {

// Output formats in the order of the format list.
enum TOutputFormat { ofMp4, ofSwf, ofFlv, ofWmv, ofMkv, ofAvi, ofWebm };
inline constexpr int kOutputFormatCount = 7;

// The integer value of a text rounded toward zero to a multiple of 2 (801 gives 800). A text that
// holds no integer raises EConvertError.
int EvenOf(const std::string &text);

// What the capture input is opened with.
struct TCaptureChoices {
  std::string left, top, width, height;  // the region boxes' texts
  std::string frameRate;                 // "15", "29.97" or "Auto"
  bool noMouse = false;                  // the pointer is not captured
  bool audioOn = true;
  std::string sampleRate;  // the sample-rate box's text
  int channels = 2;
  // The window the recording follows (Select Window); 0 records the region of the screen.
  uint64_t window = 0;
};

// "video=<window>:audio=<audioDevice>" with sound ("-1", the default source, unless another is
// chosen), else "video=<window>"; window 0 is the whole screen.
std::string CaptureInputName(bool audioOn, const std::string &audioDevice = "-1", uint64_t window = 0);
// The capture input's option text. Left and top that hold no integer raise EConvertError, as the
// width and height do, and so does a frame rate that is not an entry of the frame-rate list; the
// numbers go in as parsed, so no region text can add options of its own. A followed window is
// recorded from its own top-left corner: left and top (where it stood when picked) are not used.
std::string BuildInputOptions(const TCaptureChoices &choices);

// What the output is encoded with.
struct TOutputChoices {
  int formatIndex = ofMp4;
  std::string width = "320", height = "240";  // the stored output size
  int channels = 2;
  bool audioOn = true;
  int sampleRate = 44100;
  std::string watermarkFilter;  // empty: no "-vf"
  int bitRate = 768;            // kbit/s
  int quality = 0;              // index of the quality entry
  int processors = 1;
};

std::string BuildOutputOptions(const TOutputChoices &choices);

// Per format: the file name's prefix and extension; an index outside the list raises
// std::out_of_range.
std::string OutputNamePrefix(int formatIndex);
std::string OutputExtension(int formatIndex);
// Prefix + width text + "-" + height text (the raw texts).
std::string OutputBaseName(int formatIndex, const std::string &widthText, const std::string &heightText);

// The first free name in the folder: stem + "_(new)" + extension, else stem + "_(new_N)" +
// extension with the smallest N from 1. A "/" is put between folder and name when missing.
// fileExists answers for a full path (the file system unless a test replaces it).
std::string FreeOutputPath(const std::string &folder, const std::string &baseName, const std::string &extension,
                           const std::function<bool(const std::string &)> &fileExists);
bool FileExists(const std::string &path);

// The overlay filter for a watermark image at an anchor 1..9; an anchor outside it gives an empty
// overlay part. The path is escaped so that no character of it can change the graph.
std::string WatermarkFilterText(const std::string &imagePath, int position);
// The same, or an empty text when no file exists at the path.
std::string BuildWatermarkFilter(const std::string &imagePath, int position);

}  // namespace lumo
