// Painting as the client frame drives it, sample for sample on the memory device: the
// volume scale, placed and looping sounds across pieces and ring wraps, the four output
// formats and their clipping, the mix-ahead, muting, the clock across cursor wraps,
// Doppler, and video capture getting exactly the sound of each of its frames.
#include <cmath>
#include <cstring>

#include "client/client.h"
#include "common/files/files.h"
#include "tests/sound/mix_env.h"

namespace {

using mixtest::kAxis;
using mixtest::kOrigin;
using mixtest::MixerTest;
using mixtest::Out16;
using wavwriter::Spec;

// The sample values of wavwriter::Ramp: frame i carries start + i * step, the right
// side of a stereo frame its negation less one.
struct Ramp {
  int start, step, frames;
  int at(int frame) const { return start + (frame % frames) * step; }
  int right(int frame) const { return -at(frame) - 1; }
  std::vector<int> samples(const Spec &spec) const {
    return wavwriter::Ramp(spec, frames, start, step);
  }
};

// The bytes of one video capture's audio, call by call.
std::vector<std::vector<byte>> g_calls;
void TakeAudio(const byte *data, int bytes) { g_calls.emplace_back(data, data + bytes); }

class SoundPainting : public MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    g_calls.clear();
  }

  // A looping sound at the listener's position: 63/63 on a stereo ring.
  soundHandle_t LoopAtListener(const char *name, const Spec &spec, const Ramp &ramp) {
    const soundHandle_t h = Sound(name, spec, ramp.samples(spec));
    const vec3_t still = {0, 0, 0};
    S_AddLoopSound(1, kOrigin, still, h);
    S_Respatialize(0, kOrigin, kAxis, 0);
    return h;
  }

  // Left and right of the 16-bit stereo ring at clock frame t.
  std::pair<int, int> Frame(int t) const {
    const std::vector<int> ring = Ring16();
    const int at = (t % format_.frames) * 2;
    return {ring[at], ring[at + 1]};
  }
};

TEST_F(SoundPainting, ALocalImpulseAtFourFifthsVolumeGives6477OnBothSides) {
  const Spec spec;
  const soundHandle_t h = Sound("sound/paint/impulse.wav", spec, wavwriter::Impulse(spec, 100, 0, 16384));
  S_PlayLocalSound(h, 0);
  Advance(0);
  std::vector<int> expected(16384 * 2, 0);
  expected[0] = expected[1] = 6477;
  EXPECT_EQ(Ring16(), expected);
}

TEST_F(SoundPainting, APlacedSoundIsItsSamplesTimesItsGains) {
  const Ramp ramp{-16000, 30, 1000};
  const struct {
    int channels;  // of the sound
    vec3_t at;
    int left, right;  // the gains placing gives
  } cases[] = {
      {1, {200, 200, 0}, 90, 15},
      {1, {0, -300, 0}, 0, 104},
      {2, {80, 0, 0}, 63, 63},
      {2, {0, 705, 0}, 63, 0},
  };
  int clock = 0;
  for (const auto &c : cases) {
    Spec spec;
    spec.channels = c.channels;
    const soundHandle_t h = Sound(c.channels == 1 ? "sound/paint/mono.wav" : "sound/paint/stereo.wav",
                                  spec, ramp.samples(spec));
    S_StopAllSounds();
    Advance(3000);
    clock += 3000;
    S_PlaySound(c.at, 7, 0, h);
    S_Respatialize(0, kOrigin, kAxis, 0);
    Advance(1);  // the sound starts at this update's paint time
    clock += 1;
    for (int i = 0; i < ramp.frames + 10; i++) {
      const int s = i < ramp.frames ? ramp.at(i) : 0;
      const int right = c.channels == 1 ? s : i < ramp.frames ? ramp.right(i) : 0;
      const auto [l, r] = Frame(clock + i);
      ASSERT_EQ(l, Out16(s, c.left)) << i;
      ASSERT_EQ(r, Out16(right, c.right)) << i;
    }
  }
}

