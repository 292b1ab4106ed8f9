// One frame of the renderer front end on the null back end: a console's worth of 2D
// pictures, then a worldless scene with polygons and entities. The command list is
// written in place and reused, so a frame costs no allocation.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/rf_bench.h"

namespace {

const rendererExports_t *Renderer() { return BenchRenderer(); }

void BM_PicturesFrame(benchmark::State &state) {
  const rendererExports_t *re = Renderer();
  const int pictures = (int)state.range(0);
  const float color[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  for (auto _ : state) {
    re->BeginFrame(0);
    re->SetDrawColor(color);
    for (int i = 0; i < pictures; i++) {
      re->DrawStretchPic((float)(i % 80) * 8, (float)(i / 80) * 16, 8, 16, 0, 0, 1, 1, 0);
    }
    re->EndFrame(nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * pictures);
}
BENCHMARK(BM_PicturesFrame)->Arg(2000)->Arg(10000);

void BM_SceneFrame(benchmark::State &state) {
  const rendererExports_t *re = Renderer();
  for (auto _ : state) {
    re->BeginFrame(0);
    DrawTestScene(re);
    re->EndFrame(nullptr, nullptr);
  }
}
BENCHMARK(BM_SceneFrame);

}  // namespace

BENCHMARK_MAIN();
