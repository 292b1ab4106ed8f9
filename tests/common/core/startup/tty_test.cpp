// The dedicated program's terminal console driven through a pseudo-terminal: a typed
// command runs and prints, up-arrow recalls it, tab completes, "quit" ends it.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "tests/common/core/startup/startup_env.h"

namespace {

class Terminal {
 public:
  explicit Terminal(const std::string &dir) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      const std::string base = dir;
      execl(DV_DED_PROGRAM, DV_DED_PROGRAM, "+set", "fs_basepath", base.c_str(), "+set",
            "fs_homepath", base.c_str(), "+set", "net_enabled", "0", (char *)nullptr);
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return pid_ > 0 && fd_ >= 0; }
  void type(const std::string &keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  // Reads until text appears after the read position; moves the position past it.
  bool expect(const std::string &text, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t p = seen_.find(text, pos_);
      if (p != std::string::npos) {
        pos_ = p + text.size();
        return true;
      }
      const int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      struct pollfd pfd = {fd_, POLLIN, 0};
      if (poll(&pfd, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof(buf));
      if (n <= 0) return false;
      seen_.append(buf, (size_t)n);
    }
  }
  int wait() {
    int status = 0;
    for (int i = 0; i < 2000; i++) {  // up to 20 s on a busy machine
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Keep draining the terminal; once the program has closed it the read fails at
      // once, so pause here or the loop would end before the exit is reaped.
      expect("\x01never", 10);
      usleep(10000);
    }
    return -2;
  }
  const std::string &seen() const { return seen_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string seen_;
  size_t pos_ = 0;
};

TEST(TerminalConsole, RunsTypedCommandsRecallsThemAndCompletes) {
  dvtest::TempDir dir;
  dir.write("yxdv4/default.cfg", "\n");
  Terminal t(dir.str());
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.expect("--- Common Initialization Complete ---")) << t.seen();

  // the typed line stays above the command's own output
  t.type("echo pty says hi\r");
  ASSERT_TRUE(t.expect("]echo pty says hi\r\n")) << t.seen();
  ASSERT_TRUE(t.expect("pty says hi\r\n")) << t.seen();

  t.type("\x1b[A");  // up-arrow brings the line back into the field, shown at once
  ASSERT_TRUE(t.expect("]echo pty says hi")) << t.seen();
  t.type("\r");
  ASSERT_TRUE(t.expect("]echo pty says hi\r\n")) << t.seen();
  ASSERT_TRUE(t.expect("pty says hi\r\n")) << t.seen();

  t.type("writecon\t");
  ASSERT_TRUE(t.expect("]\\writeconfig ")) << t.seen();
  t.type("\x15quit\r");
  EXPECT_EQ(t.wait(), 0) << t.seen();
  EXPECT_EQ(dir.read("yxdv4/yxhistory_server"), "4 0 4 quit 16 0 16 echo pty says hi ");
}

// Output that arrives while a line is being typed appears above it; the half-typed
// line is drawn again below and still runs when finished.
TEST(TerminalConsole, OutputWhileTypingKeepsTheEditLine) {
  dvtest::TempDir dir;
  dir.write("yxdv4/default.cfg", "\n");
  Terminal t(dir.str());
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.expect("--- Common Initialization Complete ---")) << t.seen();
  t.type("wait 20;echo arrives later\r");  // about a second of server frames
  ASSERT_TRUE(t.expect("]wait 20;echo arrives later")) << t.seen();
  t.type("echo half");
  ASSERT_TRUE(t.expect("]echo half")) << t.seen();
  ASSERT_TRUE(t.expect("\x1b[Karrives later\r\n")) << t.seen();
  ASSERT_TRUE(t.expect("]echo half")) << "the line is drawn again: " << t.seen();
  t.type(" done\r");
  ASSERT_TRUE(t.expect("half done\r\n")) << t.seen();
  t.type("quit\r");
  EXPECT_EQ(t.wait(), 0) << t.seen();
}

}  // namespace
