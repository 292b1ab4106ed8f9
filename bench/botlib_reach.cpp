// The reachability computation on generated levels of 500, 1,600 and 5,000 cells
// (a grid of 64-unit cells whose floors rise and fall in steps of 8 to 32 units, so
// walks, steps, barriers and drops all occur): the processor time of the whole
// computation, and the longest single frame's slice (goal: under 5 ms at every size,
// well inside a server frame).
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "botlib/be_aas_reachability.h"
#include "fuzz/botlib_fuzz.h"

namespace {

std::string aasFile;

int Open(const char *name, fileHandle_t *f, fsMode_t mode) {
  botfuzz::State &s = botfuzz::S();
  if (mode != FS_READ || std::string(name) != "maps/reach.aas") {
    *f = 0;
    return -1;
  }
  s.fileData = (const unsigned char *)aasFile.data();
  s.fileSize = aasFile.size();
  s.filePos = 0;
  *f = 1;
  return (int)aasFile.size();
}

void NoHit(botTrace_t *t, const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int) {
  memset(t, 0, sizeof(*t));
  t->fraction = 1;
  memcpy(t->endPos, end, sizeof(vec3_t));
}

double CpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void MakeLevel(int width, int height) {
  aaswriter::Level l;
  l.name = "reach";
  l.cellSize = 64;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      aaswriter::Cell c;
      c.x = x;
      c.y = y;
      c.floor = 8.0f * ((x * 7 + y * 3) % 5);
      c.ceiling = 192;
      l.cells.push_back(c);
    }
  }
  aaswriter::World w = aaswriter::BuildWorld(l);
  w.reachability.clear();
  for (aasAreaSettings_t &s : w.settings) s.firstReachableArea = s.numReachableAreas = 0;
  const std::vector<uint8_t> bytes = aaswriter::Serialize(w, 0);
  aasFile.assign(bytes.begin(), bytes.end());
}

void BM_ReachabilityComputation(benchmark::State &state) {
  botfuzz::Init();
  botimport.FS_FOpenFile = Open;
  botimport.Trace = NoHit;
  botimport.PointContents = [](const vec3_t) { return 0; };
  MakeLevel((int)state.range(0), (int)state.range(1));
  double longest = 0, total = 0;
  int frames = 0, reach = 0, longestAt = 0;
  for (auto _ : state) {
    AAS_Setup();
    if (AAS_LoadMap("reach") != BL_OK) abort();
    longest = total = 0;
    frames = 0;
    for (;;) {
      const double t0 = CpuMs();
      const int more = AAS_ContinueReachability();
      const double t = CpuMs() - t0;
      if (!more) break;
      total += t;
      if (t > longest) {
        longest = t;
        longestAt = frames;
      }
      frames++;
    }
    reach = aasworld.reachabilitySize - 1;
    AAS_Shutdown();
  }
  state.counters["areas"] = (double)(state.range(0) * state.range(1));
  state.counters["reachabilities"] = reach;
  state.counters["frames"] = frames;
  state.counters["cpu_total_ms"] = total;
  state.counters["longest_frame_ms"] = longest;
  // the last frame is the one that runs the whole-map passes and stores
  state.counters["longest_is_storing"] = longestAt == frames - 1;
}
BENCHMARK(BM_ReachabilityComputation)
    ->Args({25, 20})
    ->Args({40, 40})
    ->Args({100, 50})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
