// Music and raw sample streams on the memory device: intro then loop, the music volume,
// the files that end the music, and cinematic blocks of each form and rate landing in
// the raw ring at the right clock frames.
#include <cstring>

#include "tests/sound/mix_env.h"

namespace {

using mixtest::MixerTest;
using wavwriter::Spec;

constexpr memDeviceFormat_t kStereo22 = {2, 16, 22050, 16384};
constexpr memDeviceFormat_t kStereo44 = {2, 16, 44100, 16384};

// Stereo frames whose samples are never 0, so silence stands out; the right side is
// the left's negation.
std::vector<int> Frames(int count, int base) {
  std::vector<int> out;
  for (int i = 0; i < count; i++) {
    const int v = (base + i) % 30000 + 1;
    out.push_back(v);
    out.push_back(-v);
  }
  return out;
}

class SoundStreams : public MixerTest {
 protected:
  void TearDown() override {
    S_StopBackgroundTrack();
    Cvar_Set("s_musicvolume", "0.25");
    memset(s_rawsamples, 0, sizeof(s_rawsamples));
    MixerTest::TearDown();
  }

  void Music(const std::string &name, const std::vector<int> &samples, Spec spec = Spec()) {
    spec.channels = 2;
    sndtest::WriteGameFile(name, wavwriter::Wav(spec, samples));
  }

