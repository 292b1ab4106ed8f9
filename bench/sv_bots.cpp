// Bots on the 40 x 40 sample bot level ("bots40"), in a dedicated engine in this
// process with the sample game module's native library and "sv_fps" 20:
// - a server frame with 32 bots: each iteration is one whole SV_Frame of 50 ms (the
//   bots' think frame, the game frame that runs their goals and moves, the snapshots),
//   timed on the thread's CPU clock after 20 s of play warmed every cache (goal: under
//   2 ms); "bot_speed" shows the bots were running all the while (about 316 units a
//   second at the module's full stick);
// - the area file's reachability computation on that level: the file written without
//   reachabilities, the level started, and frames run until the library has its areas;
//   the processor time of all those frames and of the longest one (the map's own load
//   is outside).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "aaswriter.h"
#include "botlib/be_aas_main.h"
#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "api/game_abi.h"
#include "server/sv_local.h"

namespace {

constexpr int kBots = 32;
constexpr int kFrameMsec = 50;

int g_clock = 1000;
int BenchClock(void) { return g_clock; }
void BenchSleep(int) {}
std::string g_home;

double ThreadCpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

void Frame() {
  g_clock += kFrameMsec;
  SV_Frame(kFrameMsec);
}

// Runs frames until the library has the level's areas; the frames it took, or -1.
int FramesUntilAreas(double *cpuTotal = nullptr, double *longest = nullptr) {
  for (int i = 0; i < 20000; i++) {
    if (aasworld.initialized) return i;
    const double t0 = ThreadCpuMs();
    Frame();
    const double t = ThreadCpuMs() - t0;
    if (cpuTotal) *cpuTotal += t;
    if (longest && t > *longest) *longest = t;
  }
  return -1;
}

bool StartEngineOnce() {
  Fuzz_QuietPlatform();
  Sys_SetTestClock(BenchClock);
  Com_SetFrameSleepHook(BenchSleep);
  char home[] = "/tmp/dv_bench_bots_XXXXXX";
  if (!mkdtemp(home)) return false;
  g_home = home;
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set sv_pure 0 "
           "+set com_hunkMegs 128 +set com_zoneMegs 96 +set dedicated 1 +set sv_maxclients 40 "
           "+set bot_enable 1 +set sv_fps 20",
           DV_BINARY_DIR, home);
  Com_Init(commandLine);
  Cvar_Set("vm_game", "0");
  return true;
}

// One engine for both benchmarks.
bool StartEngine() {
  static const bool started = StartEngineOnce();
  return started;
}

bool StartLevel() {
  Cmd_ExecuteString("map bots40");
  if (level.state != LEVEL_RUNNING) {
    fprintf(stderr, "sv_bots: the level bots40 did not start\n");
    return false;
  }
  if (FramesUntilAreas() < 0) {
    fprintf(stderr, "sv_bots: the bot library never had the level's areas\n");
    return false;
  }
  return true;
}

// A fresh level with 32 bots after 20 s of play. The sample module does not bring
// items back, so each run starts again: its bots still have items to run to.
bool StartBots() {
  if (!StartEngine()) return false;
  Cmd_ExecuteString("killserver");
  if (!StartLevel()) return false;
  for (int i = 0; i < kBots; i++) {
    Cmd_ExecuteString(i % 2 ? "addbot rook 5" : "addbot nova 4");
    Frame();
  }
  int bots = 0;
  for (int i = 0; i < SV_ClientCount(); i++) {
    bots += svs.clients[i].state == CS_ACTIVE &&
            svs.clients[i].netchan.remoteAddress.type == ADR_BOT;
  }
  if (bots != kBots) {
    fprintf(stderr, "sv_bots: %d bots in the game, not %d\n", bots, kBots);
    return false;
  }
  for (int i = 0; i < 20000 / kFrameMsec; i++) Frame();
  return true;
}

void BM_ServerFrameWith32BotsOnBots40(benchmark::State &state) {
  if (!StartBots()) {
    state.SkipWithError("the level or its bots did not start");
    return;
  }
  double cpu = 0, longest = 0, moved = 0;
  for (auto _ : state) {
    float before[MAX_GAME_CLIENTS][2];
    for (int i = 0; i < SV_ClientCount() && i < MAX_GAME_CLIENTS; i++) {
      memcpy(before[i], SV_PlayerStateForClient(i)->origin, sizeof(before[i]));
    }
    const double t0 = ThreadCpuMs();
    Frame();
    const double t = ThreadCpuMs() - t0;
    cpu += t;
    if (t > longest) longest = t;
    state.SetIterationTime(t / 1e3);
    for (int i = 0; i < SV_ClientCount() && i < MAX_GAME_CLIENTS; i++) {
      if (svs.clients[i].state != CS_ACTIVE) continue;
      const float *o = SV_PlayerStateForClient(i)->origin;
      moved += std::hypot(o[0] - before[i][0], o[1] - before[i][1]);
    }
  }
  const double frames = (double)state.iterations();
  state.counters["ms_per_frame"] = frames > 0 ? cpu / frames : 0;
  // that the bots are on their way: units a second each, across the floor
  state.counters["bot_speed"] = frames > 0 ? moved / kBots / (frames * kFrameMsec / 1000.0) : 0;
  state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_ServerFrameWith32BotsOnBots40)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(2000);

// The level's area file again, without reachabilities, in the home, where the server
// looks first; it carries the checksum of the sample content's file (the same map).
bool WriteAreasWithoutReachabilities() {
  std::ifstream in(std::string(DV_BINARY_DIR) + "/yxdv4/maps/bots40.aas", std::ios::binary);
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (sample.size() < 12) return false;
  int32_t checksum;
  memcpy(&checksum, sample.data() + 8, 4);  // a version-4 header is plain, little-endian
  aaswriter::World world = aaswriter::BuildWorld(aaswriter::BotLevel("bots40"));
  aaswriter::DropReachabilities(world);
  const std::vector<uint8_t> bytes = aaswriter::Serialize(world, checksum);
  std::filesystem::create_directories(g_home + "/yxdv4/maps");
  std::ofstream out(g_home + "/yxdv4/maps/bots40.aas", std::ios::binary | std::ios::trunc);
  out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
  return (bool)out;
}

void BM_ReachabilityComputationOnBots40(benchmark::State &state) {
  if (!StartEngine()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  double total = 0, longest = 0;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // the library stores what it computed over the file: each run starts from none
    if (!WriteAreasWithoutReachabilities()) {
      state.SkipWithError("can't write the area file");
      return;
    }
    // a level of its own: no bots from the frame benchmark think while it computes
    Cmd_ExecuteString("killserver");
    Cmd_ExecuteString("map bots40");
    state.ResumeTiming();
    total = longest = 0;
    frames = FramesUntilAreas(&total, &longest);
    if (frames < 0 || level.state != LEVEL_RUNNING) {
      state.SkipWithError("the computation did not finish");
      return;
    }
  }
  state.counters["areas"] = aasworld.numAreas;
  state.counters["reachabilities"] = aasworld.reachabilitySize - 1;
  state.counters["frames"] = frames;
  state.counters["cpu_total_ms"] = total;
  state.counters["longest_frame_ms"] = longest;
  std::filesystem::remove(g_home + "/yxdv4/maps/bots40.aas");
}
BENCHMARK(BM_ReachabilityComputationOnBots40)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
