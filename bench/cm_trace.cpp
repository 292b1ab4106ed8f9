// Traces per second through a generated map of a few thousand brushes, and map load
// time per megabyte.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/cm_bench.h"
#include "common/collision/cm_local.h"
#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "mapwriter.h"

namespace {

// Generates a reproducible random map of 4000 brushes, then times point traces, box traces and the
// loading of the map itself. The map bytes are built on first use, together with the engine core,
// and kept for all later runs. Each trace benchmark loads them as the clip map before its loop,
// while the load benchmark repeats just that step.
std::vector<uint8_t> &BigMap() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    Fuzz_QuietPlatform();
    Harness_InitCore("64", "256");
    std::mt19937 rng(7);
    mapwriter::Builder b;
    const int solid = b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
    for (int n = 0; n < 4000; n++) {
      float lo[3], hi[3];
      for (int i = 0; i < 3; i++) {
        lo[i] = (float)(int)(rng() % 8000) - 4000;
        hi[i] = lo[i] + 8 + (float)(rng() % 120);
      }
      // Every sixth box is cut by a sloping plane. The normal has length 1 (0.36 + 0.64), and the
      // distance is that of the box's centre, so the plane always passes through the brush.
      if (n % 6 == 0) {
        b.AddCutBox(lo, hi, solid, {{{0.6f, 0, 0.8f}, 0.6f * (lo[0] + hi[0]) / 2 + 0.8f * (lo[2] + hi[2]) / 2}});
      } else {
        b.AddBox(lo, hi, solid);
      }
    }
    bytes = mapwriter::Serialize(b.Build(4, true));
  }
  return bytes;
}

void Load() {
  const auto &bytes = BigMap();
  BenchLoadClipMap(bytes);
}

void Traces(benchmark::State &state, bool box) {
  Load();
  std::mt19937 rng(11);
  // 12,288 floats make 2048 segments of six, a start and an end, which the loop reuses in turn.
  std::vector<float> pts(3 * 4096);
  for (auto &v : pts) v = (float)(int)(rng() % 8400) - 4200;
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  size_t i = 0;
  for (auto _ : state) {
    const float *s = &pts[(i % 2048) * 6];
    vec3_t e = {s[3], s[4], s[5]};
    // segments of a few hundred units, like movement and weapon traces
    for (int k = 0; k < 3; k++) e[k] = s[k] + (e[k] - s[k]) * 0.08f;
    traceResult_t t;
    CM_TraceBox(&t, s, e, box ? mins : nullptr, box ? maxs : nullptr, 0, CONTENTS_SOLID, false);
    benchmark::DoNotOptimize(t.fraction);
    i++;
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

void BM_PointTrace(benchmark::State &state) { Traces(state, false); }
void BM_BoxTrace(benchmark::State &state) { Traces(state, true); }

void BM_MapLoad(benchmark::State &state) {
  // Fetching the map here keeps its generation out of the timed loop.
  const auto &bytes = BigMap();
  for (auto _ : state) Load();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
  state.counters["map_MB"] = (double)bytes.size() / (1 << 20);
}

}  // namespace

BENCHMARK(BM_PointTrace);
BENCHMARK(BM_BoxTrace);
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
