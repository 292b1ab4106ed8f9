// Building the collision form of a large curved patch, and box and point traces across
// it per second.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/cm_bench.h"
#include "common/collision/cm_local.h"
#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "mapwriter.h"

namespace {

// A 9 x 9 saddle over 1024 x 1024 units that refines to 512 facets.
std::vector<float> &SaddlePoints() {
  static std::vector<float> pts;
  if (pts.empty()) {
    const float w = 256, kx = 0.012f, ky = 0.025f;
    // Gives the height of control point n along one axis for the parabola k * x * x. Even points
    // lie on the curve; odd ones are the Bezier middle points, where the tangents of the two
    // neighbours meet at k * x0 * x1. With k = 0.012, n = 2 has x0 = -256 and height 786.4, while
    // n = 1 lies between -512 and -256 and gets 1572.9.
    auto f = [w](float k, int n) {
      const float x0 = (n / 2) * w - 2 * w, x1 = x0 + w;
      return n & 1 ? k * x0 * x1 : k * x0 * x0;
    };
    for (int j = 0; j < 9; j++) {
      for (int i = 0; i < 9; i++) {
        pts.insert(pts.end(), {i * w / 2 - 2 * w, j * w / 2 - 2 * w, f(kx, i) - f(ky, j)});
      }
    }
  }
  return pts;
}

void Init() {
  static bool done;
  if (done) return;
  done = true;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "128");
}

void BM_GeneratePatchFacets(benchmark::State &state) {
  Init();
  const auto &src = SaddlePoints();
  vec3_t pts[81];
  for (int v = 0; v < 81; v++) {
    for (int k = 0; k < 3; k++) pts[v][k] = src[v * 3 + k];
  }
  for (auto _ : state) {
    // Frees what the previous pass took from the hunk, which would otherwise fill up.
    Hunk_Clear();
    benchmark::DoNotOptimize(CM_GeneratePatchFacets(9, 9, pts));
  }
}
BENCHMARK(BM_GeneratePatchFacets)->Unit(benchmark::kMillisecond);

void BM_TraceAcrossPatch(benchmark::State &state) {
  Init();
  mapwriter::Builder b;
  const int solid = b.AddShader("textures/base/solid", 0, CONTENTS_SOLID);
  b.AddPatch(solid, 9, 9, SaddlePoints());
  static std::vector<uint8_t> bytes;
  bytes = mapwriter::Serialize(b.Build());
  BenchLoadClipMap(bytes);
  const float s = (float)state.range(0);
  // Range 0 gives a box of no size, a point trace; 16 gives a cube 32 units wide.
  const vec3_t mins = {-s, -s, -s}, maxs = {s, s, s};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> xy(-500, 500);
  std::vector<float> starts;
  for (int n = 0; n < 1024; n++) starts.insert(starts.end(), {xy(rng), xy(rng)});
  size_t n = 0;
  for (auto _ : state) {
    // The mask works as a wrap because 1024 is a power of two.
    const float *p = &starts[(n++ & 1023) * 2];
    // The patch's heights stay between about -6554 and 3146, so each trace starts above it and
    // ends below it. Swapping x and y slants the line.
    const vec3_t a = {p[0], p[1], 9000}, e = {p[1], p[0], -9000};
    traceResult_t t;
    CM_TraceBox(&t, a, e, mins, maxs, 0, -1, false);
    benchmark::DoNotOptimize(t.fraction);
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_TraceAcrossPatch)->Arg(0)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
