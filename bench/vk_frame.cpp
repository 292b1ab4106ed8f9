// Whole frames on Mesa's software Vulkan driver, and on its software OpenGL driver
// through the OpenGL back end (argument gl): the sample level seen from its start and
// the front end's worldless test scene (256 entities, 256 polygons), against an empty
// frame (cleared and presented) of the same size, at 640 x 480 and 1280 x 720, with and
// without off-screen rendering (OpenGL also with the world buffer, argument vbo); and the
// Vulkan read-back of a finished
// 1280 x 720 picture, alone and as video capture asks for it every frame. The goals: a
// level frame at most 3 times the empty one and at least 60 a second at 1280 x 720; a
// read-back under 13 ms; a captured frame at most 1.3 times one not captured.
// Needs an X display with room for the window and the sample content of a built tree:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_vk_frame
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/vk_bench.h"
#include "common/files/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frames measured after as many untimed ones.
const int kFrames = 120, kWarmUp = 20;

const rendererExports_t *g_re;
rendererConfig_t g_config;
int g_width, g_height, g_fbo = -1, g_gl = -1, g_vbo = -1;
int g_videoFrames;

// The core and the file system on the tree's sample content (its base game folder
// beside the programs), a temporary home.
bool StartCore() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  if (!getenv("DISPLAY")) return false;
  if (!std::filesystem::exists(DV_BINARY_DIR "/yxdv4/maps/sample.bsp")) return false;
  Fuzz_QuietPlatform();
  Harness_InitCore("64", "128");
  static char home[] = "/tmp/dvbench-vkframe.XXXXXX";
  if (!mkdtemp(home)) return false;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  });
  Cvar_SetEx("fs_basepath", DV_BINARY_DIR, true);
  Cvar_SetEx("fs_homepath", home, true);
  Cvar_SetEx("fs_steampath", "", true);
  Cvar_SetEx("fs_basegame", "yxdv4", true);
  FS_Startup(0);
  ok = true;
  return ok;
}

// The renderer on a window of the size with the sample level loaded; restarted when
// the size or "r_fbo" changes.
bool g_started;

bool StartLevel(int width, int height, int fbo, int gl = 0, int vbo = 0) {
  if (!StartCore()) return false;
  if (g_re && width == g_width && height == g_height && fbo == g_fbo && gl == g_gl && vbo == g_vbo) {
    return g_started;
  }
  if (g_re) {
    g_re->Shutdown(3);
    Hunk_Clear();
  }
  SetVulkanWindowCvars(width, height);
  Cvar_SetEx("r_fbo", fbo ? "1" : "0", true);
  Cvar_SetEx("r_vbo", vbo ? "1" : "0", true);
  // Video frames are counted and dropped, as a writer that keeps up would.
  auto adjust = [](rendererImports_t *imports) {
    imports->CL_WriteAviVideoFrame = [](const byte *, int32_t) { g_videoFrames++; };
  };
  g_re = gl ? BindOpenGLOnWindow(adjust) : BindVulkanOnWindow(adjust);
  g_re->StartRegistration(&g_config);
  g_width = width;
  g_height = height;
  g_fbo = fbo;
  g_gl = gl;
  g_vbo = vbo;
  g_started = (gl ? g_config.rendererString[0] != 0 : vk.active != 0) && g_config.vidWidth == width &&
              g_config.vidHeight == height;
  if (!g_started) return false;
  g_re->LoadWorldMap("maps/sample.bsp");
  return true;
}

// From the player's start at eye height, down the row of rooms through both doorways.
sceneDef_t StartView() {
  sceneDef_t s;
  memset(&s, 0, sizeof(s));
  s.width = g_width;
  s.height = g_height;
  s.fovX = 90;
  s.fovY = (float)(atan((double)g_height / g_width) * 360.0 / M_PI);
  s.viewOrigin[0] = -256;
  s.viewOrigin[2] = 56;
  s.viewAxis[0][0] = s.viewAxis[1][1] = s.viewAxis[2][2] = 1;
  return s;
}

void LevelFrame() {
  const sceneDef_t view = StartView();
  g_re->BeginFrame(0);
  g_re->StartScene();
  g_re->RenderScene(&view);
  g_re->EndFrame(nullptr, nullptr);
}

// The front end's worldless test scene.
void TestSceneFrame() {
  g_re->BeginFrame(0);
  DrawTestScene(g_re);
  g_re->EndFrame(nullptr, nullptr);
}