TEST_F(SoundPainting, ALoopRepeatsWithItsPeriodAcrossPiecesAndRingWraps) {
  const Ramp ramp{-15000, 31, 1000};
  LoopAtListener("sound/paint/loop.wav", Spec(), ramp);
  Advance(0);
  std::vector<int16_t> played(3000 * 2);
  for (int round = 0; round < 14; round++) {  // 42000 frames: past two ring wraps
    MemDevice_Play(3000, played.data());
    S_Update(16);
    for (int i = 0; i < 3000; i++) {
      const int t = round * 3000 + i;
      ASSERT_EQ(played[2 * i], Out16(ramp.at(t), 63)) << t;
      ASSERT_EQ(played[2 * i + 1], Out16(ramp.at(t), 63)) << t;
    }
  }
  EXPECT_EQ(mixerSampleTime, 42000);
}

TEST_F(SoundPainting, EachOutputFormatGetsTheScaledSamples) {
  const Ramp ramp{-32000, 64, 1000};
  const struct {
    int channels, bits;
  } formats[] = {{1, 16}, {2, 8}, {1, 8}, {2, 32}, {1, 32}};
  for (const auto &f : formats) {
    Start({f.channels, f.bits, 22050, 4096});
    const Spec spec;
    const soundHandle_t h = Sound("sound/paint/format.wav", spec, ramp.samples(spec));
    S_PlayLocalSound(h, 0);
    Advance(0);
    const unsigned char *ring = MemDevice_Ring();
    for (int i = 0; i < ramp.frames; i++) {
      const int painted = (ramp.at(i) * 127 * mixtest::kVolume08) >> 8;
      int v = painted >> 8;
      v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
      for (int c = 0; c < f.channels; c++) {
        const int at = i * f.channels + c;
        if (f.bits == 16) {
          ASSERT_EQ(reinterpret_cast<const int16_t *>(ring)[at], v) << i;
        } else if (f.bits == 8) {
          ASSERT_EQ(ring[at], (v >> 8) + 128) << i;
        } else {
          const int s = v < -32767 ? -32767 : v;
          ASSERT_EQ(reinterpret_cast<const float *>(ring)[at], (float)s * (1.0f / 32767.0f)) << i;
        }
      }
    }
  }
}

TEST_F(SoundPainting, TheTransferClipsToEachFormat) {
  portable_samplepair_t painted[4] = {{0x800000, 0x800000}, {-0x900000, -0x900000},
                                      {0x7fffff, -0x800000}, {0x17f, -0x17f}};
  const struct {
    int channels, bits;
    std::vector<double> expected;  // per frame, left then right for stereo
  } cases[] = {
      {2, 16, {32767, 32767, -32768, -32768, 32767, -32768, 1, -2}},
      {1, 16, {32767, -32768, 32767, 1}},
      {2, 8, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x80, 0x7F}},
      {1, 8, {0xFF, 0x00, 0xFF, 0x80}},
      {2, 32, {1.0, 1.0, -1.0, -1.0, 1.0, -1.0, 1.0f / 32767.0f, -2.0f / 32767.0f}},
  };
  for (const auto &c : cases) {
    Start({c.channels, c.bits, 22050, 1024});
    s_paintedtime = 1022;  // and across the ring's end
    portable_samplepair_t copy[4];
    memcpy(copy, painted, sizeof(copy));
    S_TransferPaintBuffer(1026, MemDevice_Ring(), copy);
    const unsigned char *ring = MemDevice_Ring();
    for (size_t k = 0; k < c.expected.size(); k++) {
      const int frame = (1022 + (int)k / c.channels) % 1024;
      const int at = frame * c.channels + (int)k % c.channels;
      double got;
      if (c.bits == 16) {
        got = reinterpret_cast<const int16_t *>(ring)[at];
      } else if (c.bits == 8) {
        got = ring[at];
      } else {
        got = reinterpret_cast<const float *>(ring)[at];
      }
      EXPECT_EQ(got, (double)(float)c.expected[k]) << c.channels << "x" << c.bits << " #" << k;
    }
  }
}

