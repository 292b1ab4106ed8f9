// Mixing 96 channels and 96 loop channels of distinct mono and stereo sounds at 48 kHz
// on the memory device: the time to mix one second of output, and one client frame's
// update at the default mix-ahead (what an update holds the device lock for).
// Goal: at least 80 times real time, a second of output in 12.5 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "fuzz/snd_fuzz.h"
#include "wavwriter.h"

namespace {

constexpr int kSpeed = 48000;
soundHandle_t g_oneShot[MAX_CHANNELS];

void WriteSound(const std::string &name, const wavwriter::Spec &spec,
                const std::vector<int> &samples) {
  sndfuzz::WriteGameFile(name, wavwriter::Wav(spec, samples));
}

// Every one-shot sound plays again from the clock's current frame.
void StartChannels() {
  S_StopAllSounds();
  for (int i = 0; i < MAX_CHANNELS; i++) {
    const vec3_t at = {(float)(i * 7 % 500) - 250, (float)(i * 13 % 600) - 300, 0};
    S_PlaySound(at, i + 1, 0, g_oneShot[i]);
  }
}

void AddLoops() {
  for (int i = 0; i < MAX_LOOP_CHANNELS; i++) {
    char name[64];
    snprintf(name, sizeof(name), "sound/bench/loop%02d.wav", i);
    const vec3_t at = {(float)(i * 11 % 700) - 350, (float)(i * 5 % 400) - 200, 30};
    const vec3_t still = {0, 0, 0};
    S_AddLoopSound(200 + i, at, still, S_RegisterSound(name, 0));
  }
  const vec3_t origin = {0, 0, 0};
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  S_Respatialize(0, origin, axis, 0);
}

void Setup() {
  static bool done = false;
  if (done) {
    return;
  }
  done = true;
  sndfuzz::Init("16");
  Cvar_Get("dmaHD_enable", "0", CVAR_ARCHIVE);  // the base mixer's figures
  wavwriter::Spec mono, stereo;
  mono.rate = stereo.rate = kSpeed;
  stereo.channels = 2;
  WriteSound("sound/feedback/hit.wav", mono, wavwriter::Tone(mono, 2000, 880, 0.5));
  for (int i = 0; i < MAX_CHANNELS; i++) {
    const wavwriter::Spec &spec = i % 2 ? stereo : mono;
    char name[64];
    snprintf(name, sizeof(name), "sound/bench/shot%02d.wav", i);
    WriteSound(name, spec, wavwriter::Noise(spec, kSpeed * 3 / 2, i + 1, 0.3));
    const int loopFrames = 3000 + i * 97;
    snprintf(name, sizeof(name), "sound/bench/loop%02d.wav", i);
    WriteSound(name, spec, wavwriter::Noise(spec, loopFrames, i + 500, 0.3));
  }
  sndfuzz::Start({2, 16, kSpeed, 16384});
  for (int i = 0; i < MAX_CHANNELS; i++) {
    char name[64];
    snprintf(name, sizeof(name), "sound/bench/shot%02d.wav", i);
    g_oneShot[i] = S_RegisterSound(name, 0);
  }
  AddLoops();
}

int Playing() {
  int n = 0;
  for (const soundChannel_t &ch : s_channels) {
    n += ch.thesfx && (ch.left.vol || ch.right.vol);
  }
  return n;
}

// One second of output painted and transferred, all sources sounding throughout.
void BM_MixOneSecond(benchmark::State &state) {
  Setup();
  StartChannels();
  AddLoops();
  s_paintedtime = mixerSampleTime;
  S_UpdateChannelStates();  // the starts take the paint time
  const int start = s_paintedtime;
  if (Playing() != MAX_CHANNELS || numLoopChannels != MAX_LOOP_CHANNELS) {
    state.SkipWithError("not every channel sounds");
    return;
  }
  for (auto _ : state) {
    s_paintedtime = start;
    SNDDMA_BeginPainting();
    S_PaintChannels(start + kSpeed);
    SNDDMA_FinishPainting();
  }
  // each iteration is one second of output
  state.counters["per_output_second"] = benchmark::Counter(
      (double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_real_time"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

// A client frame at 60 frames a second: the device moves on by a frame's worth and the
// update repaints the default mix-ahead (0.2 s) from the play position.
void BM_UpdateAtDefaultMixAhead(benchmark::State &state) {
  Setup();
  StartChannels();
  AddLoops();
  S_Update(16);
  int started = mixerSampleTime;
  for (auto _ : state) {
    state.PauseTiming();
    MemDevice_Play(kSpeed / 60, nullptr);
    if (mixerSampleTime - started > kSpeed) {
      StartChannels();  // before the one-shot sounds end
      AddLoops();
      started = mixerSampleTime;
    }
    state.ResumeTiming();
    S_Update(16);
  }
  state.counters["channels"] = Playing();
  state.counters["loop_channels"] = numLoopChannels;
}
BENCHMARK(BM_UpdateAtDefaultMixAhead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
