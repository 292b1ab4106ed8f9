// Bot characters: skill blocks, the fall-back chain, interpolated skills, the default
// character's values, the shared cache with its eviction, and the accessors.
#include <cstring>
#include <string>

#include "botlib/be_ai_char.h"
#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "common/core/common.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Loads bot characters from in-memory files and checks which block served each request and what
// the accessors read from it. BotLoadCharacter turns a file name and a skill into a handle, trying
// the caches, the file and the default character; the accessors then take that handle and an
// index. The printed messages show which step of the chain answered. Indices 0, 7 and 8 are in the
// default text and not in the bot's, so a value found there must have come from the default. The
// bot_reloadcharacters variable turns the cache off, and several tests rely on that.
const char *kDefault =
    "skill 1 { 0 \"def1\" 7 70 }\n"
    "skill 4 { 0 \"def4\" 7 74 }\n"
    "skill 5 { 0 \"def5\" 7 75 8 \"deftext\" }\n";

// Blocks 1, 4 and 5; 1 a float 0.2 at skill 1 and 0.8 at skill 4, 2 an integer.
const char *kBot =
    "skill 1 { 1 0.2 2 10 3 \"one\" 4 3 5 2.9 }\n"
    "skill 4 { 1 0.8 2 40 3 \"four\" 4 6 }\n"
    "skill 5 { 1 1.0 2 50 3 \"five\" }\n";

class Characters : public ::testing::Test {
 protected:
  // The fake keeps files under the "botfiles/" prefix, while the load calls name them without it.
  void SetUp() override {
    botimport = *fake.table();
    fake.files["botfiles/bots/default_c.c"] = kDefault;
    fake.files["botfiles/bots/bot_c.c"] = kBot;
  }
  // Characters, log and variables are all released before the zone count, because anything still
  // held would be reported as a leak. The table is wiped last.
  void TearDown() override {
    BotShutdownCharacters();
    Log_Shutdown();
    LibVarFreeAll();
    EXPECT_EQ(fake.zoneOutstanding(), 0u) << "a character was not freed";
    memset(&botimport, 0, sizeof(botimport));
  }
  // The buffer starts as "untouched", so a read that writes nothing can be told from one that
  // writes an empty string. The size passed on may be smaller than the real buffer, but must not
  // be larger than 64.
  std::string Text(int ch, int index, int size = 64) {
    char buf[64] = "untouched";
    BotCharacteristicString(ch, index, buf, size);
    return buf;
  }
  dvtest::FakeBotImports fake;
};

TEST_F(Characters, SkillsAreClampedToTheLevelsOfTheFile) {
  int h = BotLoadCharacter("bots/bot_c.c", 7);
  ASSERT_NE(h, 0);
  // Skill 7 was lowered to 5, whose block gives index 2 the value 50.
  EXPECT_EQ(BotCharacteristicInt(h, 2), 50);
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("loaded skill 5 from bots/bot_c.c\n"),
            std::string::npos);
  h = BotLoadCharacter("bots/bot_c.c", 0);
  EXPECT_EQ(BotCharacteristicInt(h, 2), 10);
  // The gaps are filled from the default's block of the same skill, here skill 1, hence "def1" and
  // 70.
  EXPECT_EQ(Text(h, 0), "def1") << "unset values come from the default character";
  EXPECT_EQ(BotCharacteristicInt(h, 7), 70);
}

