// The in-game console as a player sees it: printed text in its tabs, time stamps,
// wrapping, notify lines, "condump", the input line's ENTER, resizing, and the text
// the console draws read back from the null renderer's call log.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/core/keys.h"
#include "renderer/renderer_standin.h"
#include "tests/client/client_env.h"

namespace {

using cltest::Console;
using cltest::TakeCommands;

// Each test starts on tab "All" with every tab empty and time stamps off.
class ConsoleText : public ::testing::Test {
 protected:
  void SetUp() override {
    Cvar_Set("con_timestamp", "0");
    for (int i = 0; i < 4; i++) {
      Console("clear");
      Con_NextTab();
    }
    Key_SetCatcher(0);
    cls.state = CONN_DISCONNECTED;
    TakeCommands();
  }
  void TearDown() override {
    Key_SetCatcher(0);
    cls.state = CONN_DISCONNECTED;
    Cvar_Set("con_timestamp", "0");
    Con_SetLocalTimeSource(nullptr);
    TakeCommands();
  }
};

void Print(const std::string &text) {
  dvtest::PrintCapture quiet;
  Com_Printf("%s", text.c_str());
}

// The current tab as "condump" writes it, without the lines the dumps printed.
std::string Dump() {
  const std::string printed = Console("condump contest");
  EXPECT_EQ(printed, "Dumped console text to contest.txt.\n");
  std::string text = dvtest::ClientHome().read("yxdv4/contest.txt");
  const std::string dumped = "Dumped console text to contest.txt.\r\n";
  for (size_t pos; (pos = text.find(dumped)) != std::string::npos;) text.erase(pos, dumped.size());
  return text;
}

std::string DumpTab(int tab) {
  for (int i = 0; i < tab; i++) Con_NextTab();
  const std::string text = Dump();
  for (int i = 0; i < tab; i++) Con_PrevTab();
  return text;
}

TEST_F(ConsoleText, TheFirstByteRoutesTextToATab) {
  Print("\x13" "chat line\n");
  Print("general line\n");
  Print("\x11" "frag one\n");
  Print("\x12" "frag two\n");
  EXPECT_EQ(DumpTab(0), "\r\nchat line\r\ngeneral line\r\nfrag one\r\nfrag two\r\n");
  EXPECT_EQ(DumpTab(1), "\r\ngeneral line\r\n");
  EXPECT_EQ(DumpTab(2), "\r\nfrag one\r\nfrag two\r\n");
  EXPECT_EQ(DumpTab(3), "\r\nchat line\r\n");
}

int FixedLocalTime(qtime_t *t) {
  t->tm_hour = 7;
  t->tm_min = 5;
  t->tm_sec = 9;
  return 0;
}

TEST_F(ConsoleText, ATimeStampStartsEachLine) {
  Con_SetLocalTimeSource(FixedLocalTime);
  Cvar_Set("con_timestamp", "1");
  Print("ab");
  Print("c\n");  // starts mid-line: no second stamp
  Print("next\n");
  Cvar_Set("con_timestamp", "0");
  EXPECT_EQ(Dump(), "\r\n07:05:09 abc\r\n07:05:09 next\r\n");
}

TEST_F(ConsoleText, LinesWrapBeforeWordsAndSplitLongerWords) {
  // the 640-wide window gives lines of 78 characters
  Print(std::string(70, 'a') + " bbbbbbbbbb\n");
  // a word that would end exactly at the line's end goes to the next line as well
  Print(std::string(70, 'c') + " ddddddd\n");
  Print(std::string(100, 'x') + "\n");
  EXPECT_EQ(Dump(), "\r\n" + std::string(70, 'a') + "\r\nbbbbbbbbbb\r\n" + std::string(70, 'c') +
                        "\r\nddddddd\r\n" + std::string(78, 'x') + "\r\n" +
                        std::string(22, 'x') + "\r\n");
}

TEST_F(ConsoleText, CondumpWritesTheCurrentTab) {
  Print("first line\n   \n^1red^7 text   \n");
  EXPECT_EQ(Console("condump out"), "Dumped console text to out.txt.\n");
  EXPECT_EQ(dvtest::ClientHome().read("yxdv4/out.txt"),
            "\r\nfirst line\r\n\r\nred text\r\nDumped console text to out.txt.\r\n");
  const struct {
    const char *line;
    const char *printed;
  } refused[] = {
      {"condump out.log", "Con_Dump_f: Only the \".txt\" extension is supported by this command!\n"},
      {"condump", "usage: condump <filename>\nImportant, dumps only the active tab.\n"},
      {"condump a b", "usage: condump <filename>\nImportant, dumps only the active tab.\n"},
  };
  for (const auto &c : refused) EXPECT_EQ(Console(c.line), c.printed) << c.line;
  EXPECT_FALSE(std::filesystem::exists(dvtest::ClientHome().path() / "yxdv4/out.log"));
  const std::string outside = Console("condump ../escape");
  EXPECT_NE(outside.find("ERROR: couldn't open ../escape.txt.\n"), std::string::npos) << outside;
  EXPECT_FALSE(std::filesystem::exists(dvtest::ClientHome().path() / "escape.txt"));
}

void Type(const std::string &text) {
  for (char c : text) CL_CharEvent((unsigned char)c);
}

std::string Enter() {
  dvtest::PrintCapture cap;
  CL_KeyEvent(K_ENTER, true, 10);
  CL_KeyEvent(K_ENTER, false, 20);
  return cap.text();
}

TEST_F(ConsoleText, EnterRunsTheInputLine) {
  Key_SetCatcher(CATCH_CONSOLE);
  Type("map q");
  EXPECT_EQ(Enter().rfind("]\\map q\n", 0), 0u);
  EXPECT_EQ(TakeCommands(), "map q\n");
  EXPECT_STREQ(g_consoleField.buffer, "");
  // an empty line prints the prompt and is not kept
  EXPECT_EQ(Enter(), "]\n");
  EXPECT_EQ(TakeCommands(), "");
  CL_KeyEvent(K_UPARROW, true, 30);
  EXPECT_STREQ(g_consoleField.buffer, "\\map q");
  Field_Clear(&g_consoleField);
  // in a game, text without a slash is chat
  cls.state = CONN_ACTIVE;
  Type("hello there");
  EXPECT_EQ(Enter(), "]hello there\n");
  EXPECT_EQ(TakeCommands(), "cmd say hello there\n");
  Type("/echo x");
  Enter();
  EXPECT_EQ(TakeCommands(), "echo x\n");
  // a full line (completion can fill 511 characters) makes room for the backslash
  cls.state = CONN_DISCONNECTED;
  Field_Clear(&g_consoleField);
  memset(g_consoleField.buffer, 'a', MAX_EDIT_LINE - 1);
  g_consoleField.cursor = MAX_EDIT_LINE - 1;
  Enter();
  EXPECT_EQ(TakeCommands(), std::string(MAX_EDIT_LINE - 2, 'a') + "\n");
}

TEST_F(ConsoleText, SkipNotifyTextNeverShowsOverTheGame) {
  cls.realtime = 50000;
  Print("[skipnotify]quiet line\n");
  Print("loud line\n");
  cls.state = CONN_ACTIVE;
  dvtest::ClearCallLog();
  Con_DrawConsole();
  const auto rows = cltest::ScreenRows(dvtest::CallLog(), (float)smallCharHeight);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], " loud line");
  // past "con_notifytime" nothing shows
  cls.realtime += 3000;
  dvtest::ClearCallLog();
  Con_DrawConsole();
  EXPECT_TRUE(cltest::ScreenRows(dvtest::CallLog(), (float)smallCharHeight).empty());
  cls.realtime = 0;
}

