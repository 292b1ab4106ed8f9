// A Windows program under Wine, for the host-side tests.
#include "tests/winhost/wine_program.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace winhost {

std::string WinBuild() {
  const char *d = std::getenv("DV_WINDOWS_BUILD");
  return d ? d : "";
}

std::string WinPath(const std::string &path) {
  std::string s = "Z:" + path;
  for (char &c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

// The strings are put together before the fork, and argv only points into them. The parent returns
// at once, so a program that cannot be started shows up later, as exit status 127 from Wait.
WineProgram::WineProgram(const std::string &program, const std::vector<std::string> &args) {
  std::vector<std::string> all = {"wine", WinBuild() + "/" + program};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char *> argv;
    for (auto &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    execvp("wine", argv.data());
    _exit(127);
  }
}

int WineProgram::Wait(int timeoutMs) {
  // Once reaped, the process number may belong to another process, so it is not waited for again;
  // a second call gives -1 although the program has ended.
  if (reaped_) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return status;
    }
    usleep(20000);
  }
  return -1;
}

void WineProgram::Kill() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  // Collects the killed child, so that no zombie stays behind.
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

}  // namespace winhost
