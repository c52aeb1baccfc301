// Hooks on a running task: video hooks with their bitmap and write-back, frame and audio hooks,
// the hook bits per pixel and processing modules through the option table.

#include <dlfcn.h>

#include <cstring>

#include "EncoderTestSupport.h"

namespace lumo::test {
namespace {

// Lossless, so equal pictures decode to equal hashes. The bit-exact comparisons below depend on
// that.
const char *const kLossless = "-c:v ffv1";

// Gives each test a clip of 0.4 s, which is 10 frames at 25 a second, and a directory for its
// output. Tests compare a hooked run with Baseline, or check what the hooks were given.
class FrameHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = SharedClip("hooks.mkv", 0.4);
    dir_ = TempDir();
  }
  // Runs one task synchronously; hooks as given.
  void Run(TFFEncoder &encoder, const std::string &output, TOutputOptions hooks,
           const std::string &options = kLossless) {
    // The options are this function's own copy, so the caller's record stays as it was. A fatal
    // assertion leaves only this helper, and the calling test goes on to its own checks.
    ASSERT_GE(AddJob(encoder, clip_, "", output, options, &hooks), 0);
    // With 0 the call returns when the task is over, as the next check requires. That is why the
    // tests can read their counters directly after Run.
    encoder.StartTask(0);
    ASSERT_TRUE(encoder.AllDone());
  }
  // Encodes the clip with the same options but no hooks, so that a difference in the hashes can
  // come only from a hook.
  std::vector<std::string> Baseline() {
    TFFEncoder encoder;
    TOutputOptions none;
    InitOutputOptions(&none);
    Run(encoder, dir_ + "/plain.mkv", none);
    return FrameHashes(dir_ + "/plain.mkv");
  }
  std::string clip_;
  std::string dir_;
};

TEST_F(FrameHooks, UpdateFalseLeavesFramesBitExact) {
  const std::vector<std::string> plain = Baseline();
  ASSERT_EQ(plain.size(), 10u);
  for (const bool update : {false, true}) {
    for (const bool input : {true, false}) {
      SCOPED_TRACE(std::string(input ? "input" : "output") + (update ? " update" : " no update"));
      TFFEncoder encoder;
      TOutputOptions hooks;
      InitOutputOptions(&hooks);
      (input ? hooks.VideoInputHook : hooks.VideoOutputHook) = true;
      int calls = 0;
      TVideoHookEvent draw = [&](void *, PHookInfo info) {
        // Counted before the comparison, so the first frame must carry number 1, not 0. The
        // counter starts afresh for each of the four combinations.
        ++calls;
        EXPECT_EQ(info->FrameNumber, calls);
        EXPECT_EQ(info->Bitmap->Width(), 160);
        EXPECT_EQ(info->Bitmap->Height(), 120);
        EXPECT_EQ(info->Bitmap->BitsPixel(), 32);
        // Update arrives as true, so a handler that leaves it alone has its drawing written back;
        // it must be cleared to discard the drawing.
        EXPECT_TRUE(info->Update);
        EXPECT_FALSE(info->StopHook);
        // Draws on the bitmap either way; only Update decides whether it counts.
        std::memset(info->Bitmap->ScanLine(10), 0xff, static_cast<size_t>(info->Bitmap->RowSize()) * 20);
        info->Update = update;
      };
      (input ? encoder.OnVideoInputHook : encoder.OnVideoOutputHook) = draw;
      const std::string out = dir_ + "/hooked.mkv";
      Run(encoder, out, hooks);
      EXPECT_EQ(calls, 10);
      const std::vector<std::string> hashes = FrameHashes(out);
      // Fatal, because the loop indexes both lists with the same counter.
      ASSERT_EQ(hashes.size(), plain.size());
      for (size_t i = 0; i < hashes.size(); ++i) {
        if (update) {
          EXPECT_NE(hashes[i], plain[i]) << i;
        } else {
          EXPECT_EQ(hashes[i], plain[i]) << i;
        }
      }
    }
  }
}

TEST_F(FrameHooks, StopHookOnTheFirstFrameMeansOneCall) {
  TFFEncoder encoder;
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.VideoInputHook = true;
  hooks.VideoOutputHook = true;
  int inputCalls = 0;
  int outputCalls = 0;
  encoder.OnVideoInputHook = [&](void *, PHookInfo info) {
    ++inputCalls;
    info->StopHook = true;
  };
  encoder.OnVideoOutputHook = [&](void *, PHookInfo) { ++outputCalls; };
  Run(encoder, dir_ + "/a.mkv", hooks);
  // Setting StopHook in the input hook ends that hook only: the output hook still sees all 10
  // frames.
  EXPECT_EQ(inputCalls, 1);
  EXPECT_EQ(outputCalls, 10);
}

