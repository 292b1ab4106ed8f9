// Ending a server the way an operator or a service manager does: SIGINT, SIGTERM and
// SIGHUP take the quit path (clients hear of it, the configuration is written), a second
// signal ends the program at once, and the terminal gets its settings back either way;
// a fatal error takes the same quit path before the program ends with status 1.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>

#include "common/core/sys.h"
#include "testclient.h"
#include "tests/support/svpeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The test client and the in-process engine's own server share this engine.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(
    new dvtest::ServerEnvironment({.settings = "+set sv_maxclients 4", .map = "sample"}));

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lets the client talk to a server in another process until done() holds. The client
// keeps time by this program's hand-set clock, moved on here as real time passes.
template <typename Done>
bool Until(testclient::Client &c, int timeoutMs, Done done) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    dvtest::clockNow += 20;
    c.Frame();
    c.Poll(20);
    if (done()) return true;
  }
  return false;
}

// The dedicated program on the sample level, serving on a loopback port of its own;
// its output goes to a file, or to a pseudo-terminal when asked. An archived cvar set
// after the level started is written only by the quit's file-system shutdown.
class Server {
 public:
  Server(const dvtest::TempDir &home, bool terminal) : home_(home) {
    port_ = dvtest::FreeLoopbackPort();
    const std::string portText = std::to_string(port_);
    const std::string base = dvtest::BinaryDir();
    const std::string homePath = home.str();
    const std::string out = home.str() + "/output.txt";
    const char *const argv[] = {DV_DED_PROGRAM, "+set", "fs_basepath", base.c_str(), "+set",
                                "fs_homepath", homePath.c_str(), "+set", "net_enabled", "1",
                                "+set", "net_ip", "127.0.0.1", "+set", "net_port",
                                portText.c_str(), "+set", "net_socksEnabled", "0", "+set",
                                "sv_pure", "0", "+map", "sample", "+seta", "sv_shutdownTest",
                                "written", nullptr};
    if (terminal) {
      pid_ = forkpty(&tty_, nullptr, nullptr, nullptr);
    } else {
      pid_ = fork();
    }
    if (pid_ == 0) {
      if (!terminal) {
        const int in = open("/dev/null", O_RDONLY);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execv(DV_DED_PROGRAM, const_cast<char *const *>(argv));
      _exit(127);
    }
    if (terminal && tty_ >= 0) {
      // the terminal's side the program uses; its settings outlive the program
      slave_ = open(ptsname(tty_), O_RDWR | O_NOCTTY);
    }
  }
  ~Server() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (tty_ >= 0) close(tty_);
  }
  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  int terminal() const { return slave_; }
  // The wait status once the program ended, or -1 after the time-out.
  int Wait(int timeoutMs = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      Drain();
      usleep(10000);
    }
    return -1;
  }
  // Everything the program printed (the terminal's bytes when it has one).
  std::string Output() {
    Drain();
    return tty_ >= 0 ? seen_ : ReadFile(home_.str() + "/output.txt");
  }
  // Connects the client and waits until it plays on the level.
  bool Join(testclient::Client &c) {
    c.Connect(port_, "\\name\\operator\\rate\\25000");
    return Until(c, 20000, [&] {
      Drain();
      return c.state() == testclient::TC_ACTIVE;
    });
  }

 private:
  void Drain() {
    if (tty_ < 0) return;
    char buf[4096];
    for (;;) {
      struct pollfd pfd = {tty_, POLLIN, 0};
      if (poll(&pfd, 1, 0) <= 0) return;
      const ssize_t n = read(tty_, buf, sizeof(buf));
      if (n <= 0) return;
      seen_.append(buf, static_cast<size_t>(n));
    }
  }

  const dvtest::TempDir &home_;
  int port_ = -1;
  pid_t pid_ = -1;
  int tty_ = -1;
  int slave_ = -1;
  bool reaped_ = false;
  std::string seen_;
};

