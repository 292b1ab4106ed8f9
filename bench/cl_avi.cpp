// Video capture's two costs: compressing a 1920x1080 motion-JPEG frame at quality 90
// (goal under 25 ms; plain libjpeg takes about 21 ms here) and writing raw 1280x720
// frames into a memory-backed folder (goal over 100 frames a second).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/cl_avi.h"
#include "client/cl_jpeg.h"
#include "client/client.h"
#include "fuzz/cl_fuzz.h"

namespace {

std::string g_shm;

void Start() {
  const std::string game = clfuzz::StartClient("avi");
  // the captures land in memory, not on the disk
  char tmpl[] = "/dev/shm/dv_bench_aviXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_shm = tmpl;
  std::filesystem::create_directory_symlink(g_shm, game + "/videos");
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_shm, ec);
  });
  Cvar_Set("s_initsound", "0");
  Cvar_Set("cl_aviMotionJpeg", "0");
}

std::vector<byte> Noise(size_t bytes) {
  std::vector<byte> v(bytes);
  uint32_t seed = 99;
  for (byte &b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = (byte)(seed >> 24);
  }
  return v;
}

void BM_JpegFrame1080p(benchmark::State &state) {
  const int w = 1920, h = 1080;
  // a picture with edges and gradients, as a game frame has, not noise
  std::vector<byte> image((size_t)w * h * 3), out((size_t)w * h * 3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      byte *p = &image[((size_t)y * w + x) * 3];
      p[0] = (byte)(x / 4 + ((x / 64 + y / 64) & 1) * 80);
      p[1] = (byte)(y / 5);
      p[2] = (byte)((x ^ y) & 0xC0);
    }
  }
  int32_t size = 0;
  for (auto _ : state) {
    size = JPG_SaveToBuffer(out.data(), (int)out.size(), 90, w, h, image.data(), 0);
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = size;
}
BENCHMARK(BM_JpegFrame1080p)->Unit(benchmark::kMillisecond);

void BM_RawCapture720p(benchmark::State &state) {
  static const bool started = (Start(), true);
  (void)started;
  const int w = 1280, h = 720;
  CL_SetScreenScale(1.0f, w, h);
  const std::vector<byte> frame = Noise((size_t)h * ((w * 3 + 3) & ~3));
  int frames = 0, file = 0;
  CL_StartAvi("videos/bench0.avi", false);
  for (auto _ : state) {
    CL_WriteAviVideoFrame(frame.data(), (int)frame.size());
    // a new file every 200 frames keeps the memory folder small; the close (index
    // copy, header rewrite) is part of the cost
    if (++frames % 200 == 0) {
      CL_StopAvi();
      std::filesystem::remove(g_shm + "/bench" + std::to_string(file) + ".avi");
      file++;
      CL_StartAvi(("videos/bench" + std::to_string(file) + ".avi").c_str(), false);
    }
  }
  CL_StopAvi();
  state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawCapture720p)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
