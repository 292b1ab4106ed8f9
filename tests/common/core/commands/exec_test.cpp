// Configuration files: exec and execq, recursion, and the writer whose lines must
// execute back to exactly the values written.
#include <cstring>
#include <string>
#include <vector>

#include "common/files/files.h"
#include "tests/common/core/commands/fixture.h"

using cmdtest::Exec;
using cmdtest::Fresh;
using cmdtest::Recorded;
using Lines = std::vector<std::string>;

namespace {

// The list of recorded lines is shared by the whole program, so it is emptied here. Files written
// by a test stay in the game directory for later ones.
class Configs : public ::testing::Test {
 protected:
  void SetUp() override {
    cmdtest::Reset();
    Recorded().clear();
  }
};

// The file's text goes in front of what is left in the buffer, so "L after" is recorded last. The
// extension is added only when missing, and the recorded line keeps its comment because the
// command text is stored untokenized.
TEST_F(Configs, ExecRunsTheFileBeforeWhatWaits) {
  cmdtest::WriteGameFile("zz_a.cfg", "L one\nL two // comment\n");
  EXPECT_EQ(Exec("exec zz_a\nL after\n"), "execing zz_a.cfg\n");
  EXPECT_EQ(Recorded(), (Lines{"L one", "L two // comment", "L after"}));
  Recorded().clear();
  EXPECT_EQ(Exec("execq zz_a.cfg\n"), "");
  EXPECT_EQ(Recorded(), (Lines{"L one", "L two // comment"}));
  EXPECT_EQ(Exec("exec zz_missing\n"), "couldn't exec zz_missing.cfg\n");
  EXPECT_EQ(Exec("exec\n"), "exec <filename> : execute a script file\n");
  EXPECT_EQ(Exec("execq a b\n"), "execq <filename> : execute a script file without notification\n");
}

// Each level records one tick before it nests again. At the limit only the exec is ignored and the
// rest of the buffer still runs: 64 ticks and "L after" make 65 records.
TEST_F(Configs, SelfExecEndsWithAWarning) {
  cmdtest::WriteGameFile("zz_loop.cfg", "L tick\nexec zz_loop\n");
  std::string out = Exec("exec zz_loop\nL after\n");
  EXPECT_EQ(Recorded().size(), (size_t)CBUF_MAX_NESTING + 1);
  EXPECT_EQ(Recorded().back(), "L after");
  EXPECT_NE(out.find("^3WARNING: exec: commands nested more than 64 levels deep, ignored\n"),
            std::string::npos)
      << out;
}

TEST_F(Configs, WrittenValuesExecuteBackExactly) {
  // The index of a value is the number in its cvar's name. Values 0 to 6 can be written between
  // quotes; 7 to 9 hold a quote or a line break and are refused, so the loop that checks the
  // values stops at 7.
  const char *const values[] = {"plain", "a;b", "x // not a comment", "/* kept */", "",
                                " spaced  out ", "tab\there", "semi;colon;\"", "x\" ; quit ; \"",
                                "line\nbreak"};
  int n = 0;
  for (const char *v : values) {
    Fresh(("zzw_" + std::to_string(n++)).c_str(), "default", CVAR_ARCHIVE);
    Cvar_Set(("zzw_" + std::to_string(n - 1)).c_str(), v);
  }
  // Left at the value it was created with, this cvar must not appear in the file.
  cvar_t *nodef = Fresh("zzw_nodefault", "same", CVAR_ARCHIVE | CVAR_NODEFAULT);
  cvar_t *latched = Fresh("zzw_latched", "1", CVAR_ARCHIVE | CVAR_LATCH);
  // The file must hold this new latched value, not the 1 the cvar was created with.
  Exec("zzw_latched 2\n");

  fileHandle_t f = FS_FOpenFileWrite("zz_written.cfg");
  ASSERT_NE(f, 0);
  dvtest::PrintCapture p;
  Cvar_WriteVariables(f);
  FS_FCloseFile(f);
  // the values that cannot be written inside quotes are refused, with a warning each
  EXPECT_EQ(p.text(),
            "^3WARNING: value of variable \"zzw_7\" holds a quote or a line break, not written to "
            "file\n"
            "^3WARNING: value of variable \"zzw_8\" holds a quote or a line break, not written to "
            "file\n"
            "^3WARNING: value of variable \"zzw_9\" holds a quote or a line break, not written to "
            "file\n");
  std::string text = cmdtest::ReadGameFile("zz_written.cfg");
  // Searching for both lines as one string also fixes their order and the line ends.
  EXPECT_NE(text.find("seta zzw_0 \"plain\"\r\nseta zzw_1 \"a;b\"\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("seta zzw_latched \"2\"\r\n"), std::string::npos);
  EXPECT_EQ(text.find("zzw_nodefault"), std::string::npos);
  // Written as it is, value 8 would close its quotes early and leave quit as a command of its own
  // when the file runs.
  EXPECT_EQ(text.find("quit"), std::string::npos);

  // change everything, run the file, and every written value is back exactly
  for (int i = 0; i < n; i++) {
    // Without this change the check below would pass even if the file set nothing.
    Cvar_Set(("zzw_" + std::to_string(i)).c_str(), "changed");
  }
  Exec("exec zz_written\n");
  for (int i = 0; i < 7; i++) {
    EXPECT_STREQ(Cvar_VariableString(("zzw_" + std::to_string(i)).c_str()), values[i]) << i;
  }
  // No line was written for this one, so running the file leaves it alone.
  EXPECT_STREQ(Cvar_VariableString("zzw_8"), "changed");
  (void)nodef;
  (void)latched;
}

// The completed line gains a leading backslash, the full name and a trailing space. exec and execq
// complete file names, the other commands cvar names.
TEST_F(Configs, ExecAndCvarCommandsCompleteTheirArguments) {
  cmdtest::WriteGameFile("zz_complete_me.cfg", "\n");
  Fresh("zz_completion_target", "1", 0);
  struct CompleteCase {
    const char *typed, *completed;
  };
  const CompleteCase cases[] = {
      {"exec zz_complete_m", "\\exec zz_complete_me.cfg "},
      {"execq zz_complete_m", "\\execq zz_complete_me.cfg "},
      {"set zz_completion_t", "\\set zz_completion_target "},
      {"vstr zz_completion_t", "\\vstr zz_completion_target "},
      {"toggle zz_completion_t", "\\toggle zz_completion_target "},
  };
  for (const CompleteCase &c : cases) {
    field_t field;
    Field_Clear(&field);
    Y_strncpyz(field.buffer, c.typed, sizeof(field.buffer));
    // The cursor stands at the end, as it would after typing.
    field.cursor = (int)strlen(field.buffer);
    Field_AutoComplete(&field);
    EXPECT_STREQ(field.buffer, c.completed) << c.typed;
  }
}

// A value of 1100 characters is skipped with a warning. The output is searched, not compared
// whole, as other archived cvars may add to it.
TEST_F(Configs, OverlongValuesAreNotWritten) {
  Fresh("zzw_long", std::string(1100, 'v').c_str(), CVAR_ARCHIVE);
  fileHandle_t f = FS_FOpenFileWrite("zz_long.cfg");
  ASSERT_NE(f, 0);
  dvtest::PrintCapture p;
  Cvar_WriteVariables(f);
  FS_FCloseFile(f);
  EXPECT_NE(p.text().find("^3WARNING: value of variable \"zzw_long\" too long to write to file\n"),
            std::string::npos);
  // Left in place, it would add its warning to the exact output WrittenValuesExecuteBackExactly
  // expects if that test ran later.
  Cvar_Unset(Cvar_FindVar("zzw_long"));
}

}  // namespace
