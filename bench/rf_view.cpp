// A view's sorting and drawing: the radix sort of a full ring of random keys, and the
// back end's walk of 10,000 visible surfaces into batches on a back end that only
// counts its draws.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/rf_bench.h"
#include "renderer/rf_tess.h"
#include "renderer/rf_view.h"

namespace {

int64_t drawn;
void CountDraw(const struct tessBatch_s *batch, int32_t, qboolean) { drawn += batch->numVertexes; }

void BM_RadixSortFullRing(benchmark::State &state) {
  std::mt19937 rng(11);
  std::vector<drawSurf_t> keys(MAX_DRAWSURFS), work(MAX_DRAWSURFS);
  for (auto &k : keys) k.sort = rng();
  for (auto _ : state) {
    state.PauseTiming();  // only the sort is measured, not the fresh copy of the keys
    memcpy(work.data(), keys.data(), keys.size() * sizeof(drawSurf_t));
    state.ResumeTiming();
    R_RadixSort(work.data(), MAX_DRAWSURFS);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * MAX_DRAWSURFS);
}
BENCHMARK(BM_RadixSortFullRing)->Unit(benchmark::kMicrosecond);

// 10,000 four-point faces under 16 shaders, drawn whole by the device.
void BM_DrawTenThousandSurfaces(benchmark::State &state) {
  BenchRenderer();
  be.Draw = CountDraw;
  const int n = 10000;
  struct Face {
    faceSurface_t f;
    int32_t indexes[6];
    float points[4][8];
  };
  static std::vector<Face> faces(n);
  static shader_t shaders[16];
  for (int s = 0; s < 16; s++) {
    snprintf(shaders[s].name, sizeof(shaders[s].name), "bench%d", s);
    shaders[s].sortedIndex = 2000 + s;
    shaders[s].sort = 3;
    tr.sortedShaders[2000 + s] = &shaders[s];
  }
  std::vector<drawSurf_t> surfs(n);
  for (int i = 0; i < n; i++) {
    Face &face = faces[i];
    memset(&face, 0, sizeof(face));
    face.f.surfaceType = SF_FACE;
    face.f.numVerts = 4;
    face.f.numIndexes = 6;
    face.f.ofsIndexes = (int32_t)offsetof(Face, indexes);
    face.f.points = &face.points[0][0];
    const int order[6] = {0, 1, 2, 0, 2, 3};
    memcpy(face.indexes, order, sizeof(order));
    surfs[i].sort = ((uint32_t)(2000 + i * 16 / n) << 18) | ((uint32_t)WORLD_ENTITY_NUM << 6);
    surfs[i].surface = &face.f;
  }
  drawViewCommand_t cmd;
  memset(&cmd, 0, sizeof(cmd));
  cmd.commandId = RC_DRAW_VIEW;
  cmd.viewParms.viewport[2] = cmd.viewParms.viewport[3] = 64;
  cmd.drawSurfs = surfs.data();
  cmd.numDrawSurfs = n;
  for (auto _ : state) {
    RB_DrawView(&cmd);
  }
  benchmark::DoNotOptimize(drawn);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DrawTenThousandSurfaces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
