// Tab completion on an edit field and the input history with its file.
#include <cstring>
#include <fstream>

#include "tests/common/core/startup/startup_env.h"

namespace {

void NoOp() {}

// Registers two commands and a cvar that share "con", so that "con" is ambiguous while "conn"
// names one command. The handlers do nothing because only the names matter.
class Completion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Cmd_AddCommand("condump", NoOp);
    Cmd_AddCommand("connect", NoOp);
    Cvar_Get("con_notifytime", "3", 0);
  }
  static void TearDownTestSuite() {
    Cmd_RemoveCommand("condump");
    Cmd_RemoveCommand("connect");
  }
  // Types the text with the cursor at its end and presses Tab once. The field keeps the result, so
  // a following Field_AutoComplete acts as the second Tab.
  std::string Complete(const char *text) {
    Field_Clear(&field);
    Y_strncpyz(field.buffer, text, sizeof(field.buffer));
    field.cursor = (int)strlen(field.buffer);
    Field_AutoComplete(&field);
    return field.buffer;
  }
  field_t field{};
};

TEST_F(Completion, CompletesUniquePrefixesAndListsTheRest) {
  dvtest::PrintCapture cap;
  EXPECT_EQ(Complete("conn"), "\\connect ");
  EXPECT_EQ(field.cursor, (int)strlen("\\connect "));
  EXPECT_EQ(Complete("/conn"), "\\connect ");
  EXPECT_EQ(Complete("\\conn"), "\\connect ");

  cap.clear();
  // condump, connect and con_notifytime share nothing beyond "con", so only the backslash is added
  // and the matches are listed.
  EXPECT_EQ(Complete("con"), "\\con");
  const std::string &out = cap.text();
  EXPECT_EQ(out.rfind("]\\con\n", 0), 0u) << out;
  EXPECT_NE(out.find("    condump\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    connect\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    con_notifytime = \"3\"\n"), std::string::npos) << out;

  // a common prefix longer than the text is completed without a blank
  cap.clear();
  EXPECT_EQ(Complete("CON_notify"), "\\con_notifytime ");
  EXPECT_EQ(Complete("zzz_nothing"), "\\zzz_nothing");
  EXPECT_EQ(Complete(""), "");
}

TEST_F(Completion, SecondTabAfterACvarNameAppendsItsValue) {
  dvtest::PrintCapture cap;
  EXPECT_EQ(Complete("com_yieldCP"), "\\com_yieldCPU ");
  Field_AutoComplete(&field);
  EXPECT_EQ(std::string(field.buffer), "\\com_yieldCPU 1 ");
  // com_maxfpsUnfocused keeps com_maxfps from being unique
  EXPECT_EQ(Complete("com_maxfps"), "\\com_maxfps");
  EXPECT_NE(cap.text().find("    com_maxfpsUnfocused = \"60\"\n"), std::string::npos);

  Cvar_Get("startup_semi", "a;b", 0);
  Complete("startup_semi");
  // The value holds a ';', which would end the command, so it is inserted in quotes.
  Field_AutoComplete(&field);
  EXPECT_EQ(std::string(field.buffer), "\\startup_semi \"a;b\" ");
}

TEST_F(Completion, CompletesTheLastCommandOfALineAndStopsAtTheFieldSize) {
  // Only the part behind the last ';' is completed; the text before it stays.
  EXPECT_EQ(Complete("echo x;conn"), "\\echo x;connect ");
  std::string longText(MAX_EDIT_LINE - 1, 'a');
  EXPECT_EQ(Complete(longText.c_str()), longText) << "no room for the backslash";
}

TEST_F(Completion, CompletesConfigurationNamesForWriteconfig) {
  dvtest::PrintCapture cap;
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // completion looks for it.
  std::ofstream(startup::GameDir() + "/startup_unique.cfg") << "\n";
  EXPECT_EQ(Complete("writeconfig startup_uni"), "\\writeconfig startup_unique.cfg ");
  EXPECT_EQ(Complete("writeconfig zzz_none"), "\\writeconfig zzz_none");
}

// Keys 7 and 8 have bindings; the others give an empty string, for which nothing is appended.
const char *BindingOf(int key) { return key == 7 ? "a;b" : key == 8 ? "+attack" : ""; }
void NoKeys(void (*)(const char *)) {}

TEST_F(Completion, AppendsAKeysBindingQuotedWhenItHoldsASemicolon) {
  // Replaces the key source for this test; the call with nulls at the end removes it so later
  // completions don't use these functions.
  Field_SetKeySource(NoKeys, BindingOf);
  Complete("bind x ");
  Field_CompleteKeyBind(7);
  EXPECT_EQ(std::string(field.buffer), "\\bind x \"a;b\" ");
  Complete("bind y ");
  Field_CompleteKeyBind(8);
  EXPECT_EQ(std::string(field.buffer), "\\bind y +attack ");
  Complete("bind z ");
  Field_CompleteKeyBind(9);
  EXPECT_EQ(std::string(field.buffer), "\\bind z ");
  Field_SetKeySource(nullptr, nullptr);
}

// ---------------------------------------------------------------- history

std::string HistoryPath() { return startup::GameDir() + "/yxhistory"; }

void WriteHistory(const std::string &text) {
  // Closing the temporary stream writes the file before Hist_Reset drops the loaded history, so
  // the next access finds the new text. Binary mode keeps the bytes as given.
  std::ofstream(HistoryPath(), std::ios::binary) << text;
  Hist_Reset();
}