// Skill 2 has no block and lies between blocks 1 and 4, one third of the way up.
TEST_F(Characters, SkillTwoIsInterpolatedAndLogged) {
  // The log is written below fs_homepath, so a temporary directory keeps the test's output away
  // from real files. The path and the "log" variable must be set before Log_Open.
  dvtest::TempDir home;
  Cvar_Set("fs_homepath", home.str().c_str());
  LibVarSet("log", "1");
  Log_Open("botlib.log");
  int h = BotLoadCharacter("bots/bot_c.c", 2);
  ASSERT_NE(h, 0);
  // 0.2 + (2 - 1) / (4 - 1) * (0.8 - 0.2) = 0.4.
  EXPECT_FLOAT_EQ(BotCharacteristicFloat(h, 1), 0.4f);
  EXPECT_EQ(BotCharacteristicInt(h, 2), 10) << "integers take the lower level's value";
  EXPECT_EQ(Text(h, 3), "one");
  // Index 5 is 2.9 at skill 1 but absent from block 4, so there is nothing to interpolate towards.
  EXPECT_EQ(BotCharacteristicFloat(h, 5), 0) << "a float with no upper value is not set";
  EXPECT_NE(fake.printed(PRT_ERROR).find("characteristic 5 is not initialized"), std::string::npos);
  // The log is closed before it is read back, so that all its text has reached the file.
  Log_Shutdown();
  const std::string log = home.read("botlib.log");
  EXPECT_NE(log.find("bots/bot_c.c\nskill 2.0\n{\n    0 def1\n    1 0.400000\n    2 10\n"
                     "    3 one\n    4 3\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("}\n"), std::string::npos);

  fake.prints.clear();
  // The interpolated result is a character of its own in the cache, so the second request finds it
  // without building it again.
  EXPECT_EQ(BotLoadCharacter("bots/bot_c.c", 2), h);
  EXPECT_EQ(fake.printed(PRT_MESSAGE), "loaded cached skill 2.000000 from bots/bot_c.c\n");
}

TEST_F(Characters, UpperIntegerBelowLowerFloatIsConverted) {
  fake.files["botfiles/bots/mix_c.c"] = "skill 1 { 1 1.0 } skill 4 { 1 4 } skill 5 { 1 5 }";
  int h = BotLoadCharacter("bots/mix_c.c", 3);
  // The lower value is the float 1.0 and the upper the integer 4: 1 + (3 - 1) / (4 - 1) * (4 - 1)
  // = 3.
  EXPECT_FLOAT_EQ(BotCharacteristicFloat(h, 1), 3.0f);
}

TEST_F(Characters, NeighboursOfOneSkillGiveTheLowerValues) {
  // Only a skill-4 block: both neighbours of skill 2 fall back to skill 4.
  fake.files["botfiles/bots/one_c.c"] = "skill 4 { 1 0.5 }";
  // The default has no other skill either, so it cannot supply a neighbour below skill 2.
  fake.files["botfiles/bots/default_c.c"] = "skill 4 { 0 1 }";
  int h = BotLoadCharacter("bots/one_c.c", 2);
  ASSERT_NE(h, 0);
  const float v = BotCharacteristicFloat(h, 1);
  EXPECT_EQ(v, 0.5f) << "not a division by zero";
}

TEST_F(Characters, CachedLoadsShareTheHandleUnlessReloading) {
  int a = BotLoadCharacter("bots/bot_c.c", 4);
  fake.prints.clear();
  int b = BotLoadCharacter("bots/bot_c.c", 4);
  EXPECT_EQ(a, b);
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("loaded cached skill 4.000000 from bots/bot_c.c\n"),
            std::string::npos);
  // Both loads returned one handle, so it is given back twice, once for each load.
  BotFreeCharacter(a);
  BotFreeCharacter(b);
  EXPECT_EQ(BotLoadCharacter("bots/bot_c.c", 4), a) << "freed characters stay cached";
  LibVarSet("bot_reloadcharacters", "1");
  int c = BotLoadCharacter("bots/bot_c.c", 4);
  // The old copy is still cached under the same name and skill, but while reloading it is passed
  // over.
  EXPECT_NE(c, a);
  EXPECT_EQ(BotCharacteristicInt(c, 2), 40);
  BotFreeCharacter(c);
  fake.prints.clear();
  // Called just for its message: while reloading, a free really destroys the character, so the
  // handle is no longer valid.
  BotCharacteristicInt(c, 2);
  EXPECT_EQ(fake.printed(PRT_FATAL), "invalid character " + std::to_string(c) + "\n")
      << "freed while reloading";
}