TEST_F(SoundPainting, PaintsTheMixAheadAndNothingMoreWithoutDeviceProgress) {
  LoopAtListener("sound/paint/dc.wav", Spec(), Ramp{8000, 0, 500});
  Advance(0);  // the first update paints the whole ring
  unsigned char *ring = MemDevice_Ring();
  memset(ring, 0, 16384 * 4);
  Advance(1000, 16);  // 16 ms paint 529 frames; "s_mixAhead" 0.2 asks for 4410
  const int v = Out16(8000, 63);
  EXPECT_EQ(Frame(999), std::make_pair(0, 0));
  EXPECT_EQ(Frame(1000), std::make_pair(v, v));
  EXPECT_EQ(Frame(1000 + 4095), std::make_pair(v, v));  // the first piece's end
  EXPECT_EQ(Frame(1000 + 4096), std::make_pair(v, v));  // and the second's start
  EXPECT_EQ(Frame(1000 + 4409), std::make_pair(v, v));
  EXPECT_EQ(Frame(1000 + 4410), std::make_pair(0, 0));
  EXPECT_EQ(s_paintedtime, 1000 + 4410);

  memset(ring, 0x55, 16384 * 4);
  S_Update(16);
  EXPECT_EQ(Ring16(), std::vector<int>(16384 * 2, 0x5555));

  // a long frame paints its own length again: 400 ms
  Advance(100, 400);
  EXPECT_EQ(s_paintedtime, 1100 + (int)(400 * (0.0015 * 22050)));
}

TEST_F(SoundPainting, MutesByWindowStateWhileCaptureKeepsTheSound) {
  LoopAtListener("sound/paint/dc.wav", Spec(), Ramp{8000, 0, 500});
  const int v = Out16(8000, 63);
  const struct {
    int minimized, focused, muteMinimized, muteUnfocused;
    bool muted;
  } cases[] = {
      {1, 1, 1, 1, true}, {1, 1, 0, 1, false}, {0, 0, 1, 1, true},
      {0, 0, 1, 0, false}, {1, 0, 0, 1, false}, {0, 1, 1, 1, false},
  };
  for (const auto &c : cases) {
    windowMinimized = c.minimized;
    windowFocused = c.focused;
    Cvar_Set("s_muteWhenMinimized", c.muteMinimized ? "1" : "0");
    Cvar_Set("s_muteWhenUnfocused", c.muteUnfocused ? "1" : "0");
    Advance(500);
    EXPECT_EQ(Frame(mixerSampleTime + 10).first, c.muted ? 0 : v)
        << c.minimized << c.focused << c.muteMinimized << c.muteUnfocused;
  }
  windowMinimized = 0;
  windowFocused = 1;
  Cvar_Set("s_muteWhenMinimized", "1");
  Cvar_Set("s_muteWhenUnfocused", "1");

  // minimised while capturing: the device gets silence, the capture the sound
  Advance(500);
  CL_AviSetTestCapture(true, TakeAudio);
  windowMinimized = 1;
  S_Update(40);
  EXPECT_EQ(Ring16(), std::vector<int>(16384 * 2, 0));
  ASSERT_EQ(g_calls.size(), 1u);
  ASSERT_EQ(g_calls[0].size(), 882u * 4);
  const int16_t *captured = reinterpret_cast<const int16_t *>(g_calls[0].data());
  for (int i = 0; i < 882 * 2; i++) {
    ASSERT_EQ(captured[i], v) << i;
  }
  // restored: both buffers are cleared before painting resumes
  windowMinimized = 0;
  S_Update(40);
  for (int i = 0; i < 16384 * 4; i++) {
    ASSERT_EQ(dma_buffer2[i], 0) << i;
  }
  EXPECT_EQ(Frame(mixerSampleTime).first, v);
}