std::string ReadHistory() {
  std::ifstream f(HistoryPath(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

field_t Line(const char *text) {
  field_t f{};
  Y_strncpyz(f.buffer, text, sizeof(f.buffer));
  f.cursor = (int)strlen(text);
  return f;
}

TEST(History, RecordsLinesOnceAndSavesNewestFirst) {
  WriteHistory("");
  field_t a = Line("echo one"), b = Line("say two words");
  Hist_Add(&a);
  Hist_Add(&a);  // the same line again is not recorded twice
  Hist_Add(&b);
  // A record is cursor, scroll, length and text, each followed by a blank: "say two words" has 13
  // characters with the cursor at its end, giving "13 0 13".
  EXPECT_EQ(ReadHistory(), "13 0 13 say two words 8 0 8 echo one ");

  field_t f{};
  EXPECT_TRUE(Hist_Prev(&f));
  EXPECT_STREQ(f.buffer, "say two words");
  EXPECT_TRUE(Hist_Prev(&f));
  EXPECT_STREQ(f.buffer, "echo one");
  EXPECT_FALSE(Hist_Prev(&f));  // the oldest stays
  EXPECT_STREQ(f.buffer, "echo one");
  EXPECT_TRUE(Hist_Next(&f));
  EXPECT_STREQ(f.buffer, "say two words");
  EXPECT_TRUE(Hist_Next(&f));  // past the newest: an empty line, once
  EXPECT_STREQ(f.buffer, "");
  EXPECT_FALSE(Hist_Next(&f));

  // a fresh start reads the same history back
  Hist_Reset();
  EXPECT_TRUE(Hist_Prev(&f));
  EXPECT_STREQ(f.buffer, "say two words");
  EXPECT_EQ(f.cursor, 13);
}

TEST(History, KeepsTheLast32Lines) {
  WriteHistory("");
  for (int i = 0; i < 33; i++) {
    field_t l = Line(("line " + std::to_string(i)).c_str());
    Hist_Add(&l);
  }
  // the first step shows the newest line, 31 more reach the oldest of the 32 kept
  field_t f{};
  for (int pass = 0; pass < 2; pass++) {
    int steps = 0;
    while (Hist_Prev(&f)) {
      steps++;
    }
    EXPECT_EQ(steps, 32);
    EXPECT_STREQ(f.buffer, "line 1") << "line 0 was overwritten";
    Hist_Reset();  // the second pass reads the file back
  }
}

TEST(History, CorruptFilesKeepWhatCameBefore) {
  dvtest::PrintCapture cap;
  // Turned on for the corruption warning and off again at the end.
  Cvar_SetEx("developer", "1", true);
  // The numbers in text are cursor, scroll and length. Cursor is brought into 0 to length and
  // scroll into 0 to cursor, so "900 700 3" gives 3 and 3, and "2 9 3" gives 2 and 2. A length
  // that is negative, too big or longer than the remaining text warns and ends reading, with
  // earlier records kept. Incomplete or unreadable numbers end it without a warning.
  struct {
    const char *text;
    std::vector<std::string> want;  // newest first
    int cursor, scroll;             // of the newest
    bool warns;
  } cases[] = {
      {"5 2 5 hello 3 0 3 abc ", {"hello", "abc"}, 5, 2, false},
      {"3 0 3 abc 0 0 600 toolong", {"abc"}, 3, 0, true},
      {"3 0 -4 abc ", {}, 0, 0, true},
      {"-5 -3 3 abc ", {"abc"}, 0, 0, false},
      {"900 700 3 abc ", {"abc"}, 3, 3, false},
      {"2 9 3 abc ", {"abc"}, 2, 2, false},
      {"3 0 9 abc", {}, 0, 0, true},
      {"x y z", {}, 0, 0, false},
      {"1 1", {}, 0, 0, false},
      {"3 0 3", {}, 0, 0, true},
  };
  for (const auto &c : cases) {
    cap.clear();
    WriteHistory(c.text);
    field_t f{};
    std::vector<std::string> got;
    // Text in the field counts even when the step returns false; with neither, got stays empty.
    if (Hist_Prev(&f) || f.buffer[0]) {
      EXPECT_EQ(f.cursor, c.cursor) << c.text;
      EXPECT_EQ(f.scroll, c.scroll) << c.text;
      got.push_back(f.buffer);
      while (Hist_Prev(&f)) {
        got.push_back(f.buffer);
      }
    }
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_EQ(cap.text().find("probable corrupt history") != std::string::npos, c.warns)
        << c.text;
  }
  Cvar_SetEx("developer", "0", true);
}

// A fresh home has no history file: an empty history, and nothing to report.
TEST(History, AMissingFileIsAnEmptyHistoryAndAnOverlongOneIsRefused) {
  dvtest::PrintCapture cap;
  std::remove(HistoryPath().c_str());
  Hist_Reset();
  field_t f{};
  EXPECT_FALSE(Hist_Prev(&f));
  EXPECT_EQ(cap.text(), "");
  cap.clear();
  // 16800 blanks exceed the size accepted for the file, so it is refused with a message and no
  // line is available.
  WriteHistory(std::string(16800, ' '));
  EXPECT_FALSE(Hist_Prev(&f));
  EXPECT_NE(cap.text().find("Couldn't read yxhistory.\n"), std::string::npos);
}

}  // namespace
