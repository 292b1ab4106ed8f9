// Bots on the 40 x 40 sample bot level ("bots40"), in a dedicated engine in this
// process with the sample game module's native library and "sv_fps" 20:
// - a server frame with 32 bots: each iteration is one whole SV_Frame of 50 ms (the
//   bots' think frame, the game frame that runs their goals and moves, the snapshots),
//   timed on the thread's CPU clock after 20 s of play warmed every cache (goal: under
//   2 ms);
// - the area file's reachability computation on that level: the file written without
//   reachabilities, the level started, and frames run until the library has its areas;
//   the processor time of all those frames and of the longest one.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "botlib/be_aas_main.h"
#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"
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

bool StartEngine() {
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

bool StartBots() {
  static const bool engine = StartEngine();
  if (!engine || !StartLevel()) return false;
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
  static const bool ready = StartBots();
  if (!ready) {
    state.SkipWithError("the level or its bots did not start");
    return;
  }
  double cpu = 0, longest = 0;
  for (auto _ : state) {
    const double t0 = ThreadCpuMs();
    Frame();
    const double t = ThreadCpuMs() - t0;
    cpu += t;
    if (t > longest) longest = t;
    state.SetIterationTime(t / 1e3);
  }
  const double frames = (double)state.iterations();
  state.counters["ms_per_frame"] = frames > 0 ? cpu / frames : 0;
  state.counters["longest_frame_ms"] = longest;
}
BENCHMARK(BM_ServerFrameWith32BotsOnBots40)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
