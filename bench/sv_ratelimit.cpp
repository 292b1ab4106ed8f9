// The cost of rationing one connectionless request: the address lookup and the
// leaky-bucket test, with the table nearly empty, with all 16384 records busy (a
// flood from that many addresses), and for a stranger turned away by a full pool.
#include <benchmark/benchmark.h>

#include <cstring>

#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "server/sv_local.h"

namespace {

int g_clock = 1000;
int BenchClock(void) { return g_clock; }

bool g_ready = [] {
  Fuzz_QuietPlatform();
  Sys_SetTestClock(BenchClock);
  return true;
}();

netadr_t Nth(int n) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = ADR_IP;
  a.ip[0] = 10;
  a.ip[1] = (byte)(n >> 16);
  a.ip[2] = (byte)(n >> 8);
  a.ip[3] = (byte)n;
  return a;
}

void BM_RateLimitFewAddresses(benchmark::State &state) {
  SV_ResetRateLimits();
  int n = 0;
  for (auto _ : state) {
    const netadr_t a = Nth(n++ & 63);
    benchmark::DoNotOptimize(SV_RateLimitAddress(&a, 10, 1000));
  }
}
BENCHMARK(BM_RateLimitFewAddresses);

void BM_RateLimitFullPool(benchmark::State &state) {
  SV_ResetRateLimits();
  for (int i = 0; i < 16384; i++) {
    const netadr_t a = Nth(i);
    SV_RateLimitAddress(&a, 10, 1000);
  }
  int n = 0;
  for (auto _ : state) {
    const netadr_t a = Nth((n++ * 7919) & 16383);
    benchmark::DoNotOptimize(SV_RateLimitAddress(&a, 10, 1000));
  }
}
BENCHMARK(BM_RateLimitFullPool);

void BM_RateLimitStrangerAtFullPool(benchmark::State &state) {
  SV_ResetRateLimits();
  for (int i = 0; i < 16384; i++) {
    const netadr_t a = Nth(i);
    SV_RateLimitAddress(&a, 10, 1000);
  }
  const netadr_t stranger = Nth(1 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SV_RateLimitAddress(&stranger, 10, 1000));
  }
}
BENCHMARK(BM_RateLimitStrangerAtFullPool);

}  // namespace

BENCHMARK_MAIN();
