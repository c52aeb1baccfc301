// Setup cost of one recording job before it runs: opening a 640x480 A/V input, opening the
// recorder's mp4 output with its streams, and building the two simple filter graphs (scaler,
// pixel format, resampler). Run by hand: build/bin/file_setup_bench.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/FFmpegOpt.h"

namespace {

// Times the stages of preparing a transcoding job without running it. A thin subclass of the
// engine's option class wraps the open calls, and each iteration makes a new job, so no iteration
// reuses streams opened by an earlier one. The clip comes from Folder(), called before each timing
// loop, so making it is not measured. The two output benchmarks differ just in the filter graph
// step; subtracting one from the other gives the cost of the graphs.
class TBenchTranscoder : public lumo::TCustomFFmpegOpt {
 public:
  TBenchTranscoder() { BuildOptionTable(); }
  // Teardown runs against the order of setup: graphs, then outputs, then inputs, so an object goes
  // before those it was built on.
  ~TBenchTranscoder() override {
    FilterGraphs.clear();
    OutputStreams.clear();
    OutputFiles.clear();
    InputStreams.clear();
    InputFiles.clear();
  }
  int Input(const std::string &options, const std::string &name) {
    lumo::TFileOptions o;
    InitFileOptions(o);
    const int ret = OpenInput(o, options, name, "");
    // Freed before the result is returned, so a failed open releases the options too.
    FreeFileOptions(o);
    return ret;
  }
  int Output(const std::string &options, const std::string &name) {
    lumo::TFileOptions o;
    InitFileOptions(o);
    const int ret = OpenOutput(o, options, false, name, "");
    FreeFileOptions(o);
    return ret;
  }

 protected:
  int VHook(lumo::TFileOptions *, const std::string &, const std::string &) override { return 0; }
  void SetVideoHookBitsPixel(int) override {}
};

const std::string &Folder() {
  // Initialised once per process, by the first benchmark that asks. If ffmpeg fails, the throw
  // leaves the static uninitialised and the next call tries again.
  static const std::string folder = [] {
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir = (std::filesystem::temp_directory_path() / "lumo-file-setup-bench").string();
    std::filesystem::create_directories(dir);
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=2 -f lavfi "
        "-i sine=sample_rate=44100:duration=2 -c:v mpeg4 -c:a aac -ac 2 " +
        dir + "/in.mkv";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("could not make the input");
    return dir;
  }();
  return folder;
}

// 800x600 differs from the 640x480 clip, so the video graph has real scaling to do.
const char kOutputText[] =
    " -c:v mpeg4 -c:a aac -s 800x600 -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 "
    "-vsync 1 ";

void BM_OpenInput(benchmark::State &state) {
  const std::string input = Folder() + "/in.mkv";
  for (auto _ : state) {
    // Construction, the option table and destruction count here, unlike in the output benchmarks.
    TBenchTranscoder job;
    if (job.Input("", input) < 0) state.SkipWithError("input");
  }
}
BENCHMARK(BM_OpenInput)->Unit(benchmark::kMicrosecond);

void BM_OpenOutputWithGraphs(benchmark::State &state) {
  const std::string input = Folder() + "/in.mkv";
  const std::string output = Folder() + "/out.mp4";
  for (auto _ : state) {
    state.PauseTiming();
    // On the heap so that reset() below destroys the job while the timer is paused; a local object
    // would be torn down after ResumeTiming.
    auto job = std::make_unique<TBenchTranscoder>();
    if (job->Input("", input) < 0) state.SkipWithError("input");
    state.ResumeTiming();
    if (job->Output(kOutputText, output) < 0) state.SkipWithError("output");
    for (auto &ost : job->OutputStreams) {
      lumo::TGraphRec *fg = job->CreateSimpleGraph(job->InputStreams[ost->SourceIndex].get(), ost.get());
      if (job->ConfigureFilterGraph(*fg) < 0) state.SkipWithError("graph");
    }
    state.PauseTiming();
    job.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenOutputWithGraphs)->Unit(benchmark::kMicrosecond);

void BM_OpenOutput(benchmark::State &state) {
  const std::string input = Folder() + "/in.mkv";
  const std::string output = Folder() + "/out2.mp4";
  for (auto _ : state) {
    state.PauseTiming();
    auto job = std::make_unique<TBenchTranscoder>();
    if (job->Input("", input) < 0) state.SkipWithError("input");
    state.ResumeTiming();
    if (job->Output(kOutputText, output) < 0) state.SkipWithError("output");
    state.PauseTiming();
    job.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenOutput)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
