// Mounting 5,000 archives: a cold start reads every archive's directory, a warm start
// takes the records from "pk3cache.dat" and opens none. Prints both and the ratio.
#include <benchmark/benchmark.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/files/files.h"
#include "fuzz/support/harness.h"

namespace {

// Builds a temporary tree of small archives and times the file system's start-up over it, with and
// without its saved cache. Setup creates the tree once for both benchmarks. Mount does one
// shutdown and restart and returns the milliseconds, which the benchmarks hand over as manual time
// and also fold into global means. After the runs, main prints the comparison from those means and
// deletes the tree.
constexpr int kArchives = 5000;
std::string g_root;
double g_coldMs = 0, g_warmMs = 0;  // means over the iterations
int g_coldRuns = 0, g_warmRuns = 0;

void Quiet(const char *) {}

void MakeArchive(const std::string &path, int index) {
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  // Index and member number make each name unique, so the mounted set has 40,000 different files.
  for (int m = 0; m < 8; m++) {
    char name[64], body[64];
    snprintf(name, sizeof(name), "maps/m%05d_%d.bsp", index, m);
    snprintf(body, sizeof(body), "archive %d member %d", index, m);
    zip_fileinfo zi;
    memset(&zi, 0, sizeof(zi));
    zipOpenNewFileInZip(zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
    zipWriteInFileInZip(zf, body, (unsigned)strlen(body));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

void Setup() {
  // The root path doubles as the mark that setup has been done.
  if (!g_root.empty()) {
    return;
  }
  Sys_SetPrintHook(Quiet);
  Harness_InitCore("256", nullptr);
  char templ[] = "/tmp/dvbench-fs.XXXXXX";
  g_root = mkdtemp(templ);
  std::filesystem::create_directories(g_root + "/base/yxdv4");
  std::filesystem::create_directories(g_root + "/home");
  FILE *f = fopen((g_root + "/base/yxdv4/default.cfg").c_str(), "w");
  fputs("//\n", f);
  fclose(f);
  for (int i = 0; i < kArchives; i++) {
    char name[64];
    snprintf(name, sizeof(name), "/base/yxdv4/p%05d.pk3", i);
    MakeArchive(g_root + name, i);
  }
  // Archives and cache live under different roots, so a cold start can delete the cache without
  // touching the archives.
  Cvar_SetEx("fs_basepath", (g_root + "/base").c_str(), true);
  Cvar_SetEx("fs_homepath", (g_root + "/home").c_str(), true);
  Cvar_SetEx("fs_steampath", "", true);
}

// A fresh process's start-up, with or without the cache file.
double Mount(bool warm) {
  FS_Shutdown(true);
  // Drops the records held in memory; otherwise a cold start could still profit from the mount
  // before it.
  FS_ResetCache();
  if (!warm) {
    std::filesystem::remove(g_root + "/home/pk3cache.dat");
  }
  const auto t0 = std::chrono::steady_clock::now();
  // Only this call lies between the clock readings, so shutdown and the removal of the cache
  // aren't counted.
  FS_Startup(0);
  const auto t1 = std::chrono::steady_clock::now();
  fsStats_t st;
  FS_GetStats(&st);
  // A warm start that still read archives is reported, but its time goes into the mean.
  if (warm && st.pakReads != 0) {
    fprintf(stderr, "warm start opened %d archives\n", st.pakReads);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_MountCold(benchmark::State &state) {
  Setup();
  for (auto _ : state) {
    const double ms = Mount(false);
    state.SetIterationTime(ms / 1000.0);
    // Running mean: after one run of 100 ms, a second of 130 ms gives (100 * 1 + 130) / 2 = 115.
    g_coldMs = (g_coldMs * g_coldRuns + ms) / (g_coldRuns + 1);
    g_coldRuns++;
  }
  state.counters["archives"] = kArchives;
}

void BM_MountWarm(benchmark::State &state) {
  Setup();
  // Needed when a filter selects the warm benchmark alone.
  Mount(false);  // makes sure the cache file exists
  for (auto _ : state) {
    const double ms = Mount(true);
    state.SetIterationTime(ms / 1000.0);
    g_warmMs = (g_warmMs * g_warmRuns + ms) / (g_warmRuns + 1);
    g_warmRuns++;
  }
  state.counters["archives"] = kArchives;
}

BENCHMARK(BM_MountCold)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountWarm)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both means are set only if both benchmarks ran, which also keeps the division from having a
  // zero divisor.
  if (g_coldMs > 0 && g_warmMs > 0) {
    printf("cold %.1f ms, warm %.1f ms, warm start %.1fx faster\n", g_coldMs, g_warmMs,
           g_coldMs / g_warmMs);
  }
  // The file system shuts down before its files are deleted. The root is empty if no benchmark
  // called Setup.
  FS_Shutdown(true);
  if (!g_root.empty()) {
    std::filesystem::remove_all(g_root);
  }
  return 0;
}
