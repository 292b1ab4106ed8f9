// The Windows dedicated program under Wine, seen from this machine as a player and an
// operator see it: it answers a status query on 127.0.0.1, lets the test client join
// and play, quits with status 0 on "quit" typed into its console and on a close of the
// console window, and a fatal start-up error keeps "Fatal error occurred" on screen and
// ends with status 1 once the window is closed. Runs when build.sh windows names the
// Windows build (DV_WINDOWS_BUILD); skipped otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "testclient.h"
#include "tests/support/svpeer.h"
#include "tests/winhost/wine_program.h"

namespace {

using Clock = std::chrono::steady_clock;
using winhost::WinBuild;
using winhost::WinPath;

const auto *const g_env = ::testing::AddGlobalTestEnvironment(
    new dvtest::ServerEnvironment({.settings = "+set sv_maxclients 4", .map = "sample"}));

// Runs a program under Wine and gives its standard output.
std::string Wine(const std::vector<std::string> &args) {
  std::string cmd = "wine";
  for (const auto &a : args) cmd += " '" + a + "'";
  cmd += " 2>/dev/null";
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string Console(const std::string &what, const std::string &text = "") {
  std::vector<std::string> args = {WinBuild() + "/tests/dvconsole.exe", what};
  if (!text.empty()) args.push_back(text);
  return Wine(args);
}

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

class WinServer {
 public:
  WinServer(const dvtest::TempDir &home, const std::vector<std::string> &extra)
      : port_(dvtest::FreeLoopbackPort()), program_("dravik-ded.exe", Args(home, extra, port_)) {}
  ~WinServer() {
    if (program_.running()) {
      Console("close");
      if (Wait(5000) == -1) program_.Kill();
    }
  }
  int port() const { return port_; }
  // The wait status once the program ended, or -1 after the time-out.
  int Wait(int timeoutMs = 30000) { return program_.Wait(timeoutMs); }
  bool Join(testclient::Client &c) {
    c.Connect(port_, "\\name\\visitor\\rate\\25000");
    return Until(c, 30000, [&] { return c.state() == testclient::TC_ACTIVE; });
  }

 private:
  static std::vector<std::string> Args(const dvtest::TempDir &home, const std::vector<std::string> &extra,
                                       int port) {
    std::vector<std::string> args = {
        "+set", "fs_basepath", WinPath(dvtest::BinaryDir()), "+set", "fs_homepath", WinPath(home.str()),
        "+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
        std::to_string(port), "+set", "sv_pure", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  int port_;
  winhost::WineProgram program_;
};

// One status query on 127.0.0.1, as a server browser sends it; the answer's text.
std::string QueryStatus(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return "";
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static const char query[] = "\xff\xff\xff\xffgetstatus";
  std::string answer;
  for (int attempt = 0; attempt < 50 && answer.empty(); attempt++) {
    sendto(fd, query, sizeof(query) - 1, 0, (sockaddr *)&to, sizeof(to));
    pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 200) > 0) {
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n > 0) answer.assign(buf, (size_t)n);
    }
  }
  close(fd);
  return answer;
}

class WindowsDed : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WinBuild().empty()) GTEST_SKIP() << "DV_WINDOWS_BUILD names no Windows build";
  }
};

TEST_F(WindowsDed, AnswersStatusLetsAPlayerJoinAndQuitsOnQuit) {
  dvtest::TempDir home;
  WinServer server(home, {"+map", "sample"});
  Console("wait");
  const std::string status = QueryStatus(server.port());
  EXPECT_EQ(status.rfind("\xff\xff\xff\xffstatusResponse\n", 0), 0u) << status;
  EXPECT_NE(status.find("\\mapname\\sample"), std::string::npos) << status;
  testclient::Client c("127.0.31.1");
  ASSERT_TRUE(c.Ok());
  ASSERT_TRUE(server.Join(c)) << Console("log");
  const int before = c.counters().snapshots;
  EXPECT_TRUE(Until(c, 5000, [&] { return c.counters().snapshots >= before + 10; }));
  Console("type", "quit");
  EXPECT_TRUE(Until(c, 10000, [&] { return !c.disconnectReason().empty(); }));
  EXPECT_EQ(c.disconnectReason(), "Server quit");
  const int exit = server.Wait();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
}

TEST_F(WindowsDed, ClosingTheConsoleQuitsWithStatusZero) {
  dvtest::TempDir home;
  WinServer server(home, {"+map", "sample"});
  Console("wait");
  testclient::Client c("127.0.31.2");
  ASSERT_TRUE(server.Join(c)) << Console("log");
  Console("close");
  EXPECT_TRUE(Until(c, 10000, [&] { return !c.disconnectReason().empty(); }));
  const int status = server.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(WindowsDed, FatalStartupErrorStaysOnScreenAndEndsWithStatusOne) {
  dvtest::TempDir home;
  // no base game anywhere: the file system cannot start
  WinServer server(home, {"+set", "fs_basepath", WinPath(home.str() + "/nothing"), "+set",
                          "fs_game", "", "+map", "sample"});
  Console("wait");
  std::string error;
  for (int k = 0; k < 100 && error.empty(); k++) {
    error = Console("error");
    if (error.empty()) usleep(100000);
  }
  EXPECT_THAT(error, ::testing::HasSubstr("Couldn't load default.cfg"));
  EXPECT_THAT(Console("log"), ::testing::HasSubstr("Couldn't load default.cfg"));
  EXPECT_EQ(Console("status"), " Fatal error occurred");
  EXPECT_EQ(server.Wait(1000), -1) << "the error stays until the window is closed";
  Console("close");
  const int status = server.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
