// The console's two hot paths on a 1920x1080 window: printing (every text the engine
// prints passes through Con_Print into four scroll-back tabs) and drawing a full
// console into the null renderer, with the renderer's call log and without it (the
// log's number formatting costs more than the drawing). Goals: 100,000 printed lines
// of 80 characters under 100 ms; a full console drawn in under 1 ms per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "renderer/renderer_standin.h"

void Con_Print(const char *text);

namespace {

int g_clock = 1000;
int BenchClock(void) { return g_clock; }

void StartClient() {
  static bool started = false;
  if (started) return;
  started = true;
  Fuzz_QuietPlatform();
  static char home[] = "/tmp/dv_bench_conXXXXXX";
  if (!mkdtemp(home)) abort();
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  });
  Sys_SetTestClock(BenchClock);
  RE_NullSetTestConfig(1920, 1080, 2048, 0);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set vm_ui 0 "
           "+set com_hunkMegs 64 +set com_zoneMegs 32",
           DV_BINARY_DIR, home);
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
  Cmd_ExecuteString("clear");
}

// An 80-character line of words.
const char *Line() {
  static char line[82];
  if (!line[0]) {
    for (int i = 0; i < 80; i++) line[i] = (i % 8 == 7) ? ' ' : (char)('a' + i % 26);
    line[80] = '\n';
  }
  return line;
}

void BM_PrintLines(benchmark::State &state) {
  StartClient();
  for (auto _ : state) {
    for (int i = 0; i < 100000; i++) Con_Print(Line());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PrintLines)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DrawFullConsole(benchmark::State &state) {
  StartClient();
  for (int i = 0; i < 2000; i++) Con_Print(Line());
  cls.state = CONN_DISCONNECTED;
  Key_SetCatcher(0);
  Con_DrawConsole();  // laid out for the window once
  for (auto _ : state) {
    Con_DrawConsole();
    state.PauseTiming();
    RE_NullClearLog();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DrawFullConsole)->Unit(benchmark::kMicrosecond);

// The console's own drawing: the same frame with the null renderer's log turned off.
void BM_DrawFullConsoleUnlogged(benchmark::State &state) {
  StartClient();
  RE_NullSetLogging(false);
  Con_DrawConsole();
  for (auto _ : state) {
    Con_DrawConsole();
  }
  RE_NullSetLogging(true);
}
BENCHMARK(BM_DrawFullConsoleUnlogged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