// Each of the three signals quits as "quit" does: the client gets the server's
// shutdown text, the configuration is written, the status is 0.
TEST(QuitSignals, EndTheServerAsQuitDoes) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    dvtest::TempDir home;
    Server server(home, false);
    ASSERT_TRUE(server.ok());
    testclient::Client c("127.0.21.1");
    ASSERT_TRUE(c.Ok());
    ASSERT_TRUE(server.Join(c)) << server.Output();

    ASSERT_EQ(kill(server.pid(), sig), 0);
    EXPECT_TRUE(Until(c, 10000, [&] { return !c.disconnectReason().empty(); }));
    EXPECT_EQ(c.disconnectReason(), "Server quit");
    EXPECT_THAT(c.serverCommands(), ::testing::Contains("print \"Server quit\n\"\n"));
    const int status = server.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                                 << server.Output();
    EXPECT_NE(server.Output().find("----- Server Shutdown (Server quit) -----\n"),
              std::string::npos);
    const std::string cfg = ReadFile(home.str() + "/yxdv4/yxconfig_server.cfg");
    EXPECT_NE(cfg.find("seta sv_shutdownTest \"written\"\r\n"), std::string::npos) << cfg;
  }
}

// On a terminal: one signal quits and gives the terminal back; so does a second one
// that comes while the quit is under way, but that one ends the program at once, as
// the signal would have. The program is stopped while both arrive, so the second
// surely finds the first one's quit pending.
TEST(QuitSignals, ASecondSignalEndsAtOnceAndTheTerminalIsRestoredEitherWay) {
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "two signals" : "one signal");
    dvtest::TempDir home;
    Server server(home, true);
    ASSERT_TRUE(server.ok());
    ASSERT_GE(server.terminal(), 0);
    testclient::Client c("127.0.21.2");
    ASSERT_TRUE(server.Join(c)) << server.Output();
    struct termios raw;
    ASSERT_EQ(tcgetattr(server.terminal(), &raw), 0);
    ASSERT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "the console's edit line owns the terminal";

    if (twice) {
      kill(server.pid(), SIGSTOP);
      kill(server.pid(), SIGTERM);
      kill(server.pid(), SIGINT);
      kill(server.pid(), SIGCONT);
    } else {
      kill(server.pid(), SIGTERM);
    }
    const int status = server.Wait();
    if (twice) {
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(ReadFile(home.str() + "/yxdv4/yxconfig_server.cfg").find("sv_shutdownTest"),
                std::string::npos)
          << "the quit did not run";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    struct termios after;
    ASSERT_EQ(tcgetattr(server.terminal(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), (tcflag_t)(ICANON | ECHO));
  }
}

// A fatal error takes the quit path first: the client hears the server quit and the
// configuration is written, then the program ends with status 1 and the text on
// standard error. Run in a child of this test program, whose engine serves the client.
TEST(FatalError, TakesTheQuitPathBeforeEndingWithStatusOne) {
  using dvtest::ServerStep;
  testclient::Client c("127.0.21.3");
  ASSERT_TRUE(c.Ok());
  c.Connect(dvtest::ServerPort(), "\\name\\player\\rate\\25000");
  for (int i = 0; i < 400 && c.state() != testclient::TC_ACTIVE; i++) {
    c.Frame();
    ServerStep(50);
    c.Poll(0);
  }
  ASSERT_EQ(c.state(), testclient::TC_ACTIVE);
  const std::string cfg = dvtest::ServerHome().str() + "/yxdv4/yxconfig_server.cfg";
  std::remove(cfg.c_str());

  EXPECT_EXIT(
      {
        Sys_SetExitHook(nullptr);
        Cvar_Get("sv_fatalTest", "", CVAR_ARCHIVE);
        Cvar_Set("sv_fatalTest", "written");
        Sys_Error("a fatal test error %d", 7);
      },
      ::testing::ExitedWithCode(1), "a fatal test error 7\n");
  c.Poll(500);
  EXPECT_EQ(c.disconnectReason(), "Server quit");
  EXPECT_NE(ReadFile(cfg).find("seta sv_fatalTest \"written\"\r\n"), std::string::npos);
  dvtest::FreeSlots();
}

}  // namespace