TEST_F(ConsoleText, TheDrawnTextIsWhatWasPrinted) {
  const std::string lines[] = {"alpha", "^2beta gamma", "delta ^3end"};
  for (const std::string &l : lines) Print(l + "\n");
  dvtest::ClearCallLog();
  Con_DrawConsole();  // disconnected: the whole console
  const std::string log = dvtest::CallLog();
  const auto rows = cltest::ScreenRows(log, (float)smallCharHeight);
  // the text rows end above the input line and the product tag
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[rows.size() - 5], " alpha");
  EXPECT_EQ(rows[rows.size() - 4], " beta gamma");
  EXPECT_EQ(rows[rows.size() - 3], " delta end");
  EXPECT_EQ(rows[rows.size() - 2], " ]\n");  // the prompt and the cursor, character 10
  EXPECT_EQ(rows.back().substr(rows.back().size() - 11), "DvkVelt-YXr");
  // colours come from the set-colour calls: green before "beta", yellow before "end"
  const size_t green = log.find("SetDrawColor 0 1 0 1\n");
  const size_t yellow = log.find("SetDrawColor 1 1 0 1\n");
  EXPECT_NE(green, std::string::npos);
  EXPECT_NE(yellow, std::string::npos);
}

// The numbers of the "line %d" rows of a dump, in order.
std::vector<int> LineNumbers(const std::string &dump) {
  std::istringstream in(dump);
  std::string line;
  std::vector<int> numbers;
  while (std::getline(in, line)) {
    int n;
    if (std::sscanf(line.c_str(), "line %d", &n) == 1) numbers.push_back(n);
  }
  return numbers;
}

