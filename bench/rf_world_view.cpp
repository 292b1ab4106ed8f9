// A view of a large generated world: 10,000 boxes on a floor, each with five drawn
// faces (50,000 surfaces, no bottoms), in a tree whose planes run between the boxes (one
// box a leaf, 10,000 leaves), walked, queued and sorted by R_RenderScene into the null
// back end's command list. The goal is a view under 2 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/rf_bench.h"
#include "mapwriter.h"
#include "renderer/rf_bsp.h"
#include "renderer/rf_view.h"

namespace {

std::vector<uint8_t> LargeMap() {
  mapwriter::Builder b;
  b.AddShader("textures/bench/wall", 0, 1);
  for (int i = 0; i < 10000; i++) {
    const float lo[3] = {(float)(i % 100) * 80, (float)(i / 100) * 80, 0};
    const float hi[3] = {lo[0] + 40, lo[1] + 40, 40.0f + (float)(i % 7) * 8};
    b.AddBox(lo, hi, 0);
  }
  b.DrawBrushFaces(-1, 0x2F);  // every side but the bottom (-z)
  b.SplitInGaps();
  return mapwriter::Serialize(b.Build(1, false));
}

const rendererExports_t *Start() {
  static const rendererExports_t *re = [] {
    refimports::Reset();
    const rendererExports_t *exports = memscripts::BindRenderer(
        RB_NullBackEnd(), [](rendererImports_t *imports) { imports->FS_ReadFile = BenchReadFile; });
    BenchMap() = LargeMap();
    exports->StartRegistration(nullptr);
    exports->LoadWorldMap("maps/bench.bsp");
    return exports;
  }();
  return re;
}

void BM_ViewOfALargeWorld(benchmark::State &state) {
  const rendererExports_t *re = Start();
  sceneDef_t s = refimports::FullScene(0);
  // From a corner above the boxes, looking along the diagonal over all of them.
  s.viewOrigin[0] = -200;
  s.viewOrigin[1] = -200;
  s.viewOrigin[2] = 300;
  const float c = 0.70710678f;
  s.viewAxis[0][0] = c;
  s.viewAxis[0][1] = c;
  s.viewAxis[1][0] = -c;
  s.viewAxis[1][1] = c;
  s.viewAxis[2][2] = 1;
  int64_t surfaces = 0;
  for (auto _ : state) {
    re->BeginFrame(0);
    re->RenderScene(&s);
    surfaces = tr.firstDrawView ? tr.firstDrawView->numDrawSurfs : 0;
    state.PauseTiming();
    re->EndFrame(nullptr, nullptr);
    state.ResumeTiming();
  }
  state.counters["leaves"] = trw.current ? trw.current->numNodes - trw.current->numInnerNodes : 0;
  state.counters["surfaces"] = trw.current ? trw.current->numSurfaces : 0;
  state.counters["visible"] = (double)surfaces;
}
BENCHMARK(BM_ViewOfALargeWorld)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
