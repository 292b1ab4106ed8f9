// The mixer's sources as the client game module drives them: placing sounds against
// the listener, which channel a start takes or steals, the per-entity limits, looping
// sounds merged into loop channels, Doppler, and the refusal of bad entity numbers.
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/sound/mix_env.h"

namespace {

using mixtest::kAxis;
using mixtest::kOrigin;
using mixtest::MixerTest;
using wavwriter::Spec;

// The channel the last start filled for the entity, or -1.
int ChannelOf(int entnum) {
  for (int i = 0; i < MAX_CHANNELS; i++) {
    if (s_channels[i].thesfx && s_channels[i].entnum == entnum &&
        s_channels[i].allocTime == mixerSampleTime) {
      return i;
    }
  }
  return -1;
}

class SoundChannels : public MixerTest {
 protected:
  soundHandle_t LongSound(const char *name = "sound/mix/long.wav") {
    const Spec spec;
    return Sound(name, spec, wavwriter::Tone(spec, 40000, 300, 0.3));
  }
};

TEST_F(SoundChannels, PlacesSoundsByDistanceAndSideOfTheListener) {
  const soundHandle_t h = LongSound();
  const struct {
    int channels;
    vec3_t at;
    vec3_t axis[3];
    int left, right;
  } cases[] = {
      {2, {80, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 63, 63},
      {2, {0, 705, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 63, 0},
      {2, {0, -705, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 63},
      {2, {0, 300, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 104, 0},  // 127 x 0.824
      {2, {200, 200, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 90, 15},
      {2, {1331, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0},   // past 1330 units
      {2, {0, 3000, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0, 0},
      // turned a quarter to the left: what lies behind on the x axis is now on the left
      {2, {-200, 0, 0}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 114, 0},
      {1, {80, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 127, 127},  // mono output
      {1, {0, 705, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 63, 63},
  };
  for (const auto &c : cases) {
    if (c.channels != format_.channels) {
      Start({c.channels, 16, 22050, 16384});
    }
    const soundHandle_t sound = c.channels == 2 ? h : LongSound("sound/mix/long1.wav");
    S_StopAllSounds();
    S_PlaySound(c.at, 7, 0, sound);
    S_PlayLocalSound(sound, 0);
    S_Respatialize(0, kOrigin, c.axis, 0);
    const int ch = ChannelOf(7);
    ASSERT_GE(ch, 0);
    EXPECT_EQ(s_channels[ch].left.vol, c.left) << c.at[0] << " " << c.at[1];
    EXPECT_EQ(s_channels[ch].right.vol, c.right) << c.at[0] << " " << c.at[1];
    // the listener's own sounds play at full volume wherever they are
    const int local = ChannelOf(0);
    ASSERT_GE(local, 0);
    EXPECT_EQ(s_channels[local].left.vol, 127);
    EXPECT_EQ(s_channels[local].right.vol, 127);
  }
}

TEST_F(SoundChannels, AChannelWithoutOriginFollowsItsEntity) {
  const soundHandle_t h = LongSound();
  const vec3_t near = {0, 705, 0}, far = {0, -300, 0};
  S_SetEntityPosition(9, near);
  S_PlaySound(nullptr, 9, 1, h);
  const int ch = ChannelOf(9);
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(s_channels[ch].left.vol, 63);
  S_SetEntityPosition(9, far);
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(s_channels[ch].left.vol, 0);
  EXPECT_EQ(s_channels[ch].right.vol, 104);
}

// All 96 channels busy, started by entities 100.. at clock 0; then the case rewrites
// some of them and one more start comes at a later clock.
TEST_F(SoundChannels, StealsTheOldestChannelInThreePasses) {
  const soundHandle_t h = LongSound();
  const struct {
    const char *what;
    // channels rewritten: index, entity, entity channel, allocation stamp
    std::vector<std::array<int, 4>> set;
    int entity;  // of the new start
    int expected;
  } cases[] = {
      {"this entity's oldest unprotected channel, though others are older",
       {{10, 5, 1, 50}, {20, 5, 7, 10}, {30, 5, 2, 40}}, 5, 30},
      {"lowest index among equally old ones of the entity", {{10, 5, 1, 40}, {30, 5, 2, 40}}, 5, 10},
      {"an entity without channels takes the oldest unprotected one of the others",
       {{40, 101, 1, 5}, {41, 102, 7, 1}, {42, 0, 1, 2}}, 6, 40},
      {"with nothing else left, the oldest of all when the listener holds channel 0",
       {{0, 0, 1, 30}, {50, 0, 7, 3}}, 6, 50},
      {"nothing when the listener does not hold channel 0", {{0, 3, 7, 30}, {50, 0, 7, 3}}, 6, -1},
  };
  for (const auto &c : cases) {
    S_StopAllSounds();
    S_Respatialize(0, kOrigin, kAxis, 0);
    for (int i = 0; i < MAX_CHANNELS; i++) {
      const vec3_t at = {(float)i, 0, 0};
      S_PlaySound(at, 100 + i, 1, h);
    }
    Advance(2000);  // far enough on that the rewritten ones are no double starts
    const bool onlyListenerOrProtected = c.expected == 50 || c.expected == -1;
    for (int i = 0; i < MAX_CHANNELS; i++) {
      s_channels[i].allocTime = 20;
      if (onlyListenerOrProtected) {
        s_channels[i].entnum = 0;
        s_channels[i].entchannel = 7;
      }
    }
    for (const auto &s : c.set) {
      s_channels[s[0]].entnum = s[1];
      s_channels[s[0]].entchannel = s[2];
      s_channels[s[0]].allocTime = s[3];
    }
    const vec3_t at = {1, 2, 3};
    S_PlaySound(at, c.entity, 1, h);
    EXPECT_EQ(ChannelOf(c.entity), c.expected) << c.what;
  }
}

TEST_F(SoundChannels, LimitsStartsOfOneSoundPerEntity) {
  const soundHandle_t h = LongSound();
  const struct {
    int entity;
    int allowed;  // starts taken before one is refused
    const char *refusal;
  } cases[] = {
      {5, 9, "^5^3S_StartSound: sound/mix/long.wav hit the concurrent channels limit (8)\n"},
      {0, 17, "^5^3S_StartSound: sound/mix/long.wav hit the concurrent channels limit (16)\n"},
  };
  Cvar_Set("developer", "1");
  for (const auto &c : cases) {
    S_StopAllSounds();
    S_Respatialize(0, kOrigin, kAxis, 0);
    for (int i = 0; i < c.allowed; i++) {
      Advance(500);  // 22.7 ms apart
      S_PlaySound(nullptr, c.entity, i, h);
      EXPECT_GE(ChannelOf(c.entity), 0) << i;
    }
    Advance(500);
    dvtest::PrintCapture capture;
    S_PlaySound(nullptr, c.entity, 0, h);
    EXPECT_EQ(ChannelOf(c.entity), -1);
    EXPECT_EQ(capture.text(), c.refusal);
  }
}

TEST_F(SoundChannels, RefusesADoubleStartWithin20MillisecondsOfSoundTime) {
  const soundHandle_t h = LongSound();
  Cvar_Set("developer", "1");
  S_PlaySound(nullptr, 5, 1, h);
  const int first = ChannelOf(5);
  ASSERT_GE(first, 0);
  {
    dvtest::PrintCapture capture;
    S_PlaySound(nullptr, 5, 1, h);  // the same start within the same mix: taken once
    EXPECT_EQ(capture.text(), "");
    int playing = 0;
    for (const soundChannel_t &ch : s_channels) {
      playing += ch.thesfx != nullptr;
    }
    EXPECT_EQ(playing, 1);
  }
  Advance(440);  // 19.95 ms
  {
    dvtest::PrintCapture capture;
    S_PlaySound(nullptr, 5, 1, h);
    EXPECT_EQ(ChannelOf(5), -1);
    EXPECT_EQ(capture.text(), "^5^3S_StartSound: Double start (19 ms < 20 ms) for sound/mix/long.wav\n");
  }
  Advance(1);  // 20 ms
  S_PlaySound(nullptr, 5, 1, h);
  EXPECT_GE(ChannelOf(5), 0);
  // a start on another entity is no double start
  S_PlaySound(nullptr, 6, 1, h);
  EXPECT_GE(ChannelOf(6), 0);
}

TEST_F(SoundChannels, MergesLoopingSoundsOfOneSound) {
  const Spec spec;
  const soundHandle_t a = Sound("sound/mix/loopa.wav", spec, wavwriter::Tone(spec, 1000, 200, 0.3));
  const soundHandle_t b = Sound("sound/mix/loopb.wav", spec, wavwriter::Tone(spec, 1000, 300, 0.3));
  const vec3_t zero = {0, 0, 0};
  const vec3_t front = {80, 0, 0}, left = {0, 705, 0}, far = {5000, 0, 0};
  S_ClearLoopingSounds(1);
  S_AddLoopSound(1, front, zero, a);  // 63/63
  S_AddLoopSound(2, left, zero, a);   // 63/0
  S_AddRealLoopSound(3, front, zero, a);  // 90: 45/45
  S_AddLoopSound(4, front, zero, b);
  S_AddLoopSound(5, far, zero, b);  // silent, but merged into 4
  S_AddLoopSound(6, far, zero, b);
  S_Respatialize(0, kOrigin, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 2);
  EXPECT_EQ(loop_channels[0].thesfx, &s_knownSfx[a]);
  EXPECT_EQ(loop_channels[0].left.vol, 63 + 63 + 45);
  EXPECT_EQ(loop_channels[0].right.vol, 63 + 45);
  EXPECT_EQ(loop_channels[1].thesfx, &s_knownSfx[b]);
  EXPECT_EQ(loop_channels[1].left.vol, 63);

  // many at the listener's position: clamped to 255
  for (int e = 10; e < 20; e++) {
    S_AddLoopSound(e, kOrigin, zero, b);
  }
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(loop_channels[1].left.vol, 255);
  EXPECT_EQ(loop_channels[1].right.vol, 255);

  // a clear keeps the real looping sound only; a full clear or a stop takes it too
  S_ClearLoopingSounds(0);
  S_Respatialize(0, kOrigin, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 1);
  EXPECT_EQ(loop_channels[0].left.vol, 45);
  S_StopLoopingSound(3);
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(numLoopChannels, 0);
  S_AddRealLoopSound(3, front, zero, a);
  S_ClearLoopingSounds(1);
  S_Respatialize(0, kOrigin, kAxis, 0);
  EXPECT_EQ(numLoopChannels, 0);
}

TEST_F(SoundChannels, ComputesDopplerFromTheNextPosition) {
  const Spec spec;
  const soundHandle_t h = Sound("sound/mix/engine.wav", spec, wavwriter::Tone(spec, 1000, 200, 0.3));
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    vec3_t at, velocity;
    int dopplerCvar;
    int flag;
    float scale;
  } cases[] = {
      {{10, 0, 0}, {90, 0, 0}, 1, 0, 1.0f},     // ten times as far: no Doppler
      {{10, 0, 0}, {-5, 0, 0}, 1, 0, 0.0025f},  // coming nearer: the scale is kept
      {{1, 0, 0}, {19, 0, 0}, 1, 1, 4.0f},      // twenty times: 400 / 100
      {{10, 0, 0}, {990, 0, 0}, 1, 1, 50.0f},   // a hundred times: at most 50
      {{1, 0, 0}, {19, 0, 0}, 0, 0, 1.0f},      // "s_doppler" 0
      {{0, 0, 0}, {50, 0, 0}, 1, 0, 1.0f},      // at the listener's own position
      {{10, 0, 0}, {inf, 0, 0}, 1, 0, 1.0f},
      {{10, 0, 0}, {nan, 0, 0}, 1, 0, 1.0f},
      {{nan, 0, 0}, {5, 0, 0}, 1, 0, 1.0f},
      {{1e30f, 0, 0}, {1e30f, 0, 0}, 1, 0, 1.0f},
  };
  for (const auto &c : cases) {
    Cvar_Set("s_doppler", c.dopplerCvar ? "1" : "0");
    S_SetEntityPosition(0, kOrigin);
    S_AddLoopSound(3, c.at, c.velocity, h);
    EXPECT_EQ(loopSounds[3].doppler, c.flag) << c.at[0] << " " << c.velocity[0];
    EXPECT_FLOAT_EQ(loopSounds[3].dopplerScale, c.scale) << c.at[0] << " " << c.velocity[0];
    // any floats place the loop without harm
    S_Respatialize(0, kOrigin, kAxis, 0);
    EXPECT_LE(loop_channels[0].left.vol, 255);
  }
  // a Doppler loop is not merged into an earlier one of the same sound
  Cvar_Set("s_doppler", "1");
  const vec3_t at = {1, 0, 0}, fast = {19, 0, 0}, still = {0, 0, 0};
  S_AddLoopSound(3, at, still, h);
  S_AddLoopSound(4, at, fast, h);
  S_Respatialize(0, kOrigin, kAxis, 0);
  ASSERT_EQ(numLoopChannels, 2);
  EXPECT_EQ(loop_channels[0].doppler, 0);
  EXPECT_EQ(loop_channels[1].doppler, 1);
  EXPECT_FLOAT_EQ(loop_channels[1].dopplerScale, 4.0f);
}

TEST_F(SoundChannels, RefusesEntityNumbersOutsideTheTable) {
  const soundHandle_t h = LongSound();
  const vec3_t v = {1, 2, 3};
  const struct {
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {[&] { S_AddLoopSound(1024, v, v, h); }, "S_AddLoopingSound: bad entitynum 1024"},
      {[&] { S_AddLoopSound(-1, v, v, h); }, "S_AddLoopingSound: bad entitynum -1"},
      {[&] { S_AddRealLoopSound(4096, v, v, h); }, "S_AddRealLoopingSound: bad entitynum 4096"},
      {[&] { S_StopLoopingSound(-5); }, "S_StopLoopingSound: bad entitynum -5"},
      {[&] { S_SetEntityPosition(1024, v); }, "S_UpdateEntityPosition: bad entitynum 1024"},
      {[&] { S_Respatialize(1024, v, kAxis, 0); }, "S_Respatialize: bad entitynum 1024"},
      {[&] { S_PlaySound(nullptr, 1024, 0, h); }, "S_StartSound: bad entitynum 1024"},
      {[&] { S_PlaySound(v, 5000, 0, h); }, "(no error)"},  // placed by its origin
      {[&] { S_AddLoopSound(1023, v, v, h); }, "(no error)"},
  };
  for (const auto &c : cases) {
    auto call = c.call;
    Com_ResetErrorState();  // quick drops in a row would count as one fatal run
    EXPECT_EQ(dvtest::CatchDropMessage(call), c.message);
  }
  // a refused listener leaves the previous one in place
  EXPECT_EQ(s_listener.entnum, 0);
}

TEST_F(SoundChannels, BadHandlesAreReportedAndIgnored) {
  const vec3_t v = {1, 2, 3};
  dvtest::PrintCapture capture;
  S_PlaySound(v, 1, 0, s_numSfx);
  S_PlayLocalSound(-1, 0);
  S_AddLoopSound(1, v, v, 9999);
  S_AddRealLoopSound(1, v, v, -2);
  EXPECT_EQ(capture.text(),
            "^3S_StartSound: handle " + std::to_string(s_numSfx) + " out of range\n"
            "^3S_StartLocalSound: handle -1 out of range\n"
            "^3S_AddLoopingSound: handle 9999 out of range\n"
            "^3S_AddRealLoopingSound: handle -2 out of range\n");
  for (const soundChannel_t &ch : s_channels) {
    EXPECT_EQ(ch.thesfx, nullptr);
  }
  EXPECT_EQ(loopSounds[1].active, 0);
}

TEST_F(SoundChannels, ALoopingSoundWithoutSamplesIsLeftOut) {
  // the default sound's own file is missing: every missing sound resolves to nothing
  sndtest::RemoveGameFile("sound/feedback/hit.wav");
  Start(sndtest::DefaultFormat());
  const soundHandle_t h = S_RegisterSound("sound/mix/missing.wav", 0);
  EXPECT_EQ(h, 0);
  Cvar_Set("developer", "1");
  const vec3_t v = {1, 2, 3};
  dvtest::PrintCapture capture;
  auto call = [&] {
    S_AddLoopSound(1, v, v, h);
    S_AddRealLoopSound(2, v, v, h);
  };
  EXPECT_EQ(dvtest::CatchDropMessage(call), "(no error)");
  EXPECT_EQ(capture.text(),
            "^5^3S_AddLoopingSound: sound/feedback/hit.wav has length 0\n"
            "^5^3S_AddRealLoopingSound: sound/feedback/hit.wav has length 0\n");
  EXPECT_EQ(loopSounds[1].active, 0);
  EXPECT_EQ(loopSounds[2].active, 0);
  // a start of it takes a channel that paints nothing
  S_PlayLocalSound(h, 0);
  Advance(100);
  EXPECT_EQ(Ring16(), std::vector<int>(16384 * 2, 0));

  const Spec hit;
  sndtest::WriteGameFile("sound/feedback/hit.wav",
                         wavwriter::Wav(hit, wavwriter::Tone(hit, 2205, 880, 0.5)));
}

}  // namespace
