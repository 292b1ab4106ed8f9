// A program of the build run as a child process: its standard input takes console
// lines, its standard output and error are collected, and it is ended by its process id
// when it has not exited by itself within the time given.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dvtest {

// Runs a shell command line and returns what it wrote to standard output.
std::string CommandOutput(const std::string &command);

class ChildProgram {
 public:
  // Starts program with the arguments; ok() tells whether it runs.
  ChildProgram(const std::string &program, const std::vector<std::string> &args);
  // Ends the program by its process id when it still runs.
  ~ChildProgram();
  ChildProgram(const ChildProgram &) = delete;
  ChildProgram &operator=(const ChildProgram &) = delete;
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes one console line (a newline is added).
  bool Send(const std::string &line);
  // Reads output until text appears after the position from (default: everything
  // read so far is searched) or waitMs pass; true when it appeared.
  bool WaitFor(const std::string &text, int waitMs, size_t from = 0);
  // Everything the program printed so far.
  const std::string &Output();
  // Waits up to waitMs for the program to exit; its exit status, or -1 (and then it is
  // killed by its process id).
  int Wait(int waitMs);
  // Ends the program at once by its process id (SIGKILL).
  void Kill();

 private:
  void ReadAvailable(int waitMs);
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string output_;
};

}  // namespace dvtest
