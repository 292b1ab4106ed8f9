// Loading a large world: 20,000 faces, 500 curved patches in 50 LoD groups that need
// stitching, 200 triangle soups and 64 lightmaps, on the recording back end, with the
// static world buffer built. The goal
// is a load under 250 ms.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/rf_bench.h"
#include "mapwriter.h"
#include "renderer/rf_bsp.h"
#include "tests/support/recbackend.h"

namespace {

std::vector<uint8_t> LargeMap() {
  mapwriter::Builder b;
  b.AddShader("textures/bench/wall", 0, 1);
  // 3334 boxes of six faces each
  for (int i = 0; i < 3334; i++) {
    const float lo[3] = {(float)(i % 60) * 80, (float)(i / 60) * 80, 0};
    const float hi[3] = {lo[0] + 40, lo[1] + 40, 40.0f + (float)(i % 7) * 8};
    b.AddBox(lo, hi, 0);
  }
  b.DrawBrushFaces();
  b.SetLightmaps(64);
  // 50 groups of ten patches in a row, each bent differently so that neighbours
  // subdivide differently and their shared edges need stitching
  for (int g = 0; g < 50; g++) {
    const float y0 = 6000.0f + g * 200;
    for (int p = 0; p < 10; p++) {
      mapwriter::DrawSurface d;
      d.surface.type = 2;
      d.surface.patchWidth = d.surface.patchHeight = 3;
      const float group[2][3] = {{0, y0, 0}, {640, y0 + 64, 64}};
      memcpy(d.surface.vectors, group, sizeof(group));
      for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
          mapwriter::DrawVert v;
          v.xyz[0] = p * 64.0f + c * 32;
          v.xyz[1] = y0 + r * 32;
          v.xyz[2] = (r == 1 ? 8.0f + (p % 4) * 12 : 0) + (c == 1 ? (float)(p % 3) * 10 : 0);
          d.verts.push_back(v);
        }
      }
      b.AddSurface(d);
    }
  }
  for (int s = 0; s < 200; s++) {
    mapwriter::DrawSurface d;
    d.surface.type = 3;
    for (int i = 0; i < 12; i++) {
      mapwriter::DrawVert v;
      v.xyz[0] = (float)(s * 20 + i % 4 * 5);
      v.xyz[1] = -100.0f - (float)(i / 4) * 5;
      v.xyz[2] = 10;
      d.verts.push_back(v);
    }
    for (int i = 0; i < 18; i++) d.indexes.push_back((i * 7) % 12);
    b.AddSurface(d);
  }
  const float grid[3] = {256, 256, 256};
  b.SetLightGrid(grid);
  b.SetEntities("{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"256 256 256\"\n}\n");
  return mapwriter::Serialize(b.Build(64, true));
}

// The core and the renderer on the recording back end, once: the benchmark body runs
// more than once.
const rendererExports_t *Start() {
  static const rendererExports_t *re = [] {
    refimports::Reset();
    recbackend::Reset();
    const rendererExports_t *exports = memscripts::BindRenderer(
        recbackend::Table(), [](rendererImports_t *imports) { imports->FS_ReadFile = BenchReadFile; });
    BenchMap() = LargeMap();
    return exports;
  }();
  return re;
}

void BM_LoadLargeWorld(benchmark::State &state) {
  const rendererExports_t *re = Start();
  for (auto _ : state) {
    state.PauseTiming();
    Hunk_Clear();
    recbackend::Rec().calls.clear();
    recbackend::Rec().uploads.clear();
    re->StartRegistration(nullptr);
    glConfig.numTextureUnits = 8;  // enough for the static world buffer
    state.ResumeTiming();
    re->LoadWorldMap("maps/bench.bsp");
  }
  state.counters["faces"] = trw.numFaces;
  state.counters["patches"] = trw.numMeshes;
  state.counters["MB"] = (double)BenchMap().size() / (1 << 20);
}
BENCHMARK(BM_LoadLargeWorld)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