void EmptyFrame() {
  g_re->BeginFrame(0);
  g_re->EndFrame(nullptr, nullptr);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median of kFrames frames of fn, in milliseconds.
template <typename F>
double MedianFrame(F &&fn) {
  std::vector<double> ms;
  for (int i = 0; i < kWarmUp + kFrames; i++) {
    const auto start = Clock::now();
    fn();
    if (i >= kWarmUp) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(ms);
}

void WaitIdle() {
  if (g_gl) {
    ygl.Finish();
  } else {
    vk_wait_idle();
  }
}

// The median empty frame and the median frame of fn, the latter as the iteration's time.
void AgainstEmpty(benchmark::State &state, void (*fn)(), double *empty, double *frame) {
  for (auto _ : state) {
    // The empty frame clears to the debug colour; the views cover the window.
    Cvar_Set("r_clear", "1");
    *empty = MedianFrame(EmptyFrame);
    Cvar_Set("r_clear", "0");
    *frame = MedianFrame(fn);
    state.SetIterationTime(*frame / 1000.0);
  }
  WaitIdle();
}

void BM_SampleLevelFrame(benchmark::State &state) {
  const int width = (int)state.range(0), height = (int)state.range(1), fbo = (int)state.range(2);
  const int gl = (int)state.range(3), vbo = (int)state.range(4);
  if (!StartLevel(width, height, fbo, gl, vbo)) {
    state.SkipWithError("no X display, no software device, no window of the size or no sample level");
    return;
  }
  double empty = 0, level = 0;
  AgainstEmpty(state, LevelFrame, &empty, &level);
  state.counters["empty_ms"] = empty;
  state.counters["level_ms"] = level;
  state.counters["level_per_empty"] = empty > 0 ? level / empty : 0;
  state.counters["level_fps"] = level > 0 ? 1000.0 / level : 0;
  state.counters["surfaces"] = tr.firstDrawView ? tr.firstDrawView->numDrawSurfs : 0;
}
BENCHMARK(BM_SampleLevelFrame)
    ->ArgNames({"width", "height", "fbo", "gl", "vbo"})
    ->Args({640, 480, 0, 0, 0})
    ->Args({1280, 720, 0, 0, 0})
    ->Args({640, 480, 1, 0, 0})
    ->Args({1280, 720, 1, 0, 0})
    ->Args({640, 480, 0, 1, 0})
    ->Args({1280, 720, 0, 1, 0})
    ->Args({640, 480, 1, 1, 0})
    ->Args({1280, 720, 1, 1, 0})
    ->Args({640, 480, 0, 1, 1})
    ->Args({1280, 720, 0, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The front end's 640 x 480 test scene against the empty frame, on either back end.
void BM_TestSceneFrame(benchmark::State &state) {
  const int gl = (int)state.range(0);
  if (!StartLevel(640, 480, 0, gl)) {
    state.SkipWithError("no X display, no software device, no window of the size or no sample level");
    return;
  }
  double empty = 0, scene = 0;
  AgainstEmpty(state, TestSceneFrame, &empty, &scene);
  state.counters["empty_ms"] = empty;
  state.counters["scene_ms"] = scene;
  state.counters["scene_per_empty"] = empty > 0 ? scene / empty : 0;
}
BENCHMARK(BM_TestSceneFrame)->ArgName("gl")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A level frame that video capture records (raw frames at the window's size, as the
// client asks for one each frame) against the same frame not recorded: the goal is at
// most 1.3 times.
void BM_CapturedFrame(benchmark::State &state) {
  const int fbo = (int)state.range(0);
  if (!StartLevel(1280, 720, fbo)) {
    state.SkipWithError("no X display, no software Vulkan device, no window of the size or no sample level");
    return;
  }
  std::vector<byte> capture((size_t)1280 * 720 * 3), encode((size_t)1280 * 720 * 3);
  double plain = 0, captured = 0;
  g_videoFrames = 0;
  for (int i = 0; i < kWarmUp; i++) LevelFrame();
  double ratio = 0;
  for (auto _ : state) {
    // Short runs of each kind in turn, each captured run against the plain run before
    // it, so that a machine busy for a while weighs on both sides of a ratio; the first
    // frames of a run, still overlapping the other kind's, are not timed.
    std::vector<double> plainMs, capturedMs, ratios;
    double lastPlain = 0;
    for (int run = 0; run < 40; run++) {
      const bool capturing = run % 2 == 1;
      std::vector<double> ms;
      for (int i = 0; i < 12; i++) {
        const auto start = Clock::now();
        if (capturing) g_re->CaptureVideoFrame(1280, 720, capture.data(), encode.data(), qfalse);
        LevelFrame();
        if (i >= 4) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      const double median = Median(ms);
      (capturing ? capturedMs : plainMs).push_back(median);
      if (capturing && lastPlain > 0) ratios.push_back(median / lastPlain);
      if (!capturing) lastPlain = median;
    }
    plain = Median(plainMs);
    captured = Median(capturedMs);
    ratio = Median(ratios);
    state.SetIterationTime(captured / 1000.0);
  }
  vk_wait_idle();
  state.counters["frame_ms"] = plain;
  state.counters["captured_frame_ms"] = captured;
  state.counters["captured_per_frame"] = ratio;
  state.counters["video_frames"] = g_videoFrames;
}
BENCHMARK(BM_CapturedFrame)->ArgName("fbo")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A screenshot's read-back of the level's picture, the frame done: the frame copied
// its picture into its slot's host image before the present, and the read-back
// converts that copy.
void BM_ReadBack(benchmark::State &state) {
  const int fbo = (int)state.range(0);
  if (!StartLevel(1280, 720, fbo)) {
    state.SkipWithError("no X display, no software Vulkan device, no window of the size or no sample level");
    return;
  }
  std::vector<byte> buffer((size_t)1280 * 720 * 3);
  std::vector<double> ms, frames;
  for (int i = 0; i < kWarmUp; i++) LevelFrame();
  for (auto _ : state) {
    // The frame a capture waits for, as "screenshot" asks for it.
    backEnd.captureBits = 1;
    const auto frameStart = Clock::now();
    LevelFrame();
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
    backEnd.captureBits = 0;
    vk_wait_idle();
    const auto start = Clock::now();
    vk_read_pixels(buffer.data(), 1280, 720);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ms.push_back(took);
    state.SetIterationTime(took / 1000.0);
  }
  state.counters["readback_median_ms"] = Median(ms);
  state.counters["captured_frame_ms"] = Median(frames);
}
BENCHMARK(BM_ReadBack)->ArgName("fbo")->Arg(1)->Arg(0)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
