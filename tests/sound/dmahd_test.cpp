// The high-quality mixer: its settings and tables, the variant files and the weapon
// flag, its sample memory and eviction, the four interpolations and the two filters
// against their formulas, placing for two ears and the stereo mixers, and painting
// sample for sample on the memory device against what the formulas give.
#include <cmath>
#include <cstdlib>
#include <string>

#include "sound/snd_dmahd.h"
#include "tests/sound/mix_env.h"

namespace {

using mixtest::kAxis;
using mixtest::kOrigin;
using mixtest::MixerTest;
using wavwriter::Spec;

constexpr int kFactor = 204;  // int(256 x 0.8), the default "s_volume"

class DmaHD : public MixerTest {
 protected:
  void SetUp() override {
    // Set before the base fixture's set-up, because the setting is read when sound starts and then
    // held until shutdown.
    Cvar_Set("dmaHD_enable", "1");
    MixerTest::SetUp();
  }
  void TearDown() override {
    // The settings are put back so that the next test starts from the defaults.
    for (const char *name : {"dmaHD_mixer", "dmaEX_StereoSeparation", "dmaHD_interpolation"}) {
      Cvar_ForceReset(name);
    }
    Cvar_Set("dmaHD_enable", "0");
    MixerTest::TearDown();
  }

  // Takes effect at the next S_Respatialize, with no restart. The number isn't checked here: only
  // a start replaces an unknown one.
  static void UseMixer(int mixer) { Cvar_Set("dmaHD_mixer", std::to_string(mixer).c_str()); }

  // Returns the live channel, not a copy, and the first match only. Tests that play a sound again
  // stop all sounds first, or an older channel could be found.
  static soundChannel_t *ChannelOf(soundHandle_t h) {
    for (soundChannel_t &ch : s_channels) {
      if (ch.thesfx == &s_knownSfx[h]) {
        return &ch;
      }
    }
    return nullptr;
  }