TEST_F(Characters, MissingSkillFallsBackToTheDefault) {
  fake.files["botfiles/bots/short_c.c"] = "skill 1 { 1 0.1 }";
  int h = BotLoadCharacter("bots/short_c.c", 5);
  ASSERT_NE(h, 0);
  EXPECT_NE(fake.printed(PRT_WARNING).find("couldn't find skill 5 in bots/short_c.c\n"),
            std::string::npos);
  // The message names the file that was asked for, although the data come from the default
  // character. It says "cached" because the default was already in the table by then.
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("loaded cached default skill 5 from bots/short_c.c\n"),
            std::string::npos);
  EXPECT_EQ(Text(h, 0), "def5");
  EXPECT_EQ(Text(h, 8), "deftext");

  // Reloading skips the caches: the default file is read again.
  LibVarSet("bot_reloadcharacters", "1");
  fake.prints.clear();
  h = BotLoadCharacter("bots/short_c.c", 5);
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("loaded default skill 5 from bots/short_c.c\n"),
            std::string::npos);

  // No default of that skill either: the file's first block.
  fake.files["botfiles/bots/default_c.c"] = "skill 1 { 0 \"d\" }";
  fake.prints.clear();
  // Neither file has skill 4 now, so the last resort is whichever block stands first in the bot's
  // own file, here skill 1.
  h = BotLoadCharacter("bots/short_c.c", 4);
  EXPECT_NE(fake.printed(PRT_MESSAGE).find("loaded skill 1.000000 from bots/short_c.c\n"),
            std::string::npos)
      << fake.allPrinted();
  EXPECT_FLOAT_EQ(BotCharacteristicFloat(h, 1), 0.1f);

  // Reloading is still on, so earlier copies in the cache cannot hide that both files are gone;
  // the load ends with handle 0.
  fake.files.erase("botfiles/bots/default_c.c");
  fake.files.erase("botfiles/bots/short_c.c");
  fake.prints.clear();
  EXPECT_EQ(BotLoadCharacter("bots/short_c.c", 4), 0);
  EXPECT_NE(fake.printed(PRT_WARNING).find("couldn't load any skill from bots/short_c.c\n"),
            std::string::npos);
}

TEST_F(Characters, FileErrorsRefuseTheFileAndTheChainGoesOn) {
  const struct {
    const char *text, *message;
  } cases[] = {
      {"skill 5 { 80 1 }", "characteristic index out of range [0, 80]"},
      {"skill 5 { 1 1 1 2 }", "characteristic 1 already initialized"},
      {"skill 5 { x 1 }", "expected integer index, found x"},
      {"skill 5 { 1 { }", "expected integer, float or string, found {"},
      {"level 5 { }", "unknown definition level"},
  };
  // All cases share one file name; without reloading, a result cached for the first could answer
  // for the next.
  LibVarSet("bot_reloadcharacters", "1");
  for (const auto &c : cases) {
    fake.files["botfiles/bots/bad_c.c"] = c.text;
    fake.prints.clear();
    int h = BotLoadCharacter("bots/bad_c.c", 5);
    EXPECT_NE(fake.printed(PRT_ERROR).find(c.message), std::string::npos)
        << c.text << ": " << fake.allPrinted();
    EXPECT_NE(fake.printed(PRT_ERROR).find("file bots/bad_c.c, line 1:"), std::string::npos);
    ASSERT_NE(h, 0) << c.text;
    EXPECT_EQ(Text(h, 0), "def5") << "the default character stands in";
    // While reloading, a load makes its own copy, so it is freed here before the next case.
    BotFreeCharacter(h);
  }
}

