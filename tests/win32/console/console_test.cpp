// The system console window, driven through its messages under Wine: the output
// conversion and queue, log halving, the input line (Enter, history, Tab completion),
// the copy and clear buttons, the show levels and the error line.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/win32/win_test.h"
#include "win32/win_local.h"

namespace {

// Looked up on every call rather than kept, because the handles change during the run: null before
// the console exists, and the input line is null again after a fatal error.
HWND Log() { return Sys_ConsoleControl(100); }
HWND Input() { return Sys_ConsoleControl(101); }

// Dispatches messages until the queue is empty, then reads the log. It gives up after 20 rounds of
// 10 ms, so a flush that never comes shows as missing text instead of a hang. Tests that look at
// the queue itself must do so before calling this.
std::string LogText() {
  MSG msg;
  // the flush timer writes the queue
  for (int k = 0; k < 20 && Sys_ConsoleQueueLength(); k++) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  const int n = GetWindowTextLengthA(Log());
  // One character more than the length, for the terminator GetWindowTextA writes; the resize drops
  // it again.
  std::string s((size_t)n + 1, '\0');
  GetWindowTextA(Log(), s.data(), n + 1);
  s.resize((size_t)n);
  return s;
}

void ClearLog() {
  SendMessageA(Sys_ConsoleControl(2), WM_COMMAND, 3, 0);  // the clear button
}

// The tests share one console window, created once. Only the log is cleared between them, so a
// test that types into the input line or adds a command has to tidy up after itself.
class Console : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Log()) Sys_CreateConsole("", 0, 0, false);
  }
  void SetUp() override {
    ASSERT_NE(Log(), nullptr);
    ClearLog();
  }
};

// Needs no window. A final line break is held back and reported through pending instead of
// written, colour codes such as ^1 vanish, and a lone \r or \n becomes \r\n without doubling an
// existing pair. A doubled caret and one at the end stay as they are.
TEST(ConsoleText, ConversionTable) {
  struct Row {
    const char *in, *out;
    bool pending;
  } rows[] = {
      {"a\n", "a", true},         {"^1red", "red", false},   {"x\ry", "x\r\ny", false},
      {"x\r\ny", "x\r\ny", false}, {"^^7", "^^7", false},    {"end^", "end^", false},
      {"\n", "", true},      {"a\nb\n", "a\r\nb", true},
  };
  for (const Row &r : rows) {
    char out[64];
    bool pending = false;
    const int n = Sys_ConvertConsoleText(r.in, out, &pending);
    EXPECT_EQ(std::string(out, (size_t)n), r.out) << r.in;
    EXPECT_EQ(pending, r.pending) << r.in;
  }
  char out[64];
  // Starting with pending set stands for an earlier text that ended in a line break: the break is
  // written first and the flag cleared.
  bool pending = true;
  Sys_ConvertConsoleText("next", out, &pending);
  EXPECT_STREQ(out, "\r\nnext");
  EXPECT_FALSE(pending);
}

TEST_F(Console, HeldBackLineEndComesBeforeTheNextOutput) {
  Sys_AppendConsoleText("one\n");
  EXPECT_EQ(LogText(), "one");
  Sys_AppendConsoleText("two");
  EXPECT_EQ(LogText(), "one\r\ntwo");
}

TEST_F(Console, QueueLimits) {
  // of a longer text only the last 8191 characters count; more than the queue holds
  // go straight to the log
  const std::string big = "first" + std::string(9000, 'b');
  // The text has 9005 characters, so keeping the last 8191 cuts off "first" and leaves only the
  // letter b.
  Sys_AppendConsoleText(big.c_str());
  EXPECT_EQ(Sys_ConsoleQueueLength(), 0);
  EXPECT_EQ(GetWindowTextLengthA(Log()), 8191);
  EXPECT_EQ(LogText().find("first"), std::string::npos);
  ClearLog();
  const std::string half(5000, 'h');
  Sys_AppendConsoleText(half.c_str());
  EXPECT_EQ(Sys_ConsoleQueueLength(), 5000);
  Sys_AppendConsoleText(half.c_str());  // the first 5000 are written before queueing these
  // Read without LogText, which would flush the second half as well and hide the order: 5000 in
  // the log, 5000 still queued.
  EXPECT_EQ(GetWindowTextLengthA(Log()), 5000);
  EXPECT_EQ(Sys_ConsoleQueueLength(), 5000);
  EXPECT_EQ(LogText().size(), 10000u);
}

TEST_F(Console, FullLogDropsTheOlderHalfOfItsLines) {
  char line[128];
  // Each line takes 62 characters in the log with its \r\n, so 1200 of them make about 74,400,
  // more than the 65,536 the text must stay below; at least one halving has to happen on the way.
  for (int i = 0; i < 1200; i++) {
    snprintf(line, sizeof(line), "line %04d %s\n", i, std::string(50, 'x').c_str());
    Sys_AppendConsoleText(line);
    if (i % 100 == 99) LogText();
  }
  const std::string text = LogText();
  EXPECT_LT(text.size(), 65536u);
  EXPECT_EQ(text.find("line 0000 "), std::string::npos);
  EXPECT_NE(text.find("line 1199 "), std::string::npos);
}

