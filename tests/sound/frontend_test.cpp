// The front end as the client and a player at the console meet it: the start
// sequence, sound switched off, a device that does not start, the commands, the
// output rate setting, and stopping and starting again.
#include <cstdio>

#include "client/client.h"
#include "tests/sound/sound_env.h"

namespace {

using sndtest::Exec;
using sndtest::Restart;

// Builds the expected s_info text. It reads MemDevice_Ring() at the moment of the call, so build
// it after the restart whose report it is compared with. The samples figure counts all channels
// together: 2 channels of 16384 frames give 32768.
std::string InfoBlock(int channels, int samples, int bits, int speed) {
  char pointer[64];
  std::snprintf(pointer, sizeof(pointer), "%p", static_cast<void *>(MemDevice_Ring()));
  char text[512];
  std::snprintf(text, sizeof(text),
                "----- Sound Info -----\n%5d channels\n%5d samples\n%5d samplebits (%s)\n"
                "    1 submission_chunk\n%5d speed\n%s dma buffer\nUsing memory subsystem\n"
                "No background file.\n----------------------\n",
                channels, samples, bits, bits == 32 ? "float" : "int", speed, pointer);
  return text;
}

const char kHeader[] = "------ Initializing Sound ------\n";
const char kFooter[] = "--------------------------------\n";

class SoundFrontEnd : public ::testing::Test {
 protected:
  // The failure flag and s_initsound are put back before the restart, because the restart reads
  // them. In the other order the next test would begin with sound off or failed.
  void TearDown() override {
    MemDevice_FailStart(false);
    Cvar_Set("s_initsound", "1");
    Restart(sndtest::DefaultFormat());
  }
};

TEST_F(SoundFrontEnd, StartsOnTheDeviceAndReportsIt) {
  const std::string started = std::string(kHeader) + InfoBlock(2, 32768, 16, 22050) +
                              "Sound initialization successful.\n" + kFooter +
                              "Sound memory manager started\n";
  // the ring the start reported may have been replaced by later restarts since
  const auto withoutRing = [](std::string text) {
    // Cuts the pointer text out of the line ending in " dma buffer". rfind searches back from
    // there to the newline before it, and the erase keeps that newline. Text without such a line
    // comes back whole.
    const size_t end = text.find(" dma buffer\n");
    const size_t begin = end == std::string::npos ? end : text.rfind('\n', end);
    return end == std::string::npos ? text : text.erase(begin + 1, end - begin - 1);
  };
  // Compares just the leading part, as long as the expected text, so output that follows the sound
  // start does not matter.
  EXPECT_EQ(withoutRing(sndtest::StartOutput()).substr(0, withoutRing(started).size()),
            withoutRing(started));
  EXPECT_TRUE(CL_SoundStarted());
  EXPECT_TRUE(CL_SoundRegistered());
  EXPECT_EQ(Exec("s_info"), InfoBlock(2, 32768, 16, 22050));

  // other formats of the device report themselves the same way
  const struct {
    memDeviceFormat_t format;
    // Expected count is channels times frames: {2, 32, 48000, 16384} gives 2 * 16384 = 32768,
    // while the mono formats give their frame count unchanged.
    int samples;
  } cases[] = {{{1, 8, 11025, 4096}, 4096}, {{2, 32, 48000, 16384}, 32768}, {{1, 16, 44100, 1024}, 1024}};
  for (const auto &c : cases) {
    // The restart output is stored first because InfoBlock must see the new ring, and the order in
    // which EXPECT_EQ's two arguments are evaluated is not fixed.
    const std::string out = Restart(c.format);
    EXPECT_EQ(out, std::string(kHeader) + InfoBlock(c.format.channels, c.samples, c.format.bits,
                                                     c.format.speed) +
                       "Sound initialization successful.\n" + kFooter +
                       "Sound memory manager started\n")
        << c.format.speed;
  }
}

TEST_F(SoundFrontEnd, SwitchedOffRegistersNoCommandsAndAnswersNothing) {
  Cvar_Set("s_initsound", "0");
  EXPECT_EQ(Restart(sndtest::DefaultFormat()), std::string(kHeader) + "Sound disabled.\n" + kFooter);
  EXPECT_EQ(Exec("s_info"), "Unknown command \"s_info^7\"\n");
  EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", 0), 0);
  EXPECT_STREQ(Cvar_VariableString("s_volume"), "0.8");
  EXPECT_STREQ(Cvar_VariableString("s_musicvolume"), "0.25");
}

TEST_F(SoundFrontEnd, AFailedStartLeavesEveryCallAndCommandInert) {
  MemDevice_FailStart(true);
  EXPECT_EQ(Restart(sndtest::DefaultFormat()),
            std::string(kHeader) + "Sound initialization failed.\n" + kFooter);
  EXPECT_EQ(dma.channels, 1);
  // Capturing starts after the restart, so the failure message checked above is not part of the
  // text that must stay empty.
  dvtest::PrintCapture capture;
  const vec3_t origin = {1, 2, 3};
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", 0), 0);
  S_PlaySound(origin, 1, 0, 0);
  // A null origin and the number 5000 must be accepted as quietly as ordinary arguments.
  S_PlaySound(nullptr, 5000, 0, 0);
  S_PlayLocalSound(0, 6);
  S_ClearLoopingSounds(1);
  S_AddLoopSound(1, origin, origin, 0);
  S_AddRealLoopSound(1, origin, origin, 0);
  S_StopLoopingSound(1);
  S_SetEntityPosition(1, origin);
  S_Respatialize(0, origin, axis, 0);
  S_PlayBackgroundTrack("music/intro.wav", "music/loop.wav");
  S_StopBackgroundTrack();
  // Two samples of 2 bytes in 2 channels take 2 * 2 * 2 = 8 bytes, exactly the size of this
  // buffer.
  const byte raw[8] = {};
  S_QueueRawSamples(2, 22050, 2, 2, raw, 1.0f);
  S_StopAllSounds();
  S_DisableSounds();
  S_BeginRegistration();
  S_Update(16);
  // The commands still exist after a failed start, unlike with s_initsound 0: an unknown command
  // would print a message and the capture would not be empty. Even "play" without arguments prints
  // no usage here.
  for (const char *command : {"play", "play sound/feedback/hit.wav", "music", "music a b",
                              "stopmusic", "s_list", "s_stop", "s_info"}) {
    Cmd_ExecuteString(command);
  }
  for (int i = 0; i < 3; i++) {
    Com_Frame(false);
  }
  EXPECT_EQ(capture.text(), "");
}

TEST_F(SoundFrontEnd, CommandsPrintTheirUsage) {
  const struct {
    const char *command, *output;
  } cases[] = {
      {"play", "Usage: play <sound filename> [sound filename] [sound filename] ...\n"},
      {"music", "Usage: music <musicfile> [loopfile]\n"},
      {"music a b c", "Usage: music <musicfile> [loopfile]\n"},
      {"music music/intro.wav", ""},
      {"stopmusic", ""},
      {"s_stop", ""},
  };
  // The track is written before the loop so that "music music/intro.wav" finds its file and prints
  // nothing.
  wavwriter::Spec music;
  music.channels = 2;
  sndtest::WriteGameFile("music/intro.wav", wavwriter::Wav(music, wavwriter::Tone(music, 100, 441, 0.25)));
  for (const auto &c : cases) {
    EXPECT_EQ(Exec(c.command), c.output) << c.command;
  }
}

TEST_F(SoundFrontEnd, PlayRegistersEachNamedSound) {
  const wavwriter::Spec spec;
  sndtest::WriteGameFile("sound/fe/one.wav", wavwriter::Wav(spec, wavwriter::Tone(spec, 100, 440, 0.5)));
  sndtest::WriteGameFile("sound/fe/two.wav", wavwriter::Wav(spec, wavwriter::Tone(spec, 200, 440, 0.5)));
  EXPECT_EQ(Exec("play sound/fe/one.wav sound/fe/two.wav"), "");
  // The whole listing is compared, so the test relies on the table holding just hit.wav
  // beforehand: 2205 + 100 + 200 = 2505. One more registered sound would change the total and the
  // byte counts.
  EXPECT_EQ(Exec("s_list"),
            "  2205[16bit] : sound/feedback/hit.wav[resident ]\n"
            "   100[16bit] : sound/fe/one.wav[resident ]\n"
            "   200[16bit] : sound/fe/two.wav[resident ]\n"
            "Total resident: 2505\n"
            "25352112 bytes free sound buffer memory, 10320 total used\n");
  // a sound that cannot be loaded answers the default handle and is not played
  EXPECT_EQ(Exec("play sound/fe/none.wav"),
            "^3WARNING: Failed to load sound sound/fe/none.wav!\n"
            "^3WARNING: could not find sound/fe/none.wav - using default\n");
}

TEST_F(SoundFrontEnd, AnOutputRateOutsideTheFourBecomes22) {
  Cvar_Set("s_khz", "33");
  const std::string out = Restart(sndtest::DefaultFormat());
  EXPECT_NE(out.find("WARNING: cvar 's_khz' must be one of (11, 22, 44, 48), setting to '22'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Cvar_VariableIntegerValue("s_khz"), 22);
  Cvar_Set("s_khz", "44");
  EXPECT_EQ(Restart(sndtest::DefaultFormat()).find("WARNING"), std::string::npos);
  EXPECT_EQ(Cvar_VariableIntegerValue("s_khz"), 44);
  // TearDown does not restore s_khz, so it is set back here, before TearDown's restart.
  Cvar_Set("s_khz", "22");
}

TEST_F(SoundFrontEnd, RegisteringNoNamePrintsNullSoundWithoutTouchingTheTable) {
  const int before = s_numSfx;
  EXPECT_EQ(Exec("s_stop"), "");
  dvtest::PrintCapture capture;
  EXPECT_EQ(S_RegisterSound("", 0), 0);
  EXPECT_EQ(S_RegisterSound(nullptr, 0), 0);
  EXPECT_EQ(capture.text(), "NULL sound\nNULL sound\n");
  EXPECT_EQ(s_numSfx, before);
}

TEST_F(SoundFrontEnd, StopsAndStartsAgain) {
  {
    // The inner block ends this capture before the Exec calls below collect their own output.
    dvtest::PrintCapture capture;
    S_Shutdown();
    EXPECT_EQ(capture.text(), "");
  }
  EXPECT_FALSE(CL_SoundStarted());
  EXPECT_FALSE(CL_SoundRegistered());
  EXPECT_FALSE(MemDevice_Running());
  for (const char *command : {"play", "music", "stopmusic", "s_list", "s_stop", "s_info"}) {
    EXPECT_EQ(Exec(command), std::string("Unknown command \"") + command + "^7\"\n");
  }
  EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", 0), 0);
  // These calls have no result to check; they must simply return while sound is shut down.
  S_Update(10);
  S_StopAllSounds();

  const std::string again = Restart(sndtest::DefaultFormat());
  EXPECT_EQ(again, std::string(kHeader) + InfoBlock(2, 32768, 16, 22050) +
                       "Sound initialization successful.\n" + kFooter +
                       "Sound memory manager started\n");
  EXPECT_TRUE(MemDevice_Running());
  // The first line of the listing is 50 characters long, newline included, so the memory totals
  // after it are left out.
  EXPECT_EQ(Exec("s_list").substr(0, 50), "  2205[16bit] : sound/feedback/hit.wav[resident ]\n");
}

TEST_F(SoundFrontEnd, StopAllSilencesTheRing) {
  unsigned char *ring = MemDevice_Ring();
  // 16384 frames of 2 channels at 2 bytes each fill 16384 * 4 = 65536 bytes. The nonzero pattern
  // makes sure that zeros read later come from the stop.
  memset(ring, 0x55, 16384 * 4);
  Exec("s_stop");
  // Filled with the same pattern, so the comparison also fails if the device copies nothing out.
  std::vector<unsigned char> played(16384 * 4, 0x55);
  MemDevice_Play(16384, played.data());
  EXPECT_EQ(played, std::vector<unsigned char>(16384 * 4, 0));
  // an 8-bit ring's silence is 0x80
  Restart(memDeviceFormat_t{1, 8, 22050, 2048});
  // The ring is fetched again because the restart may have replaced it. One channel of 8 bits
  // makes 2048 frames 2048 bytes.
  memset(MemDevice_Ring(), 0x11, 2048);
  S_DisableSounds();
  // Starts as zeros, which differ from the expected 0x80, so an output left unwritten would fail
  // too.
  std::vector<unsigned char> played8(2048);
  MemDevice_Play(2048, played8.data());
  EXPECT_EQ(played8, std::vector<unsigned char>(2048, 0x80));
}

}  // namespace
