// Library variables: the value parser, lookups that create nothing, creation with a
// default, and names without regard to letter case.
#include <cstring>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// Checks the variable store directly, with the fake's table copied into the global import table
// instead of being bound by BotLibGetAPI. Variables live in zone memory, so TearDown frees them,
// checks that no block is left, and clears the table last. The parser test needs neither and runs
// without the fixture.
class LibVar : public ::testing::Test {
 protected:
  void SetUp() override { botimport = *fake.table(); }
  void TearDown() override {
    LibVarFreeAll();
    EXPECT_EQ(fake.zoneOutstanding(), 0u);
    memset(&botimport, 0, sizeof(botimport));
  }
  dvtest::FakeBotImports fake;
};

TEST(LibVarParse, DigitsWithOnePointAndNothingElse) {
  const struct {
    const char *text;
    float value;
  } cases[] = {
      {"12.5", 12.5f}, {"7.", 7.0f},  {".25", 0.25f}, {"", 0.0f},   {"-1", 0.0f},
      {"1e3", 0.0f},   {" 5", 0.0f},  {"1.2.3", 0.0f}, {"5 ", 0.0f}, {"0.001", 0.001f},
      {"1024", 1024.0f},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(LibVarParseValue(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST_F(LibVar, ReadingAMissingVariableCreatesNothing) {
  EXPECT_STREQ(LibVarGetString("maxentities"), "");
  EXPECT_EQ(LibVarGetValue("maxentities"), 0);
  EXPECT_EQ(fake.zoneAllocs, 0);
  EXPECT_EQ(LibVarGetOrCreateValue("maxentities", "1024"), 1024);
  // The default counts only at creation; a later one does not change the value.
  EXPECT_EQ(LibVarGetOrCreateValue("maxentities", "16"), 1024);
  EXPECT_STREQ(LibVarGetOrCreateString("maxentities", "16"), "1024");
  // The record keeps the spelling it was created with, not the one asked for.
  const libVar_t *v = LibVarGetOrCreate("MaxEntities", "16");
  EXPECT_STREQ(v->name, "maxentities");
}

TEST_F(LibVar, SettingReplacesTheTextAndItsValue) {
  LibVarSet("Log", "1");
  EXPECT_EQ(LibVarGetValue("log"), 1);
  LibVarSet("log", "2.5");
  EXPECT_STREQ(LibVarGetString("LOG"), "2.5");
  EXPECT_EQ(LibVarGetValue("log"), 2.5f);
  // The text is stored even when it does not parse; just the value falls to 0.
  LibVarSet("log", "1e3");
  EXPECT_STREQ(LibVarGetString("log"), "1e3");
  EXPECT_EQ(LibVarGetValue("log"), 0);
  // one record, its old texts returned to the zone
  EXPECT_EQ(fake.zoneOutstanding(), 3u);
}

}  // namespace
