// The high-quality mixer at 48 kHz on the memory device with 96 channels and 96 loop
// channels of distinct sounds all sounding: the time to mix one second of output for
// each mixer value, and the loader's rate through the spline and both filters.
// Goals on one core: every mixer at least 30 times real time (a second of output in
// 33 ms), and at least 30 million output samples a second through the loader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/snd_fuzz.h"
#include "sound/snd_dmahd.h"
#include "wavwriter.h"

namespace {

constexpr int kSpeed = 48000;
soundHandle_t g_oneShot[MAX_CHANNELS];
soundHandle_t g_loop[MAX_LOOP_CHANNELS];
const vec3_t kOrigin = {0, 0, 0};
const vec3_t kAxis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

void WriteSound(const std::string &name, const wavwriter::Spec &spec,
                const std::vector<int> &samples) {
  sndfuzz::WriteGameFile(name, wavwriter::Wav(spec, samples));
}

void Setup() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  sndfuzz::Init("16");
  Cvar_Get("dmaHD_enable", "1", CVAR_ARCHIVE);
  wavwriter::Spec mono, stereo;
  stereo.channels = 2;  // 22050 Hz files, resampled to 48 kHz at load
  WriteSound("sound/feedback/hit.wav", mono, wavwriter::Tone(mono, 2000, 880, 0.5));
  for (int i = 0; i < MAX_CHANNELS; i++) {
    const wavwriter::Spec &spec = i % 2 ? stereo : mono;
    char name[64];
    snprintf(name, sizeof(name), "sound/bench/shot%02d.wav", i);
    WriteSound(name, spec, wavwriter::Noise(spec, 22050 * 3 / 2, i + 1, 0.3));
    snprintf(name, sizeof(name), "sound/bench/loop%02d.wav", i);
    WriteSound(name, spec, wavwriter::Noise(spec, 1500 + i * 47, i + 500, 0.3));
  }
  sndfuzz::Start({2, 16, kSpeed, 16384});
  for (int i = 0; i < MAX_CHANNELS; i++) {
    char name[64];
    snprintf(name, sizeof(name), "sound/bench/shot%02d.wav", i);
    g_oneShot[i] = S_RegisterSound(name, 0);
    snprintf(name, sizeof(name), "sound/bench/loop%02d.wav", i);
    g_loop[i] = S_RegisterSound(name, 0);
  }
}

// Every source placed around the listener (the reverb mixers get their reverb).
void StartSources() {
  S_StopAllSounds();
  for (int i = 0; i < MAX_CHANNELS; i++) {
    const vec3_t at = {(float)(i * 7 % 500) - 250, (float)(i * 13 % 600) - 300, 10};
    S_PlaySound(at, i + 1, 0, g_oneShot[i]);
  }
  for (int i = 0; i < MAX_LOOP_CHANNELS; i++) {
    const vec3_t at = {(float)(i * 11 % 700) - 350, (float)(i * 5 % 400) - 200, 30};
    const vec3_t still = {0, 0, 0};
    S_AddLoopSound(200 + i, at, still, g_loop[i]);
  }
  S_Respatialize(0, kOrigin, kAxis, 0);
}

void BM_MixOneSecond(benchmark::State &state) {
  Setup();
  const std::string mixer = std::to_string(state.range(0));
  Cvar_Set("dmaHD_mixer", mixer.c_str());
  StartSources();
  s_paintedtime = mixerSampleTime;
  S_UpdateChannelStates();  // the starts take the paint time
  const int start = s_paintedtime;
  int playing = 0;
  for (const soundChannel_t &ch : s_channels) {
    playing += ch.thesfx && (ch.left.vol > 0 || ch.right.vol > 0);
  }
  if (playing != MAX_CHANNELS || numLoopChannels != MAX_LOOP_CHANNELS) {
    state.SkipWithError("not every channel sounds");
    return;
  }
  for (auto _ : state) {
    s_paintedtime = start;
    SNDDMA_BeginPainting();
    dmaHD_Mix(start + kSpeed);
    SNDDMA_FinishPainting();
  }
  state.counters["x_real_time"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneSecond)->Arg(10)->Arg(11)->Arg(20)->Arg(21)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resampling 22050 Hz to 48 kHz with each interpolation, and both filters.
void BM_LoaderResample(benchmark::State &state) {
  Setup();
  const int mode = (int)state.range(0);
  wavwriter::Spec mono;
  const std::vector<int> samples = wavwriter::Noise(mono, 22050 * 5, 99, 0.5);
  std::vector<byte> data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); i++) {
    data[2 * i] = (byte)(samples[i] & 0xff);
    data[2 * i + 1] = (byte)((samples[i] >> 8) & 0xff);
  }
  dmaHD_SetInterpolationMode(mode);
  int64_t produced = 0;
  for (auto _ : state) {
    sfx_t sfx;
    memset(&sfx, 0, sizeof(sfx));
    Y_strncpyz(sfx.soundName, "sound/bench/resample.wav", sizeof(sfx.soundName));
    sfx.soundLength = (int)samples.size();
    if (!dmaHD_ResampleSfx(&sfx, 1, 22050, 2, data.data())) {
      state.SkipWithError("no samples");
      return;
    }
    produced += sfx.soundLength;
    dmaHD_FreeSound(&sfx);
  }
  state.SetItemsProcessed(produced);  // output samples, each through both filters
}
BENCHMARK(BM_LoaderResample)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