TEST_F(Characters, Accessors) {
  int h = BotLoadCharacter("bots/bot_c.c", 1);
  ASSERT_NE(h, 0);
  EXPECT_FLOAT_EQ(BotCharacteristicFloat(h, 4), 3.0f) << "an integer as a float";
  EXPECT_EQ(BotCharacteristicInt(h, 5), 2) << "a float truncated";
  // Index 2 holds 10 at skill 1: the range 0 to 5 pulls it down to 5, and 11 to 20 lifts it to 11.
  EXPECT_EQ(BotCharacteristicBoundedInt(h, 2, 0, 5), 5);
  EXPECT_EQ(BotCharacteristicBoundedInt(h, 2, 11, 20), 11);
  EXPECT_FLOAT_EQ(BotCharacteristicBoundedFloat(h, 1, 0.5f, 1), 0.5f);
  EXPECT_FLOAT_EQ(BotCharacteristicBoundedFloat(h, 1, 0, 0.1f), 0.1f);

  const struct {
    int handle, index;
    int type;
    const char *message;
  } errors[] = {
      {0, 1, PRT_FATAL, "character handle 0 out of range\n"},
      {129, 1, PRT_FATAL, "character handle 129 out of range\n"},
      {h + 1, 1, PRT_FATAL, ""},  // filled below: an empty handle
      {h, 80, PRT_ERROR, "characteristic 80 does not exist\n"},
      {h, -1, PRT_ERROR, "characteristic -1 does not exist\n"},
      {h, 60, PRT_ERROR, "characteristic 60 is not initialized\n"},
      {h, 3, PRT_ERROR, "characteristic 3 is not a float\n"},
  };
  // A failed read returns 0 and prints exactly one message of the given type: handle faults are
  // PRT_FATAL, index and value-type faults PRT_ERROR.
  for (const auto &e : errors) {
    fake.prints.clear();
    EXPECT_EQ(BotCharacteristicFloat(e.handle, e.index), 0);
    std::string want = e.message[0] ? e.message : "invalid character " + std::to_string(h + 1) + "\n";
    EXPECT_EQ(fake.printed(e.type), want);
  }
  // Handle h + 1 is the cached default; use one surely empty.
  fake.prints.clear();
  EXPECT_EQ(BotCharacteristicInt(100, 1), 0);
  EXPECT_EQ(fake.printed(PRT_FATAL), "invalid character 100\n");
  fake.prints.clear();
  EXPECT_EQ(BotCharacteristicInt(h, 3), 0);
  EXPECT_EQ(fake.printed(PRT_ERROR), "characteristic 3 is not an integer\n");
  fake.prints.clear();
  // A range whose lower bound is above the upper one is refused with 0; it is neither swapped nor
  // used as it stands.
  EXPECT_EQ(BotCharacteristicBoundedInt(h, 2, 5, 1), 0);
  EXPECT_EQ(fake.printed(PRT_ERROR), "cannot bound characteristic 2 between 5 and 1\n");
  fake.prints.clear();
  EXPECT_EQ(BotCharacteristicBoundedFloat(h, 60, 0, 1), 0) << "an unset value is not clamped";
  EXPECT_EQ(BotCharacteristicBoundedFloat(h, 1, 2, 1), 0);

  EXPECT_EQ(Text(h, 3), "one");
  // Three bytes hold two characters and the terminator.
  EXPECT_EQ(Text(h, 3, 3), "on");
  EXPECT_EQ(Text(h, 3, 0), "untouched") << "a buffer of no size gets nothing";
  EXPECT_EQ(Text(h, 3, -4), "untouched");
  // Index 2 is an integer. A wrong type leaves the caller's buffer as it was, so callers cannot
  // count on an empty string.
  EXPECT_EQ(Text(h, 2), "untouched");
  EXPECT_NE(fake.printed(PRT_ERROR).find("characteristic 2 is not a string\n"), std::string::npos);
}

TEST_F(Characters, FullTableEvictsOnlyUnreferencedCharacters) {
  // The clock is moved by hand because eviction goes by release time.
  fake.clockMs = 100;
  int handles[MAX_CLIENTS_CHARACTERS] = {};
  // Each file stores its own number at index 1, so a read tells whose data a handle holds.
  for (int i = 0; i < MAX_CLIENTS_CHARACTERS; i++) {
    const std::string name = "bots/f" + std::to_string(i) + "_c.c";
    fake.files["botfiles/" + name] = "skill 4 { 1 " + std::to_string(i) + " }";
  }
  // The default takes one handle, 127 referenced bots the others.
  for (int i = 0; i < MAX_CLIENTS_CHARACTERS - 1; i++) {
    handles[i] = BotLoadCharacter(("bots/f" + std::to_string(i) + "_c.c").c_str(), 4);
    ASSERT_NE(handles[i], 0) << i;
  }
  fake.clockMs = 200;
  EXPECT_EQ(BotLoadCharacter("bots/f127_c.c", 4), 0)
      << "the default is evicted to be read again, then every character is referenced";
  // Releasing one character makes it the one candidate for eviction; the load above failed only
  // for lack of such a candidate.
  BotFreeCharacter(handles[5]);
  fake.clockMs = 300;
  const int h = BotLoadCharacter("bots/f127_c.c", 4);
  EXPECT_EQ(h, handles[5]) << "the unreferenced character released longest ago makes room";
  EXPECT_EQ(BotCharacteristicInt(h, 1), 127);
  // A neighbour that is still referenced keeps its data.
  EXPECT_EQ(BotCharacteristicInt(handles[6], 1), 6);
}

}  // namespace
