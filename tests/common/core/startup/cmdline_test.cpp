// The command line: start-up lines, the early scan, safe mode, "set" lines and the
// queued commands; writeconfig and the game-directory restart's guard.
#include <cstring>
#include <fstream>
#include <string>

#include "common/core/startup_local.h"
#include "common/core/sys.h"
#include "tests/common/core/startup/startup_env.h"

namespace {

std::vector<std::string> Lines() {
  std::vector<std::string> out;
  for (int i = 0; i < Com_ConsoleLineCount(); i++) {
    out.push_back(Com_ConsoleLine(i));
  }
  return out;
}

std::vector<std::string> Split(const std::string &text) {
  // Static, so the parsed text outlives the call: tests go on to Com_SafeMode or
  // Com_StartupVariable after Split returns. Each call overwrites the previous text.
  static char buf[MAX_SYS_CMDLINE * 2];
  Y_strncpyz(buf, text.c_str(), sizeof(buf));
  Com_ResetCommandLine();
  Com_ParseCommandLine(buf);
  return Lines();
}

using V = std::vector<std::string>;

TEST(CommandLine, SplitsAtPlusOutsideQuotesAndAtLineBreaks) {
  // Text before the first '+' is dropped, and the blank before the next '+' stays at the end of
  // its line.
  EXPECT_EQ(Split("dravik +set fs_game x +map abc"), (V{"set fs_game x ", "map abc"}));
  EXPECT_EQ(Split("+set a \"b+c\" +map x"), (V{"set a \"b+c\" ", "map x"}));
  // A line break splits even inside quotes, and the '\r' followed by '+' leaves an empty line
  // between them.
  EXPECT_EQ(Split("+echo \"a\nb\"\r+quit"), (V{"echo \"a", "b\"", "", "quit"}));
  EXPECT_EQ(Split("no split points"), V{});
  EXPECT_EQ(Split("++"), (V{"", ""}));
}

TEST(CommandLine, KeepsTheRestInTheLastOfThirtyTwoLines) {
  // The pieces are l0 to l39; 31 of them fill the first lines, and the last line takes l31 and
  // everything after it with the '+' signs kept.
  std::string text;
  for (int i = 0; i < 40; i++) {
    text += "+l" + std::to_string(i);
  }
  const V lines = Split(text);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[30], "l30");
  EXPECT_EQ(lines[31], "l31+l32+l33+l34+l35+l36+l37+l38+l39");
}

TEST(CommandLine, EarlyScanTakesWindowSettingsAndTheSecondPassword) {
  static char buf[512];
  Y_strncpyz(buf,
             "+set cl_title My  Game +con_title Server One +set vid_xpos 40 +vid_ypos 30 "
             "+set rconPassword2 hidden +map q",
             sizeof(buf));
  Com_ResetCommandLine();
  char title[16];
  int x = -1, y = -1;
  // Settings are found with or without a leading "set", and the title's double blank comes back as
  // one.
  EXPECT_TRUE(Com_EarlyParseCmdLine(buf, title, sizeof(title), &x, &y));
  EXPECT_STREQ(Sys_GameWindowTitle, "My Game");
  EXPECT_STREQ(title, "Server One");
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  EXPECT_STREQ(rconPassword2, "hidden");
  // the title and password lines are gone; the positions stay for the cvars
  EXPECT_EQ(Lines(), (V{"", "", "set vid_xpos 40 ", "vid_ypos 30 ", "", "map q"}));

  Y_strncpyz(buf, "+set vid_xpos 40", sizeof(buf));
  Com_ResetCommandLine();
  // A line with a position alone returns false, where the one with con_title returned true.
  EXPECT_FALSE(Com_EarlyParseCmdLine(buf, title, sizeof(title), &x, &y));
  // The title is global and was changed by the scan, so it is set again for the tests that follow.
  Y_strncpyz(Sys_GameWindowTitle, "Dravik Velt", sizeof(Sys_GameWindowTitle));
}

// The file system asks before the configuration files run, the configuration files
// ask again: both must hear the same answer.
TEST(CommandLine, SafeModeAnswersTheSameEveryTime) {
  for (const char *line : {"+safe +map x", "+map x +CVAR_RESTART"}) {
    Split(line);
    EXPECT_TRUE(Com_SafeMode()) << line;
    EXPECT_TRUE(Com_SafeMode()) << line;
    for (const auto &l : Lines()) {
      EXPECT_EQ(l.find("afe"), std::string::npos) << "the safe line is blanked";
    }
  }
  // The word counts only as the command, not as an argument.
  Split("+map safe");
  EXPECT_FALSE(Com_SafeMode());
  EXPECT_FALSE(Com_SafeMode());
}