  // Starts the sound at a point (entity 5) and places the listener at the origin.
  static soundChannel_t *Placed(soundHandle_t h, const vec3_t at, int inWater = 0) {
    // Playing only claims a channel; the offsets and volumes that the tests read come from
    // S_Respatialize. Entity 5 isn't the listener, which is 0.
    S_PlaySound(at, 5, 0, h);
    S_Respatialize(0, kOrigin, kAxis, inWater);
    return ChannelOf(h);
  }
};

// ---------------------------------------------------------------- the formulas
float Attenuation(int k) { return 1.0f - log10f(1.0f + (float)k * 9.0f / 256.0f); }

// The two stored signals of a sound at the output rate (step 1: every position is a
// whole sample, so each interpolation gives the sample itself).
struct Signals {
  // The high-passed and the low-passed signal, one value for each source frame.
  std::vector<int> main, bass;
};
// Works out both signals as the loader should store them. The filters start from sample n - 4 and
// read three samples back, so the output lags by 3 frames: an impulse of 20000 at frame 10 gives
// main 19000 at frame 13, then -950.
Signals Filtered(const std::vector<int> &src) {
  const int n = (int)src.size();
  // The remainder of a negative number is negative in C++, hence the second step: with 64 samples,
  // -4 becomes 60. It also holds for a single sample, where every index becomes 0.
  auto at = [&](int i) { return src[((i % n) + n) % n]; };
  Signals s;
  int p = at(-4);
  float h = (float)p;
  float z = (float)at(-4);
  for (int i = 0; i < n; i++) {
    const int x = at(i - 3);
    // Only changes pass: a constant input decays by 0.95 a frame towards 0.
    h = 0.95f * (h + (float)(x - p));
    p = x;
    z = 0.97f * z + 0.03f * (float)x;
    // The cast drops the fraction towards zero before the clamp; rounding instead would break the
    // exact comparisons.
    s.main.push_back(std::max(-32768, std::min(32767, (int)h)));
    s.bass.push_back(std::max(-32768, std::min(32767, (int)z)));
  }
  return s;
}

// Sums carry 8 fraction bits, so 256000 becomes 1000. The limits are the 16-bit range shifted up
// by 8, and the 64-bit argument keeps a large sum's sign until it is clipped.
int Clip(int64_t v) { return v > 0x7fffff ? 32767 : v < -0x800000 ? -32768 : (int)(v >> 8); }

// What one placed channel adds to a stereo 16-bit output, frame t after its start.
std::pair<int64_t, int64_t> Painted(int mixer, const soundChannel_t &ch, const Signals &s, int t) {
  const int n = (int)s.main.size();
  // Each term is shifted on its own before adding, since shifting the sum could differ in the last
  // bit. At kFactor and volume 127 the product peaks near 849 million, which fits an int.
  auto term = [](int sample, int gain) { return (int64_t)((sample * gain) >> 8); };
  int64_t l = 0, r = 0;
  if (mixer == 10 || mixer == 11) {
    const channelSide_t *sides[2] = {&ch.left, &ch.right};
    for (int side = 0; side < 2; side++) {
      // Mixers 10 and 11 delay each ear by its own offset. Frames before it, or past the sound's
      // end, add nothing to that ear.
      const int i = t - sides[side]->offset;
      if (i < 0 || i >= n) {
        continue;
      }
      int64_t v = 0;
      if (sides[side]->bassvol > 0) v += term(s.bass[i], kFactor * sides[side]->bassvol);
      if (sides[side]->vol > 0) v += term(s.main[i], kFactor * sides[side]->vol);
      (side ? r : l) += v;
    }
    return {l, r};
  }
  // The remaining mixers start both sides at the left offset and tell them apart by gain alone.
  int lg = kFactor * ch.left.vol, rg = kFactor * ch.right.vol;
  // For a source behind the listener the quieter side is inverted: volumes 60 and 20 give a right
  // gain of -4080. On equal volumes it is the right side.
  if (ch.fixed_origin && ch.sourceDir[0] < 0) {
    (ch.left.vol < ch.right.vol ? lg : rg) *= -1;
  }
  const int i = t - ch.left.offset;
  const bool in = i >= 0 && i < n;
  const bool sounds = ch.left.vol > 0 || ch.right.vol > 0;
  if (mixer == 30) {
    // Mixer 30 scales the bass by the side volumes, signs included, and never reads bassvol.
    if (in && sounds) {
      l += term(s.main[i], lg) + term(s.bass[i], lg);
      r += term(s.main[i], rg) + term(s.bass[i], rg);
    }
    return {l, r};
  }
  if (in) {
    // In mixers 20 and 21 the bass is the same on both sides, taken from the left bassvol, and
    // sounds even when both side volumes are zero.
    l += term(s.bass[i], kFactor * ch.left.bassvol);
    r += term(s.bass[i], kFactor * ch.left.bassvol);
    if (sounds) {
      l += term(s.main[i], lg);
      r += term(s.main[i], rg);
    }
  }
  // The reverb is a second, later copy of the main signal, present in mixer 20 but not in 21. It
  // has its own index, so it can go on after the direct sound has ended.
  const int j = t - ch.left.reverboffset;
  if (mixer == 20 && j >= 0 && j < n) {
    l += term(s.main[j], kFactor * ch.left.reverbvol);
    r += term(s.main[j], kFactor * ch.right.reverbvol);
  }
  return {l, r};
}

// ---------------------------------------------------------------- set-up and tables
TEST_F(DmaHD, StartChecksTheMixerAndSeparationAndBuildsTheAttenuationTable) {
  const struct {
    const char *name, *value, *after;
  } cases[] = {
      {"dmaHD_mixer", "15", "10"},           {"dmaHD_mixer", "21", "21"},
      {"dmaEX_StereoSeparation", "5", "2.0"}, {"dmaEX_StereoSeparation", "0.05", "0.1"},
      {"dmaEX_StereoSeparation", "1.5", "1.5"},
  };
  // The values are checked at a start, so each case needs one. An unknown mixer becomes 10, and
  // the separation is held to 0.1 to 2.0; accepted values keep their text.
  for (const auto &c : cases) {
    Cvar_Set(c.name, c.value);
    Start(sndtest::DefaultFormat());
    EXPECT_STREQ(Cvar_VariableString(c.name), c.after) << c.name << " " << c.value;
  }
  EXPECT_FLOAT_EQ(dmaHD_attenuation[0], 1.0f);
  // By the formula: 1 + 166 x 9 / 256 = 6.836, whose logarithm 0.8348 leaves 0.1652. The last
  // entry stays just above zero.
  EXPECT_NEAR(dmaHD_attenuation[166], 0.1652f, 5e-5);
  EXPECT_NEAR(dmaHD_attenuation[255], 0.00153f, 5e-6);
}

TEST_F(DmaHD, InfoNamesTheMixerAndListGivesEachBlocksSize) {
  const Spec spec;
  // One of the two sounds in the report is record 0, which each start loads by itself.
  Sound("sound/hd/list.wav", spec, wavwriter::Tone(spec, 1024, 440, 0.5));
  const std::string info = sndtest::Exec("s_info");
  EXPECT_NE(info.find("\ndmaHD 3D software sound engine"), std::string::npos) << info;
  EXPECT_NE(info.find(" dmaHD full 3D sound mixer [10]\n 2 ch / 22050 Hz / 16 bps\n 2 sounds in "),
            std::string::npos)
      << info;
  // 1024 frames: two signals of 2 bytes a sample, 4 KiB
  const std::string list = sndtest::Exec("s_list");
  EXPECT_NE(list.find(" sound/hd/list.wav 4.00 KiB \n"), std::string::npos) << list;
  EXPECT_NE(list.find("dmaHD HRTF sound engine"), std::string::npos) << list;
}

// A restart starts with no sound loaded: the report at its start counts neither the
// sounds nor the memory of the start before.
TEST_F(DmaHD, ARestartReportsNoSoundsOfTheLastStart) {
  const Spec spec;
  Sound("sound/hd/before.wav", spec, wavwriter::Tone(spec, 22050, 440, 0.5));
  // Without this check the zero after the shutdown would prove nothing.
  ASSERT_GT(dmaHD_UsedMemory(), 0);
  S_Shutdown();
  EXPECT_EQ(dmaHD_UsedMemory(), 0);
  const std::string start = sndtest::Restart(sndtest::DefaultFormat());
  EXPECT_NE(start.find(" 2 ch / 22050 Hz / 16 bps\n No sounds loaded yet.\n"), std::string::npos)
      << start;
  // The start's report comes before record 0 is loaded, s_info after it, hence none there and one
  // here.
  EXPECT_NE(sndtest::Exec("s_info").find(" 1 sounds in "), std::string::npos);
}

TEST_F(DmaHD, EnableIsHeldFromStartToShutdown) {
  // Switched off while the mixer runs: sounds loaded from now on must still get its block, until
  // the next start reads the setting.
  Cvar_Set("dmaHD_enable", "0");
  const Spec spec;
  const soundHandle_t h = Sound("sound/hd/held.wav", spec, wavwriter::Tone(spec, 500, 440, 0.5));
  EXPECT_TRUE(dmaHD_Active());
  EXPECT_EQ(s_knownSfx[h].dmaHDBlock, 1);
  Start(sndtest::DefaultFormat());  // now the base mixer
  EXPECT_FALSE(dmaHD_Active());
  EXPECT_EQ(dmaHD_UsedMemory(), 0);  // the reset freed the last start's blocks
  const soundHandle_t b = Sound("sound/hd/held.wav", spec, wavwriter::Tone(spec, 500, 440, 0.5));
  EXPECT_EQ(s_knownSfx[b].dmaHDBlock, 0);
}

TEST_F(DmaHD, AVariantBesideTheFileIsLoadedAndTheMessageNamesTheRequestedFile) {
  Cvar_Set("developer", "1");
  Spec spec;
  sndtest::WriteGameFile("sound/hd/v_dmahd.wav", wavwriter::Wav(spec, wavwriter::Tone(spec, 300, 440, 0.5)));
  dvtest::PrintCapture capture;
  const soundHandle_t h = Sound("sound/hd/v.wav", spec, wavwriter::Tone(spec, 100, 440, 0.5));
  // The lengths tell the files apart: 300 frames is the variant, 100 the file asked for.
  EXPECT_EQ(s_knownSfx[h].soundLength, 300);
  EXPECT_NE(capture.text().find("Loading sound: sound/hd/v.wav\n"), std::string::npos) << capture.text();

  spec.rate = 11025;
  spec.bits = 8;
  capture.clear();
  const soundHandle_t low = Sound("sound/hd/low.wav", spec, wavwriter::Tone(spec, 100, 440, 0.5));
  // No variant lies beside this one, so the file itself is loaded: 100 frames at 11025 Hz become
  // 200 at 22050 Hz.
  EXPECT_EQ(s_knownSfx[low].soundLength, 200);
  EXPECT_NE(capture.text().find("Loading sound: sound/hd/low.wav [8 bit -> 16 bit] [11025 Hz -> 22050 Hz]\n"),
            std::string::npos)
      << capture.text();
}

TEST_F(DmaHD, WeaponFlagOnlyForTheWeaponsFolder) {
  const Spec spec;
  const auto tone = wavwriter::Tone(spec, 100, 440, 0.5);
  // The near misses show that the whole folder name counts, with its closing slash.
  EXPECT_EQ(s_knownSfx[Sound("sound/weapons/gun.wav", spec, tone)].weaponSound, 1);
  EXPECT_EQ(s_knownSfx[Sound("sound/weapon/gun.wav", spec, tone)].weaponSound, 0);
  EXPECT_EQ(s_knownSfx[Sound("sound/weaponsx.wav", spec, tone)].weaponSound, 0);
}

TEST_F(DmaHD, ShortAndEmptySoundsStayWithinTheirData) {
  const Spec spec;
  // one and two frames: every neighbour wraps within the sound
  const soundHandle_t one = Sound("sound/hd/one.wav", spec, {12000});
  EXPECT_EQ(s_knownSfx[one].soundLength, 1);
  const soundHandle_t two = Sound("sound/hd/two.wav", spec, {-8000, 8000});
  EXPECT_EQ(s_knownSfx[two].soundLength, 2);
  // no frames at the output rate: a default sound, as the base loader makes it
  sndtest::WriteGameFile("sound/hd/none.wav", wavwriter::Wav(spec, {}));
  EXPECT_EQ(S_RegisterSound("sound/hd/none.wav", 0), 0);
  Spec fast = spec;
  fast.rate = 48000;
  sndtest::WriteGameFile("sound/hd/fast.wav", wavwriter::Wav(fast, {1000}));  // 0.46 frames
  EXPECT_EQ(S_RegisterSound("sound/hd/fast.wav", 0), 0);
  // Both sounds are painted as well, since reading past such short data would show up in the mixer
  // rather than the loader.
  S_PlayLocalSound(one, 0);
  S_PlayLocalSound(two, 1);
  Advance(0);
  Advance(100);
}

TEST_F(DmaHD, FillingPast256MiBEvictsTheLeastRecentlyUsedFirst) {
  const Spec spec;
  const auto tone = wavwriter::Tone(spec, 2000, 440, 0.5);
  soundHandle_t h[3];
  for (int i = 0; i < 3; i++) {
    h[i] = Sound("sound/hd/lru" + std::to_string(i) + ".wav", spec, tone);
    // The clock moves between loads so that each sound has a different time of use; with equal
    // times the eviction order would be undefined by the test.
    sndtest::AdvanceClock(10);
  }
  S_PlayLocalSound(h[0], 0);  // the oldest load, played last: newer than the others
  sndtest::AdvanceClock(10);
  const int64_t used = dmaHD_UsedMemory();
  // 2000 frames of two signals at 2 bytes each, 8000 bytes.
  const int64_t each = 2000 * 4;
  // room for all but one sound's block
  const int samples = (int)((0x10000000 - used + each) / 4);
  int16_t *block = dmaHD_AllocSoundMemory(samples);
  EXPECT_TRUE(s_knownSfx[h[0]].inMemory && s_knownSfx[h[0]].soundData);
  EXPECT_FALSE(s_knownSfx[h[1]].inMemory || s_knownSfx[h[1]].soundData);
  EXPECT_TRUE(s_knownSfx[h[2]].inMemory && s_knownSfx[h[2]].soundData);
  EXPECT_EQ(dmaHD_UsedMemory(), used - each + (int64_t)samples * 4);
  // No sound record points at the block, so the test has to free it. The mixer's count isn't told
  // and still includes it.
  free(block);

  // more than the limit: every sound goes, record 0 last, and the loop ends with only
  // what was freed subtracted (the block above is no record's and still counts)
  const int64_t before = dmaHD_UsedMemory();
  const int64_t hit = (int64_t)s_knownSfx[0].soundLength * 4;
  // This exceeds 256 MiB on its own, by 4000 bytes, so no amount of eviction can make it fit; the
  // search must still end.
  block = dmaHD_AllocSoundMemory(0x10000000 / 4 + 1000);
  EXPECT_EQ(s_knownSfx[0].soundData, nullptr);
  EXPECT_EQ(s_knownSfx[h[0]].soundData, nullptr);
  // Only two blocks of 8000 are subtracted, because h[1] was already gone.
  EXPECT_EQ(dmaHD_UsedMemory(), before - 2 * each - hit + (int64_t)(0x10000000 / 4 + 1000) * 4);
  free(block);
  Start(sndtest::DefaultFormat());
  // A start resets the count, which also drops the two blocks freed by the test; only record 0
  // remains.
  EXPECT_EQ(dmaHD_UsedMemory(), (int64_t)s_knownSfx[0].soundLength * 4);
}

// ---------------------------------------------------------------- interpolation and filters
TEST(DmaHDInterpolation, ExactValuesOnARampAtHalfSteps) {
  std::vector<int32_t> ramp;
  for (int i = 0; i < 16; i++) {
    ramp.push_back(i * 100);
  }
  // The range stops at 12.5 so that the two samples on either side of a position stay inside the
  // ramp. A wrapped neighbour would bend the line, and the modes would no longer agree.
  for (double x = 1.0; x < 13.0; x += 0.5) {
    const int i = (int)x;
    const bool half = x != i;
    EXPECT_EQ(dmaHD_Interpolation(0)(ramp.data(), 16, x), i * 100) << x;  // .5 rounds down
    for (int mode : {1, 2, 3}) {
      // On a straight line modes 1 to 3 all give the line itself: 4.5 gives 450, where mode 0
      // gives 400.
      EXPECT_EQ(dmaHD_Interpolation(mode)(ramp.data(), 16, x), i * 100 + (half ? 50 : 0)) << mode << " " << x;
    }
  }
  EXPECT_EQ(dmaHD_Interpolation(0)(ramp.data(), 16, 4.75), 500);
  // positions and neighbours wrap modulo the frame count, also for the shortest sounds
  const int32_t one[1] = {777};
  const int32_t two[2] = {0, 1000};
  for (int mode = 0; mode < 4; mode++) {
    for (double x : {-3.5, -0.25, 0.0, 0.5, 1.0, 2.75, 7.0}) {
      EXPECT_EQ(dmaHD_Interpolation(mode)(one, 1, x), 777) << mode << " " << x;
    }
  }
  // Halfway between sample 1 and sample 2, which wraps to sample 0: the mean of 1000 and 0.
  // Position -0.5 lies between the same two.
  EXPECT_EQ(dmaHD_Interpolation(1)(two, 2, 1.5), 500);
  EXPECT_EQ(dmaHD_Interpolation(1)(two, 2, -0.5), 500);
  EXPECT_EQ(dmaHD_Interpolation(0)(two, 2, 3.0), 1000);
  EXPECT_EQ(dmaHD_Interpolation(0)(ramp.data(), 16, 15.75), 0);  // the next sample wraps
}

TEST(DmaHDInterpolation, ASineResampledTo48kHzStaysWithinEachModesError) {
  std::vector<int32_t> sine;
  for (int i = 0; i < 22050; i++) {
    // One second holds 1000 whole cycles, so the end joins the start and wrapping adds no error of
    // its own.
    sine.push_back((int32_t)lround(16000.0 * sin(2.0 * M_PI * 1000.0 * i / 22050.0)));
  }
  // Divided as floats and then widened, so the positions carry the float's rounding. The exact
  // value is taken at the same position, which leaves only the interpolation error.
  const double step = (double)(22050.0f / 48000.0f);
  // Limits on the root mean square error for modes 0 to 3, against an amplitude of 16000. They
  // don't fall with the mode number: mode 2 may be further off than mode 1.
  const double limits[4] = {1000, 100, 250, 10};
  for (int mode = 0; mode < 4; mode++) {
    double sum = 0;
    const int n = 48000;
    for (int k = 0; k < n; k++) {
      const double x = k * step;
      const double exact = 16000.0 * sin(2.0 * M_PI * 1000.0 * x / 22050.0);
      const double e = dmaHD_Interpolation(mode)(sine.data(), 22050, x) - exact;
      sum += e * e;
    }
    const double rms = sqrt(sum / n);
    EXPECT_LT(rms, limits[mode]) << mode;
    RecordProperty("rms_mode_" + std::to_string(mode), std::to_string(rms));
  }
}

TEST_F(DmaHD, TheFiltersMakeAHighPassedMainAndALowPassedBass) {
  const Spec spec;
  const soundHandle_t flat = Sound("sound/hd/flat.wav", spec, std::vector<int>(3000, 10000));
  const sfx_t &f = s_knownSfx[flat];
  const int16_t *main = dmaHD_Main(&f);
  const int16_t *bass = dmaHD_Bass(&f);
  // The filter starts settled on 10000, so the first output is 0.95 x 10000 and the rest only
  // decays. The bass starts at its final value and may drift by float rounding alone.
  EXPECT_EQ(main[0], 9500);
  EXPECT_EQ(main[2999], 0);
  for (int i = 1; i < 3000; i++) {
    ASSERT_LE(main[i], main[i - 1]) << i;
  }
  EXPECT_NEAR(bass[2999], 10000, 1);

  for (int mode = 0; mode < 4; mode++) {
    Cvar_Set("dmaHD_interpolation", std::to_string(mode).c_str());
    // The start drops the loaded sounds, so the impulse is filtered again under the new mode. File
    // and output rates are equal, so all four modes must give the same signals.
    Start(sndtest::DefaultFormat());
    const std::vector<int> impulse = wavwriter::Impulse(spec, 64, 10, 20000);
    const soundHandle_t h = Sound("sound/hd/impulse.wav", spec, impulse);
    const Signals want = Filtered(impulse);
    const sfx_t &s = s_knownSfx[h];
    ASSERT_EQ(s.soundLength, 64);
    EXPECT_EQ(std::vector<int>(dmaHD_Main(&s), dmaHD_Main(&s) + 64), want.main) << mode;
    EXPECT_EQ(std::vector<int>(dmaHD_Bass(&s), dmaHD_Bass(&s) + 64), want.bass) << mode;
  }
}

// ---------------------------------------------------------------- placing
TEST_F(DmaHD, TwoEarsPlaceBySideDistanceAndHeading) {
  const Spec spec;
  const auto tone = wavwriter::Tone(spec, 20000, 440, 0.5);
  const soundHandle_t h = Sound("sound/hd/ears.wav", spec, tone);
  // The ears sit 40 units to each side, so a point 1000 ahead is 1000 whole units from both. The
  // table has one entry for 6 units: 1000 / 6 = 166, which gives 20 of 127.
  const int at166 = (int)(Attenuation(166) * 127);

  const vec3_t ahead = {1000, 0, 0};
  soundChannel_t *ch = Placed(h, ahead);
  ASSERT_NE(ch, nullptr);
  // The delay is distance x rate / 2^17: 1000 x 22050 >> 17 = 168 frames.
  EXPECT_EQ(ch->left.offset, 168);
  EXPECT_EQ(ch->right.offset, 168);
  EXPECT_EQ(ch->left.vol, 10);
  EXPECT_EQ(ch->right.vol, 10);
  EXPECT_EQ(ch->left.vol, (int)(at166 * 0.5f));
  EXPECT_EQ(ch->left.bassvol, 10);
  EXPECT_EQ(ch->right.bassvol, 10);

  const vec3_t behind = {-1000, 0, 0};
  S_StopAllSounds();
  ch = Placed(h, behind);
  // Both ears are as far away as for the point ahead, yet the delays split around 168; this is
  // what tells behind from in front.
  EXPECT_EQ(ch->left.offset, 145);
  EXPECT_EQ(ch->right.offset, 190);

  // both ears within 80 units: no delay, full table entry, no head shadow
  const vec3_t near = {50, 0, 0};
  S_StopAllSounds();
  ch = Placed(h, near);
  EXPECT_EQ(ch->left.offset, 0);
  EXPECT_EQ(ch->right.offset, 0);
  // Table entry 0 gives 127, halved to 63; the bass isn't halved here.
  EXPECT_EQ(ch->left.vol, 63);
  EXPECT_EQ(ch->right.vol, 63);
  EXPECT_EQ(ch->left.bassvol, 127);

  // to the left: the right ear farther and shadowed
  const vec3_t left = {0, 1000, 0};
  S_StopAllSounds();
  ch = Placed(h, left);
  EXPECT_EQ(ch->left.offset, 960 * 22050 >> 17);
  EXPECT_EQ(ch->right.offset, 1040 * 22050 >> 17);
  EXPECT_EQ(ch->left.vol, (int)((int)(Attenuation(160) * 127) * 0.5f));
  // The nested casts follow the mixer's order, dropping the fraction at each step: 19, then 5
  // after the shadow's 0.7, then 2. The near ear gets 11. Multiplying everything at once could
  // round differently.
  EXPECT_EQ(ch->right.vol, (int)((int)((int)(Attenuation(173) * 127) * (1.0f - 0.7f)) * 0.5f));

  // mixer 11 has no height term: a source above keeps its bass
  const vec3_t above = {0, 0, 1000};
  S_StopAllSounds();
  ch = Placed(h, above);
  const int top = (int)(Attenuation(1000 / 6) * 127);
  EXPECT_EQ(ch->left.bassvol, 0);  // (1 - z) is 0 straight above
  UseMixer(11);
  // The same channel is placed again under the new mixer, so the height term is the only thing
  // that changes.
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(ch->left.bassvol, top);
}

TEST_F(DmaHD, UnderWaterWeaponsAndTheStereoMixers) {
  const Spec spec;
  const auto tone = wavwriter::Tone(spec, 20000, 440, 0.5);
  const soundHandle_t h = Sound("sound/hd/w.wav", spec, tone);
  const soundHandle_t gun = Sound("sound/weapons/w.wav", spec, tone);
  const vec3_t at = {200, 0, 0};  // each ear 203 units away

  soundChannel_t *ch = Placed(h, at, 1);
  EXPECT_EQ(ch->left.offset, 203 * 22050 >> 19);  // a quarter of 34
  // Under water the table is read at 203 / 2 = 101 instead of 203 / 6 = 33, and the result is cut
  // to a fifth: volume 4, against 42 in air.
  EXPECT_EQ(ch->left.vol, (int)((int)((int)(Attenuation(101) * 127) * 0.5f) * 0.2f));
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(ch->left.offset, 203 * 22050 >> 17);
  EXPECT_EQ(ch->left.vol, (int)((int)(Attenuation(33) * 127) * 0.5f));

  const vec3_t far = {1000, 0, 0};
  S_StopAllSounds();
  ch = Placed(gun, far);
  // A weapon is looked up at half its distance, entry 83 instead of 166, so it keeps volume 25
  // where another sound has 10.
  EXPECT_EQ(ch->left.vol, (int)((int)(Attenuation(1000 / 12) * 127) * 0.5f));

  // mixer 30 ignores the water; its separation widens the field
  UseMixer(30);
  const vec3_t side = {300, 300, 0};
  S_StopAllSounds();
  ch = Placed(h, side, 0);
  // Kept from the dry placing, to compare with the one under water that follows.
  const int left = ch->left.vol, right = ch->right.vol;
  S_Respatialize(0, kOrigin, kAxis, 1);
  EXPECT_EQ(ch->left.vol, left);
  EXPECT_EQ(ch->right.vol, right);
  const float y = ch->sourceDir[1];
  EXPECT_NEAR(y, M_SQRT1_2, 1e-6);
  // The distance is cut to a whole 424, and the loss is linear beyond 80 units: 1 - 344 x 0.0007 =
  // 0.7592. With y = 0.707 this gives volumes 78 and 17.
  const float f = 1.0f - ((float)(int)sqrtf(180000.0f) - 80.0f) * 0.0007f;
  EXPECT_EQ(left, (int)((1.0f + 0.9f * y) / 2.0f * f * 127));
  EXPECT_EQ(right, (int)((1.0f - 0.9f * y) / 2.0f * f * 127));

  // mixer 20: the reverb on the far side, later by 768 units
  UseMixer(20);
  S_Respatialize(0, kOrigin, kAxis, 0);
  const int D = (int)sqrtf(180000.0f);
  EXPECT_EQ(ch->left.offset, D * 22050 >> 17);
  // Distance 424 delays the direct sound by 71 frames and the reverb, at 1192, by 200.
  EXPECT_EQ(ch->left.reverboffset, (D + 768) * 22050 >> 17);
  EXPECT_EQ(ch->left.reverbvol, 0);
  EXPECT_GT(ch->right.reverbvol, 0);
  EXPECT_GT(ch->left.vol, ch->right.vol);
}

TEST_F(DmaHD, FarAndNonFiniteSourcesPlaceWithoutOverflow) {
  const Spec spec;
  const soundHandle_t h = Sound("sound/hd/far.wav", spec, wavwriter::Tone(spec, 2000, 440, 0.5));
  Start({2, 16, 48000, 16384});
  // Start dropped the sound loaded above, but its file is still there, so it is registered again
  // at the new rate.
  const soundHandle_t h48 = S_RegisterSound("sound/hd/far.wav", 0);
  (void)h;
  const vec3_t far = {100000, 0, 0};  // beyond 44,700 units at 48 kHz
  soundChannel_t *ch = Placed(h48, far);
  ASSERT_NE(ch, nullptr);
  // 100000 x 48000 is 4.8 billion, past 32 bits, so the product is taken in 64 and only the
  // shifted 36621 becomes an int.
  EXPECT_EQ(ch->left.offset, (int)((int64_t)(int)sqrtf(1e10f + 1600.0f) * 48000 >> 17));
  EXPECT_EQ(ch->left.vol, 0);
  for (int mixer : {10, 20, 30}) {
    UseMixer(mixer);
    // A distance that isn't finite has no defined conversion to int. The source must end up silent
    // with an offset that isn't negative, and the painting below then runs with those values.
    const vec3_t bad = {INFINITY, NAN, 5};
    S_StopAllSounds();
    ch = Placed(h48, bad);
    EXPECT_GE(ch->left.offset, 0) << mixer;
    EXPECT_EQ(ch->left.vol, 0) << mixer;
    EXPECT_EQ(ch->right.vol, 0) << mixer;
    Advance(500);
  }
}

TEST_F(DmaHD, AMixerChangedToAnUnknownNumberPlacesAndPaintsNothing) {
  const Spec spec;
  const soundHandle_t h = Sound("sound/hd/u.wav", spec, wavwriter::Tone(spec, 4000, 440, 0.9));
  // Set after the start, which would have turned 15 into 10. The one-shot and the loop sound cover
  // both kinds of channel.
  UseMixer(15);
  const vec3_t at = {100, 0, 0};
  soundChannel_t *ch = Placed(h, at);
  const vec3_t still = {0, 0, 0};
  S_AddLoopSound(7, at, still, h);
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(ch->left.vol, 0);
  EXPECT_EQ(ch->right.bassvol, 0);
  Advance(0);
  Advance(300);
  EXPECT_EQ(Ring16(), std::vector<int>(16384 * 2, 0));
}

// ---------------------------------------------------------------- painting
// Plays the device on in small steps, one update each, and returns what it played.
std::vector<int> PlayStream(int frames, int stepFrames) {
  std::vector<int> out;
  std::vector<int16_t> piece(stepFrames * 2);
  // The update has to paint before the device plays, or the piece would hold what was in the ring
  // before. Whole steps are played, so the result can be longer than asked: 1600 frames in steps
  // of 97 give 1649.
  for (int played = 0; played < frames; played += stepFrames) {
    S_Update(16);
    MemDevice_Play(stepFrames, piece.data());
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

TEST_F(DmaHD, EveryMixerPaintsItsSignalsSampleForSample) {
  const Spec spec;
  const std::vector<int> impulse = wavwriter::Impulse(spec, 1200, 0, 30000);
  const Signals s = Filtered(impulse);
  const soundHandle_t h = Sound("sound/hd/paint.wav", spec, impulse);
  const vec3_t places[] = {{-500, 300, 0}, {0, 1000, 0}, {400, -250, 120}};
  for (int mixer : {10, 11, 20, 21, 30}) {
    for (const vec3_t &at : places) {
      UseMixer(mixer);
      S_StopAllSounds();
      soundChannel_t *ch = Placed(h, at);
      ASSERT_NE(ch, nullptr);
      // Copied before anything plays, so that later updates can't change the offsets and volumes
      // the expected values are built from.
      const soundChannel_t placed = *ch;
      const int begin = MemDevice_Cursor();
      const std::vector<int> got = PlayStream(1600, 97);
      std::vector<int> want(got.size(), 0);
      // Frames after 1200 are expected to be zero. That holds because the filtered impulse has
      // died out long before: the bass starts at 900 and is below 1 after some 225 frames.
      for (int t = 0; t < 1200; t++) {
        const auto [l, r] = Painted(mixer, placed, s, t);
        want[2 * t] = Clip(l);
        want[2 * t + 1] = Clip(r);
      }
      ASSERT_EQ(got, want) << "mixer " << mixer << " at " << at[0] << " " << at[1] << " from " << begin;
    }
  }
}

TEST_F(DmaHD, AnImpulseOnTheLeftReachesTheLeftEarFirstAndEachEarOnce) {
  const Spec spec;
  const std::vector<int> impulse = wavwriter::Impulse(spec, 800, 0, 30000);
  const soundHandle_t h = Sound("sound/hd/click.wav", spec, impulse);
  const vec3_t left = {0, 1000, 0};
  soundChannel_t *ch = Placed(h, left);
  // 960 and 1040 units give delays of 161 and 174 frames, so the click arrives at frames 164 and
  // 177.
  const int lo = ch->left.offset, ro = ch->right.offset;
  ASSERT_LT(lo, ro);
  const std::vector<int> got = PlayStream(800, 50);
  // Finds the first frame that isn't zero on one side of the interleaved output, or -1 when that
  // side stays silent.
  auto first = [&](int side) {
    for (size_t i = side; i < got.size(); i += 2) {
      if (got[i] != 0) {
        return (int)(i / 2);
      }
    }
    return -1;
  };
  // the filters put the onset 3 samples into the sound
  EXPECT_EQ(first(0), lo + 3);
  EXPECT_EQ(first(1), ro + 3);
  EXPECT_EQ(first(1) - first(0), ro - lo);
  // the onset is the high-passed impulse, painted once: the sample after it is smaller
  EXPECT_GT(got[2 * (lo + 3)], 0);
  // The main signal jumps to 28500 and then falls to -1425, so a second copy painted a frame late
  // would turn this sample positive.
  EXPECT_LT(got[2 * (lo + 4)], 0);
}

TEST_F(DmaHD, BehindTheListenerMixer20NegatesTheQuieterSide) {
  UseMixer(20);
  const Spec spec;
  const soundHandle_t h = Sound("sound/hd/behind.wav", spec, wavwriter::Impulse(spec, 800, 0, 30000));
  const vec3_t behindLeft = {-500, 300, 0};
  soundChannel_t *ch = Placed(h, behindLeft);
  // The checks below expect the right side to be the inverted one, which holds only while it is
  // the quieter.
  ASSERT_GT(ch->left.vol, ch->right.vol);
  // Mixer 20 delays both sides by the left offset, so one onset frame serves for left and right.
  const int onset = ch->left.offset + 3;
  const std::vector<int> got = PlayStream(400, 64);
  EXPECT_GT(got[2 * onset], 0);
  EXPECT_LT(got[2 * onset + 1], 0);
  // in front the same side keeps its phase
  const vec3_t frontLeft = {500, 300, 0};
  S_StopAllSounds();
  ch = Placed(h, frontLeft);
  const int front = ch->left.offset + 3;
  const std::vector<int> again = PlayStream(400, 64);
  EXPECT_GT(again[2 * front + 1], 0);
}

TEST_F(DmaHD, LoopingSoundsPaintWithoutGapsAcrossTheirEnd) {
  const Spec spec;
  // a loop of 100 frames at 300 units ahead: both ears delayed by 50 frames
  std::vector<int> square(100);
  for (int i = 0; i < 100; i++) {
    square[i] = i < 50 ? 8000 : -8000;
  }
  const soundHandle_t h = Sound("sound/hd/loop.wav", spec, square);
  const Signals s = Filtered(square);
  const vec3_t at = {300, 0, 0};
  const vec3_t still = {0, 0, 0};
  S_AddLoopSound(7, at, still, h);
  S_Respatialize(0, kOrigin, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 1);
  // Loop sounds are placed in their own array, not in s_channels, so ChannelOf wouldn't find this
  // one.
  const soundChannel_t ch = loop_channels[0];
  ASSERT_GT(ch.left.offset, 0);
  const int begin = MemDevice_Cursor();
  const std::vector<int> got = PlayStream(600, 73);
  for (int t = 0; t < 600; t++) {
    const int clock = begin + t;
    int64_t l = 0;
    // A loop's position follows the device clock, not the time it was added: at clock 0 with an
    // offset of 50 it reads frame 50. The second remainder keeps the index from going negative
    // before the offset has passed.
    const int i = (((clock - ch.left.offset) % 100) + 100) % 100;
    l += (s.bass[i] * (kFactor * ch.left.bassvol)) >> 8;
    l += (s.main[i] * (kFactor * ch.left.vol)) >> 8;
    ASSERT_EQ(got[2 * t], Clip(l)) << t;
  }
}

}  // namespace

namespace {

// The capture callback takes no context pointer, so the sizes are collected in a global, cleared
// before each video frame.
std::vector<size_t> g_captured;
void TakeAudio(const byte *, int bytes) { g_captured.push_back((size_t)bytes); }

TEST_F(DmaHD, AVideoFrameLongerThanTheRingIsPaintedInPiecesThatFitIt) {
  // A ring of 1024 frames is far shorter than the 22050 a video frame needs, so one update has to
  // paint at least 22 pieces.
  Start({2, 16, 22050, 1024});
  const Spec spec;
  const soundHandle_t h = Sound("sound/hd/cap.wav", spec, wavwriter::Tone(spec, 3000, 440, 0.5));
  S_PlayLocalSound(h, 0);
  Advance(0);
  CL_AviSetTestCapture(true, TakeAudio);
  CL_AviFrameRate();  // registers the rate, so that its value can be put back
  const std::string rate = Cvar_VariableString("cl_aviFrameRate");
  Cvar_Set("cl_aviFrameRate", "1");  // 22050 frames of sound a video frame
  for (int frame = 0; frame < 3; frame++) {
    g_captured.clear();
    S_Update(1000);
    size_t total = 0;
    for (size_t bytes : g_captured) {
      // A piece larger than the ring would overwrite sound not yet taken; the total shows that no
      // frame is lost or captured twice.
      ASSERT_LE(bytes, 1024u * 4) << frame;
      total += bytes;
    }
    EXPECT_EQ(total, 22050u * 4) << frame;
  }
  // the next start's clock begins at 0 again: no capture end of this one stays behind
  CL_AviSetTestCapture(false, nullptr);
  CL_SetAviSoundCaptureEnd(0);
  CL_SetAviSoundFrameRemainder(0.0f);
  Cvar_Set("cl_aviFrameRate", rate.c_str());
}

}  // namespace

namespace {

TEST_F(DmaHD, SumsPastThirtyTwoBitsClipInsteadOfWrapping) {
  UseMixer(20);
  Cvar_Set("s_volume", "1");
  const Spec spec;
  const soundHandle_t h = Sound("sound/hd/loud.wav", spec, std::vector<int>(2000, 32767));
  for (int i = 0; i < MAX_CHANNELS; i++) {
    S_PlaySound(kOrigin, i + 1, 0, h);
  }
  S_Respatialize(0, kOrigin, kAxis, 0);
  // bass, main and reverb of every channel at full gain and the same start: the first
  // frames sum past 2^31 (96 x (8.4 + 2 x 7.9) million)
  int placed = 0;
  for (soundChannel_t &ch : s_channels) {
    if (ch.thesfx) {
      // Set after S_Respatialize, which would work out its own values, and before the update that
      // paints them.
      ch.left.vol = ch.right.vol = ch.left.bassvol = 255;
      ch.left.reverbvol = ch.right.reverbvol = 255;
      ch.left.offset = ch.left.reverboffset = 0;
      placed++;
    }
  }
  // The sum passes 32 bits only with every channel sounding, so a play that was refused would make
  // the test pointless.
  ASSERT_EQ(placed, MAX_CHANNELS);
  const int start = MemDevice_Cursor();
  Advance(0);
  const std::vector<int> ring = Ring16();
  // Main and reverb fade by 0.95 a frame, but the bass holds, and 96 channels of it alone are far
  // above the clip limit. A sum that wrapped would turn negative and show as -32768.
  for (int t = start; t < start + 50; t++) {
    ASSERT_EQ(ring[2 * t], 32767) << t;
    ASSERT_EQ(ring[2 * t + 1], 32767) << t;
  }
}

}  // namespace
