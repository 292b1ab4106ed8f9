// Sound registration and sample memory: handles by name, the pool's size, eviction,
// refusal of what cannot fit, and the resampling to the output rate.
#include <cstdio>
#include <string>

#include "tests/sound/sound_env.h"

namespace {

using sndtest::Exec;
using sndtest::Restart;
using sndtest::WriteGameFile;
using wavwriter::Spec;

class SoundRegistration : public ::testing::Test {
 protected:
  // The megabytes go back to 8 before the restart because the pool is sized while sound starts;
  // set afterwards, the next test would inherit this one's pool. The clock is zeroed because the
  // eviction test sets it by hand.
  void TearDown() override {
    Cvar_Set("com_soundMegs", "8");
    Cvar_Set("developer", "0");
    mixerSampleTime = 0;
    Restart(sndtest::DefaultFormat());
  }
};

// The frames of a registered sound as stored, interleaved.
std::vector<int> StoredSamples(soundHandle_t h) {
  const sfx_t *sfx = &s_knownSfx[h];
  std::vector<int> out;
  const sampleChunk_t *chunk = sfx->soundData;
  // The count covers the samples of all channels, so a stereo sound yields two entries a frame.
  // The cast makes the product 64-bit before multiplying.
  const int64_t n = (int64_t)sfx->soundLength * sfx->soundChannels;
  for (int64_t i = 0; i < n; i++) {
    // The link is followed only when another sample is due. A sound that exactly fills its last
    // chunk therefore never steps to the chunk after it.
    if (i && i % SND_CHUNK_SIZE == 0) {
      chunk = chunk->next;
    }
    out.push_back(chunk->sndChunk[i % SND_CHUNK_SIZE]);
  }
  return out;
}

// The text must end in a newline. The search starts one character before that newline, so "a\nb\n"
// gives "b\n"; text of a single line comes back whole.
std::string LastLine(const std::string &text) {
  const size_t end = text.size() - 1;
  const size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

TEST_F(SoundRegistration, NamesFindOneSoundWhateverTheirLetterCase) {
  const Spec spec;
  WriteGameFile("sound/reg/case.wav", wavwriter::Wav(spec, wavwriter::Tone(spec, 300, 440, 0.5)));
  // Read before the first registration, so that the last check shows three calls and two spellings
  // taking a single slot.
  const int before = s_numSfx;
  const soundHandle_t h = S_RegisterSound("sound/reg/case.wav", 0);
  EXPECT_GT(h, 0);
  // the file system is case-sensitive here: a second load of this name would fail
  dvtest::PrintCapture capture;
  EXPECT_EQ(S_RegisterSound("SOUND/Reg/CASE.WAV", 0), h);
  EXPECT_EQ(S_RegisterSound("sound/reg/case.wav", 0), h);
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(s_numSfx, before + 1);
}

TEST_F(SoundRegistration, NamesOf63CharactersAreTakenAndLongerOnesRefused) {
  const Spec spec;
  // 6 + 53 + 4 characters make exactly 63, the longest name accepted; one more x below gives the
  // first length refused.
  const std::string name63 = "sound/" + std::string(53, 'x') + ".wav";
  ASSERT_EQ(name63.size(), 63u);
  WriteGameFile(name63, wavwriter::Wav(spec, wavwriter::Tone(spec, 50, 440, 0.5)));
  EXPECT_GT(S_RegisterSound(name63.c_str(), 0), 0);
  const std::string name64 = "sound/" + std::string(54, 'x') + ".wav";
  dvtest::PrintCapture capture;
  EXPECT_EQ(S_RegisterSound(name64.c_str(), 0), 0);
  EXPECT_EQ(capture.text(), "Sound name exceeds MAX_YPATH\n");
  capture.clear();
  // The capture is not cleared between these two calls, so the comparison below also fixes the
  // order of their warnings.
  EXPECT_EQ(S_FindName(""), 0);
  EXPECT_EQ(S_RegisterSound("*falling1.wav", 0), 0);
  EXPECT_EQ(capture.text(),
            "^3WARNING: Sound name is empty\n"
            "^3WARNING: Tried to load player sound directly: *falling1.wav\n");
}

TEST_F(SoundRegistration, AMissingFileAnswersTheDefaultUntilItArrives) {
  // The second expected line carries the "^5" of developer messages, so it appears only with this
  // switched on.
  Cvar_Set("developer", "1");
  dvtest::PrintCapture capture;
  EXPECT_EQ(S_RegisterSound("sound/reg/late.wav", 0), 0);
  EXPECT_EQ(capture.text(),
            "^3WARNING: Failed to load sound sound/reg/late.wav!\n"
            "^5^3WARNING: couldn't load sound: sound/reg/late.wav\n"
            "^3WARNING: could not find sound/reg/late.wav - using default\n");
  const Spec spec;
  WriteGameFile("sound/reg/late.wav", wavwriter::Wav(spec, wavwriter::Tone(spec, 50, 440, 0.5)));
  // The earlier failure must not stick to the name: this call has to try the file again instead of
  // answering 0 from memory.
  EXPECT_GT(S_RegisterSound("sound/reg/late.wav", 0), 0);
}

TEST_F(SoundRegistration, ThePoolSizeFollowsTheMegabytesAndTheRate) {
  // The expected counts fit megabytes x rate / 11025, rounded down, times 768, with 3072 as the
  // least. 8 at 22050 gives 16 x 768 = 12288, and 512 at 48000 gives 2229 x 768 = 1711872. 1 at
  // 11025 would give only 768 and is raised to 3072.
  const struct {
    const char *megs;
    int speed;
    int64_t chunks;
  } cases[] = {{"1", 11025, 3072}, {"1", 44100, 3072}, {"8", 22050, 12288},
               {"2", 22050, 3072}, {"512", 48000, 1711872}};
  for (const auto &c : cases) {
    Cvar_Set("com_soundMegs", c.megs);
    Restart(memDeviceFormat_t{2, 16, c.speed, 16384});
    EXPECT_EQ(S_SoundPoolChunks(), c.chunks) << c.megs << " " << c.speed;
    const std::string list = Exec("s_list");
    long long freeBytes = 0, usedBytes = 0;
    ASSERT_EQ(std::sscanf(LastLine(list).c_str(),
                          "%lld bytes free sound buffer memory, %lld total used", &freeBytes,
                          &usedBytes),
              2)
        << list;
    // Each chunk takes 2064 bytes. Free and used are checked as a sum because the sounds loaded at
    // start already hold some of the pool.
    EXPECT_EQ(freeBytes + usedBytes, c.chunks * 2064) << list;
  }
  // This is the last case, 1711872 x 2064. The sum is beyond a signed 32-bit int, so the totals
  // have to be kept in 64 bits.
  EXPECT_EQ(S_SoundPoolFreeBytes() + S_SoundPoolUsedBytes(), 3533303808LL);
}

// At 44100 Hz an 11025 Hz sound of 256000 frames fills 1000 chunks of the 3072 that
// one megabyte gives.
void WriteThousandChunkSound(const std::string &name) {
  Spec spec;
  spec.rate = 11025;
  // A step of 0 gives every frame the same value; only the length matters to the pool.
  WriteGameFile(name, wavwriter::Wav(spec, wavwriter::Ramp(spec, 256000, -20000, 0)));
}

TEST_F(SoundRegistration, EvictsTheOldestSoundsFirstButNeverTheOneLoading) {
  Cvar_Set("com_soundMegs", "1");
  Restart(memDeviceFormat_t{2, 16, 44100, 16384});
  ASSERT_EQ(S_SoundPoolChunks(), 3072);
  for (const char *n : {"a", "b", "c", "d", "e"}) {
    WriteThousandChunkSound(std::string("sound/ev/") + n + ".wav");
  }
  // last-used stamps: a 301, b 101, c 201
  const struct {
    // The three sounds take 3000 of the 3072 chunks, leaving at most 72, so every further load of
    // 1000 must free one. They are loaded in an order that differs from the order of their clocks,
    // so evicting by order of registration would fail the steps below.
    const char *name;
    int clock;
  } loads[] = {{"sound/ev/a.wav", 300}, {"sound/ev/b.wav", 100}, {"sound/ev/c.wav", 200}};
  for (const auto &l : loads) {
    mixerSampleTime = l.clock;
    ASSERT_GT(S_RegisterSound(l.name, 0), 0) << l.name;
  }
  Cvar_Set("developer", "1");
  // Each step expects the smallest stamp to go: b at 101, then c at 201, then a at 301. The last
  // step also brings back b, whose samples the first step had freed.
  const struct {
    const char *name;
    int clock;
    const char *evicted;
  } steps[] = {{"sound/ev/d.wav", 400, "sound/ev/b.wav"},
               {"sound/ev/e.wav", 500, "sound/ev/c.wav"},
               {"sound/ev/b.wav", 600, "sound/ev/a.wav"}};
  for (const auto &s : steps) {
    mixerSampleTime = s.clock;
    dvtest::PrintCapture capture;
    EXPECT_GT(S_RegisterSound(s.name, 0), 0) << s.name;
    // developer messages carry the "^5" colour
    const std::string &out = capture.text();
    const std::string line = std::string("^5S_FreeOldestSound: freeing sound ") + s.evicted + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The first and the last match coincide only when there is a single eviction message, so no
    // second sound was freed.
    EXPECT_EQ(out.find("S_FreeOldestSound"), out.rfind("S_FreeOldestSound")) << out;
  }
  Cvar_Set("developer", "0");
  const std::string list = Exec("s_list");
  // An evicted sound keeps its entry and its length of 256000 x 4 = 1024000 samples; only its
  // sample memory is gone.
  EXPECT_NE(list.find("1024000[16bit] : sound/ev/a.wav[paged out]\n"), std::string::npos) << list;
  EXPECT_NE(list.find("1024000[16bit] : sound/ev/c.wav[paged out]\n"), std::string::npos) << list;
  for (const char *n : {"b", "d", "e"}) {
    EXPECT_NE(list.find(std::string("1024000[16bit] : sound/ev/") + n + ".wav[resident ]\n"),
              std::string::npos)
        << n;
  }
}

TEST_F(SoundRegistration, ASoundLargerThanThePoolIsRefusedWithoutEvictingAnything) {
  Cvar_Set("com_soundMegs", "1");
  Restart(memDeviceFormat_t{1, 16, 44100, 16384});
  WriteThousandChunkSound("sound/big/small.wav");
  ASSERT_GT(S_RegisterSound("sound/big/small.wav", 0), 0);
  Spec spec;
  spec.rate = 11025;
  // 800000 frames become 3200000 at 44100 Hz: 3125 chunks
  WriteGameFile("sound/big/huge.wav", wavwriter::Wav(spec, wavwriter::Ramp(spec, 800000, 0, 0)));
  // With developer messages off an eviction would print nothing, so the used bytes are what shows
  // that the small sound stayed in place.
  const int64_t usedBefore = S_SoundPoolUsedBytes();
  dvtest::PrintCapture capture;
  EXPECT_EQ(S_RegisterSound("sound/big/huge.wav", 0), 0);
  // 6450000 is 3125 chunks of 2064 bytes, 53 chunks more than the whole pool. Evicting everything
  // would still not make room.
  EXPECT_EQ(capture.text(),
            "^3WARNING: sound/big/huge.wav does not fit in the sound memory (6450000 bytes)\n"
            "^3WARNING: could not find sound/big/huge.wav - using default\n");
  EXPECT_EQ(S_SoundPoolUsedBytes(), usedBefore);
  EXPECT_GT(S_RegisterSound("sound/big/small.wav", 0), 0);
}

TEST_F(SoundRegistration, ResamplingTakesWholeSourceFramesByStepping) {
  const struct {
    int rate, bits, channels, speed, frames;
  } cases[] = {
      {11025, 16, 1, 48000, 3000}, {11025, 16, 2, 48000, 3000}, {11025, 16, 2, 22050, 1500},
      {44100, 16, 2, 22050, 3001}, {22050, 16, 2, 22050, 1200}, {48000, 16, 1, 11025, 5000},
      {44100, 16, 1, 48000, 2500}, {22050, 8, 2, 44100, 200},   {8000, 8, 1, 11025, 230},
  };
  int n = 0;
  for (const auto &c : cases) {
    Restart(memDeviceFormat_t{2, 16, c.speed, 16384});
    Spec spec;
    spec.rate = c.rate;
    spec.bits = c.bits;
    spec.channels = c.channels;
    // An 8-bit ramp from 20 over at most 230 frames ends at 249 and stays within a byte. The
    // 16-bit ramps start below zero to cover negative samples too.
    const int start = c.bits == 8 ? 20 : -1500;
    const std::string name = "sound/rs/" + std::to_string(n++) + ".wav";
    WriteGameFile(name, wavwriter::Wav(spec, wavwriter::Ramp(spec, c.frames, start, 1)));
    const soundHandle_t h = S_RegisterSound(name.c_str(), 0);
    ASSERT_GT(h, 0) << name;

    // the table: output frame i plays source frame (i x step x 256) / 256, rounded down
    const float step = (float)c.rate / (float)c.speed;
    // The fraction of the step is cut to 1/256. 11025 into 48000 is 0.2296875 x 256 = 58.8, kept
    // as 58, while the length below uses the uncut step: 3000 / 0.2296875 gives 13061 frames. The
    // last of them plays source frame 13060 x 58 / 256 = 2958, so the final source frames are
    // never reached.
    const int fracStep = (int)(256 * step);
    const int64_t outFrames = (int64_t)((double)c.frames / (double)step);
    std::vector<int> expected;
    for (int64_t i = 0; i < outFrames; i++) {
      const int src = (int)(i * fracStep / 256);
      ASSERT_LT(src, c.frames);
      const int left = start + src;
      if (c.bits == 8) {
        // 8-bit samples are unsigned around 128 and are stored widened to 16 bits: 20 becomes -108
        // x 256 = -27648. The ramp's right side is 255 minus the left, so 235 becomes 27392 and
        // swapped sides would show.
        expected.push_back((left - 128) * 256);
        if (c.channels == 2) {
          expected.push_back((255 - left - 128) * 256);
        }
      } else {
        expected.push_back(left);
        if (c.channels == 2) {
          expected.push_back(-left - 1);
        }
      }
    }
    EXPECT_EQ(s_knownSfx[h].soundLength, outFrames) << name;
    EXPECT_EQ(s_knownSfx[h].soundChannels, c.channels) << name;
    EXPECT_EQ(StoredSamples(h), expected) << c.rate << " to " << c.speed << ", " << c.channels;
  }
}

TEST_F(SoundRegistration, HalvingAndDoublingTheRateKeepOrRepeatFrames) {
  // 44100 Hz into 22050 keeps every second frame; 11025 Hz repeats each frame twice
  Spec spec;
  // There is no restart here: the test relies on the 22050 Hz format that the set-up and each
  // TearDown leave behind.
  spec.channels = 2;
  spec.rate = 44100;
  WriteGameFile("sound/rs/half.wav", wavwriter::Wav(spec, wavwriter::Ramp(spec, 8, 100, 1)));
  spec.rate = 11025;
  WriteGameFile("sound/rs/double.wav", wavwriter::Wav(spec, wavwriter::Ramp(spec, 3, 100, 1)));
  const soundHandle_t half = S_RegisterSound("sound/rs/half.wav", 0);
  const soundHandle_t twice = S_RegisterSound("sound/rs/double.wav", 0);
  // Halving steps by 512/256, so source frames 0, 2, 4 and 6 remain. Doubling steps by 128/256,
  // which plays frames 0, 0, 1, 1, 2, 2.
  EXPECT_EQ(StoredSamples(half), (std::vector<int>{100, -101, 102, -103, 104, -105, 106, -107}));
  EXPECT_EQ(StoredSamples(twice),
            (std::vector<int>{100, -101, 100, -101, 101, -102, 101, -102, 102, -103, 102, -103}));
}

}  // namespace
