// Cost of the video overlays per frame, the work the video hook adds to every captured frame:
// caption and clock on a 1920 x 1080 32-bit frame, with and without background boxes, and the
// palette layout that draws on a copy. Needs a display for the fonts (run under scripts/test-env).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>

#include "recorder/Overlays.h"

namespace lumo {
namespace {

void DrawBoth(benchmark::State &state, TPixelLayout layout, bool boxes) {
  THookBitmap bitmap;
  bitmap.SetPixelLayout(layout);
  bitmap.SetSize(1920, 1080);
  std::fill_n(bitmap.Bits(), static_cast<size_t>(bitmap.RowSize()) * bitmap.Height(), uint8_t{0x40});
  const std::string text = "Lumo Screen Recorder", prefix = "Recording";
  const QFont font("DejaVu Sans", 24);
  const TOverlayView caption{true, &text, &font, 0xFFFFFF, boxes, 0x000000, 9};
  const TOverlayView clock{true, &prefix, &font, 0x00FFFF, boxes, 0x000000, 1};
  TOverlayPlacements placements;
  int frame = 1;
  for (auto _ : state) {
    DrawVideoOverlays(bitmap, frame++, caption, clock, placements, [] { return QTime::currentTime(); });
    benchmark::DoNotOptimize(bitmap.Bits());
  }
}

void BM_Overlays32(benchmark::State &state) {
  DrawBoth(state, TPixelLayout::pf32bit, false);
}
void BM_Overlays32Boxes(benchmark::State &state) {
  DrawBoth(state, TPixelLayout::pf32bit, true);
}
void BM_Overlays8Palette(benchmark::State &state) {
  DrawBoth(state, TPixelLayout::pf8bit, false);
}
BENCHMARK(BM_Overlays32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Overlays32Boxes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Overlays8Palette)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumo

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
