// The SDL output device, observed through SDL's disk driver: what the mixer leaves in
// the ring comes out of the device in order, as far as the read position moved, also
// after a restart; driver choice and fallback; the ring's size from SDL's buffer and
// the rate, so that slow frames lose no sound.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "linux/sdl/snddma_sdl.h"
#include "tests/sound/mix_env.h"

namespace {

using Frame = std::pair<int16_t, int16_t>;
using Frames = std::vector<Frame>;
const Frame kSilence{0, 0};

class SdlDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.str() + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    // a buffer every 50 ms, not every 23: a busy machine cannot fall a ring behind
    setenv("SDL_DISKAUDIODELAY", "50", 1);
  }
  void TearDown() override {
    Cvar_Set("s_driver", "");
    Cvar_Set("s_khz", "22");
    Cvar_Set("developer", "0");
    sndtest::Restart(sndtest::DefaultFormat());
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
  }

  Frames Output() const {
    std::ifstream in(file_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Frames out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      int16_t lr[2];
      memcpy(lr, bytes.data() + i, 4);
      out.emplace_back(lr[0], lr[1]);
    }
    return out;
  }

  // Polls the play position for ms milliseconds, adding up how far it moved.
  int64_t Watch(int ms, int64_t moved = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      const int pos = SNDDMA_GetPosition() / 2;
      moved += (pos - last_ + dma.fullsamples) % dma.fullsamples;
      last_ = pos;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return moved;
  }

  dvtest::TempDir dir_;
  std::string file_;
  int last_ = 0;
};

std::pair<int16_t, int16_t> Pattern(int index) {
  return {(int16_t)(index + 1), (int16_t)(-index - 1)};
}

// Paints the pattern into the whole ring, lets the device play it past the ring's end
// twice, and restarts it once; the output after the restart is the silence played
// before the paint, then the pattern in ring order from wherever the device was.
TEST_F(SdlDevice, ThePaintedRingComesOutInOrderAlsoAfterARestart) {
  setenv("SDL_DISKAUDIODELAY", "23", 1);  // a ring of 0.74 s goes round in time
  const std::string start = sndtest::RestartOnPlatformDevice();
  ASSERT_NE(start.find("Using SDL disk subsystem\n"), std::string::npos) << start;
  ASSERT_EQ(dma.fullsamples, 16384);  // 22050 Hz: half a second, as a power of two
  for (int round = 0; round < 2; round++) {
    last_ = 0;
    SNDDMA_BeginPainting();
    for (int i = 0; i < dma.fullsamples; i++) {
      reinterpret_cast<int16_t *>(dma.buffer)[2 * i] = Pattern(i).first;
      reinterpret_cast<int16_t *>(dma.buffer)[2 * i + 1] = Pattern(i).second;
    }
    SNDDMA_FinishPainting();
    int64_t moved = 0;
    while (moved <= 16384 * 2) {  // past the ring's end at least twice
      moved = Watch(100, moved);
    }
    if (round == 0) {
      // the device stops as a lost one would; the next activation asks for a restart,
      // the next position query serves it
      Cvar_Set("developer", "1");
      SDL_PauseAudioDevice(SNDDMA_SdlDevice(), 1);
      SNDDMA_Activate();
      dvtest::PrintCapture capture;
      SNDDMA_GetPosition();
      EXPECT_NE(capture.text().find("SDL: restart due to device changes\n"), std::string::npos);
      EXPECT_EQ(SDL_GetAudioDeviceStatus(SNDDMA_SdlDevice()), SDL_AUDIO_PLAYING);
      SNDDMA_Activate();  // playing: nothing to do
      continue;
    }
    S_Shutdown();
    const Frames out = Output();
    // one more buffer may have gone out between the last look and the close
    EXPECT_TRUE((int64_t)out.size() == moved || (int64_t)out.size() == moved + 512)
        << out.size() << " " << moved;
    size_t at = 0;
    while (at < out.size() && out[at] == kSilence) {
      at++;
    }
    ASSERT_LT(at, out.size());
    const int first = out[at].first - 1;
    for (size_t k = at; k < out.size(); k++) {
      ASSERT_EQ(out[k], Pattern((int)((first + (k - at)) % 16384))) << k;
    }
    EXPECT_EQ(at % 512, 0u);  // the paint reached the device at a buffer's start
  }
}

