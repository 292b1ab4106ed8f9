// Z_Malloc/Z_Free against the C library's calloc/free on a churn of mixed sizes: a
// ring of live blocks where each step frees the oldest and allocates a new one. The
// ratio is reported as a counter of one run that times both the same way.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "common/core/common.h"
#include "fuzz/support/harness.h"

namespace {

constexpr int kLive = 1024;
constexpr int kSizes[] = {12, 24, 40, 64, 100, 16, 200, 32, 500, 48, 1000, 20, 80, 2000, 8, 300};
constexpr int kSizeCount = (int)(sizeof(kSizes) / sizeof(kSizes[0]));

bool g_ready = [] {
  Fuzz_QuietPlatform();
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Cbuf_Init();
  Com_InitZoneMemory();
  return true;
}();

void *g_ring[kLive];

template <typename Alloc, typename Free>
void Churn(int steps, Alloc alloc, Free release) {
  for (int i = 0; i < kLive; i++) {
    g_ring[i] = alloc(kSizes[i % kSizeCount]);
  }
  for (int s = 0; s < steps; s++) {
    const int slot = s % kLive;
    release(g_ring[slot]);
    g_ring[slot] = alloc(kSizes[(s * 7 + 3) % kSizeCount]);
    benchmark::DoNotOptimize(g_ring[slot]);
  }
  for (int i = 0; i < kLive; i++) {
    release(g_ring[i]);
  }
}

void ZoneChurn(int steps) {
  Churn(steps, [](int n) { return Z_Malloc(n); }, [](void *p) { Z_Free(p); });
}

void CChurn(int steps) {
  Churn(steps, [](int n) { return calloc(1, (size_t)n); }, [](void *p) { free(p); });
}

void BM_ZoneMallocFree(benchmark::State &state) {
  for (auto _ : state) {
    ZoneChurn(10000);
  }
  state.SetItemsProcessed(state.iterations() * (10000 + kLive));
}

void BM_CMallocFree(benchmark::State &state) {
  for (auto _ : state) {
    CChurn(10000);
  }
  state.SetItemsProcessed(state.iterations() * (10000 + kLive));
}

double Nanos(const timespec &a, const timespec &b) {
  return (double)(b.tv_sec - a.tv_sec) * 1e9 + (double)(b.tv_nsec - a.tv_nsec);
}

void BM_ZoneOverMallocRatio(benchmark::State &state) {
  double ratio = 0;
  for (auto _ : state) {
    timespec a, b, c;
    clock_gettime(CLOCK_MONOTONIC, &a);
    CChurn(200000);
    clock_gettime(CLOCK_MONOTONIC, &b);
    ZoneChurn(200000);
    clock_gettime(CLOCK_MONOTONIC, &c);
    ratio = Nanos(b, c) / Nanos(a, b);
  }
  state.counters["zone_over_malloc"] = ratio;
}

}  // namespace

BENCHMARK(BM_ZoneMallocFree);
BENCHMARK(BM_CMallocFree);
BENCHMARK(BM_ZoneOverMallocRatio)->Iterations(10);

BENCHMARK_MAIN();