TEST_F(FrameHooks, HandlerExceptionIsLoggedAndFrameStaysUnchanged) {
  const std::vector<std::string> plain = Baseline();
  TLogCapture log;
  TFFEncoder encoder;
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.VideoInputHook = true;
  // The bitmap is already blacked out and Update still true when the exception leaves the handler.
  // Unchanged frames therefore show that the exception itself discards the drawing.
  encoder.OnVideoInputHook = [&](void *, PHookInfo info) {
    std::memset(info->Bitmap->Bits(), 0, static_cast<size_t>(info->Bitmap->RowSize()) * info->Bitmap->Height());
    throw std::runtime_error("drawing failed");
  };
  Run(encoder, dir_ + "/a.mkv", hooks);
  EXPECT_TRUE(log.Contains("Error occurs VideoHook event: drawing failed"));
  // Compares the whole list, so the job must also have gone on to its last frame after the
  // exception.
  EXPECT_EQ(FrameHashes(dir_ + "/a.mkv"), plain);
}

TEST_F(FrameHooks, FrameHooksSeeThePicture) {
  TFFEncoder encoder;
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.FrameInputHook = true;
  hooks.FrameOutputHook = true;
  // Copies of the records, kept for their numbers; the Picture pointer is used only inside the
  // hook.
  std::vector<TFrameHookInfo> inputs;
  std::vector<TFrameHookInfo> outputs;
  encoder.OnFrameInputHook = [&](void *, PFrameHookInfo info) { inputs.push_back(*info); };
  encoder.OnFrameOutputHook = [&](void *, PFrameHookInfo info) {
    outputs.push_back(*info);
    // Black luma on the first row of what gets encoded.
    std::memset(info->Picture->data[0], 16, static_cast<size_t>(info->Width));
  };
  // Gray output from a YUV 4:2:0 clip makes the two hooks see different formats, one on each side
  // of the conversion. Raw video stores the bytes unchanged, so the value 16 can be found again in
  // the file.
  Run(encoder, dir_ + "/a.mkv", hooks, "-c:v rawvideo -pix_fmt gray -f nut");
  ASSERT_EQ(inputs.size(), 10u);
  ASSERT_EQ(outputs.size(), 10u);
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(inputs[i].FrameNumber, static_cast<int>(i) + 1);
    EXPECT_EQ(inputs[i].PixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(inputs[i].Width, 160);
    EXPECT_EQ(inputs[i].Height, 120);
    // Timestamps are in microseconds: 25 frames a second gives 40000 for each frame, so the third
    // frame has 80000.
    EXPECT_EQ(inputs[i].PTS, static_cast<int64_t>(i) * 40000);
    EXPECT_EQ(outputs[i].PixFmt, AV_PIX_FMT_GRAY8);
    EXPECT_EQ(outputs[i].FrameNumber, static_cast<int>(i) + 1);
  }
  // Cuts out the first row of the first frame and prints its bytes as decimal numbers. od pads
  // each number to a fixed width, hence the two spaces in the text searched for.
  const std::string firstRow =
      RunCommand("ffmpeg -nostdin -loglevel error -i '" + dir_ +
                 "/a.mkv' -frames:v 1 -vf crop=160:1:0:0 -f rawvideo -pix_fmt gray - | od -An -tu1 | head -1");
  EXPECT_NE(firstRow.find("16  16  16"), std::string::npos) << firstRow;
}

