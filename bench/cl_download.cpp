// The user-requested HTTP download with the client's frames running: a 50 MB body from
// python3's http.server on 127.0.0.1, stepped once a frame as the client does. Goal:
// over 50 MB/s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "client/cl_local.h"
#include "common/core/sys.h"
#include "fuzz/support/harness.h"
#include "renderer/renderer_standin.h"
#include "tests/client/http_server.h"

namespace {

// Times a 50 MB download through the client's own frame loop, against a local web server that
// lives as long as the benchmark function. The client starts once, with a temporary home directory
// that is removed at exit. Each iteration issues the download command, runs frames until the
// transfer ends, then checks and deletes the result with the timer paused.
char g_home[] = "/tmp/dv_bench_dlXXXXXX";

void StartClient() {
  static bool started = false;
  if (started) return;
  started = true;
  Fuzz_QuietPlatform();
  // mkdtemp writes the final name over the X's, so g_home must be a writable array and be filled
  // before the command line is built.
  if (!mkdtemp(g_home)) abort();
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
  });
  RE_NullSetTestConfig(640, 480, 2048, 0);
  static char commandLine[MAX_SYS_CMDLINE];
  snprintf(commandLine, sizeof(commandLine),
           "+set fs_basepath %s +set fs_homepath %s +set net_enabled 0 +set vm_ui 0 "
           "+set com_hunkMegs 64 +set com_zoneMegs 32",
           DV_BINARY_DIR, g_home);
  Com_SetClient(CL_ClientTable());
  Com_Init(commandLine);
}

void BM_HttpDownload50MB(benchmark::State &state) {
  StartClient();
  cltest::HttpServer http;
  if (!http.ok()) {
    state.SkipWithError("python3's http.server did not start");
    return;
  }
  Cvar_Set("cl_dlURL", (http.Base() + "/big").c_str());
  const double megabytes = 50.0;
  for (auto _ : state) {
    Cmd_ExecuteString("download 50");
    int frames = 0;
    // The frame limit ends a stalled transfer, which the size check below then reports.
    while (Com_DL_Running() && frames < 2000000) {
      CL_Frame(1, 1);
      frames++;
    }
    state.counters["frames"] = frames;
    state.PauseTiming();
    std::error_code ec;
    // 50u << 20 is 52,428,800 bytes. For a missing file file_size returns the largest value, so
    // that fails here too.
    if (std::filesystem::file_size(std::string(g_home) + "/download/50.pk3", ec) != 50u << 20) {
      state.SkipWithError("the body did not arrive whole");
      break;
    }
    // Without this the next iteration could pass the size check on the old file.
    std::filesystem::remove_all(std::string(g_home) + "/download", ec);
    state.ResumeTiming();
  }
  state.counters["MB/s"] = benchmark::Counter(megabytes * (double)state.iterations(),
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HttpDownload50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
