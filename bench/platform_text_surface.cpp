// The creation of the two text surfaces a strip chart or ortho makes, and drawing an edge label.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text_surface.h"

namespace cg {
namespace {

void BM_CreateEdgeAndHeaderSurfaces(benchmark::State& state) {
  std::string error;
  for (auto _ : state) {
    auto edge = TextSurface::Create(64, 160, 18, -900, 300, "Arial", error);
    auto header = TextSurface::Create(1728, 60, 32, 0, 300, "Arial", error);
    benchmark::DoNotOptimize(edge);
    benchmark::DoNotOptimize(header);
  }
}
BENCHMARK(BM_CreateEdgeAndHeaderSurfaces)->Unit(benchmark::kMillisecond);

void BM_DrawEdgeBlock(benchmark::State& state) {
  std::string error;
  auto edge = TextSurface::Create(64, 160, 18, -900, 300, "Arial", error);
  for (auto _ : state) {
    edge->Clear();
    int x = 54;
    for (const char* line : {"N 45\xB0 59' 60\"", "W 120\xB0 30' 00\"", "12:34:56"}) {
      edge->DrawText(x, 159, line, TextHAlign::kRight, TextVAlign::kTop);
      x -= edge->CellHeight();
    }
    benchmark::DoNotOptimize(edge->Bits().data());
  }
}
BENCHMARK(BM_DrawEdgeBlock);

}  // namespace
}  // namespace cg