TEST_F(SoundPainting, ACaptureFileHoldsTheMixedSoundOfEveryVideoFrame) {
  LoopAtListener("sound/paint/dc.wav", Spec(), Ramp{8000, 0, 500});
  const int v = Out16(8000, 63);
  Advance(500);
  // a real capture: the size a renderer would have set, no renderer to take frames
  CL_SetScreenScale(1.0f, 4, 2);
  ASSERT_TRUE(CL_StartAvi("videos/mixed.avi", false));
  for (int i = 0; i < 5; i++) S_Update(40);
  ASSERT_TRUE(CL_StopAvi());
  CL_SetScreenScale(1.0f, 0, 0);
  void *file = nullptr;
  const int length = FS_ReadFile("videos/mixed.avi", &file);
  ASSERT_GT(length, 326);
  const byte *d = static_cast<const byte *>(file);
  // the sound stream's format in the header: 22050 Hz, 2 channels, 16 bits
  EXPECT_EQ(Com_ReadLE32(d + 300), 22050u);
  EXPECT_EQ(d[298], 2);
  EXPECT_EQ(d[310], 16);
  // the chunks after the movi list's head: one a video frame, 882 frames of v each
  std::vector<int> samples;
  int chunks = 0;
  for (int at = 326; at + 8 <= length && !memcmp(d + at, "01wb", 4);) {
    const int n = (int)Com_ReadLE32(d + at + 4);
    const int16_t *p = reinterpret_cast<const int16_t *>(d + at + 8);
    samples.insert(samples.end(), p, p + n / 2);
    at += 8 + n + (n & 1);
    chunks++;
  }
  FS_FreeFile(file);
  EXPECT_EQ(chunks, 5);
  EXPECT_EQ(samples, std::vector<int>(5 * 882 * 2, v));
}

TEST_F(SoundPainting, TheClockFollowsTheDeviceAcrossCursorWraps) {
  const Spec spec;
  const soundHandle_t h = Sound("sound/paint/long.wav", spec, wavwriter::Tone(spec, 60000, 300, 0.3));
  int last = mixerSampleTime;
  for (int i = 1; i <= 12; i++) {
    Advance(5000);
    EXPECT_EQ(mixerSampleTime, 5000 * i);
    EXPECT_GT(mixerSampleTime, last);
    last = mixerSampleTime;
  }
  // far on, the clock starts over at the next wrap, and the channels with it
  S_PlayLocalSound(h, 0);
  Advance(100);
  s_paintedtime = 0x40000001;
  const int cursor = MemDevice_Cursor();
  Advance(16384 - cursor + 50);
  EXPECT_EQ(mixerSampleTime, 50);
  for (const soundChannel_t &ch : s_channels) {
    EXPECT_EQ(ch.thesfx, nullptr);
  }
}

TEST_F(SoundPainting, NoRingMeansNothingIsWritten) {
  LoopAtListener("sound/paint/dc.wav", Spec(), Ramp{8000, 0, 500});
  Advance(0);
  memset(MemDevice_Ring(), 0x55, 16384 * 4);
  // begin painting without a buffer: no painting, clearing, transfer or capture
  CL_AviSetTestCapture(true, TakeAudio);
  windowMinimized = 1;
  MemDevice_NoBuffer(true);
  Advance(500);
  EXPECT_EQ(Ring16(), std::vector<int>(16384 * 2, 0x5555));
  EXPECT_TRUE(g_calls.empty());
  MemDevice_NoBuffer(false);
  windowMinimized = 0;
  CL_AviSetTestCapture(false, nullptr);

  // a description zeroed by a failed device restart: updates paint nothing
  const dmaBuffer_t saved = dma;
  memset(&dma, 0, sizeof(dma));
  dma.channels = 1;
  Advance(500);
  S_PlayLocalSound(1, 0);
  Advance(500);
  dma = saved;
  EXPECT_EQ(Ring16(), std::vector<int>(16384 * 2, 0x5555));
}

