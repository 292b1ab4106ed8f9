// The library log: opened only while "log" is set, one at a time, written through at
// once, closed at shutdown.
#include <cstring>
#include <filesystem>
#include <string>

#include "botlib/be_interface.h"
#include "botlib/l_libvar.h"
#include "botlib/l_log.h"
#include "common/core/common.h"
#include "fuzz/support/harness.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

// The log's path comes from "fs_homepath", so the cvars must exist.
class CoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Held for the length of the start-up so that its output stays out of the test log.
    dvtest::PrintCapture quiet;
    Harness_InitCore(nullptr, nullptr);
  }
};
// Registered while the program's globals are initialized, because googletest must know its
// environments before the tests start. The framework takes ownership, so nothing here deletes it.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

// Gives each test its own home folder and import table. The log, the variables and the table are
// global, and TearDown takes them down in that order: closing the log prints through the table,
// and freeing the variables needs its zone.
class BotLog : public ::testing::Test {
 protected:
  void SetUp() override {
    botimport = *fake.table();
    Cvar_Set("fs_homepath", home.str().c_str());
  }
  void TearDown() override {
    Log_Shutdown();
    LibVarFreeAll();
    memset(&botimport, 0, sizeof(botimport));
  }
  // No file system runs here, so the game directory part of the path is empty.
  std::filesystem::path LogPath(const char *name) const { return home.path() / name; }
  dvtest::TempDir home;
  dvtest::FakeBotImports fake;
};

TEST_F(BotLog, StaysClosedWhileLogIsUnset) {
  Log_Open("botlib.log");
  EXPECT_EQ(fake.allPrinted(), "");
  // The open created the variable with the default "0"; a mere read of a missing one would give an
  // empty string.
  EXPECT_STREQ(LibVarGetString("log"), "0");
  Log_Write("lost\n");
  EXPECT_FALSE(std::filesystem::exists(LogPath("botlib.log")));
}

TEST_F(BotLog, OpensOnceWritesThroughAndCloses) {
  LibVarSet("log", "1");
  // An empty or null name prints the usage line and opens nothing, so the proper open after them
  // still succeeds.
  Log_Open("");
  Log_Open(nullptr);
  Log_Open("botlib.log");
  Log_Write("item info %d \"%s\" has no fuzzy weight\r\n", 3, "armor");
  // on disk before anything closes the file
  EXPECT_EQ(home.read("botlib.log"), "item info 3 \"armor\" has no fuzzy weight\r\n");
  // A second name does not replace the open log: the call is refused with the first file's name,
  // and no new file appears.
  Log_Open("other.log");
  EXPECT_FALSE(std::filesystem::exists(LogPath("other.log")));
  Log_Shutdown();
  Log_Write("after\n");
  // Closing twice is harmless and silent, as the single "Closed log" line shows.
  Log_Shutdown();
  EXPECT_EQ(home.read("botlib.log"), "item info 3 \"armor\" has no fuzzy weight\r\n");
  EXPECT_EQ(fake.allPrinted(),
            "1:openlog <filename>\n"
            "1:openlog <filename>\n"
            "1:Opened log botlib.log\n"
            "3:log file botlib.log is already opened\n"
            "1:Closed log botlib.log\n");
}

TEST_F(BotLog, AFailedOpenLeavesNoLog) {
  LibVarSet("log", "1");
  // The log does not create folders, so the open fails. The write and the shutdown after it find
  // no file and print nothing.
  Cvar_Set("fs_homepath", (home.str() + "/missing/folder").c_str());
  Log_Open("botlib.log");
  Log_Write("lost\n");
  Log_Shutdown();
  EXPECT_EQ(fake.allPrinted(), "3:can't open the log file botlib.log\n");
}

TEST_F(BotLog, TheDeveloperLibraryOpensItAtSetupAndClosesItAtShutdown) {
  botExportTable_t *be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
  fake.files["botfiles/weapons.c"] = "";
  fake.files["botfiles/items.c"] = "";
  // Both variables must be set before setup, which reads them as it starts: the log opens ahead of
  // the first banner line and closes after the last shutdown message.
  be->BotLibVarSet((void *)"bot_developer", (void *)"1");
  be->BotLibVarSet((void *)"log", (void *)"1");
  // Missing chat files are reported but do not fail the setup, unlike the weapon and item files.
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(botDeveloper, 1);
  Log_Write("developer\n");
  EXPECT_EQ(be->BotLibShutdown(), 0);
  EXPECT_EQ(home.read("botlib.log"), "developer\n");
  EXPECT_EQ(fake.allPrinted(),
            "1:Opened log botlib.log\n"
            "1:------- BotLib Initialization -------\n"
            "1:loaded weapons.c\n"
            "2:no item info loaded\n"
            "1:loaded items.c\n"
            "3:couldn't load syn.c\n"
            "3:counldn't load rnd.c\n"
            "3:counldn't load match.c\n"
            "3:counldn't load rchat.c\n"
            "1:AAS shutdown.\n"
            "1:Closed log botlib.log\n");
}

}  // namespace
