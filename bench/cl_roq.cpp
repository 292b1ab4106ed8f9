// Decoding 512x512 RoQ frames: a two-second ffmpeg clip of the test picture played on
// a looping handle, one frame per step of the clock (the speed goal is above 300
// frames a second on one core). Needs ffmpeg.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "client/cl_cin.h"
#include "common/core/sys.h"
#include "fuzz/cl_fuzz.h"

namespace {

int g_clock = 1000;
int BenchClock(void) { return g_clock; }

bool Start() {
  const std::string game = clfuzz::StartClient("roq");
  Sys_SetTestClock(BenchClock);
  std::filesystem::create_directories(game + "/video");
  const std::string command =
      "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=512x512:rate=30 -t 2 "
      "-c:v roqvideo -f roq " + game + "/video/bench512.roq";
  return std::system(command.c_str()) == 0;
}

void BM_Decode512Frames(benchmark::State &state) {
  static const bool ready = Start();
  if (!ready) {
    state.SkipWithError("ffmpeg did not make the clip");
    return;
  }
  const int handle = CIN_PlayCinematic("bench512.roq", 0, 0, 640, 480, CIN_LOOP | CIN_SILENT);
  if (handle < 0) {
    state.SkipWithError("the clip did not open");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    const int before = cinTable[handle].frameCount;
    g_clock += 34;
    CIN_RunCinematic(handle);
    frames += cinTable[handle].frameCount > before;
  }
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  CIN_StopAll();
}
BENCHMARK(BM_Decode512Frames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