TEST_F(SoundPainting, DopplerWalksWholeFramesAndWrapsAtTheSoundsEnd) {
  // 700 stereo frames: the second chunk is only partly used
  Spec spec;
  spec.channels = 2;
  const struct {
    const char *name;
    Ramp ramp;
  } cases[] = {{"sound/paint/dopplerdc.wav", {6400, 0, 700}},
               {"sound/paint/dopplerramp.wav", {-14000, 40, 700}}};
  for (const auto &c : cases) {
    const soundHandle_t h = Sound(c.name, spec, c.ramp.samples(spec));
    // one unit from the listener's entity, next twenty: four times the speed
    const vec3_t at = {1, 0, 0}, velocity = {19, 0, 0};
    S_StopAllSounds();
    S_SetEntityPosition(0, kOrigin);
    S_AddLoopSound(1, at, velocity, h);
    S_Respatialize(0, kOrigin, kAxis, 0);
    ASSERT_EQ(loop_channels[0].dopplerScale, 4.0f);
    Advance(2000);
    const int paint0 = mixerSampleTime;
    const int gain = 63 * mixtest::kVolume08;
    for (int t = paint0; t < paint0 + 2000; t++) {
      // each segment starts again at the sound frame of its clock frame
      const int segment = std::max(paint0, t / 700 * 700);
      const int first = segment % 700 + 4 * (t - segment);
      int64_t left = 0, right = 0;
      for (int j = 0; j < 4; j++) {
        left += c.ramp.at((first + j) % 700);
        right += c.ramp.right((first + j) % 700);
      }
      auto out = [](int64_t sum, int g) {
        const int v = (int)(sum * g / (4 * 256)) >> 8;
        return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
      };
      const auto [l, r] = Frame(t);
      ASSERT_EQ(l, out(left, gain)) << t;
      ASSERT_EQ(r, out(right, gain)) << t;
    }
  }
}

TEST_F(SoundPainting, CaptureAt25FramesGets882FramesPerVideoFrame) {
  const Ramp ramp{-15000, 31, 1000};
  LoopAtListener("sound/paint/loop.wav", Spec(), ramp);
  Advance(0);
  CL_AviSetTestCapture(true, TakeAudio);
  Cvar_Set("cl_aviFrameRate", "25");
  int next = mixerSampleTime;
  for (int frame = 1; frame <= 20; frame++) {
    g_calls.clear();
    S_Update(40);
    next += 882;
    EXPECT_EQ(mixerSampleTime, next);
    // the stretch that passes the ring's end comes in two calls
    const int start = next % 16384;
    if (start + 882 > 16384) {
      ASSERT_EQ(g_calls.size(), 2u) << frame;
      EXPECT_EQ(g_calls[0].size(), (size_t)(16384 - start) * 4);
    } else {
      ASSERT_EQ(g_calls.size(), 1u) << frame;
    }
    std::vector<byte> bytes;
    for (const auto &call : g_calls) {
      bytes.insert(bytes.end(), call.begin(), call.end());
    }
    ASSERT_EQ(bytes.size(), 882u * 4);
    const int16_t *s = reinterpret_cast<const int16_t *>(bytes.data());
    for (int i = 0; i < 882; i++) {
      ASSERT_EQ(s[2 * i], Out16(ramp.at(next + i), 63)) << frame << " " << i;
      ASSERT_EQ(s[2 * i + 1], Out16(ramp.at(next + i), 63)) << frame << " " << i;
    }
  }
}

TEST_F(SoundPainting, CaptureAt2FramesGetsEveryFrameOnceAt48kHz) {
  Start({2, 16, 48000, 16384});
  Spec spec;
  spec.rate = 48000;
  const Ramp ramp{-15000, 31, 1000};
  LoopAtListener("sound/paint/loop48.wav", spec, ramp);
  Advance(0);
  CL_AviSetTestCapture(true, TakeAudio);
  Cvar_Set("cl_aviFrameRate", "2");
  const int first = mixerSampleTime + 24000;
  std::vector<byte> bytes;
  for (int frame = 0; frame < 3; frame++) {
    g_calls.clear();
    S_Update(500);
    size_t total = 0;
    for (const auto &call : g_calls) {
      total += call.size();
      bytes.insert(bytes.end(), call.begin(), call.end());
    }
    EXPECT_EQ(total, 24000u * 4) << frame;
  }
  ASSERT_EQ(bytes.size(), 72000u * 4);
  const int16_t *s = reinterpret_cast<const int16_t *>(bytes.data());
  for (int i = 0; i < 72000; i++) {
    ASSERT_EQ(s[2 * i], Out16(ramp.at(first + i), 63)) << i;
  }
  Cvar_Set("cl_aviFrameRate", "25");
}