TEST_F(SdlDevice, AnEngineMixedBurstComesOutAsOnTheMemoryDevice) {
  wavwriter::Spec spec;
  const std::vector<int> noise = wavwriter::Noise(spec, 3000, 11, 0.8);
  sndtest::WriteGameFile("sound/dev/burst.wav", wavwriter::Wav(spec, noise));

  // the memory device's record
  sndtest::Restart(memDeviceFormat_t{2, 16, 22050, 4096});
  soundHandle_t h = S_RegisterSound("sound/dev/burst.wav", 0);
  ASSERT_GT(h, 0);
  S_StartLocalSound(h, 0);
  Frames expected;
  std::vector<int16_t> buf(2 * 500);
  for (int i = 0; i < 40; i++) {
    S_Update(16);
    MemDevice_Play(500, buf.data());
    for (int k = 0; k < 500; k++) {
      expected.emplace_back(buf[2 * k], buf[2 * k + 1]);
    }
  }

  sndtest::RestartOnPlatformDevice();
  ASSERT_EQ(dma.fullsamples, 16384);
  h = S_RegisterSound("sound/dev/burst.wav", 0);
  S_StartLocalSound(h, 0);
  for (int i = 0; i < 150; i++) {
    S_Update(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  S_Shutdown();
  const Frames out = Output();
  auto trim = [](const Frames &f) {
    size_t at = 0;
    while (at < f.size() && f[at] == kSilence) {
      at++;
    }
    return Frames(f.begin() + (long)at, f.end());
  };
  const Frames a = trim(expected), b = trim(out);
  ASSERT_GT(a.size(), 3000u);
  ASSERT_GT(b.size(), 3000u);
  // the burst, then the silence both runs end in
  for (size_t k = 0; k < a.size() || k < b.size(); k++) {
    const Frame want = k < a.size() ? a[k] : kSilence;
    ASSERT_EQ(k < b.size() ? b[k] : kSilence, want) << k;
  }
  EXPECT_EQ(a[3000], kSilence);
}

// Client frames of 300 ms each: every update paints half as far again ahead, so the
// device plays painted sound only, and the sound comes out whole: no block repeated
// from an earlier ring, none skipped.
TEST_F(SdlDevice, SlowFramesLoseNoSound) {
  setenv("SDL_DISKAUDIODELAY", "23", 1);  // about a 512-frame buffer's own length
  wavwriter::Spec spec;
  std::vector<int> noise = wavwriter::Noise(spec, 33075, 5, 0.8);  // 1.5 s
  noise[0] = 20000;  // the first frame is told from the silence before it
  sndtest::WriteGameFile("sound/dev/long.wav", wavwriter::Wav(spec, noise));
  sndtest::RestartOnPlatformDevice();
  const int framesPerUpdate = 22050 * 300 / 1000;
  ASSERT_GE(dma.fullsamples * 1000, 22050 * 450) << "the ring holds a slow frame's paint";
  const soundHandle_t h = S_RegisterSound("sound/dev/long.wav", 0);
  ASSERT_GT(h, 0);
  last_ = SNDDMA_GetPosition() / 2;
  S_Update(16);
  S_StartLocalSound(h, 0);
  for (int i = 0; i < 8; i++) {
    // the device plays 300 ms while the client works on one frame
    int64_t moved = 0;
    while (moved < framesPerUpdate) {
      moved = Watch(3, moved);
    }
    sndtest::AdvanceClock(300);
    S_Update(300);
  }
  S_Shutdown();
  const Frames out = Output();
  size_t at = 0;
  while (at < out.size() && out[at] == kSilence) {
    at++;
  }
  ASSERT_LT(at + noise.size(), out.size());
  for (size_t k = 0; k < noise.size() + 100; k++) {
    const int want = k < noise.size() ? mixtest::Out16(noise[k], 127) : 0;
    ASSERT_EQ(out[at + k], Frame(want, want)) << k;
  }
}

TEST_F(SdlDevice, ANamedDriverThatFailsFallsBackToSdlsChoice) {
  Cvar_Set("s_driver", "nosuch");
  const std::string out = sndtest::RestartOnPlatformDevice();
  EXPECT_NE(out.find("^3SDL: audio driver nosuch did not start: "), std::string::npos) << out;
  EXPECT_NE(out.find("Using SDL disk subsystem\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Sound initialization successful.\n"), std::string::npos);
  const cvar_t *var = Cvar_FindVar("s_driver");
  ASSERT_NE(var, nullptr);
  ASSERT_NE(var->description, nullptr);
  EXPECT_NE(std::string(var->description).find(" disk\n"), std::string::npos);
}

TEST_F(SdlDevice, NoWorkingDriverLeavesSoundOffAndEveryCallInert) {
  setenv("SDL_AUDIODRIVER", "nosuch", 1);
  const std::string out = sndtest::RestartOnPlatformDevice();
  EXPECT_NE(out.find("Sound initialization failed.\n"), std::string::npos) << out;
  EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", 0), 0);
  const vec3_t origin = {0, 0, 0};
  S_PlaySound(origin, 0, 0, 1);
  S_PlayBackgroundTrack("music/a.wav", nullptr);
  const byte raw[8] = {};
  S_QueueRawSamples(2, 22050, 2, 2, raw, 1.0f);
  S_Update(16);
  EXPECT_EQ(sndtest::Exec("s_info"), "");
}

TEST_F(SdlDevice, AFailedReopenLeavesSoundSilentUntilTheNextActivation) {
  sndtest::RestartOnPlatformDevice();
  ASSERT_NE(SNDDMA_SdlDevice(), 0u);
  const std::string bad = dir_.str() + "/no/such/folder/out.raw";
  setenv("SDL_DISKAUDIOFILE", bad.c_str(), 1);
  SDL_PauseAudioDevice(SNDDMA_SdlDevice(), 1);
  SNDDMA_Activate();
  EXPECT_EQ(SNDDMA_GetPosition(), 0);
  EXPECT_EQ(SNDDMA_SdlDevice(), 0u);
  EXPECT_EQ(dma.buffer, nullptr);
  EXPECT_EQ(dma.samples, 0);
  EXPECT_EQ(dma.speed, 22050);  // loads keep their rate
  wavwriter::Spec spec;
  sndtest::WriteGameFile("sound/dev/quiet.wav", wavwriter::Wav(spec, wavwriter::Tone(spec, 500, 300, 0.5)));
  const soundHandle_t h = S_RegisterSound("sound/dev/quiet.wav", 0);
  EXPECT_GT(h, 0);
  S_StartLocalSound(h, 0);
  S_Update(16);
  EXPECT_EQ(s_knownSfx[h].soundLength, 500);

  setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
  SNDDMA_Activate();
  SNDDMA_GetPosition();
  EXPECT_NE(SNDDMA_SdlDevice(), 0u);
  EXPECT_EQ(dma.fullsamples, 16384);
  EXPECT_NE(dma.buffer, nullptr);
  S_Update(16);
}

TEST_F(SdlDevice, TheRingHoldsEightBuffersAndHalfASecond) {
  for (const auto &[khz, frames] : {std::pair{"11", 8192}, {"22", 16384}, {"44", 32768}, {"48", 32768}}) {
    Cvar_Set("s_khz", khz);
    sndtest::RestartOnPlatformDevice();
    EXPECT_EQ(dma.fullsamples, frames) << khz;
    EXPECT_EQ(dma.samples, frames * 2) << khz;
  }
  const struct {
    int buffer, rate, ring;
  } rules[] = {{256, 22050, 16384},  {512, 22050, 16384},  {1056, 22050, 16384},
               {2048, 22050, 16384}, {2049, 22050, 32768}, {8192, 22050, 32768},
               {32768, 22050, 32768}, {32769, 22050, 0},   {0, 22050, 0},
               {256, 11025, 8192},   {1024, 48000, 32768}, {1024, 32768, 16384},
               {1024, 32770, 32768}};
  for (const auto &r : rules) {
    EXPECT_EQ(SNDDMA_RingFrames(r.buffer, 4, r.rate), r.ring) << r.buffer << " " << r.rate;
  }
}

}  // namespace