void ResizeWindow(int width, int height) {
  cls.glconfig.vidWidth = width;
  cls.glconfig.vidHeight = height;
  Con_DrawConsole();
}

TEST_F(ConsoleText, AResizeKeepsTheNewestLines) {
  // a 78-wide buffer holds 840 lines: 1000 overflow it, 840 fill it exactly (the line
  // being written is then the oldest slot's, which must not come back at the top)
  for (int count : {1000, 840}) {
    for (int tab = 0; tab < 4; tab++) {
      Console("clear");
      Con_NextTab();
    }
    for (int i = 1; i <= count; i++) Print("line " + std::to_string(i) + "\n");
    ResizeWindow(320, 240);
    const std::vector<int> numbers = LineNumbers(Dump());
    ASSERT_EQ(numbers.size(), 840u) << count;
    EXPECT_EQ(numbers.front(), count - 839);
    for (size_t i = 1; i < numbers.size(); i++) {
      ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "the kept lines run on without repeats";
    }
    // the narrower lines hold the kept text; widening again keeps it too
    ResizeWindow(640, 480);
    EXPECT_EQ(LineNumbers(Dump()).back(), count);
  }
}

TEST_F(ConsoleText, ATinyScaleAndANarrowWindowKeepPrintingAndDrawing) {
  // a window narrower than three characters, then characters below one pixel
  cltest::RestartRenderer(10, 10);
  for (float scale : {1.0f, 0.01f}) {
    CL_SetScreenScale(scale, 640, 480);
    Con_DrawConsole();  // laid out again, narrower lines keeping only their starts
    Print("still printing\n");
    dvtest::ClearCallLog();
    Con_DrawConsole();
    Print("and more\n");
    Con_DrawConsole();
    const std::string log = dvtest::CallLog();
    EXPECT_NE(log.find("DrawStretchPic"), std::string::npos) << scale;
    EXPECT_GE(smallCharWidth, 1);
    EXPECT_GE(smallCharHeight, 1);
    // however narrow the lines, the text is all there
    std::string letters;
    for (char ch : Dump()) {
      if (ch > ' ') letters.push_back(ch);
    }
    EXPECT_NE(letters.find("stillprintingandmore"), std::string::npos) << scale;
  }
  // a wide window of one-pixel characters: an input line far wider than any text
  cltest::RestartRenderer(1920, 1080);
  CL_SetScreenScale(0.01f, 1920, 1080);
  EXPECT_TRUE(dvtest::RunUnderRecoveryPoint([](void *) { Con_DrawConsole(); }, nullptr));
  EXPECT_GT(g_consoleField.widthInChars, MAX_STRING_CHARS);
  CL_SetScreenScale(1.0f, 640, 480);
  cltest::RestartRenderer(640, 480);
  Con_DrawConsole();
  EXPECT_EQ(smallCharWidth, 8);
}

TEST_F(ConsoleText, TheChatLineSendsNothingWhileNotInAGame) {
  Console("messagemode");
  EXPECT_EQ(Key_GetCatcher(), CATCH_MESSAGE);
  Type("hi all");
  EXPECT_STREQ(chatField.buffer, "hi all");
  CL_KeyEvent(K_ENTER, true, 10);
  EXPECT_EQ(Key_GetCatcher(), 0);
  EXPECT_STREQ(chatField.buffer, "");
  // the chat line to the player under the crosshair needs a client game module
  Console("messagemode3");
  EXPECT_EQ(Key_GetCatcher(), 0);
  Console("messagemode2");
  EXPECT_EQ(Key_GetCatcher(), CATCH_MESSAGE);
  CL_KeyEvent(K_ESCAPE, true, 20);
  EXPECT_EQ(Key_GetCatcher(), 0);
}

}  // namespace