TEST_F(SoundPainting, RawSamplesComeFirstUpToTheirEnd) {
  Advance(20000);  // the ring of raw frames is indexed by clock frame modulo 16384
  const int t0 = mixerSampleTime;
  for (int i = 0; i < 300; i++) {
    s_rawsamples[(t0 + i) % MAX_RAW_SAMPLES] = {(i + 1) * 256, -(i + 1) * 256};
  }
  rawSamplesWritePosition = t0 + 200;
  Advance(1);
  for (int i = 0; i < 300; i++) {
    const std::pair<int, int> expected = i >= 1 && i < 200 ? std::make_pair(i + 1, -(i + 1))
                                                           : std::make_pair(0, 0);
    ASSERT_EQ(Frame(t0 + i), expected) << i;
  }
  memset(s_rawsamples, 0, sizeof(s_rawsamples));
  rawSamplesWritePosition = 0;
}

TEST_F(SoundPainting, ShowsStartsAndPlayingChannels) {
  const Spec spec;
  const soundHandle_t h = Sound("sound/paint/show.wav", spec, wavwriter::Tone(spec, 5000, 300, 0.3));
  Advance(100);
  Cvar_Set("s_show", "1");
  {
    dvtest::PrintCapture capture;
    S_PlayLocalSound(h, 0);
    EXPECT_EQ(capture.text(), "4510 : sound/paint/show.wav\n");  // the paint time
  }
  const vec3_t left = {0, 705, 0};
  S_PlaySound(left, 9, 0, h);
  S_Respatialize(0, kOrigin, kAxis, 0);
  Cvar_Set("s_show", "2");
  dvtest::PrintCapture capture;
  Advance(100);
  EXPECT_EQ(capture.text(),
            "63 0 sound/paint/show.wav\n127 127 sound/paint/show.wav\n----(2)---- painted: 4510\n");
}

TEST_F(SoundPainting, APlayingSoundLoadedAgainAfterEvictionPaintsItsOwnSamples) {
  // a pool of 3072 chunks: the two sounds do not fit together
  Cvar_Set("com_soundMegs", "1");
  Start({1, 16, 11025, 4096});
  Spec spec;
  spec.rate = 11025;
  const std::vector<int> a = wavwriter::Noise(spec, 2000000, 11, 0.5);
  const soundHandle_t ha = Sound("sound/paint/biga.wav", spec, a);
  S_PlayLocalSound(ha, 0);
  Advance(2000);
  const int start = mixerSampleTime;  // the paint time of the update after the start
  for (int i = 0; i < 60; i++) {
    Advance(2000);  // well into the sound's chunk list
  }
  Sound("sound/paint/bigb.wav", spec, wavwriter::Noise(spec, 1500000, 12, 0.5));
  EXPECT_EQ(s_knownSfx[ha].soundData, nullptr);
  Advance(2000);
  EXPECT_EQ(S_RegisterSound("sound/paint/biga.wav", 0), ha);  // in other chunks now
  Advance(2000);
  const int16_t *ring = reinterpret_cast<const int16_t *>(MemDevice_Ring());
  for (int t = mixerSampleTime; t < mixerSampleTime + 2000; t++) {
    ASSERT_EQ(ring[t % 4096], Out16(a[t - start], 127)) << t;
  }
  Cvar_Set("com_soundMegs", "8");
}

TEST_F(SoundPainting, TheTestSoundReplacesTheOutputBySine) {
  Cvar_Set("s_testsound", "1");
  Advance(0);
  for (int t = 0; t < 4000; t++) {
    const int v = (int)(std::sin(t * 0.1) * 5120000) >> 8;
    ASSERT_EQ(Frame(t), std::make_pair(v, v)) << t;
  }
}

}  // namespace
