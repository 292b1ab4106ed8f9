/*
 * Checks the console's line input, printing, status text and the two ways out of the program.
 * Input tests swap file descriptor 0 for a pipe, so that they decide which bytes have arrived when
 * Sys_ConsoleInput is polled. Print and exit tests watch through hooks or a redirected descriptor
 * 1, and death tests run the real exit in a child process.
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "tests/support/dvtest.h"

namespace {

// Puts a pipe in place of standard input for the life of the object.
class StdinPipe {
 public:
  StdinPipe() {
    // Keeps a second descriptor on the real input, since dup2 below closes descriptor 0.
    saved_ = dup(0);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    dup2(fds[0], 0);
    close(fds[0]);
    write_ = fds[1];
  }
  ~StdinPipe() {
    if (write_ >= 0) close(write_);
    dup2(saved_, 0);
    close(saved_);
    // Lines still queued would turn up in the next test, so they are taken out here.
    while (Sys_ConsoleInput()) {
    }
  }
  void send(const std::string &s) { ASSERT_EQ(write(write_, s.data(), s.size()), (ssize_t)s.size()); }
  void close_writer() {
    close(write_);
    // Marks the end as closed so that the destructor does not close the same number again, which
    // may belong to another file by then.
    write_ = -1;
  }

 private:
  int saved_;
  int write_;
};

std::string Next() {
  const char *line = Sys_ConsoleInput();
  return line ? line : "(none)";
}

TEST(Console, ReadsWholeLinesWithoutBlocking) {
  StdinPipe in;
  EXPECT_EQ(Next(), "(none)");
  in.send("map abc\r\nstatus\npart");
  EXPECT_EQ(Next(), "map abc");
  EXPECT_EQ(Next(), "status");
  EXPECT_EQ(Next(), "(none)");  // half a line waits for its end
  in.send("ial\n");
  EXPECT_EQ(Next(), "partial");
  EXPECT_EQ(Next(), "(none)");
}

TEST(Console, InjectedLinesComeFirstInOrder) {
  StdinPipe in;
  in.send("typed\n");
  Sys_InjectConsoleLine("first");
  Sys_InjectConsoleLine("second");
  EXPECT_EQ(Next(), "first");
  EXPECT_EQ(Next(), "second");
  EXPECT_EQ(Next(), "typed");
}

TEST(Console, OverlongLineIsDroppedWhole) {
  StdinPipe in;
  in.send(std::string(3000, 'q') + "\nquit_not\nok\n");
  EXPECT_EQ(Next(), "quit_not");  // no tail of the long line runs as a command
  EXPECT_EQ(Next(), "ok");
}

TEST(Console, EndOfInputStopsReadingAndNegativeSleepWakesForALine) {
  StdinPipe in;
  // No newline follows, so this text is not handed out, even once the writer closes.
  in.send("last");
  in.close_writer();
  EXPECT_EQ(Next(), "(none)");
  EXPECT_EQ(Next(), "(none)");
  Sys_InjectConsoleLine("wake");
  Sys_Sleep(-1);  // returns at once: a line is waiting
  EXPECT_EQ(Next(), "wake");
}

TEST(Console, PrintGoesToStandardOutputWithoutColours) {
  // stdio keeps its own buffer: text left from before would otherwise land in the file, and
  // without the flush below the printed text could miss it.
  fflush(stdout);
  dvtest::TempDir dir;
  std::string path = dir.str() + "/out.txt";
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  // ^3 goes as a colour code. In ^^7 the first caret stays because no colour follows it, then ^7
  // goes; the last caret has nothing after it and stays.
  Sys_Print("^3WARNING: ^^7x^");
  Sys_Print("\n");
  Sys_Print(nullptr);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(dir.read("out.txt"), "WARNING: ^x^\n");

  dvtest::PrintCapture cap;
  Sys_Print("^1red\n");
  EXPECT_EQ(cap.text(), "^1red\n");  // the hook sees the text as given
}

TEST(Console, StatusKeepsUpTo255Characters) {
  Sys_SetStatus("Initializing server...");
  EXPECT_STREQ(Sys_GetStatus(), "Initializing server...");
  Sys_SetStatus("%s %d", "clients", 3);
  EXPECT_STREQ(Sys_GetStatus(), "clients 3");
  Sys_SetStatus("%s", std::string(400, 's').c_str());
  EXPECT_EQ(std::string(Sys_GetStatus()), std::string(255, 's'));
}

TEST(Console, ShowConsoleChecksTheLevel) {
  for (int level : {0, 1, 2}) {
    Sys_ShowConsole(level, false);
  }
  for (int level : {-1, 3}) {
    Com_ResetErrorState();
    dvtest::SysExit e = dvtest::ExpectExit([&] { Sys_ShowConsole(level, true); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.message, "Invalid visLevel " + std::to_string(level) + " sent to Sys_ShowConsole\n");
  }
}

TEST(Exit, ErrorAndQuitReachTheHook) {
  dvtest::SysExit e = dvtest::ExpectExit([] { Sys_Error("bad thing %d", 7); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.message, "bad thing 7");
  e = dvtest::ExpectExit([] { Sys_Quit(); });
  EXPECT_EQ(e.status, 0);
}

TEST(ExitDeathTest, ErrorEndsWithFailureStatusAndQuitWithSuccess) {
  // The statement runs in a child process, so clearing the hook there leaves the hook of this
  // process in place.
  EXPECT_EXIT(
      {
        Sys_SetExitHook(nullptr);
        Sys_Error("Error during initialization");
      },
      ::testing::ExitedWithCode(1), "Error during initialization\n");
  EXPECT_EXIT(
      {
        Sys_SetExitHook(nullptr);
        Sys_Quit();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