TEST_F(FrameHooks, AudioHooksGetTheSamples) {
  // Replaces the fixture's silent clip before Run reads the member.
  clip_ = SharedClip("hooks_audio.mkv", 0.4, true);
  TFFEncoder encoder;
  TOutputOptions hooks;
  InitOutputOptions(&hooks);
  hooks.AudioInputHook = true;
  hooks.AudioOutputHook = true;
  int64_t inputBytes = 0;
  int outputCalls = 0;
  encoder.OnAudioInputHook = [&](void *, int task, int64_t, uint8_t *sample, int size, int rate, int channels,
                                 AVSampleFormat format) {
    EXPECT_EQ(task, 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(format, AV_SAMPLE_FMT_S16);
    EXPECT_NE(sample, nullptr);
    // The samples may come in blocks of any size; only the sum is checked. 44100 samples a second
    // of 4 bytes each for 0.4 s make 70560 bytes, so none may be lost or passed twice.
    inputBytes += size;
  };
  encoder.OnAudioOutputHook = [&](void *, int, int64_t, uint8_t *, int size, int, int channels, AVSampleFormat format) {
    ++outputCalls;
    // Planar: one channel's plane.
    EXPECT_EQ(format, AV_SAMPLE_FMT_FLTP);
    // A float sample takes 4 bytes, so a plane holds a whole number of them.
    EXPECT_EQ(size % 4, 0);
    EXPECT_EQ(channels, 2);
  };
  Run(encoder, dir_ + "/a.mkv", hooks, "-c:v ffv1 -c:a libvorbis");
  // 0.4 s of 16-bit stereo.
  EXPECT_EQ(inputBytes, 44100 * 4 * 4 / 10);
  EXPECT_GT(outputCalls, 0);
}

TEST_F(FrameHooks, BitsPixelThroughOptionAndRecord) {
  {
    TLogCapture log;
    TFFEncoder encoder;
    ASSERT_EQ(encoder.AddTask(clip_), 0);
    TOutputOptions out;
    InitOutputOptions(&out);
    // The same bad value is given twice, here in the option text and below in the record.
    // SetOutput refuses both, before any task starts.
    out.FileOptions = std::string(kLossless) + " -VideoHookBitsPixel 12";
    EXPECT_LT(encoder.SetOutput(0, dir_ + "/b.mkv", &out), 0);
    EXPECT_TRUE(log.Contains("Invalid BitsPixel 12"));
  }
  {
    TFFEncoder encoder;
    ASSERT_EQ(encoder.AddTask(clip_), 0);
    TOutputOptions out;
    InitOutputOptions(&out);
    out.VideoHookBitsPixel = 12;
    EXPECT_LT(encoder.SetOutput(0, dir_ + "/c.mkv", &out), 0);
    EXPECT_EQ(encoder.LastErrorMessage, "Invalid BitsPixel 12");
  }
  // The remaining depths; 32, the one used without a setting, is checked by the bit-exact test
  // above.
  for (const int bits : {8, 15, 16, 24}) {
    TFFEncoder encoder;
    TOutputOptions hooks;
    InitOutputOptions(&hooks);
    hooks.VideoInputHook = true;
    // Zero is not among the depths, so a hook that never ran fails the comparison.
    int seen = 0;
    encoder.OnVideoInputHook = [&](void *, PHookInfo info) { seen = info->Bitmap->BitsPixel(); };
    Run(encoder, dir_ + "/d.mkv", hooks, std::string(kLossless) + " -VideoHookBitsPixel " + std::to_string(bits));
    EXPECT_EQ(seen, bits);
  }
}

TEST_F(FrameHooks, VhookModuleThroughTheOptionTable) {
  const std::vector<std::string> plain = Baseline();
  {
    TFFEncoder encoder;
    TOutputOptions hooks;
    InitOutputOptions(&hooks);
    // The module appends its text to the first row's string: the frame hook, which runs before
    // it, makes that string empty.
    hooks.FrameInputHook = true;
    encoder.OnFrameInputHook = [](void *, PFrameHookInfo info) { info->Picture->data[0][0] = 0; };
    // The bars separate the module's path from its arguments, and the quotes keep the space in the
    // first argument from splitting the option.
    Run(encoder, dir_ + "/echo.mkv", hooks, std::string(kLossless) + " -vhook \"" ECHO_MODULE "|first arg|second\"");
    const std::vector<std::string> hashes = FrameHashes(dir_ + "/echo.mkv");
    ASSERT_EQ(hashes.size(), plain.size());
    EXPECT_NE(hashes[0], plain[0]);
    // The module writes its text straight into the luma bytes, so the start of the raw first frame
    // can be read as characters.
    const std::string row = RunCommand("ffmpeg -nostdin -loglevel error -i '" + dir_ +
                                       "/echo.mkv' -frames:v 1 -f rawvideo -pix_fmt yuv420p - | head -c 40");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(row.rfind("[<first arg>,<second> 160 120 0", 0), 0u) << row;
    // RTLD_NOLOAD returns a handle only if the module is still in the process. Loading it anew
    // would give a copy that had recorded none of the run's events.
    void *module = dlopen(ECHO_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto events = reinterpret_cast<const char *(*)()>(dlsym(module, "EchoEvents"));
    ASSERT_NE(events, nullptr);
    // The release directly follows the configure with the same arguments, and it has happened by
    // the end of Run, while the encoder still exists.
    EXPECT_NE(std::string(events()).find("configure <first arg>,<second>;release <first arg>,<second>;"),
              std::string::npos)
        << events();
    // Gives back the reference that the dlopen above took.
    dlclose(module);
  }
  {
    TFFEncoder encoder;
    ASSERT_EQ(encoder.AddTask(clip_), 0);
    TOutputOptions out;
    InitOutputOptions(&out);
    out.FileOptions = std::string(kLossless) + " -vhook /nonexistent/module.so";
    // A module that cannot be loaded is reported when the output is set, not when the task runs.
    EXPECT_LT(encoder.SetOutput(0, dir_ + "/b.mkv", &out), 0);
    EXPECT_NE(encoder.LastErrorMessage.find("Failed to add video hook function: /nonexistent/module.so"),
              std::string::npos)
        << encoder.LastErrorMessage;
  }
}

}  // namespace
}  // namespace lumo::test
