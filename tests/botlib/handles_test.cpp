// The game modules' precompiled sources: numbered handles, tokens in the module's
// record, file and line, and the handles left open at shutdown.
#include <cstring>
#include <string>

#include "botlib/be_interface.h"
#include "botlib/l_precomp.h"
#include "tests/support/botimport_fake.h"
#include "tests/support/dvtest.h"

namespace {

class Handles : public ::testing::Test {
 protected:
  void SetUp() override {
    botimport = *fake.table();
    PC_SetBaseFolder("botfiles");  // a handle's name is relative to the root all the same
  }
  void TearDown() override {
    for (int h = 1; h < MAX_SOURCEFILES; h++) {
      PC_FreeSourceHandle(h);
    }
    PC_RemoveAllGlobalDefines();
    PC_SetBaseFolder("");
    EXPECT_EQ(fake.zoneOutstanding(), 0u);
    memset(&botimport, 0, sizeof(botimport));
  }
  dvtest::FakeBotImports fake;
};

TEST_F(Handles, ReadTokensAcrossAnIncludeWithFileAndLine) {
  fake.files["ui/main.menu"] = "#include \"ui/defs.h\"\n{ W \"two words\"\n}";
  fake.files["ui/defs.h"] = "#define W 640\n\nfirst";
  const int h = PC_LoadSourceHandle("ui/main.menu");
  ASSERT_EQ(h, 1);
  pcToken_t t;
  char name[MAX_YPATH];
  int32_t line = -1;
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "first");
  EXPECT_EQ(t.type, TT_NAME);
  ASSERT_EQ(PC_SourceFileAndLine(h, name, &line), 1);
  EXPECT_STREQ(name, "ui/main.menu");
  EXPECT_EQ(line, 3);  // the included file's line
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "{");
  EXPECT_EQ(t.subtype, P_BRACEOPEN);
  ASSERT_EQ(PC_SourceFileAndLine(h, name, &line), 1);
  EXPECT_EQ(line, 2);
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "640");
  EXPECT_EQ(t.intValue, 640);
  EXPECT_EQ(t.floatValue, 640.0f);
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "two words");  // without its quotes; the subtype still counts them
  EXPECT_EQ(t.subtype, 11);
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 0);
  EXPECT_EQ(fake.allPrinted(), "");
  EXPECT_EQ(PC_FreeSourceHandle(h), 1);
  EXPECT_EQ(PC_FreeSourceHandle(h), 0);  // freed twice
  EXPECT_EQ(PC_ReadTokenHandle(h, &t), 0);
}

TEST_F(Handles, SixtyThreeHandlesAndBadNumbersRefused) {
  fake.files["a.txt"] = "x";
  for (int i = 1; i < MAX_SOURCEFILES; i++) {
    ASSERT_EQ(PC_LoadSourceHandle("a.txt"), i);
  }
  EXPECT_EQ(PC_LoadSourceHandle("a.txt"), 0);  // the 64th
  EXPECT_EQ(PC_LoadSourceHandle("missing.txt"), 0);
  pcToken_t t;
  char name[MAX_YPATH];
  int32_t line;
  for (int bad : {0, 64, -1}) {
    EXPECT_EQ(PC_FreeSourceHandle(bad), 0);
    EXPECT_EQ(PC_ReadTokenHandle(bad, &t), 0);
    EXPECT_EQ(PC_SourceFileAndLine(bad, name, &line), 0);
  }
  // the lowest free handle comes back first
  EXPECT_EQ(PC_FreeSourceHandle(7), 1);
  EXPECT_EQ(PC_LoadSourceHandle("a.txt"), 7);
  EXPECT_EQ(fake.allPrinted(), "");
}

TEST_F(Handles, OpenHandlesAreNamedAtShutdownAndStayOpen) {
  fake.files["one.txt"] = "x";
  fake.files["two.txt"] = "#include \"inc.txt\"";
  fake.files["inc.txt"] = "y z";
  const int one = PC_LoadSourceHandle("one.txt");
  const int two = PC_LoadSourceHandle("two.txt");
  pcToken_t t;
  ASSERT_EQ(PC_ReadTokenHandle(two, &t), 1);
  PC_CheckOpenSourceHandles();
  EXPECT_EQ(fake.printed(PRT_ERROR),
            "file one.txt still open in precompiler\n"
            "file inc.txt still open in precompiler\n");  // the current script's name
  EXPECT_EQ(PC_FreeSourceHandle(one), 1);
  EXPECT_EQ(PC_FreeSourceHandle(two), 1);
}

TEST_F(Handles, FileNameIsCutToTheModulesBuffer) {
  const std::string longName = std::string(100, 'd') + ".txt";
  fake.files[longName] = "x";
  const int h = PC_LoadSourceHandle(longName.c_str());
  ASSERT_GT(h, 0);
  char name[MAX_YPATH + 8];
  memset(name, '#', sizeof(name));
  int32_t line;
  ASSERT_EQ(PC_SourceFileAndLine(h, name, &line), 1);
  EXPECT_EQ(strlen(name), (size_t)MAX_YPATH - 1);
  EXPECT_EQ(name[MAX_YPATH], '#');  // nothing written past the checked size
}

TEST_F(Handles, GlobalDefinesReachHandles) {
  EXPECT_EQ(PC_AddGlobalDefine("MENU_W 640"), 1);
  fake.files["m.menu"] = "MENU_W";
  const int h = PC_LoadSourceHandle("m.menu");
  pcToken_t t;
  ASSERT_EQ(PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "640");
}

// Through the export table as the engine calls it: slots 125 to 129, and shutdown
// naming the handles the module left open and dropping the global defines.
TEST_F(Handles, ExportSlotsAndLibraryShutdown) {
  botExportTable_t *be = BotLibGetAPI(BOTLIB_API_VERSION, fake.table());
  ASSERT_NE(be, nullptr);
  fake.files["botfiles/weapons.c"] = "";
  fake.files["botfiles/items.c"] = "";
  ASSERT_EQ(be->BotLibSetup(), 0);
  EXPECT_EQ(be->PC_AddGlobalDefine((void *)"SIZE 3"), 1);
  fake.files["open.menu"] = "SIZE \"s\"";
  const int h = be->PC_LoadSourceHandle((void *)"open.menu");
  ASSERT_EQ(h, 1);
  pcToken_t t;
  ASSERT_EQ(be->PC_ReadTokenHandle(h, &t), 1);
  EXPECT_STREQ(t.text, "3");
  char name[MAX_YPATH];
  int32_t line = 0;
  EXPECT_EQ(be->PC_SourceFileAndLine(h, name, &line), 1);
  EXPECT_STREQ(name, "open.menu");
  fake.prints.clear();
  EXPECT_EQ(be->BotLibShutdown(), 0);
  EXPECT_NE(fake.printed(PRT_ERROR).find("file open.menu still open in precompiler\n"),
            std::string::npos)
      << fake.allPrinted();
  EXPECT_EQ(be->PC_FreeSourceHandle(h), 1);  // left open, so the module can still free it
  fake.files["after.menu"] = "SIZE";
  const int again = be->PC_LoadSourceHandle((void *)"after.menu");
  ASSERT_EQ(be->PC_ReadTokenHandle(again, &t), 1);
  EXPECT_STREQ(t.text, "SIZE");  // the global define went with the shutdown
}

}  // namespace
