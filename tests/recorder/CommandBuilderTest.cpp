// The recording's option texts, file names and watermark filter, text for text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "RecorderTexts.h"
#include "engine/options/SplitArgs.h"
#include "recorder/CommandBuilder.h"
#include "recorder/FormatTables.h"
#include "recorder/SettingsValues.h"
#include "recorder/SoundSourceChoice.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
}

namespace lumo {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder and deletes it with its contents at the end of the scope, also when an
// ASSERT leaves the test early. A copy would delete the folder under the original, so it is not to
// be passed by value.
class TTempFolder {
 public:
  TTempFolder() {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
    // writable string of the test's own.
    std::string pattern = (fs::temp_directory_path() / "lumo-command-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TTempFolder() { fs::remove_all(path_); }
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

// A 2 x 2 picture the "movie" filter can open by its extension.
void WritePpm(const std::string &path) {
  // The header announces 2 x 2 pixels of three bytes, so exactly 12 bytes follow it.
  std::ofstream out(path, std::ios::binary);
  out << "P6\n2 2\n255\n" << std::string(12, '\x7f');
}

TEST(CommandBuilder, EvenRoundsTowardZeroAndRejectsNonIntegers) {
  EXPECT_EQ(EvenOf("801"), 800);
  EXPECT_EQ(EvenOf("600"), 600);
  EXPECT_EQ(EvenOf("1"), 0);
  // Toward zero means -2 here; rounding down would give -4.
  EXPECT_EQ(EvenOf("-3"), -2);
  EXPECT_THROW(EvenOf(""), EConvertError);
  EXPECT_THROW(EvenOf("80x"), EConvertError);
}

struct TInputCase {
  const char *name;
  // Filled by position: left, top, width, height, frame rate, a flag that is false when the
  // pointer is captured, sound on, sample rate, channels and, if given, a window.
  TCaptureChoices choices;
  const char *text;
};

TEST(CommandBuilder, InputOptionTexts) {
  // The texts are compared blank for blank, doubled ones included. "Auto" gives -re in place of
  // -r, and without sound -ar, -ac and -sample_fmt are left out. With a window the offset is 0,0
  // and not the 300,200 of the boxes, while the size still comes from them, 401 made even as 400.
  const TInputCase cases[] = {
      {"pointer captured, sound in stereo",
       {"10", "10", "801", "600", "15", false, true, "22050", 2},
       " -f gdicapture  -capture_offset 10,10 -capture_flags +showframe+client+cursor  -s 800x600 -r 15 -ar 22050 "
       "-ac 2 -sample_fmt s16 "},
      {"no pointer, automatic rate, no sound",
       {"0", "5", "320", "241", "Auto", true, false, "44100", 2},
       " -f gdicapture  -capture_offset 0,5 -capture_flags +showframe+client-cursor  -s 320x240 -re "},
      {"fractional rate, mono",
       {"100", "200", "640", "480", "29.97", false, true, "44100", 1},
       " -f gdicapture  -capture_offset 100,200 -capture_flags +showframe+client+cursor  -s 640x480 -r 29.97 -ar "
       "44100 -ac 1 -sample_fmt s16 "},
      {"followed window: its own corner, its size from the boxes",
       {"300", "200", "401", "300", "15", true, false, "44100", 2, 0x2a00007},
       " -f gdicapture  -capture_offset 0,0 -capture_flags +showframe+client-cursor  -s 400x300 -r 15"},
  };
  for (const TInputCase &c : cases) EXPECT_EQ(BuildInputOptions(c.choices), c.text) << c.name;
}

TEST(CommandBuilder, InputNameFollowsSound) {
  EXPECT_EQ(CaptureInputName(true), "video=0:audio=-1");
  EXPECT_EQ(CaptureInputName(false), "video=0");
  EXPECT_EQ(CaptureInputName(true, "monitor"), "video=0:audio=monitor");
  // With the sound off the device is ignored, even when one is named.
  EXPECT_EQ(CaptureInputName(false, "monitor"), "video=0");
  // The window goes in as a decimal number: 44040199 is the 0x2a00007 of the followed window
  // above. Without a window the number is 0.
  EXPECT_EQ(CaptureInputName(true, "-1", 44040199), "video=44040199:audio=-1");
  EXPECT_EQ(CaptureInputName(false, "-1", 44040199), "video=44040199");
}

TEST(CommandBuilder, StoredSoundSourceBecomesTheAudioDevice) {
  const std::vector<platform::pulse::TSoundSource> sources{{"sink.monitor", "Monitor of Sink"}, {"mic", "Microphone"}};
  // A stored name becomes its index in the list, so "mic" gives 1, while "monitor" is passed on as
  // it is. A name that is gone, or differs in case as "Mic" does, falls back to -1.
  const struct {
    const char *stored;
    const char *device;
  } cases[] = {
      {"", "-1"}, {"monitor", "monitor"}, {"sink.monitor", "0"}, {"mic", "1"}, {"gone", "-1"}, {"Mic", "-1"},
  };
  for (const auto &c : cases) EXPECT_EQ(AudioDeviceText(c.stored, sources), c.device) << c.stored;
  // The index holds only for the list it was looked up in: the name that gave 1 above gives -1
  // when the list is empty.
  EXPECT_EQ(AudioDeviceText("mic", {}), "-1");
}

TEST(CommandBuilder, RegionTextsThatAreNoIntegersEndTheBuild) {
  // One bad text per case, in turn left, top, width and height. Reading has to go to the end of
  // the text: taking just the leading 10 of "10 -f x11grab" would hide a damaged setting, and
  // copying it whole would add an option.
  for (TCaptureChoices choices : {TCaptureChoices{"10 -f x11grab", "10", "320", "240", "15", false, true, "44100", 2},
                                  TCaptureChoices{"10", "", "320", "240", "15", false, true, "44100", 2},
                                  TCaptureChoices{"10", "10", "wide", "240", "15", false, true, "44100", 2},
                                  TCaptureChoices{"10", "10", "320", "2x0", "15", false, true, "44100", 2}})
    EXPECT_THROW(BuildInputOptions(choices), EConvertError) << choices.left << "," << choices.top;
}

// Texts the integer reader accepts reach the option text as the numbers they stand for; a stored
// frame rate must be an entry of the list.
TEST(CommandBuilder, RegionNumbersGoInAsParsedAndFrameRatesComeFromTheList) {
  // Blanks around a number and a plus sign are accepted and dropped, and both hexadecimal
  // notations are read: "$10" goes in as 16 and "0x0A" as 10.
  const struct {
    const char *left, *top, *offset;
  } offsets[] = {{"10 ", " 20", "10,20"}, {"+7", "$10", "7,16"}, {"-5", "0x0A", "-5,10"}};
  for (const auto &c : offsets) {
    const std::string text = BuildInputOptions({c.left, c.top, "320", "240", "15", false, false, "44100", 2});
    EXPECT_NE(text.find(std::string(" -capture_offset ") + c.offset + " -capture_flags "), std::string::npos) << text;
  }
  // Rates are matched to the list's entries exactly, more strictly than the coordinates: " 15" is
  // refused although " 20" passed above, and "auto" fails by its case alone.
  for (const char *rate : {"15 -f x11grab", "14", "auto", "", " 15", "29,97"})
    EXPECT_THROW(BuildInputOptions({"0", "0", "320", "240", rate, false, false, "44100", 2}), EConvertError)
        << "'" << rate << "'";
  for (const char *rate : {"8", "23.97", "30"})
    EXPECT_NE(
        BuildInputOptions({"0", "0", "320", "240", rate, false, false, "44100", 2}).find(std::string(" -r ") + rate),
        std::string::npos);
}

// The tests that record with the recorder's texts take them from one table: it must hold what the
// builder makes, format for format, with and without sound, at its own size and at another.
TEST(CommandBuilder, TheTestsTableHoldsTheBuildersTexts) {
  // These values, and the size, quality and processors set in the loop, are the ones the table's
  // texts were written with; changing one here means changing the table.
  TCaptureChoices capture{"0", "0", "640", "480", "25", false, true, "44100", 2};
  EXPECT_EQ(CaptureInputName(capture.audioOn), test::kRecorderInputName);
  EXPECT_EQ(BuildInputOptions(capture), test::kRecorderInputText);
  // Stops the test on a mismatch, because the loop below indexes the table by format number.
  ASSERT_EQ(test::kRecorderFormats.size(), static_cast<size_t>(kOutputFormatCount));
  for (int format = 0; format < kOutputFormatCount; ++format) {
    const test::TRecorderFormat &row = test::kRecorderFormats[static_cast<size_t>(format)];
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(kFormatEntries[static_cast<size_t>(format)], row.Name);
    EXPECT_EQ(OutputExtension(format), row.Extension);
    TOutputChoices choices;
    choices.formatIndex = format;
    choices.width = "640";
    choices.height = "480";
    choices.quality = 6;
    choices.processors = 4;
    EXPECT_EQ(BuildOutputOptions(choices), row.WithSound);
    // The same choices go on from check to check. An odd width shows that the size is made even
    // here too: 801 has to come out as 800.
    choices.width = "801";
    choices.height = "600";
    EXPECT_EQ(BuildOutputOptions(choices), test::WithSize(row.WithSound, "800x600"));
    choices.audioOn = false;
    EXPECT_EQ(BuildOutputOptions(choices), test::WithSize(row.WithoutSound, "800x600"));
    if (format == ofAvi) continue;  // avi adds a pixel format to the filter's output
    // Sound was turned off for the check before, and the filter is compared with the row that has
    // sound.
    choices.audioOn = true;
    choices.watermarkFilter = WatermarkFilterText("/img/logo.png", 1);
    EXPECT_EQ(BuildOutputOptions(choices),
              test::WithFilter(test::WithSize(row.WithSound, "800x600"), choices.watermarkFilter));
  }
  EXPECT_THROW(test::RecorderFormat("mov"), std::out_of_range);
}

TEST(CommandBuilder, OutputOptionTextWithoutSoundMonoOneProcessorOddSize) {
  TOutputChoices choices;
  choices.width = "801";
  choices.height = "601";
  choices.channels = 1;
  choices.audioOn = false;
  choices.bitRate = 500;
  choices.quality = 0;
  choices.processors = 1;
  // Without sound the -b:a and -ar options go and -sn stays, and so do the audio codec and -ac 1.
  EXPECT_EQ(BuildOutputOptions(choices),
            " -c:v mpeg4 -c:a aac -s 800x600 -ac 1  -sn -b:v 500k -qscale 0   -async 1 -vsync 1 ");
  // No processors and one processor give the same text; -threads appears from two on.
  choices.processors = 0;
  EXPECT_EQ(BuildOutputOptions(choices),
            " -c:v mpeg4 -c:a aac -s 800x600 -ac 1  -sn -b:v 500k -qscale 0   -async 1 -vsync 1 ");
  choices.processors = 2;
  EXPECT_NE(BuildOutputOptions(choices).find(" -qscale 0  -threads 2   -async"), std::string::npos);
  choices.width = "big";
  EXPECT_THROW(BuildOutputOptions(choices), EConvertError);
}

TEST(CommandBuilder, OutputOptionTextWithWatermark) {
  TOutputChoices choices;
  choices.formatIndex = ofAvi;
  choices.width = "640";
  choices.height = "480";
  choices.sampleRate = 22050;
  choices.quality = 3;
  choices.processors = 1;
  // The filter text holds blanks and a semicolon, so the builder sets it between double quotes to
  // keep it one argument.
  choices.watermarkFilter = WatermarkFilterText("/img/logo.png", 9);
  EXPECT_EQ(BuildOutputOptions(choices),
            " -s 640x480 -c:v rawvideo -pix_fmt bgra -ac 2  -b:a 128k -ar 22050 -vf \"movie=/img/logo.png [watermark]; "
            "[in] [watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]\" -sn -b:v 768k -qscale 3   "
            "-async 1 -vsync 1 ");
  // Other formats take the overlay's output as it is.
  choices.formatIndex = ofMp4;
  EXPECT_NE(BuildOutputOptions(choices).find(" [out]\" -sn -b:v 768k"), std::string::npos);
}

TEST(CommandBuilder, WatermarkOverlayByPosition) {
  // Indexed by position: 1 to 9 run row by row from the top left to the bottom right, 5 pixels
  // from the edges they touch. On a picture 800 wide, a mark 100 wide at position 3 starts at 800
  // - 100 - 5 = 695. Positions 0 and 10 lie outside the grid and leave the overlay out, but the
  // movie part stays.
  const char *overlays[] = {
      "",
      "[watermark] overlay=x=5:y=5",
      "[watermark] overlay=x=main_w/2-overlay_w/2:y=5",
      "[watermark] overlay=main_w-overlay_w-5:5",
      "[watermark] overlay=5:main_h/2-overlay_h/2",
      "[watermark] overlay=main_w/2-overlay_w/2:main_h/2-overlay_h/2",
      "[watermark] overlay=main_w-overlay_w-5:main_h/2-overlay_h/2",
      "[watermark] overlay=5:main_h-overlay_h-5",
      "[watermark] overlay=main_w/2-overlay_w/2:main_h-overlay_h-5",
      "[watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5",
      "",
  };
  for (int position = 0; position <= 10; ++position)
    EXPECT_EQ(WatermarkFilterText("/home/u/w.png", position),
              std::string("movie=/home/u/w.png [watermark]; [in] ") + overlays[position] + " [out]")
        << "position " << position;
  // The drive colon of a path is escaped for the filter and again for the graph.
  EXPECT_EQ(WatermarkFilterText("C:/img/logo.png", 9),
            "movie=C\\\\:/img/logo.png [watermark]; [in] [watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5 "
            "[out]");
  // A blank needs no escape within the graph; the quotes around the whole filter take care of it
  // in the option text.
  EXPECT_EQ(WatermarkFilterText("/a b/w.png", 1),
            "movie=/a b/w.png [watermark]; [in] [watermark] overlay=x=5:y=5 [out]");
}

TEST(CommandBuilder, WatermarkNeedsAnExistingFile) {
  TTempFolder folder;
  const std::string image = folder.Path() + "/logo.ppm";
  // The same path is asked for before and after the file is written, so the answer has to come
  // from the disk at each call.
  EXPECT_EQ(BuildWatermarkFilter(image, 1), "");
  EXPECT_EQ(BuildWatermarkFilter("", 1), "");
  EXPECT_EQ(BuildWatermarkFilter(folder.Path(), 1), "") << "a folder is no image";
  WritePpm(image);
  EXPECT_EQ(BuildWatermarkFilter(image, 1), WatermarkFilterText(image, 1));
}

// A file name with the graph's and the option text's special characters reaches the "movie" filter
// unchanged: the option text splits into one -vf argument and the graph opens exactly that file.
TEST(CommandBuilder, WatermarkFileNameCannotChangeTheGraphOrTheOptions) {
  TTempFolder folder;
  // Between them the names hold the graph's separators and brackets, both kinds of quote, a colon,
  // an equals sign, a backslash before the extension and a piece that looks like an option.
  for (const std::string name : {"a b;c[1],d.ppm", "x'y:z=w.ppm", "q\"u -f null \\\".ppm", "end\\.ppm"}) {
    const std::string image = folder.Path() + "/" + name;
    WritePpm(image);
    TOutputChoices choices;
    choices.watermarkFilter = BuildWatermarkFilter(image, 5);
    ASSERT_FALSE(choices.watermarkFilter.empty()) << name;
    // Splitting has to undo the builder's quoting exactly, so that the argument after -vf equals
    // the filter text again.
    const std::vector<std::string> args = SplitArgs(BuildOutputOptions(choices));
    const auto vf = std::find(args.begin(), args.end(), "-vf");
    ASSERT_NE(vf, args.end()) << name;
    // Makes sure there is an argument after -vf before vf[1] is read.
    ASSERT_NE(vf + 1, args.end()) << name;
    EXPECT_EQ(vf[1], choices.watermarkFilter) << name;
    // The third name contains " -f null". Were its quote to end the quoted text early, -f would
    // turn up as an argument of its own.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-f"), 0) << name;

    AVFilterGraph *graph = avfilter_graph_alloc();
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    // Parsing also sets up the filters, and "movie" opens its file then, which is why WritePpm has
    // to write a real picture.
    ASSERT_GE(avfilter_graph_parse2(graph, vf[1].c_str(), &inputs, &outputs), 0) << name;
    std::set<std::string> filters;
    std::string opened;
    for (unsigned i = 0; i < graph->nb_filters; ++i) {
      filters.insert(graph->filters[i]->filter->name);
      if (std::string(graph->filters[i]->filter->name) == "movie") {
        uint8_t *value = nullptr;
        ASSERT_GE(av_opt_get(graph->filters[i]->priv, "filename", 0, &value), 0);
        opened = reinterpret_cast<char *>(value);
        // av_opt_get hands out an allocated string that the caller frees; opened has its own copy
        // by now.
        av_free(value);
      }
    }
    // Any further filter would mean that part of the file name was read as graph text.
    EXPECT_EQ(filters, (std::set<std::string>{"movie", "overlay"})) << name;
    EXPECT_EQ(opened, image);
    // The labels [in] and [out] stay unconnected, so parsing returns them in these two lists,
    // which belong to the caller and not to the graph.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    avfilter_graph_free(&graph);
  }
}

TEST(CommandBuilder, OutputNamesPerFormat) {
  // Indexed by format number. The prefix changes for the last two, and the size is used as given:
  // 801 stays odd here, unlike in the option texts.
  const char *names[] = {"LumoScreenRecorder-801-600.mp4", "LumoScreenRecorder-801-600.swf",
                         "LumoScreenRecorder-801-600.flv", "LumoScreenRecorder-801-600.wmv",
                         "LumoScreenRecorder-801-600.mkv", "VexaScreenRecorder-801-600.avi",
                         "VexaScreenRecorder-801-600.webm"};
  for (int format = 0; format < kOutputFormatCount; ++format)
    EXPECT_EQ(OutputBaseName(format, "801", "600") + OutputExtension(format), names[format]);
  // 7 is one past the last format and -1 one before the first; both are refused, not clamped.
  EXPECT_THROW(OutputExtension(7), std::out_of_range);
  EXPECT_THROW(OutputNamePrefix(-1), std::out_of_range);
}

TEST(CommandBuilder, FreeOutputPathCountsUpAndReusesFreedNames) {
  TTempFolder folder;
  const std::string base = OutputBaseName(ofMp4, "800", "600");
  // FreeOutputPath only finds a name, so the file is created here; otherwise the next call would
  // find the same name free.
  auto next = [&](const std::string &dir) {
    const std::string path = FreeOutputPath(dir, base, ".mp4", FileExists);
    std::ofstream(path) << "x";
    return path;
  };
  const std::string first = next(folder.Path());
  EXPECT_EQ(first, folder.Path() + "/LumoScreenRecorder-800-600_(new).mp4");
  // A slash at the end of the folder is not doubled.
  EXPECT_EQ(next(folder.Path() + "/"), folder.Path() + "/LumoScreenRecorder-800-600_(new_1).mp4");
  EXPECT_EQ(next(folder.Path()), folder.Path() + "/LumoScreenRecorder-800-600_(new_2).mp4");
  fs::remove(first);
  // The count starts over at each call: with the first file gone its name is free again, and the
  // call after that passes (new_1) and (new_2) to reach (new_3).
  EXPECT_EQ(next(folder.Path()), first);
  EXPECT_EQ(next(folder.Path()), folder.Path() + "/LumoScreenRecorder-800-600_(new_3).mp4");
}

TEST(CommandBuilder, FreeOutputPathDropsAnExtensionOfTheBaseName) {
  // Reports every name as free, so the first candidate is taken and the disk plays no part.
  const auto none = [](const std::string &) { return false; };
  EXPECT_EQ(FreeOutputPath("/v", "clip.avi", ".mp4", none), "/v/clip_(new).mp4");
  // The dot in the folder's name is no extension: only the base name is cut, so "/v.d" stays
  // whole.
  EXPECT_EQ(FreeOutputPath("/v.d", "clip", ".mp4", none), "/v.d/clip_(new).mp4");
}

}  // namespace
}  // namespace lumo
