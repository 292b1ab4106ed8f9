// Route queries on a generated level of 5,041 areas (71 x 71 cells, portal rows every
// ten rows): one query with no caches, the same query answered from its caches, and a
// server frame of 16 bots each asking for 10 goals with the caches warm (goal: a frame
// under 1 ms).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_route.h"
#include "fuzz/botlib_fuzz.h"

namespace {

constexpr int kFlags = TFLAG_WALK | TFLAG_AIR;
std::string aasFile;

int Open(const char *name, fileHandle_t *f, fsMode_t mode) {
  botfuzz::State &s = botfuzz::S();
  if (mode != FS_READ || std::string(name) != "maps/route5000.aas") {
    *f = 0;
    return -1;
  }
  s.fileData = (const unsigned char *)aasFile.data();
  s.fileSize = aasFile.size();
  s.filePos = 0;
  *f = 1;
  return (int)aasFile.size();
}

void Level() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  botfuzz::Init();
  botimport.FS_FOpenFile = Open;
  const std::vector<uint8_t> bytes = aaswriter::Serialize(aaswriter::BuildWorld(aaswriter::CatalogueLevel("route5000")), 0);
  aasFile.assign(bytes.begin(), bytes.end());
  AAS_Setup();
  if (AAS_LoadMap("route5000") != BL_OK) abort();
  AAS_StartFrame(0.1f);
  if (!AAS_Initialized() || aasworld.numClusters < 3) abort();
}

// Opposite corners: the route crosses every portal row.
void BM_TravelTimeCold(benchmark::State &state) {
  Level();
  const int from = 1, to = aasworld.numAreas - 1;
  for (auto _ : state) {
    state.PauseTiming();
    AAS_InitRoutingData();  // every cache gone
    state.ResumeTiming();
    const int t = AAS_AreaTravelTime(from, aasworld.areas[from].center, to, kFlags);
    if (!t) abort();
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_TravelTimeCold)->Unit(benchmark::kMillisecond);

void BM_TravelTimeWarm(benchmark::State &state) {
  Level();
  const int from = 1, to = aasworld.numAreas - 1;
  AAS_AreaTravelTime(from, aasworld.areas[from].center, to, kFlags);
  for (auto _ : state) {
    benchmark::DoNotOptimize(AAS_AreaTravelTime(from, aasworld.areas[from].center, to, kFlags));
  }
}
BENCHMARK(BM_TravelTimeWarm);

void BM_SixteenBotsTenGoalsAFrame(benchmark::State &state) {
  Level();
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> area(1, aasworld.numAreas - 1);
  int bots[16], goals[16][10];
  for (int b = 0; b < 16; b++) {
    bots[b] = area(rng);
    for (int &g : goals[b]) g = area(rng);
  }
  auto frame = [&] {
    int sum = 0;
    for (int b = 0; b < 16; b++) {
      for (int g : goals[b]) sum += AAS_AreaTravelTime(bots[b], aasworld.areas[bots[b]].center, g, kFlags);
    }
    return sum;
  };
  frame();  // warm
  for (auto _ : state) benchmark::DoNotOptimize(frame());
  state.SetItemsProcessed(state.iterations() * 160);
  state.counters["cache_bytes"] = AAS_RoutingCacheBytes();
}
BENCHMARK(BM_SixteenBotsTenGoalsAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
