// What the mixer tests share: a fresh start on the memory device per test, sounds
// written as WAV files and registered, the listener placed, the device moved on and
// the output read back, and the gains a test computes itself.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_avi.h"
#include "common/core/sys.h"
#include "tests/sound/sound_env.h"

namespace mixtest {

inline const vec3_t kOrigin = {0, 0, 0};
inline const vec3_t kAxis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Every test starts sound afresh on its own format, with the listener as entity 0 at
// the origin looking along x.
class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(sndtest::DefaultFormat()); }
  void TearDown() override {
    CL_AviSetTestCapture(false, nullptr);
    MemDevice_NoBuffer(false);
    windowMinimized = 0;
    windowFocused = 1;
    for (const char *name : {"s_volume", "s_mixAhead", "s_doppler", "s_testsound", "s_show",
                             "developer"}) {
      Cvar_ForceReset(name);
    }
    sndtest::Restart(sndtest::DefaultFormat());
  }

  void Start(const memDeviceFormat_t &format) {
    format_ = format;
    sndtest::Restart(format);
    S_Respatialize(0, kOrigin, kAxis, 0);
  }

  // Writes the sound and registers it; the test fails when it does not load.
  soundHandle_t Sound(const std::string &name, const wavwriter::Spec &spec,
                      const std::vector<int> &samples) {
    sndtest::WriteGameFile(name, wavwriter::Wav(spec, samples));
    const soundHandle_t h = S_RegisterSound(name.c_str(), 0);
    EXPECT_GT(h, 0) << name;
    return h;
  }

  // Moves the device on and runs one client frame's update.
  void Advance(int frames, int msec = 16) {
    MemDevice_Play(frames, nullptr);
    S_Update(msec);
  }

  // The 16-bit ring as samples.
  std::vector<int> Ring16() const {
    const int16_t *ring = reinterpret_cast<const int16_t *>(MemDevice_Ring());
    return std::vector<int>(ring, ring + format_.frames * format_.channels);
  }

  memDeviceFormat_t format_;
};

// The volume factor of "s_volume" 0.8, and what a channel of volume vol makes of a
// 16-bit sample in a 16-bit ring: scaled, painted, then shifted back down and clipped.
constexpr int kVolume08 = 204;
inline int Out16(int sample, int vol, int factor = kVolume08) {
  const int painted = (sample * vol * factor) >> 8;
  const int v = painted >> 8;
  return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

}  // namespace mixtest