TEST(CommandLine, SetLinesCreateCvarsAndOtherLinesAreQueued) {
  dvtest::PrintCapture cap;
  Split("+set startup_s1 one +echo queued line +seta startup_s2 two +set startup_s3 a  b");
  // With a name, just the set line for that name is applied; null applies them all.
  Com_StartupVariable("startup_s3");
  EXPECT_EQ(Cvar_FindVar("startup_s1"), nullptr) << "only the name asked for";
  EXPECT_STREQ(Cvar_VariableString("startup_s3"), "a b");
  Com_StartupVariable(nullptr);
  EXPECT_STREQ(Cvar_VariableString("startup_s1"), "one");
  EXPECT_TRUE(Cvar_Flags("startup_s1") & CVAR_USER_CREATED);
  EXPECT_EQ(Cvar_FindVar("startup_s2"), nullptr) << "seta is not a start-up set line";

  // True, because lines other than set exist; they are only queued, so Cbuf_Execute has to run
  // them before the checks.
  EXPECT_TRUE(Com_AddStartupCommands());
  Cbuf_Execute();
  EXPECT_NE(cap.text().find("queued line"), std::string::npos);
  // seta is queued like any command and so runs in the first frame
  EXPECT_STREQ(Cvar_VariableString("startup_s2"), "two");
  Split("+set only a");
  EXPECT_FALSE(Com_AddStartupCommands());
}

// Start-up applies the "set" lines once before a protected cvar is registered and once
// more after the configuration files: the second pass finds the value it gave and has
// nothing to say; a different value is still refused.
TEST(CommandLine, SetLinesAppliedAgainLeaveAProtectedCvarQuiet) {
  dvtest::PrintCapture cap;
  Split("+set startup_init given +set startup_init2 given");
  Com_StartupVariable(nullptr);
  // The cvar already exists from the set line, so registration keeps "given" and adds the
  // protection.
  Cvar_Get("startup_init", "default", CVAR_INIT);
  Cvar_Get("startup_init2", "default", CVAR_INIT);
  // Forced past the protection, so the second pass meets a value unlike its own and is refused,
  // while startup_init matches and stays quiet.
  Cvar_SetEx("startup_init2", "other", true);
  cap.clear();
  Com_StartupVariable(nullptr);
  EXPECT_STREQ(Cvar_VariableString("startup_init"), "given");
  EXPECT_STREQ(Cvar_VariableString("startup_init2"), "other");
  EXPECT_EQ(cap.text(), "startup_init2 is write protected.\n");
}

TEST(CommandLine, MemorySizesAreBoundedToFit32Bits) {
  for (const char *name : {"com_zoneMegs", "com_hunkMegs"}) {
    const cvar_t *cv = Cvar_FindVar(name);
    ASSERT_NE(cv, nullptr);
    ASSERT_NE(cv->maxs, nullptr) << name;
    // 2047 * 1048576 is 2146435072, still below 2147483648; 2048 would no longer fit a signed
    // 32-bit int.
    EXPECT_STREQ(cv->maxs, "2047") << name;
  }
}

TEST(GameRestart, RefusedBeforeStartUpEndsAndLeavesFsGameAlone) {
  const std::string before = Cvar_VariableString("fs_game");
  // The flag is global; it is put back right after the command and before the check, so other
  // tests see a finished start-up.
  com_initComplete = 0;
  Cmd_ExecuteString("game_restart othergame");
  com_initComplete = 1;
  EXPECT_EQ(before, Cvar_VariableString("fs_game"));
}

TEST(WriteConfig, WritesHeaderBindingsAndArchivedCvars) {
  dvtest::PrintCapture cap;
  Cvar_Get("startup_arch", "x", CVAR_ARCHIVE);
  Cvar_Set("startup_arch", "two words");
  Cmd_ExecuteString("writeconfig");
  EXPECT_NE(cap.text().find("Usage: writeconfig <filename>\n"), std::string::npos);
  Cmd_ExecuteString("writeconfig evil.so");
  EXPECT_NE(cap.text().find("Com_WriteConfig_f: Invalid filename extension: 'so'.\n"),
            std::string::npos);
  // Without an extension ".cfg" is added, while the "so" extension was refused above.
  Cmd_ExecuteString("writeconfig mine");
  EXPECT_NE(cap.text().find("Writing mine.cfg.\n"), std::string::npos);
  std::ifstream f(startup::GameDir() + "/mine.cfg");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("// generated by yorvel, do not modify\r\nunbindall\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("seta startup_arch \"two words\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("seta com_hunkMegs \"64\"\r\n"), std::string::npos) << text;
}

}  // namespace
