// The encoder component's own costs: one short task from AddTask to the final terminate event,
// and the video input hook per frame (conversion into the bitmap and, with Update, back) on a
// 1280x720 clip written to the null muxer. Run by hand: build/bin/encoder_bench.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/MainThreadCall.h"
#include "encoder/FFEncode.h"

namespace {

using namespace lumo;

std::string Clip(const std::string &name, const std::string &size, double seconds) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  if (!std::filesystem::exists(path)) {
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + size +
                            ":rate=25:duration=" + std::to_string(seconds) + " -c:v ffv1 -pix_fmt yuv420p '" + path +
                            "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return path;
}

void RunTask(TFFEncoder &encoder, const std::string &input, const std::string &output, TOutputOptions *out,
             int threads) {
  bool final = false;
  encoder.OnTerminate = [&](void *, const TTerminateInfo &info) { final = final || info.TaskIndex == -1; };
  if (encoder.AddTask(input) != 0 || encoder.SetOutput(0, output, out) < 0) std::abort();
  encoder.StartTask(threads);
  while (!final) MainThreadCaller().WaitAndProcess(1);
  encoder.ClearTasks();
}

void BM_ShortTaskTurnaround(benchmark::State &state) {
  const std::string clip = Clip("lumo_bench_short.mkv", "160x120", 0.2);
  const std::string output = (std::filesystem::temp_directory_path() / "lumo_bench_short_out.mkv").string();
  TFFEncoder encoder;
  for (auto _ : state) {
    TOutputOptions out;
    InitOutputOptions(&out);
    out.FileOptions = "-c:v ffv1";
    RunTask(encoder, clip, output, &out, static_cast<int>(state.range(0)));
  }
}
BENCHMARK(BM_ShortTaskTurnaround)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// range(0): 0 no hook, 1 hook with Update false, 2 hook with Update true.
void BM_VideoInputHook720p(benchmark::State &state) {
  const std::string clip = Clip("lumo_bench_720p.mkv", "1280x720", 2);
  TFFEncoder encoder;
  const int mode = static_cast<int>(state.range(0));
  encoder.OnVideoInputHook = [mode](void *, PHookInfo info) { info->Update = mode == 2; };
  int64_t frames = 0;
  for (auto _ : state) {
    TOutputOptions out;
    InitOutputOptions(&out);
    out.VideoInputHook = mode > 0;
    out.FileOptions = "-f null -c:v rawvideo";
    RunTask(encoder, clip, "/dev/null", &out, 0);
    frames += 50;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoInputHook720p)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
