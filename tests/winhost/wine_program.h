// What the host-side tests of the Windows programs share: the Windows build's folder,
// host paths as the programs see them, and a program running under Wine.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace winhost {

// The Windows build folder build.sh names (DV_WINDOWS_BUILD); "" without one.
std::string WinBuild();
// A host path as the Windows program sees it (Wine's Z: drive is the root).
std::string WinPath(const std::string &path);

// A program of the Windows build under Wine, its standard streams on /dev/null.
class WineProgram {
 public:
  // The program's file below the Windows build, then its arguments.
  WineProgram(const std::string &program, const std::vector<std::string> &args);
  WineProgram(const WineProgram &) = delete;
  WineProgram &operator=(const WineProgram &) = delete;
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !reaped_; }
  // The wait status once the program ended, or -1 after the time-out.
  int Wait(int timeoutMs);
  // Ends a program still running.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

}  // namespace winhost
