// The effects' hot paths on the null back end: clipping a frame's sky triangles onto
// the cube sides, and mark fragments on a generated world.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "bench/rf_bench.h"
#include "renderer/rf_effects.h"

namespace {

// 500 sky triangles on a dome around the viewer, as a sky shader's batch would hold.
void BM_ClipSkyTriangles(benchmark::State &state) {
  BenchRenderer();
  static tessBatch_t batch;
  memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
  backEnd.viewParms.zFar = 4096.0f;
  // A strip along a spiral over the whole sphere: triangle t is vertexes t, t+1, t+2.
  const int triangles = 500;
  batch.numVertexes = triangles + 2;
  for (int i = 0; i < batch.numVertexes; i++) {
    const float y = (float)i * 0.35f, p = -1.5f + 3.0f * (float)i / (float)batch.numVertexes;
    float *v = batch.xyz[i];
    v[0] = 2000.0f * cosf(p) * cosf(y);
    v[1] = 2000.0f * cosf(p) * sinf(y);
    v[2] = 2000.0f * sinf(p);
    v[3] = 1.0f;
  }
  batch.numIndexes = 0;
  for (int t = 0; t < triangles; t++) {
    for (int k = 0; k < 3; k++) batch.indexes[batch.numIndexes++] = (uint32_t)(t + k);
  }
  for (auto _ : state) {
    RB_ClipSkyTriangles(&batch);
    int32_t mins[2], maxs[2];
    benchmark::DoNotOptimize(RB_SkySideRange(4, mins, maxs));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipSkyTriangles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