  // Plays frames in steps of 1000, an update after each, and returns the left side of
  // what came out.
  std::vector<int> Play(int frames) {
    std::vector<int> left;
    std::vector<int16_t> buf(1000 * 2);
    for (int done = 0; done < frames; done += 1000) {
      MemDevice_Play(1000, buf.data());
      for (int i = 0; i < 1000; i++) {
        left.push_back(buf[2 * i]);
      }
      S_Update(16);
    }
    return left;
  }
};

// What a music sample becomes at "s_musicvolume" vol: scaled by int(256 x vol) into the
// raw ring, then shifted down into the 16-bit output.
int MusicOut(int sample, float vol) { return (sample * (int)(256.0f * vol)) >> 8; }

TEST_F(SoundStreams, IntroPlaysOnceThenTheLoopRepeats) {
  struct Case {
    memDeviceFormat_t format;
    const char *intro, *loop;  // loop null: the intro repeats
    int repeat;                // output frames per music frame
  } cases[] = {
      {kStereo44, "music/t_intro.wav", "music/t_loop.wav", 2},
      {kStereo22, "music/t_intro.wav", "music/t_loop.wav", 1},
      {kStereo22, "music/t_intro.wav", nullptr, 1},
      {kStereo22, "music/t_intro.wav", "", 1},
  };
  const std::vector<int> intro = Frames(3000, 100), loop = Frames(2500, 9000);
  Music("music/t_intro.wav", intro);
  Music("music/t_loop.wav", loop);
  for (const Case &c : cases) {
    Start(c.format);
    Cvar_Set("s_musicvolume", "0.5");
    S_PlayBackgroundTrack(c.intro, c.loop);
    MemDevice_Play(1, nullptr);
    S_Update(16);  // the first music frame lands at this clock
    const std::vector<int> &second = c.loop && c.loop[0] ? loop : intro;
    const std::vector<int> out = Play(40000);
    for (int i = 0; i < 40000; i++) {
      const int frame = i / c.repeat;
      const int expected = frame < 3000 ? intro[2 * frame]
                                        : second[2 * ((frame - 3000) % (int)(second.size() / 2))];
      ASSERT_EQ(out[i], MusicOut(expected, 0.5f)) << c.repeat << " " << (c.loop ? c.loop : "-") << i;
    }
    EXPECT_NE(sndtest::Exec("s_info").find(std::string("Background file: ") +
                                           (c.loop && c.loop[0] ? c.loop : c.intro) + "\n"),
              std::string::npos);
  }
}

TEST_F(SoundStreams, NullOrEmptyIntroStopsTheMusic) {
  Music("music/t_intro.wav", Frames(3000, 100));
  for (const char *intro : {(const char *)nullptr, ""}) {
    S_PlayBackgroundTrack("music/t_intro.wav", nullptr);
    Advance(1);
    EXPECT_STREQ(S_BackgroundFileName(), "music/t_intro.wav");
    EXPECT_GT(rawSamplesWritePosition, mixerSampleTime);
    S_PlayBackgroundTrack(intro, "music/t_intro.wav");
    EXPECT_EQ(S_BackgroundFileName(), nullptr);
    EXPECT_EQ(rawSamplesWritePosition, 0);
    EXPECT_NE(sndtest::Exec("s_info").find("No background file.\n"), std::string::npos);
  }
  const std::string out = sndtest::Exec("music no/such/file.wav");
  EXPECT_NE(out.find("^3WARNING: couldn't open music file no/such/file.wav\n"), std::string::npos);
  EXPECT_EQ(S_BackgroundFileName(), nullptr);
}

TEST_F(SoundStreams, MusicVolumeZeroReadsNothingAndPlaybackResumes) {
  const std::vector<int> intro = Frames(60000, 1);
  Music("music/t_long.wav", intro);
  S_PlayBackgroundTrack("music/t_long.wav", "music/t_long.wav");
  Advance(1);
  const int start = mixerSampleTime;  // where the first music frame landed
  Play(5000);
  Cvar_Set("s_musicvolume", "0");
  const int read = rawSamplesWritePosition - start;  // frames read before the pause
  Play(30000);  // what was read plays out, then silence
  EXPECT_EQ(rawSamplesWritePosition - start, read);
  EXPECT_EQ(Play(1000), std::vector<int>(1000, 0));
  Cvar_Set("s_musicvolume", "0.25");
  const std::vector<int> out = Play(20000);
  int at = 0;
  while (at < 20000 && out[at] == 0) {
    at++;
  }
  ASSERT_EQ(at, 1000);  // read at the first update after the volume came back
  for (int i = at; i < 20000; i++) {
    ASSERT_EQ(out[i], MusicOut(intro[2 * (read + i - at)], 0.25f)) << i;
  }
}

TEST_F(SoundStreams, AnEmptyLoopFileStopsTheMusic) {
  Spec byteSpec;
  byteSpec.bits = 8;
  struct Case {
    const char *what;
    Spec spec;
    std::vector<int> samples;
  } cases[] = {{"empty data", Spec(), {}}, {"one byte", byteSpec, {7}}};
  Music("music/t_intro.wav", Frames(2000, 100));
  for (const Case &c : cases) {
    Spec spec = c.spec;
    spec.channels = 2;
    std::string wav = wavwriter::Wav(spec, c.samples);
    if (c.samples.size() == 1) {
      // one byte of a two-byte frame, the chunk's length and the file's end cut to it
      wav = wavwriter::Wav(spec, {7, 8});
      wav.resize(wav.size() - 1);
      const uint32_t riff = (uint32_t)wav.size() - 8, data = 1;
      memcpy(&wav[4], &riff, 4);
      memcpy(&wav[wav.size() - 1 - 4], &data, 4);
    }
    sndtest::WriteGameFile("music/t_empty.wav", wav);
    S_PlayBackgroundTrack("music/t_intro.wav", "music/t_empty.wav");
    Advance(1);
    Play(20000);
    EXPECT_EQ(S_BackgroundFileName(), nullptr) << c.what;
    EXPECT_NE(sndtest::Exec("s_info").find("No background file.\n"), std::string::npos);
  }
}

TEST_F(SoundStreams, MusicPlaysOnAcrossTheClockReset) {
  const std::vector<int> intro = Frames(20000, 1);
  Music("music/t_long.wav", intro);
  S_PlayBackgroundTrack("music/t_long.wav", nullptr);
  Advance(1);
  Play(3000);
  s_paintedtime = 0x40000001;  // as after hours of play
  Play(16384);                 // the device wraps: the clock starts over
  EXPECT_LT(mixerSampleTime, 16384 * 2);
  EXPECT_STREQ(S_BackgroundFileName(), "music/t_long.wav");
  const std::vector<int> out = Play(5000);
  int nonzero = 0;
  for (int v : out) {
    nonzero += v != 0;
  }
  EXPECT_GT(nonzero, 4000);
}

// Raw blocks as the cinematics queue them.
TEST_F(SoundStreams, RawBlocksLandAtTheOutputRate) {
  struct Case {
    memDeviceFormat_t format;
    int width, channels;
    int repeat;
  } cases[] = {
      {kStereo22, 2, 2, 1}, {kStereo44, 2, 2, 2}, {kStereo22, 2, 1, 1},
      {kStereo44, 1, 2, 2}, {kStereo22, 1, 1, 1},
  };
  for (const Case &c : cases) {
    Start(c.format);
    Advance(100);
    std::vector<byte> data(200 * c.width * c.channels);
    for (int i = 0; i < 200; i++) {
      for (int ch = 0; ch < c.channels; ch++) {
        const int v = (i + 1) * (ch ? -3 : 5);
        if (c.width == 2) {
          const int16_t s = (int16_t)v;
          memcpy(&data[(size_t)(i * c.channels + ch) * 2], &s, 2);
        } else {
          data[(size_t)i * c.channels + ch] = (byte)(128 + (v % 100));
        }
      }
    }
    const int start = mixerSampleTime;
    rawSamplesWritePosition = start;
    S_QueueRawSamples(200, 22050, c.width, c.channels, data.data(), 0.5f);
    EXPECT_EQ(rawSamplesWritePosition, start + 200 * c.repeat);
    for (int o = 0; o < 200 * c.repeat; o++) {
      const int i = o / c.repeat;
      const portable_samplepair_t &p = s_rawsamples[(start + o) % MAX_RAW_SAMPLES];
      int l, r;
      if (c.width == 2) {
        l = (i + 1) * 5 * 128;
        r = c.channels == 2 ? (i + 1) * -3 * 128 : l;
      } else {
        l = ((i + 1) * 5 % 100) * 128 * 256;
        r = c.channels == 2 ? ((i + 1) * -3 % 100) * 128 * 256 : l;
      }
      ASSERT_EQ(p.left, l) << c.width << c.channels << " " << o;
      ASSERT_EQ(p.right, r) << c.width << c.channels << " " << o;
    }
    // a width or channel count of no known form writes nothing
    S_QueueRawSamples(200, 22050, 4, 2, data.data(), 0.5f);
    S_QueueRawSamples(200, 22050, 2, 3, data.data(), 0.5f);
    S_QueueRawSamples(200, 0, 2, 2, data.data(), 0.5f);
    EXPECT_EQ(rawSamplesWritePosition, start + 200 * c.repeat);
  }
}

TEST_F(SoundStreams, LateRawSamplesStartAtTheClockAndOverflowIsReported) {
  Cvar_Set("developer", "1");
  std::vector<int16_t> block(2 * 10000, 300);
  Advance(5000);
  rawSamplesWritePosition = 1000;
  {
    dvtest::PrintCapture capture;
    S_QueueRawSamples(100, 22050, 2, 2, reinterpret_cast<const byte *>(block.data()), 1.0f);
    EXPECT_NE(capture.text().find("S_RawSamples: resetting minimum: 1000 < " +
                                  std::to_string(mixerSampleTime) + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(rawSamplesWritePosition, mixerSampleTime + 100);
  {
    dvtest::PrintCapture capture;
    S_QueueRawSamples(10000, 22050, 2, 2, reinterpret_cast<const byte *>(block.data()), 1.0f);
    EXPECT_EQ(capture.text().find("overflowed"), std::string::npos);
    S_QueueRawSamples(10000, 22050, 2, 2, reinterpret_cast<const byte *>(block.data()), 1.0f);
    EXPECT_NE(capture.text().find("S_RawSamples: overflowed " +
                                  std::to_string(mixerSampleTime + 20100) + " > " +
                                  std::to_string(mixerSampleTime) + "\n"),
              std::string::npos);
  }
  // played from the clock on at full scale
  Advance(1);
  std::vector<int16_t> out(2 * 50);
  MemDevice_Play(50, out.data());
  EXPECT_EQ(out[0], 300);
  EXPECT_EQ(out[99], 300);
}

}  // namespace