TEST_F(Console, EnterSubmitsTheLineWithoutSlashesAndEchoesItAsTyped) {
  SetWindowTextA(Input(), "//status");
  SendMessageA(Input(), WM_CHAR, '\r', 0);
  // The echo keeps both slashes behind the ] prompt, while the submitted command below has lost
  // them and gained a line break.
  EXPECT_NE(LogText().find("]//status"), std::string::npos);
  char buf[8];
  GetWindowTextA(Input(), buf, sizeof(buf));
  EXPECT_STREQ(buf, "");
  const char *line = Sys_ConsoleInput();
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "status\n");
  // One Enter queues one line; the second call finds nothing.
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
}

TEST_F(Console, UpAndDownWalkTheHistory) {
  for (const char *typed : {"first", "second"}) {
    SetWindowTextA(Input(), typed);
    SendMessageA(Input(), WM_CHAR, '\r', 0);
  }
  // Takes out the two submitted lines, so that no later test receives them; the history keeps its
  // own record of them.
  while (Sys_ConsoleInput()) {
  }
  char buf[64];
  SendMessageA(Input(), WM_KEYDOWN, VK_UP, 0);
  GetWindowTextA(Input(), buf, sizeof(buf));
  EXPECT_STREQ(buf, "second");
  SendMessageA(Input(), WM_KEYDOWN, VK_UP, 0);
  GetWindowTextA(Input(), buf, sizeof(buf));
  EXPECT_STREQ(buf, "first");
  SendMessageA(Input(), WM_KEYDOWN, VK_DOWN, 0);
  GetWindowTextA(Input(), buf, sizeof(buf));
  EXPECT_STREQ(buf, "second");
  SetWindowTextA(Input(), "");
}

void WinTestCommand(void) {}

TEST_F(Console, TabCompletesACommand) {
  Cmd_AddCommand("wincompletiontest", WinTestCommand);
  SetWindowTextA(Input(), "wincompletio");
  // Puts the caret behind the twelve characters typed, as it would be after real typing, since
  // setting the text doesn't move it there.
  SendMessageA(Input(), EM_SETSEL, 12, 12);
  SendMessageA(Input(), WM_CHAR, '\t', 0);
  char buf[64];
  GetWindowTextA(Input(), buf, sizeof(buf));
  // Completion adds the leading backslash and a trailing space, ready for arguments.
  EXPECT_STREQ(buf, "\\wincompletiontest ");
  Cmd_RemoveCommand("wincompletiontest");
  SetWindowTextA(Input(), "");
}

TEST_F(Console, CopyPutsTheLogOnTheClipboardAndClearEmptiesIt) {
  Sys_AppendConsoleText("copied text");
  // Called only to flush: the copy button takes what is in the log, not what still waits in the
  // queue.
  LogText();
  SendMessageA(Sys_ConsoleControl(2), WM_COMMAND, 1, 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE h = GetClipboardData(CF_TEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ((const char *)GlobalLock(h), "copied text");
  // The handle stays the clipboard's property, so it is unlocked but not freed.
  GlobalUnlock(h);
  CloseClipboard();
  ClearLog();
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(Sys_ConsoleQueueLength(), 0);
}

TEST_F(Console, ShowLevelsHideShowAndMinimise) {
  Sys_ShowConsole(0, false);
  EXPECT_FALSE(IsWindowVisible(Sys_ConsoleControl(0)));
  // Minimising starts from the hidden state, so level 1 afterwards has to both show and restore
  // the window.
  Sys_ShowConsole(2, false);
  EXPECT_TRUE(IsIconic(Sys_ConsoleControl(0)));
  Sys_ShowConsole(1, false);
  EXPECT_TRUE(IsWindowVisible(Sys_ConsoleControl(0)));
  EXPECT_FALSE(IsIconic(Sys_ConsoleControl(0)));
}

// Last: the fatal error turns the console into the error display for good.
TEST_F(Console, ZInvalidLevelIsFatalAndLeavesTheErrorLine) {
  Sys_SetExitHook(WinTest_CatchExit);
  // A value the exit can't produce here, so the 1 expected below must come from the hook.
  winTestExitStatus = -1;
  // The first pass returns 0 and makes the fatal call; the jump back from the exit hook returns
  // nonzero, skips the call and carries on below.
  if (sigsetjmp(winTestExitJump, 1) == 0) {
    Sys_ShowConsole(7, false);
  }
  // Put back at once, so that an exit during the remaining checks is not caught as if it were
  // expected.
  Sys_SetExitHook(WinTest_UnexpectedExit);
  EXPECT_EQ(winTestExitStatus, 1);
  EXPECT_EQ(winTestExitMessage, "Invalid visLevel 7 sent to Sys_ShowConsole\n");
  EXPECT_STREQ(Sys_GetStatus(), "Fatal error occurred");
  HWND error = Sys_ConsoleControl(10);
  ASSERT_NE(error, nullptr);
  char buf[128];
  GetWindowTextA(error, buf, sizeof(buf));
  EXPECT_STREQ(buf, "Invalid visLevel 7 sent to Sys_ShowConsole\n");
  EXPECT_EQ(Input(), nullptr);
  EXPECT_FALSE(IsWindowEnabled(Sys_ConsoleControl(3)));
  EXPECT_NE(LogText().find("Invalid visLevel 7"), std::string::npos);
}

}  // namespace
